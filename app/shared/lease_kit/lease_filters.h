#pragma once

#include "shared/lease_kit/lease_layout.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QVariant>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

struct LeaseFilterOption {
    QVariant value;
    QString label;
    char32_t icon = 0;
    std::optional<QRgb> color;
};

// The filter row of a list: chips, or below the breakpoint a popup or a dropdown when asked for.
class LeaseFilterBar : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        QList<LeaseFilterOption> options;
        QVariant selected;
        std::function<void(const QVariant &)> onSelected;
        std::optional<LeaseKitRules::FilterNarrowMode> narrowMode;
        double narrowBreakpoint = 600;
    };
    explicit LeaseFilterBar(const Options &options, QWidget *parent = nullptr);
    LeaseKitRules::FilterBarForm form() const { return m_form.value_or(LeaseKitRules::FilterBarForm::chips); }
    // The first option whose value is `value`.
    std::optional<LeaseFilterOption> optionFor(const QVariant &value) const;
    // The label and icon the narrow trigger shows: the selected option's, else "Filter".
    QString triggerLabel() const;
    char32_t triggerIcon() const;

protected:
    void relayout() override;

private:
    QWidget *buildChips();
    QWidget *buildNarrow(bool popup);
    Options m_options;
    std::optional<LeaseKitRules::FilterBarForm> m_form;
};

// The framed header of a list: search and actions, the filter row, the result count and a button
// that clears the filters.
class LeaseManagementToolbar : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        QString searchHint;
        std::function<void(const QString &)> onSearchChanged;
        std::function<void()> onSearchCleared;
        QWidget *actions = nullptr;
        int actionsMinWidth = 0;
        int searchMinWidth = 96;
        bool collapseActionsWhileSearching = false;
        bool showFilters = false;
        QWidget *filters = nullptr;
        std::optional<QString> countLabel;
        int totalRecords = 0;
        int visibleRecords = 0;
        bool filtered = false;
        std::function<void()> onClearFilters;
    };
    explicit LeaseManagementToolbar(const Options &options, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return m_search; }
    QLabel *resultCount() const { return m_count; }
    QPushButton *clearButton() const { return m_clear; }
    bool actionsCollapsed() const;

protected:
    void relayout() override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Options m_options;
    QLineEdit *m_search;
    QLabel *m_count;
    QPushButton *m_clear = nullptr;
};
