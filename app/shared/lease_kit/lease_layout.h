#pragma once

#include "core/kit/kit_theme.h"
#include "shared/lease_kit/lease_kit_rules.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QAbstractScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace core {
class CraftedHorizontalScrollHint;
}

// The theme the kit's components draw from.
inline const Theme &leaseTheme()
{
    return core::KitTheme::current();
}

// The titles of sections on the lease, ledger, dashboard and record pages: the large title at 17 in
// the heading cut of its family, bold in the default family's cut and semi-bold in any other.
TextStyle leaseSectionTitleStyle(const Theme &theme = leaseTheme());

// Lets the page show through a scroll hint's row (only its fades are drawn).
void leaseTransparentStrip(core::CraftedHorizontalScrollHint *hint);

// Base of the kit's components that follow the window's class: `relayout` runs when shown and on
// every resize, and changes the layout only when what it decides on changed.
class LeaseResponsiveWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    LeaseKitRules::WindowClass windowClass() const;
    bool isNarrow() const { return windowClass() == LeaseKitRules::WindowClass::narrow; }

protected:
    virtual void relayout() { }
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// A padded page body at most `maxWidth` wide (padding included), at the top centre of its space.
class LeaseWorkspace : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    LeaseWorkspace(QWidget *child, double maxWidth, std::optional<QMargins> padding = std::nullopt,
        QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    QWidget *body() const { return m_body; }
    QMargins padding() const;

protected:
    void relayout() override;

private:
    QWidget *m_child;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    std::optional<QMargins> m_padding;
};

// Blocks stacked with one gap between them: `phoneSpacing` on narrow windows, `spacing` otherwise.
class LeaseContentStack : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    LeaseContentStack(
        const QList<QWidget *> &children, int phoneSpacing, int spacing, QWidget *parent = nullptr);
    int spacing() const;

protected:
    void relayout() override;

private:
    QVBoxLayout *m_layout;
    int m_phoneSpacing, m_spacing;
};

// The stacked header blocks of a list page: hero, summary (after a gap only below a hero), a
// section and a toolbar (each after a gap), in a workspace at most 1,400 wide.
class LeaseWorkspaceHeader : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Blocks {
        QWidget *hero = nullptr;
        QWidget *summary = nullptr;
        QWidget *section = nullptr;
        QWidget *toolbar = nullptr;
        std::optional<QMargins> padding;
        std::optional<int> spacing; // 10 on narrow windows, 14 otherwise
    };
    explicit LeaseWorkspaceHeader(const Blocks &blocks, QWidget *parent = nullptr);
    // The gap above each shown block, top to bottom.
    QList<int> gaps() const;

protected:
    void relayout() override;

private:
    Blocks m_blocks;
    QVBoxLayout *m_column;
};

// A scrolling page body with 112 of room after the last child for floating actions.
class LeaseWorkspaceListView : public QScrollArea {
    Q_OBJECT
public:
    explicit LeaseWorkspaceListView(const QList<QWidget *> &children, QWidget *parent = nullptr);
};

// The frame of the leasing workspace's pages: the child centred, at most 1,400 wide and as tall as
// the frame. The scrollables inside it draw no vertical bar of their own; one thin bar at the
// frame's own edge shows how far the shown one is scrolled, and takes no clicks or drags.
class LeaseWorkspaceViewport : public QWidget {
    Q_OBJECT
public:
    explicit LeaseWorkspaceViewport(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    // Takes in the scrollables the child holds now (pages build theirs late and anew).
    void adoptScrollables();
    // The scrollable the edge bar follows, if any.
    QAbstractScrollArea *followed() const;
    // The edge bar's thumb in the frame's coordinates; empty while nothing scrolls.
    QRect thumbRect() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow(QAbstractScrollArea *area);
    void placeBar();
    QWidget *m_child;
    QWidget *m_bar;
    QTimer *m_scan;
    QPointer<QAbstractScrollArea> m_followed;
    QList<QPointer<QAbstractScrollArea>> m_adopted;
};

// The header row (first item at the start, the rest at the end) over the form's sections.
class LeaseDetailsFormLayout : public QWidget {
    Q_OBJECT
public:
    LeaseDetailsFormLayout(
        const QList<QWidget *> &headerItems, const QList<QWidget *> &sections, QWidget *parent = nullptr);
};

// The Tab order through the parts' controls as they read: each part's controls in the order they
// were made, part after part. A part moved into another column keeps its place. With `after`, the
// controls follow that one.
void leaseTabOrder(const QList<QWidget *> &parts, QWidget *after = nullptr);
// The keyboard to the first control of the parts as they read (the order leaseTabOrder gives),
// whatever order their controls were made in. False when they hold none that takes it.
bool leaseFocusFirst(const QList<QWidget *> &parts);
// The nearest control before the part's first control in the Tab order, outside the part; none when
// the part holds no control or nothing of its window precedes it. A part made again goes to its
// window's end of the Tab order: placed after this stop, it keeps its place.
QWidget *leaseTabStopBefore(const QWidget *part);
// Where the focus stands inside a part about to be made again: the nearest named widget around the
// focused control, and the control's name. None when the focus is elsewhere.
struct LeaseFocusMark {
    QString holder;
    QString control;
};
std::optional<LeaseFocusMark> leaseFocusMark(const QWidget *part);
// The focus given back in the part made again: to the control of that name under the widget of that
// name, else to that widget's first control. The old widgets, hidden on their way out, are passed.
void leaseRestoreFocus(const std::optional<LeaseFocusMark> &mark, QWidget *part);

// Main and side sections beside each other from 900 of their own width, otherwise main, side and
// rental terms stacked; Tab goes through main, side and rental terms in that order.
class LeaseDetailsFormColumns : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    LeaseDetailsFormColumns(
        QWidget *main, QWidget *side = nullptr, QWidget *rentalTerms = nullptr, QWidget *parent = nullptr);
    bool sideBySide() const { return m_sideBySide; }

protected:
    void relayout() override;

private:
    void place(bool sideBySide);
    QWidget *m_main, *m_side, *m_terms;
    QWidget *m_left;
    QGridLayout *m_grid;
    std::optional<bool> m_placed;
    bool m_sideBySide = false;
};

// Actions at the end with their natural widths on a window from 840; sharing the width below.
class LeaseDetailsFormActions : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    explicit LeaseDetailsFormActions(const QList<QWidget *> &actions, QWidget *parent = nullptr);
    bool wide() const { return m_wide; }

protected:
    void relayout() override;

private:
    QHBoxLayout *m_row;
    QList<QWidget *> m_actions;
    bool m_wide = false;
    bool m_placed = false;
};

// The main action of an editor page: from a window of 840 an extended floating button (corners of
// 16, no elevation) with its icon, narrower a button 48 high with its label alone. A destructive one draws in
// the error colour on a faint error tint (outlined on narrow windows); any other in the accent action
// colours. Without a press handler it is disabled.
class LeaseDetailsEditorAction : public QPushButton {
    Q_OBJECT
public:
    LeaseDetailsEditorAction(const QString &label, char32_t icon, bool destructive,
        std::function<void()> onPressed, QWidget *parent = nullptr);
    bool destructive() const { return m_destructive; }
    bool wide() const;
    void setIcon(char32_t icon);
    // Busy: a spinner in place of the icon, and no press.
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    // The fill, text and outline colours drawn now (outline 0: none).
    struct Colors {
        QRgb background = 0;
        QRgb foreground = 0;
        QRgb border = 0;
    };
    Colors colors() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    char32_t m_icon;
    bool m_destructive;
    bool m_wideForm = false;
    bool m_busy = false;
    double m_phase = 0;
    QTimer *m_spin = nullptr;
};

// Editor actions shown together, placed exactly as the form's actions.
class LeaseDetailsEditorActions : public LeaseDetailsFormActions {
    Q_OBJECT
public:
    using LeaseDetailsFormActions::LeaseDetailsFormActions;
};

// One row of items, 8 apart, in the crafted scroll hint: fades in the page colour (28 wide, 22 on
// narrow windows), flat arrows.
class LeaseHorizontalScroll : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    // `accessibleName` (a text key) names the strip where it takes the focus itself: while it
    // overflows and its children take none.
    explicit LeaseHorizontalScroll(const QList<QWidget *> &children, QScrollBar *controller = nullptr,
        QWidget *parent = nullptr, const QString &accessibleName = {});
    core::CraftedHorizontalScrollHint *hint() const { return m_hint; }

private:
    core::CraftedHorizontalScrollHint *m_hint;
};

// Cells in columns: as many as fit `minItemWidth` (with `spacing`), up to `maxColumns`; either rows
// of equal cells or cells packed below each other per column (masonry).
class LeaseResponsiveGrid : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double minItemWidth = 300;
        int maxColumns = 3;
        double spacing = 8;
        double runSpacing = 8;
        bool masonry = false;
        // The columns for a width, in place of those that fit minItemWidth.
        std::function<int(int width)> columnsAt;
    };
    LeaseResponsiveGrid(const QList<QWidget *> &children, const Options &options, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the cells for `width`; returns the height used.
    int arrange(int width, bool apply) const;
    QList<QWidget *> m_children;
    Options m_options;
    mutable int m_columns = 1;
};
