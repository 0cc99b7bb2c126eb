/*
 * Checks the core kit's width breakpoints, content wrapper, count and log badges, property names
 * and icons, and toasts, then captures pictures of the badges. Each test starts with a shown 800
 * by 600 window from the fixture and hangs its own widgets in it. The order is to resize the
 * window or move the card first and to read geometry afterwards, since the helpers work from the
 * current window or anchor. Toasts need the event loop to turn before they can be read.
 */
#include "core/kit/crafted_toast.h"
#include "core/kit/layout_helpers.h"
#include "core/kit/navigation_icons.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

class LayoutHelpersTest : public KitWindowTest {
protected:
    LayoutHelpersTest() : KitWindowTest({800, 600}) { }
};

TEST_F(LayoutHelpersTest, BreakpointsReadTheWindowWidth)
{
    auto *inner = new QWidget(window.get());
    struct Case {
        int width;
        bool mobile, tablet, desktop;
    };
    // The widths sit on the borders: 599 is still mobile, 600 is already tablet, 1200 is already
    // desktop. The inner widget itself is never resized, so a helper that read its width instead
    // of the window's would fail here.
    for (const Case &c :
        {Case {599, true, false, false}, Case {600, false, true, false}, Case {1200, false, false, true}}) {
        window->resize(c.width, 600);
        EXPECT_EQ(core::ResponsiveBreakpoints::isMobile(inner), c.mobile) << c.width;
        EXPECT_EQ(core::ResponsiveBreakpoints::isTablet(inner), c.tablet) << c.width;
        EXPECT_EQ(core::ResponsiveBreakpoints::isDesktop(inner), c.desktop) << c.width;
    }
    EXPECT_FALSE(core::ResponsiveBreakpoints::isMobile(nullptr));
}

TEST_F(LayoutHelpersTest, WrapperCentresAndLimitsTheContent)
{
    struct Case {
        int window;
        std::optional<double> maxWidth;
        int contentWidth;
    };
    // Without a limit of its own the content fills the 500 and 1,300 windows and stops at 1,400 in
    // the 1,600 one, which leaves 100 on each side. An explicit 400 in a 900 window leaves 250.
    const Case cases[] = {
        {500, std::nullopt, 500}, {1300, std::nullopt, 1300}, {1600, std::nullopt, 1400}, {900, 400.0, 400}};
    for (const Case &c : cases) {
        window->resize(c.window, 600);
        auto *content = new QLabel("content");
        auto *wrapper = core::ConstrainedContentWrapper::wrap(content, c.maxWidth);
        wrapper->setParent(window.get());
        wrapper->setGeometry(0, 0, c.window, 300);
        wrapper->show();
        EXPECT_EQ(content->width(), c.contentWidth) << c.window;
        EXPECT_EQ(content->x(), (c.window - c.contentWidth) / 2) << c.window;
        delete wrapper;
    }
    // A narrow window limits to 600 even where the wrapper is wider than the window.
    window->resize(500, 600);
    auto *content = new QLabel("content");
    auto *wrapper = core::ConstrainedContentWrapper::wrap(content);
    wrapper->setParent(window.get());
    wrapper->setGeometry(0, 0, 800, 300);
    wrapper->show();
    EXPECT_EQ(content->width(), 600);
}

TEST_F(LayoutHelpersTest, CountAndLogBadges)
{
    auto *card = new QWidget(window.get());
    card->setGeometry(100, 100, 200, 120);
    card->show();
    // A count of zero builds no badge and gives null, so callers have to check the result before
    // using it.
    EXPECT_EQ(core::CountBadge::count(0xFF1F5F8B, 0, "0 child properties", card), nullptr);
    auto *count = core::CountBadge::count(0xFF1F5F8B, 7, "7 child properties", card);
    ASSERT_NE(count, nullptr);
    // The badge is a sibling of the card, not its child; a child would be clipped at the card's
    // edges, and this one reaches 24 past the right edge and 2 above the top.
    EXPECT_EQ(count->parentWidget(), window.get());
    EXPECT_EQ(count->accessibleName(), "7 child properties");
    EXPECT_EQ(count->geometry().right(), card->geometry().right() + 24);
    EXPECT_EQ(count->y(), card->y() - 2);
    EXPECT_EQ(count->textColor(), 0xFFFFFFFFu);
    // The badge follows its card at once, without an event loop turn: the card's new top of 60
    // less 2 is 58.
    card->move(50, 60);
    EXPECT_EQ(count->y(), 58);

    struct Case {
        int descendant, direct;
        QStringList parts;
        bool strong;
        QString name;
    };
    // A direct count makes the badge strong and comes first in its parts, though the function
    // takes the descendant count first. The spoken name gives the sum: 4 below and 1 direct read
    // as "1", "4" and 5 pending.
    const Case cases[] = {
        {0, 2, {"2"}, true, "Pending logs: 2"},
        {3, 0, {"3"}, false, "Pending logs: 3"},
        {4, 1, {"1", "4"}, true, "Pending logs: 5"},
    };
    EXPECT_EQ(core::CountBadge::logs(0, 0, card), nullptr);
    for (const Case &c : cases) {
        auto *badge = core::CountBadge::logs(c.descendant, c.direct, card);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->parts(), c.parts);
        EXPECT_EQ(badge->isStrong(), c.strong);
        EXPECT_EQ(badge->accessibleName(), c.name);
        // The card now stands at 50, 60, so its right edge is 249 and the badge ends at 259 with
        // its top at 49.
        EXPECT_EQ(badge->geometry().right(), card->geometry().right() + 10);
        EXPECT_EQ(badge->y(), card->y() - 11);
        // Ringed so that it reads over a picture or a frosted panel.
        const auto &scheme = core::KitTheme::current().scheme;
        EXPECT_EQ(badge->border(), c.strong ? scheme.surface : scheme.outlineVariant);
        if (!c.strong) {
            EXPECT_EQ(badge->fill(), scheme.surfaceContainerHighest);
        }
        // The badge belongs to the window, so without this it would stay beside the next case's
        // badge until the test ends.
        delete badge;
    }
}

TEST_F(LayoutHelpersTest, PropertyLevelNamesIconsAndColour)
{
    EXPECT_EQ(core::PropertyUtils::displayName(core::PropertyType::room), "Room");
    EXPECT_EQ(core::PropertyUtils::displayName(std::nullopt), "Property");
    // The icon is that of the level below: site, building, floor, room. A room has no level below
    // and takes the site icon.
    EXPECT_EQ(core::PropertyUtils::childTypeIcon(core::PropertyType::site), core::NavIcon::building);
    EXPECT_EQ(core::PropertyUtils::childTypeIcon(core::PropertyType::building), core::NavIcon::floor);
    EXPECT_EQ(core::PropertyUtils::childTypeIcon(core::PropertyType::floor), core::NavIcon::room);
    EXPECT_EQ(core::PropertyUtils::childTypeIcon(core::PropertyType::room), core::NavIcon::site);
    EXPECT_EQ(core::PropertyUtils::iconColor(), core::KitTheme::current().scheme.primary);
    // A neutral seed is not colourful.
    core::KitTheme::instance().setTheme(AppTheme::light(core::AppFont::roboto, false, 0xFF607D8B));
    // Stops here if the seed still counts as colourful, since the colour expected next belongs to
    // a neutral accent.
    ASSERT_FALSE(core::KitTheme::current().accent.colorful);
    EXPECT_EQ(core::PropertyUtils::iconColor(), core::KitTheme::current().scheme.onSurfaceVariant);
}

TEST_F(LayoutHelpersTest, AccessDeniedIsAWarningToastAndGlobalFlushNeedsARoot)
{
    core::showAccessDenied(window.get());
    drainEvents();
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->kind(), core::ToastKind::warning);
    EXPECT_EQ(core::CraftedToast::current()->message(), "Access Denied");
    EXPECT_EQ(core::CraftedToast::current()->detail(),
        "You do not have the required permissions to perform this action. Your access is limited to the "
        "individual units inside it.");
    // Clears the warning so that the global message below does not start with a toast already up.
    core::CraftedToast::dismissCurrent();
    // Before any root exists this must not fail; with one it shows once the loop turns.
    core::showGlobalFlush("Saved");
    drainEvents();
}

QWidget *badgeGallery(int width)
{
    // The widget has no parent, so whoever calls this owns it.
    auto *w = new QWidget;
    w->resize(width, 200);
    const QList<std::pair<int, int>> logs {{0, 2}, {3, 0}, {4, 1}};
    for (int i = 0; i < 3; ++i) {
        auto *card = new QLabel(core::PropertyUtils::displayName(core::PropertyType(i + 1)), w);
        card->setAlignment(Qt::AlignCenter);
        card->setStyleSheet("QLabel { background: palette(alternate-base); border-radius: 12px; }");
        // Three cards with 40 between them: at 720 wide each is 186 and they start at 30, 256 and
        // 482; at 380 each is 73.
        const int cardWidth = (width - 40 * 4) / 3;
        card->setGeometry(30 + i * (cardWidth + 40), 40, cardWidth, 110);
        card->show();
        core::CountBadge::count(core::PropertyUtils::iconColor(), i + 3, "child properties", card);
        // By default both badges sit at the card's top right corner and would overlap, so this one
        // moves to the lower left. The result is used without a null check because no pair in the
        // list is zero on both sides.
        core::CountBadge::logs(logs[i].first, logs[i].second, card)
            ->move(card->x() + 4, card->geometry().bottom() - 20);
    }
    return w;
}

TEST_F(LayoutHelpersTest, Gallery)
{
    // The captures build their own widgets, so the fixture's window goes first; the reset in the
    // teardown then finds an empty pointer and does nothing.
    window.reset();
    Gallery::capture("count-badges-wide", [] { return badgeGallery(720); });
    Gallery::capture("count-badges-narrow", [] { return badgeGallery(380); });
}

} // namespace
