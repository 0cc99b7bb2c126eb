#pragma once

#include "core/kit/styled_popup_selector.h"
#include "shared/lease_kit/lease_layout.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QVariant>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

struct LeaseFilterOption {
    QVariant value;
    QString label;
    char32_t icon = 0;
    std::optional<QRgb> color;
};

// A compact pick-one popup of a list: the trigger (icon, label, expand arrow) opens the entries 6
// under it; entries are at least 36 high on narrow windows and 38 otherwise, tinted in the primary
// colour as they are hovered, focused or pressed, in the error colour for destructive ones.
class LeaseManagementPopup : public core::StyledPopupSelector {
    Q_OBJECT
public:
    struct Options {
        QList<QVariant> items;
        QVariant selected;
        std::function<void(const QVariant &)> onSelected;
        std::function<QString(const QVariant &)> labelOf;
        // The drawing of one entry, given whether it is the selected one; the label alone without it.
        std::function<QWidget *(const QVariant &, bool)> entryBuilder;
        QString triggerLabel;
        char32_t triggerIcon = 0;
        bool markSelected = false;
        double triggerRadius = 12;
        QString semanticLabel;
        std::function<bool(const QVariant &)> isDestructive;
    };
    enum class Interaction { hover, focus, press };
    // The tint of an entry in that state: the primary colour at 7.5, 9 and 13 %, the error colour at
    // 8, 10 and 14 % for a destructive entry.
    static QRgb interactionColor(const Theme &theme, Interaction state, bool destructive);
    explicit LeaseManagementPopup(const Options &options, bool narrow, QWidget *parent = nullptr);
};

// A dropdown as wide as its labels need: the widest label and 79, held to 118..280, never wider
// than the room it is given; its menu 26 wider.
class LeaseContentSizedDropdown : public core::StyledPopupSelector {
    Q_OBJECT
public:
    struct Options {
        QList<QVariant> items;
        QVariant value;
        // Called with a chosen value only.
        std::function<void(const QVariant &)> onChanged;
        std::function<QString(const QVariant &)> itemLabel;
        std::function<char32_t(const QVariant &)> itemIcon;
        std::function<std::optional<QRgb>(const QVariant &)> itemColor;
        QString semanticLabel;
    };
    explicit LeaseContentSizedDropdown(const Options &options, QWidget *parent = nullptr);
    // The trigger's width when the room allows it.
    double desiredWidth() const { return m_desired; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    double measureDesiredWidth() const;
    Options m_dropdown;
    double m_desired = 0;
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
    // One entry of the narrow popup: the option's icon at 17 and its label, stronger when selected.
    QWidget *buildPopupEntry(const QVariant &value, bool selected) const;
    Options m_options;
    std::optional<LeaseKitRules::FilterBarForm> m_form;
};

// The search row of a list's toolbar: the field with actions beside it, or under it when the width
// is short of both minimums and the gap. With folding on, the actions shrink and fade away while the
// field has the focus (220 ms), take no clicks and leave the tab order, and come back when it leaves.
class LeaseToolbarSearchRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *trailing = nullptr;
        int trailingMinWidth = 0;
        int searchMinWidth = 96;
        int gap = 10;
        bool collapseTrailingOnFocus = false;
    };
    LeaseToolbarSearchRow(QWidget *field, const Options &options, QWidget *parent = nullptr);
    // Whether the actions go under the field at `width`.
    bool stacksAt(int width) const;
    // How much of the actions shows, 0 folded to 1 open.
    double trailingFactor() const { return m_factor; }
    bool trailingFolded() const;
    QWidget *field() const { return m_field; }
    QWidget *trailing() const { return m_options.trailing; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void fold(bool folded);
    int trailingWidthAt(int width, bool stacked) const;
    QWidget *m_field;
    Options m_options;
    QWidget *m_clip = nullptr;
    QVariantAnimation *m_animation = nullptr;
    double m_factor = 1;
    bool m_folded = false;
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
    LeaseToolbarSearchRow *searchRow() const { return m_searchRow; }
    QLabel *resultCount() const { return m_count; }
    QPushButton *clearButton() const { return m_clear; }
    bool actionsCollapsed() const;

protected:
    void relayout() override;
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
    QLineEdit *m_search;
    LeaseToolbarSearchRow *m_searchRow = nullptr;
    QLabel *m_count;
    QPushButton *m_clear = nullptr;
};
