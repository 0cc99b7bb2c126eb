#pragma once

#include "core/enums.h"

#include <QString>
#include <QWidget>

#include <memory>

class QBoxLayout;
class QLineEdit;

namespace catalogue {
class PropertyLogEntryController;
}

namespace properties {

// The record editor's details and property sections: side by side (3 to 2, 14 apart) from 840
// wide, otherwise stacked `stackedGap` apart.
class PropertyRecordEditorColumns final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideBySideWidth = 840;
    PropertyRecordEditorColumns(
        QWidget *details, QWidget *property, int stackedGap, QWidget *parent = nullptr);
    bool isSideBySide() const { return m_side; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(bool side);

    QWidget *m_details, *m_property;
    QBoxLayout *m_layout;
    int m_stackedGap;
    bool m_side = true;
};

// The record editor while it reads: its sections as they will stand, filled with placeholder
// values, under one shimmer named "Loading content". Nothing in it takes input.
class PropertyRecordFormSkeleton final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool isLog = false;
        bool editing = false;
        // Inside a property's tab: an (inert) Back row first, and the property stays locked.
        bool embedded = false;
        bool propertyChosen = false;
        core::LogType logType = core::LogType::expense;
        QString currency = QStringLiteral("ETB");
    };
    explicit PropertyRecordFormSkeleton(const Options &options, QWidget *parent = nullptr);
    ~PropertyRecordFormSkeleton() override;

private:
    QWidget *details(QWidget *parent);
    QWidget *property(QWidget *parent);

    Options m_options;
    std::unique_ptr<catalogue::PropertyLogEntryController> m_entries;
    QLineEdit *m_name, *m_email, *m_phone, *m_share;
};

} // namespace properties
