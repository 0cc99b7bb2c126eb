/*
 * Exercises PageReads with a real notifier, session and PageChanges, and records each PageChange
 * handed to its callback. A change enters through the notifier, the session, a projection stream
 * or a direct call on PageChanges, and a shown page reads again only when it depends on that kind
 * of change. A hidden page gathers what it missed and reads it in one go when shown. Cases drain
 * the event loop before they count reads caused by a change, while a read caused by show() is
 * counted at once.
 */
#include "config/router/page_context.h"
#include "config/router/page_reads.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "support/event_loop.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using core::DataType;
using routing::PageChange;
using routing::PageDependencies;
using routing::PageSetting;

class PageReadsTest : public ::testing::Test {
protected:
    PageReadsTest()
    {
        m_changes.followData(m_notifier);
        m_changes.followSession(m_session);
        m_page.resize(200, 100);
    }

    // The returned reference lets a case ask isStale(); cases that only look at m_reads drop it.
    routing::PageReads &keep(PageDependencies dependencies)
    {
        return *new routing::PageReads(&m_page, m_changes, std::move(dependencies),
            [this](const PageChange &change) { m_reads.push_back(change); });
    }

    void signIn(const QString &id)
    {
        core::User user;
        user.userId = id;
        user.role = core::UserRole::landlord;
        m_session.updateUser(user);
    }

    // The notifier and the session are declared before m_changes, which follows both, so they are
    // built first and destroyed after it.
    core::DataChangeNotifier m_notifier;
    core::UserSession m_session;
    routing::PageChanges m_changes;
    QWidget m_page;
    std::vector<PageChange> m_reads;
};

TEST_F(PageReadsTest, AShownPageReadsAgainOnlyForWhatItDependsOn)
{
    keep({.data = {DataType::lease}, .settings = {PageSetting::calendar}});
    m_page.show();
    struct Case {
        const char *what;
        std::function<void()> change;
        bool reads;
    };
    // The page names only lease and calendar, so property and displayCurrency must pass it by.
    // Another account makes it read although no dependency mentions accounts, but a session update
    // that leaves the user unchanged does not.
    const std::vector<Case> cases {
        {"a lease written", [&] { m_notifier.notifyBatch({DataType::lease}); }, true},
        {"a property written", [&] { m_notifier.notifyBatch({DataType::property}); }, false},
        {"the calendar switched", [&] { m_changes.settingsChanged({PageSetting::calendar}); }, true},
        {"the display currency switched", [&] { m_changes.settingsChanged({PageSetting::displayCurrency}); },
            false},
        {"another account", [&] { signIn(QStringLiteral("u2")); }, true},
        {"the same account told again", [&] { m_session.updatePropertyAccess({}); }, false},
        {"the projection advanced", [&] { m_changes.publish({.projection = true}); }, false},
    };
    for (const Case &c : cases) {
        // Clearing first makes the count belong to this row alone, whatever showing the page or
        // the row before has added.
        m_reads.clear();
        c.change();
        drainEvents();
        EXPECT_EQ(m_reads.size(), c.reads ? 1u : 0u) << c.what;
    }
}

TEST_F(PageReadsTest, AHiddenPageReadsNothingAndReadsEverythingOnceWhenShown)
{
    routing::PageReads &reads = keep({.data = {DataType::lease, DataType::tenant},
        .projection = true,
        .settings = {PageSetting::calendar, PageSetting::dueSoonWindow}});
    m_page.show();
    m_page.hide();
    // This is the only batch that names a source, so "ledger" must be the single entry in
    // change.sources later on.
    m_notifier.notifyBatch({DataType::lease}, QStringLiteral("ledger"));
    m_changes.settingsChanged({PageSetting::calendar});
    m_changes.publish({.projection = true});
    m_notifier.notifyBatch({DataType::tenant});
    m_notifier.notifyBatch({DataType::property});
    drainEvents();
    EXPECT_TRUE(m_reads.empty());
    EXPECT_TRUE(reads.isStale());

    // Five changes went by, yet one read follows. It holds lease and tenant but not property,
    // which the page does not depend on, and calendar but not dueSoonWindow, which did not change.
    m_page.show();
    ASSERT_EQ(m_reads.size(), 1u);
    const PageChange &change = m_reads.front();
    EXPECT_TRUE(change.shown);
    EXPECT_EQ(change.data, (QList<DataType> {DataType::lease, DataType::tenant}));
    EXPECT_TRUE(change.projection);
    EXPECT_EQ(change.settings, QList<PageSetting> {PageSetting::calendar});
    EXPECT_EQ(change.sources, QStringList {QStringLiteral("ledger")});
    EXPECT_FALSE(reads.isStale());

    // Shown again with nothing new: nothing to read.
    m_page.hide();
    m_page.show();
    EXPECT_EQ(m_reads.size(), 1u);
}

TEST_F(PageReadsTest, APageInsideAHiddenParentCountsAsHidden)
{
    QWidget window;
    m_page.setParent(&window);
    keep({.data = {DataType::property}});
    window.show();
    window.hide();
    m_notifier.notifyBatch({DataType::property});
    drainEvents();
    EXPECT_TRUE(m_reads.empty());
    window.show();
    EXPECT_EQ(m_reads.size(), 1u);
    // The window is a local and would delete its children when it goes, but m_page is a member of
    // the fixture, so it has to leave the window first.
    m_page.setParent(nullptr);
}

TEST_F(PageReadsTest, TheProjectionCountsForTheWorkspaceOwnerAlone)
{
    core::Broadcast<QSet<QString>> projected;
    m_changes.followProjection(projected.stream());
    signIn(QStringLiteral("owner-1"));
    keep({.projection = true});
    m_page.show();
    m_reads.clear();
    // The set lacks the signed-in owner-1, so nothing is read; the next one holds both owners and
    // counts.
    projected.send({QStringLiteral("owner-2")});
    drainEvents();
    EXPECT_TRUE(m_reads.empty());
    projected.send({QStringLiteral("owner-1"), QStringLiteral("owner-2")});
    EXPECT_TRUE(waitUntil([&] { return m_reads.size() == 1; }));
    EXPECT_TRUE(m_reads.front().projection);
}

TEST_F(PageReadsTest, TheLanguageReachesThePagesOfTheEnvironment)
{
    LocaleSettings locales;
    routing::PageEnvironment environment {locales, Theme {}};
    environment.changes().followData(m_notifier);
    std::vector<PageChange> reads;
    new routing::PageReads(&m_page, environment.changes(), {.settings = {PageSetting::language}},
        [&](const PageChange &change) { reads.push_back(change); });
    m_page.show();
    emit locales.translationsChanged();
    // The page does not depend on lease data, so the count stays at the one read made for the
    // language.
    m_notifier.notifyBatch({DataType::lease});
    drainEvents();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads.front().settings, QList<PageSetting> {PageSetting::language});
}

} // namespace
