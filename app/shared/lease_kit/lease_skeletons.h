#pragma once

#include <QWidget>

// The placeholder of a workspace tab whose page is not built yet: the property (0), tenant (1),
// lease (2) or ledger (3) form in grey shapes.
class LeaseEditorSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit LeaseEditorSkeleton(int tabIndex, QWidget *parent = nullptr);
    int tabIndex() const { return m_tabIndex; }
    // The number of field placeholders of each main section, then of the side section.
    QList<int> sectionFields() const { return m_sectionFields; }

private:
    int m_tabIndex;
    QList<int> m_sectionFields;
};

// Three placeholder rows of a list that loads.
class LeaseListSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit LeaseListSkeleton(QWidget *parent = nullptr);
};
