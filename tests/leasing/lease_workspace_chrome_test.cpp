// The leasing workspace's chrome: the room kept for the shell's phone bar, the one loading line for
// the shown tab beside a page's own bar when it stands alone, and the rail of the asset sections.

#include "config/router/router.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/lease_progress_strip.h"
#include "features/leasing/presentation/widgets/lease_shell_insets.h"
#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "support/event_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace leasechrome {

using namespace leasing;
using namespace std::chrono_literals;

// A window of the given width with a page inside, under the shell's scope when one is given.
struct Window {
    QWidget window;
    QWidget *page = nullptr;
    LeaseShellClearanceSpacer *spacer = nullptr;
    Window(int width, std::optional<core::CraftedBottomSheetShellScope::Values> shell)
    {
        if (shell)
            core::CraftedBottomSheetShellScope::install(&window, *shell);
        auto *layout = new QVBoxLayout(&window);
        page = new QWidget(&window);
        layout->addWidget(page, 1);
        spacer = new LeaseShellClearanceSpacer(&window);
        layout->addWidget(spacer);
        window.resize(width, 700);
        window.show();
        drainEvents();
    }
};

TEST(LeaseShellInsetsTest, PhoneWindowsKeepTheShellsRoom)
{
    struct Case {
        const char *name;
        int width;
        std::optional<double> shellClearance;
        double bottom;
        double floating;
    };
    for (const Case &c : {Case {"wide", 1000, std::nullopt, 0, 0},
             Case {"wide in the shell", 1000, 72.0, 0, 0}, Case {"phone alone", 400, std::nullopt, 72, 92},
             Case {"phone in the shell", 400, 72.0, 72, 92}, Case {"phone, bar hidden", 400, 0.0, 0, 20}}) {
        std::optional<core::CraftedBottomSheetShellScope::Values> shell;
        if (c.shellClearance)
            shell = core::CraftedBottomSheetShellScope::Values {
                .targetClearance = *c.shellClearance, .mobileChrome = true};
        Window w(c.width, shell);
        EXPECT_EQ(LeaseShellInsets::bottomClearance(w.page), c.bottom) << c.name;
        EXPECT_EQ(LeaseShellInsets::floatingActionClearance(w.page), c.floating) << c.name;
        // Outside the phone shell the room changes over 300 ms.
        EXPECT_EQ(w.spacer->targetHeight(), int(c.bottom)) << c.name;
        EXPECT_TRUE(waitUntil([&] { return w.spacer->height() == int(c.bottom); }, 5s)) << c.name;
        EXPECT_EQ(LeaseShellInsets::transitionDuration(w.page), shell ? 0ms : 300ms) << c.name;
        EXPECT_EQ(leasePhoneBarRoom(w.page), c.bottom > 0 ? int(c.bottom) + 8 : 8) << c.name;
    }
}

// The spacer follows the shell (its bar shown or hidden) and the window's width, and keeps no room
// while the page is inside another that keeps it.
TEST(LeaseShellInsetsTest, TheSpacerFollowsTheShell)
{
    Window w(400, core::CraftedBottomSheetShellScope::Values {.targetClearance = 72, .mobileChrome = true});
    ASSERT_EQ(w.spacer->height(), 72);
    core::CraftedBottomSheetShellScope::install(&w.window, {.targetClearance = 0, .mobileChrome = true});
    EXPECT_EQ(w.spacer->height(), 0);
    core::CraftedBottomSheetShellScope::install(&w.window, {.targetClearance = 72, .mobileChrome = true});
    EXPECT_EQ(w.spacer->height(), 72);
    w.window.resize(900, 700);
    drainEvents();
    EXPECT_EQ(w.spacer->height(), 0);
    w.window.resize(400, 700);
    drainEvents();
    EXPECT_EQ(w.spacer->height(), 72);
    w.spacer->setSuppressed(true);
    EXPECT_EQ(w.spacer->height(), 0);
}

class WorkspaceProgressTest : public ::testing::Test {
protected:
    // Each tab's page holds two loading bars.
    std::unique_ptr<TabViewWrapper> open(int tab)
    {
        TabViewWrapper::Options options;
        options.propertyId = QStringLiteral("room-1");
        options.initialTab = tab;
        auto builder = [this](int index, const WorkspaceTabArgs &, QWidget *parent) -> QWidget * {
            auto *page = new QWidget(parent);
            auto *layout = new QVBoxLayout(page);
            for (int i = 0; i < 2; ++i) {
                auto *strip = new LeaseWorkspaceProgressStrip(page);
                layout->addWidget(strip);
                strips[index][i] = strip;
            }
            return page;
        };
        auto workspace = std::make_unique<TabViewWrapper>(router.context(), options, builder);
        workspace->resize(800, 600);
        workspace->show();
        drainEvents();
        return workspace;
    }
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::array<std::array<QPointer<LeaseWorkspaceProgressStrip>, 2>, 4> strips;
};

// Two bars of the shown tab load: the workspace's line stays until both stopped; a bar in a hidden
// tab shows nothing anywhere; the page's own bars draw nothing inside the workspace.
TEST_F(WorkspaceProgressTest, OneLineForTheShownTab)
{
    auto workspace = open(2);
    ASSERT_TRUE(strips[2][0] && strips[2][1]);
    strips[2][0]->setActive(true);
    strips[2][1]->setActive(true);
    ASSERT_TRUE(waitUntil([&] { return workspace->showsProgress(); }, 5s));
    EXPECT_FALSE(strips[2][0]->drawsItself());
    EXPECT_EQ(strips[2][0]->height(), 0);
    // On a phone-wide window the workspace keeps the shell's room under its tabs, not each page.
    workspace->resize(400, 700);
    drainEvents();
    auto *spacer = workspace->findChild<LeaseShellClearanceSpacer *>();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->targetHeight(), 72);
    EXPECT_EQ(leasePhoneBarRoom(strips[2][0]->parentWidget()), 8);
    workspace->resize(800, 600);
    drainEvents();
    strips[2][0]->setActive(false);
    drainEvents();
    EXPECT_TRUE(workspace->showsProgress());
    strips[2][1]->setActive(false);
    ASSERT_TRUE(waitUntil([&] { return !workspace->showsProgress(); }, 5s));

    workspace->navigateToTab(3);
    drainEvents();
    strips[2][0]->setActive(true);
    drainEvents();
    EXPECT_FALSE(workspace->showsProgress()) << "the lease tab loads behind the ledger";
    workspace->navigateToTab(2);
    drainEvents();
    EXPECT_TRUE(workspace->showsProgress());
    // A page that goes takes its loading along.
    delete strips[2][0];
    drainEvents();
    EXPECT_FALSE(workspace->showsProgress());
}

// The rail of a wide workspace: the asset entry unfolds the sections the asset page published, a
// section opens the asset tab on it, another tab sends the asset page back to its first section,
// and the keyboard stays on the entry it pressed while the rail builds itself again.
TEST_F(WorkspaceProgressTest, TheRailListsAndChoosesTheAssetPagesSections)
{
    auto workspace = open(2);
    workspace->resize(1280, 700);
    drainEvents();
    AssetWorkspaceNavigation *sections = workspace->assetNavigation();
    ASSERT_TRUE(strips[2][0]);
    EXPECT_TRUE(LeaseWorkspaceNavigationScope::usesRailOf(strips[2][0]));
    EXPECT_EQ(AssetWorkspaceNavigation::maybeOf(strips[2][0]), sections);
    const auto entry = [&](const char *key) {
        for (auto *button : workspace->findChildren<QAbstractButton *>(QString::fromLatin1(key)))
            if (button->isVisible())
                return button;
        return static_cast<QAbstractButton *>(nullptr);
    };
    const auto press = [&](const char *key) {
        QAbstractButton *button = entry(key);
        EXPECT_NE(button, nullptr) << key;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    };
    // Opened on the lease tab: the asset group is folded.
    ASSERT_NE(entry("workspace-asset"), nullptr);
    EXPECT_EQ(entry("workspace-asset-0"), nullptr);
    EXPECT_TRUE(entry("workspace-primary-2")->isChecked());
    press("workspace-asset");
    EXPECT_EQ(workspace->selectedIndex(), 0);
    EXPECT_TRUE(workspace->assetGroupOpen());
    // Before the asset page published its sections only its first one is listed.
    EXPECT_NE(entry("workspace-asset-0"), nullptr);
    EXPECT_EQ(entry("workspace-asset-1"), nullptr);
    sections->configure(true, false);
    drainEvents();
    for (const char *key :
        {"workspace-asset-0", "workspace-asset-1", "workspace-asset-2", "workspace-asset-rental-terms"})
        EXPECT_NE(entry(key), nullptr) << key;
    EXPECT_EQ(entry("workspace-asset-3"), nullptr) << "no owners shown";
    EXPECT_EQ(entry("workspace-asset-rental-terms")->accessibleName(), QStringLiteral("Rental terms"));
    press("workspace-asset-rental-terms");
    EXPECT_EQ(sections->selectedSection(), 3);
    EXPECT_TRUE(entry("workspace-asset-rental-terms")->isChecked());
    // Owners shown: rental terms move to 4 and stay chosen.
    sections->configure(true, true);
    drainEvents();
    EXPECT_NE(entry("workspace-asset-3"), nullptr);
    EXPECT_TRUE(entry("workspace-asset-rental-terms")->isChecked());
    EXPECT_EQ(sections->selectedSection(), 4);

    // From the keyboard: Space on the tenant entry moves there and keeps the focus on it.
    entry("workspace-primary-1")->setFocus();
    QTest::keyClick(entry("workspace-primary-1"), Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(workspace->selectedIndex(), 1);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("workspace-primary-1"));
    EXPECT_EQ(sections->selectedSection(), 4) << "the asset page keeps its section while hidden";
    // Back on the asset tab from its entry: the first section.
    press("workspace-asset");
    EXPECT_EQ(workspace->selectedIndex(), 0);
    EXPECT_EQ(sections->selectedSection(), 0);
    // On the asset tab the entry folds and unfolds the group.
    press("workspace-asset");
    EXPECT_FALSE(workspace->assetGroupOpen());
    EXPECT_EQ(entry("workspace-asset-0"), nullptr);
    EXPECT_TRUE(entry("workspace-asset")->isChecked());

    workspace->resize(800, 600);
    drainEvents();
    EXPECT_FALSE(LeaseWorkspaceNavigationScope::usesRailOf(strips[2][0]));
    EXPECT_EQ(entry("workspace-asset"), nullptr);
}

// On a narrow window the tab strip sends the asset page back to its first section once another tab
// was shown, and at once when the asset tab is pressed again while shown.
TEST_F(WorkspaceProgressTest, TheTabStripReturnsTheAssetPageToItsFirstSection)
{
    auto workspace = open(0);
    AssetWorkspaceNavigation *sections = workspace->assetNavigation();
    ASSERT_FALSE(LeaseWorkspaceNavigationScope::usesRailOf(strips[0][0]));
    sections->configure(true, false);
    const auto press = [&](const char *key) {
        QWidget *button = nullptr;
        for (auto *each : workspace->findChildren<QWidget *>(QString::fromLatin1(key)))
            if (each->isVisible())
                button = each;
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
    };
    sections->select(2);
    press("workspaceTabButton-tenant");
    EXPECT_EQ(workspace->selectedIndex(), 1);
    EXPECT_EQ(sections->selectedSection(), 2) << "kept while the asset tab is hidden";
    press("workspaceTabButton-asset");
    EXPECT_EQ(workspace->selectedIndex(), 0);
    EXPECT_EQ(sections->selectedSection(), 0);
    sections->select(3);
    press("workspaceTabButton-asset");
    EXPECT_EQ(sections->selectedSection(), 0) << "pressed again while shown";
    // A workspace opened on another tab shows the asset page's first section when it gets there.
    auto onLease = open(2);
    onLease->assetNavigation()->configure(true, false);
    onLease->assetNavigation()->select(3);
    onLease->navigateToTab(0);
    drainEvents();
    EXPECT_EQ(onLease->assetNavigation()->selectedSection(), 0);
}

// Another property opened from a tab starts with no sections of the old asset page, and the rail's
// asset group unfolded only when it opens on the asset tab.
TEST_F(WorkspaceProgressTest, AnotherPropertyStartsItsAssetNavigationAfresh)
{
    auto workspace = open(0);
    workspace->resize(1280, 700);
    drainEvents();
    AssetWorkspaceNavigation *sections = workspace->assetNavigation();
    sections->configure(true, true);
    sections->select(2);
    drainEvents();
    ASSERT_TRUE(workspace->assetGroupOpen());

    workspace->navigateToTab(1, QStringLiteral("room-2"), core::PropertyType::room);
    drainEvents();
    EXPECT_EQ(workspace->propertyId(), QStringLiteral("room-2"));
    EXPECT_EQ(workspace->selectedIndex(), 1);
    EXPECT_FALSE(sections->hasSections());
    EXPECT_EQ(sections->selectedSection(), 0);
    EXPECT_FALSE(workspace->assetGroupOpen());

    workspace->navigateToTab(0, QStringLiteral("room-3"), core::PropertyType::room);
    drainEvents();
    EXPECT_TRUE(workspace->assetGroupOpen());
    // A property without an id opens nothing.
    workspace->navigateToTab(2, QStringLiteral(" "), core::PropertyType::room);
    drainEvents();
    EXPECT_EQ(workspace->propertyId(), QStringLiteral("room-3"));
}

// The lease handed to the workspace reaches the tabs of its first property; another property
// opened from a tab starts a fresh contract with empty terms and payment.
TEST(LeaseWorkspaceLeaseTest, TheHandedLeaseReachesTheFirstPropertysTabsOnly)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    lease::ContractModel handed = lease::freshLeaseContract(core::DateTime::local(2025, 3, 31, 10));
    handed.propertyId = QStringLiteral("room-1");
    lease::AgreementModel terms;
    terms.rentPrice = 1200;
    lease::PaymentModel first;
    first.paymentId = QStringLiteral("p-1");
    TabViewWrapper::Options options;
    options.propertyId = QStringLiteral("room-1");
    options.propertyType = core::PropertyType::room;
    options.initialTab = 2;
    options.lease = WorkspaceLease {handed, terms, first};
    std::map<QString, WorkspaceTabArgs> built;
    auto builder = [&](int tab, const WorkspaceTabArgs &args, QWidget *parent) -> QWidget * {
        if (tab == 2)
            built[args.propertyId] = args;
        return new QWidget(parent);
    };
    TabViewWrapper workspace(router.context(), options, builder);
    workspace.resize(800, 600);
    workspace.show();
    drainEvents();
    ASSERT_TRUE(built.contains(QStringLiteral("room-1")));
    const WorkspaceLease &given = built[QStringLiteral("room-1")].lease;
    EXPECT_EQ(given.contract.propertyId, handed.propertyId);
    EXPECT_EQ(given.contract.contractStartDate, handed.contractStartDate);
    EXPECT_EQ(given.agreement.rentPrice, std::optional<double>(1200));
    EXPECT_EQ(given.payment.paymentId, first.paymentId);

    workspace.navigateToTab(2, QStringLiteral("room-2"), core::PropertyType::room);
    ASSERT_TRUE(waitUntil([&] { return built.contains(QStringLiteral("room-2")); }));
    const WorkspaceLease &fresh = built[QStringLiteral("room-2")].lease;
    EXPECT_FALSE(fresh.contract.propertyId.has_value());
    EXPECT_FALSE(fresh.contract.isDurationPreferred);
    EXPECT_FALSE(fresh.agreement.rentPrice.has_value());
    EXPECT_FALSE(fresh.payment.paymentId.has_value());
}

// The bottom room under a tab's content: more beside the setup guide's buttons, less on narrow
// windows; none of it without a workspace's companion.
TEST(LeaseEditorViewportTest, TheScrollBottomPaddingFollowsTheWidthAndTheCompanion)
{
    struct Case {
        int width;
        bool companion;
        int padding;
    };
    for (const Case &c : {Case {900, false, 96}, {500, false, 16}, {500, true, 160}, {900, true, 160}}) {
        QWidget window;
        if (c.companion)
            LeaseEditorCompanionScope::install(&window);
        auto *layout = new QVBoxLayout(&window);
        auto *spacer = new LeaseScrollBottomSpacer(&window);
        layout->addWidget(spacer);
        layout->addStretch();
        window.resize(c.width, 600);
        window.show();
        drainEvents();
        EXPECT_EQ(LeaseDetailsEditorViewport::scrollBottomPadding(spacer), c.padding) << c.width;
        EXPECT_EQ(spacer->height(), c.padding) << c.width;
    }
    // It follows the window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *spacer = new LeaseScrollBottomSpacer(&window);
    layout->addWidget(spacer);
    window.resize(900, 600);
    window.show();
    drainEvents();
    window.resize(500, 600);
    drainEvents();
    EXPECT_EQ(spacer->height(), 16);
}

TEST(LeaseProgressStripTest, AlonePageDrawsItsOwnBar)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *strip = new LeaseWorkspaceProgressStrip(&page);
    layout->addWidget(strip);
    layout->addStretch();
    page.resize(400, 300);
    page.show();
    drainEvents();
    EXPECT_EQ(strip->height(), 0);
    strip->setActive(true);
    drainEvents();
    EXPECT_TRUE(strip->drawsItself());
    EXPECT_EQ(strip->height(), 3);
    strip->setActive(false);
    drainEvents();
    EXPECT_EQ(strip->height(), 0);
}

} // namespace leasechrome
