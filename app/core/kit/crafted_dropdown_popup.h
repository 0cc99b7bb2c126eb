#pragma once

#include "core/kit/kit_popup.h"

#include <QVariant>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;

namespace core {

class CraftedDropdownField;
class ThinScrollbar;

// The popup list of a dropdown field: an optional search header of 88 and the rows, each row one
// entry of the field's option list, the current value marked.
class DropdownPopup : public KitPopup {
    Q_OBJECT
public:
    explicit DropdownPopup(CraftedDropdownField *field);

    QListWidget *list() const { return m_list; }
    QLineEdit *searchBox() const { return m_search; }
    QAbstractButton *clearButton() const { return m_clear; }
    QLabel *countLabel() const { return m_count; }
    // The labels of the rows the search leaves visible, in order.
    QStringList visibleLabels() const;
    // The row's rectangle in the popup, for tests and pointer use.
    QRect rowRect(int row) const;
    // Places the panel below (or above) the field and shows it.
    void open();

signals:
    void picked(const QVariant &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void filter(const QString &query);
    void activate(int row);

    QPointer<CraftedDropdownField> m_field;
    QList<QVariant> m_entries;
    QWidget *m_header = nullptr;
    QLineEdit *m_search = nullptr;
    QAbstractButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
    QListWidget *m_list;
    ThinScrollbar *m_scrollbar;
};

} // namespace core
