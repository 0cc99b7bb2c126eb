/*
 * Drives a real HomeSideRail in a shown host widget and checks it through what a user does: hover,
 * click, Tab and Space. RailFixture builds the rail, records its callbacks in lists and a counter,
 * and answers a mode request with setMode, so a click on the toggle travels from button to
 * callback to new mode before the test looks. The fixture asks for reduced motion, which lets
 * tests read the final width right after draining events. The animation test builds a second rail
 * without that option to see the widths in between.
 */
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"
#include "features/home/presentation/widgets/home_side_rail.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

namespace {

using core::RailState;
using home::HomeSideRail;

// The rail is a child of host and goes with it. The callbacks capture this, so a fixture must stay
// where it was built and not be copied or moved.
struct RailFixture {
    explicit RailFixture(RailState mode, bool withSupport = true)
    {
        HomeSideRail::Options o;
        for (const char *label : {"Dashboard", "Properties", "Leasing", "Settings"})
            o.items.append({0xe88a, QString::fromUtf8(label)});
        if (withSupport)
            o.supportActions.append(
                {QStringLiteral("help"), 0xe8fd, QStringLiteral("Help & Support"), [this] { ++helps; }});
        // Starting on index 1 lets a test tell a tap from a selection: taps on 3 and 2 must leave
        // 1 selected until someone calls setSelectedIndex.
        o.selectedIndex = 1;
        o.mode = mode;
        o.reducedMotion = true;
        o.onItemSelected = [this](int i) { taps.append(i); };
        // The rail asks for a mode and its owner grants it. Without the setMode call here the
        // toggle would report a mode but the rail would not be told to take it.
        o.onModeChanged = [this](RailState m) {
            modes.append(m);
            rail->setMode(m);
        };
        o.onExpansionChanged = [this](bool e) { expansions.append(e); };
        // Labels come back as their keys, so tests can compare with "pinSidebar" whatever the
        // language.
        o.text = [](const QString &key) { return key; };
        rail = new HomeSideRail(o, core::KitTheme::current(), &host);
        host.resize(400, 700);
        host.move(600, 100);
        QCursor::setPos(0, 0); // the pointer starts away from the rail
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        drainEvents();
        // Drops any expansion reported while the window was set up, so a test sees just the
        // changes it causes itself.
        expansions.clear();
    }
    // Sends the enter or leave event straight to the rail while the real pointer stays where it
    // is. The events are drained afterwards so that the new width is laid out before the caller
    // reads it.
    void hover(bool in)
    {
        if (in) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), rail->mapToGlobal(QPointF(10, 10)));
            QApplication::sendEvent(rail, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(rail, &leave);
        }
        drainEvents();
    }
    QWidget host;
    HomeSideRail *rail;
    QList<int> taps;
    QList<RailState> modes;
    QList<bool> expansions;
    int helps = 0;
};

TEST(HomeSideRail, AutomaticModeExpandsWhileHovered)
{
    RailFixture f(RailState::auto_);
    EXPECT_EQ(f.rail->width(), HomeSideRail::collapsedWidth);
    f.hover(true);
    EXPECT_EQ(f.rail->width(), HomeSideRail::expandedWidth);
    EXPECT_TRUE(f.rail->itemButton(0)->isExtended());
    f.hover(false);
    EXPECT_EQ(f.rail->width(), HomeSideRail::collapsedWidth);
    // One report for each direction: a repeated or missing report fails here even when the widths
    // are right.
    EXPECT_EQ(f.expansions, (QList<bool> {true, false}));
}

// The toggle's offer depends on the state: expanded by hovering it pins open, and pinned open it
// goes back to automatic. That second click must also clear the remembered hover, or the rail
// would stay open.
TEST(HomeSideRail, PinningWhileHoveredAndBackToAutoCollapsesUntilTheNextEntry)
{
    RailFixture f(RailState::auto_);
    f.hover(true);
    EXPECT_EQ(f.rail->toggleLabel(), QStringLiteral("pinSidebar"));
    QTest::mouseClick(f.rail->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(f.modes.last(), RailState::pinnedOpen);
    EXPECT_EQ(f.rail->toggleLabel(), QStringLiteral("autoExpand"));
    QTest::mouseClick(f.rail->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(f.modes.last(), RailState::auto_);
    EXPECT_FALSE(f.rail->isExpanded()) << "the mouse is still over it, but hovering was forgotten";
    // A fresh entry needs a leave first, as the rail was never told that the mouse had gone.
    f.hover(false);
    f.hover(true);
    EXPECT_TRUE(f.rail->isExpanded());
}

TEST(HomeSideRail, TogglePinsClosedWhenCollapsed)
{
    // No hover comes first, so the automatic rail is still collapsed and the same toggle now means
    // pinned closed.
    RailFixture f(RailState::auto_);
    QTest::mouseClick(f.rail->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(f.modes.last(), RailState::pinnedClosed);
    f.hover(true);
    EXPECT_FALSE(f.rail->isExpanded()) << "pinned closed ignores the mouse";
}

TEST(HomeSideRail, SupportSectionAndLabelsByMode)
{
    {
        RailFixture f(RailState::pinnedClosed);
        EXPECT_FALSE(f.rail->findChild<QLabel *>(QStringLiteral("rail_support_title"))->isVisible());
        auto *name = f.rail->findChild<QLabel *>(QStringLiteral("desktop-sidebar-name"));
        EXPECT_FALSE(name->isVisible());
    }
    {
        RailFixture f(RailState::pinnedOpen);
        auto *title = f.rail->findChild<QLabel *>(QStringLiteral("rail_support_title"));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->isVisible());
        QTest::mouseClick(
            f.rail->findChild<QAbstractButton *>(QStringLiteral("rail_support_help")), Qt::LeftButton);
        EXPECT_EQ(f.helps, 1);
    }
    {
        // With no support actions the section is not built at all, so the lookups give null rather
        // than a hidden widget.
        RailFixture f(RailState::pinnedOpen, false);
        EXPECT_EQ(f.rail->findChild<QAbstractButton *>(QStringLiteral("rail_support_help")), nullptr);
        EXPECT_EQ(f.rail->findChild<QLabel *>(QStringLiteral("rail_support_title")), nullptr);
    }
}

// A window too short for the list: a thin bar over the list's edge shows that it scrolls, and Tab
// brings the support entry below the fold into view. A tall one shows no bar.
TEST(HomeSideRail, AShortWindowShowsThatTheListScrolls)
{
    RailFixture f(RailState::pinnedOpen);
    auto *bar = f.rail->findChild<core::ThinScrollbar *>(QStringLiteral("rail_list_scrollbar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->thumbRect().isEmpty());

    // Shrinks the rail alone; the host keeps its 700 pixels of height.
    f.rail->resize(f.rail->width(), 260);
    drainEvents();
    EXPECT_FALSE(bar->thumbRect().isEmpty());
    EXPECT_TRUE(bar->isVisible());
    auto *list = f.rail->findChild<QWidget *>(QStringLiteral("desktop-sidebar-list"));
    auto *help = f.rail->findChild<QAbstractButton *>(QStringLiteral("rail_support_help"));
    ASSERT_NE(help, nullptr);
    // Maps the button into the list's coordinates at the time of the call, because scrolling moves
    // it. The whole button must fit, so a half-visible one does not count.
    const auto shown = [&] {
        const QRect inList(help->mapTo(list, QPoint()), help->size());
        return list->rect().contains(inList);
    };
    EXPECT_FALSE(shown());
    // In Tab order the support entry follows item 2, so a single Tab has to reach it and scroll it
    // into view.
    f.rail->itemButton(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.rail->itemButton(2), Qt::Key_Tab);
    drainEvents();
    EXPECT_TRUE(help->hasFocus());
    EXPECT_TRUE(shown());
    EXPECT_GT(bar->thumbRect().top(), 1.0);

    // Tab on round the window comes back into the list from outside it, at the first entry: the
    // list scrolls back up to it.
    QAbstractButton *first = f.rail->itemButton(0);
    // This rectangle is a snapshot from before the scroll back, which is why the last check maps
    // the button again.
    const QRect firstInList(first->mapTo(list, QPoint()), first->size());
    EXPECT_FALSE(list->rect().contains(firstInList));
    // The limit of six keeps a broken focus chain from looping for ever; the loop stops early once
    // the first entry has focus.
    for (int i = 0; i < 6 && !first->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        drainEvents();
    }
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(list->rect().contains(QRect(first->mapTo(list, QPoint()), first->size())));
}

TEST(HomeSideRail, TheLastItemSitsAtTheBottomAndTapsReportTheirIndex)
{
    RailFixture f(RailState::pinnedOpen);
    core::AppRailButton *settings = f.rail->itemButton(3);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->objectName(), QStringLiteral("rail_item_3"));
    // Both positions are mapped to the rail, since the two buttons may have different parents and
    // their own y values could not be compared.
    EXPECT_GT(settings->mapTo(f.rail, QPoint()).y(), f.rail->toggleButton()->mapTo(f.rail, QPoint()).y());
    EXPECT_TRUE(f.rail->itemButton(1)->isSelected());
    QTest::mouseClick(settings, Qt::LeftButton);
    QTest::keyClick(f.rail->itemButton(2), Qt::Key_Space);
    EXPECT_EQ(f.taps, (QList<int> {3, 2}));
    EXPECT_TRUE(f.rail->itemButton(1)->isSelected()) << "the shell decides the selection";
    f.rail->setSelectedIndex(2);
    EXPECT_TRUE(f.rail->itemButton(2)->isSelected());
    EXPECT_FALSE(f.rail->itemButton(1)->isSelected());
}

TEST(HomeSideRail, TheWidthAnimatesWhenMotionIsAllowed)
{
    RailFixture f(RailState::pinnedClosed);
    HomeSideRail::Options o;
    // A second rail with motion: the width passes through values in between.
    o.items = {{0xe88a, QStringLiteral("Dashboard")}, {0xe8b8, QStringLiteral("Settings")}};
    o.mode = RailState::pinnedClosed;
    auto *moving = new HomeSideRail(o, core::KitTheme::current(), &f.host);
    // A child added to a window that is already shown stays hidden until it is shown itself.
    moving->show();
    moving->setMode(RailState::pinnedOpen);
    bool between = false;
    // The condition also keeps a record: it notes any width strictly between the two ends on its
    // way, and ends the wait at the expanded width. A jump straight to the end leaves between
    // false.
    ASSERT_TRUE(waitUntil([&] {
        between = between
            || (moving->width() > HomeSideRail::collapsedWidth
                && moving->width() < HomeSideRail::expandedWidth);
        return moving->width() == HomeSideRail::expandedWidth;
    }));
    EXPECT_TRUE(between);
}

} // namespace
