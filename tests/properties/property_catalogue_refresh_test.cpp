// The catalogue's refresh after a property write, and the listeners that turn the controllers'
// states into the page's loading bar, toasts and access rights.

#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_listeners.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_refresh_controller.h"
#include "features/properties/presentation/widgets/feedback/property_toast_helper.h"
#include "features/properties/presentation/widgets/feedback/sync_toast_helper.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace catrefresh {

using namespace std::chrono_literals;
using catalogue::PropertyCatalogueRefreshController;
using Completion = std::expected<bool, QString>;

// A refresher that waits for its gate and answers with `failure`.
struct Level {
    propfakes::Gate gate;
    std::optional<QString> failure;
    int reads = 0;
    PropertyCatalogueRefreshController::Refresher refresher()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++reads;
            co_await gate.pass();
            co_return failure;
        };
    }
};

QCoro::Task<> complete(PropertyCatalogueRefreshController &refresh, std::optional<Completion> &into)
{
    into = co_await refresh.completeMutation();
}

TEST(CatalogueRefreshController, ACompletionReadsEveryLevelAndOwnsTheFlagOnlyWhileCurrent)
{
    PropertyCatalogueRefreshController refresh;
    int notified = 0;
    QObject::connect(&refresh, &PropertyCatalogueRefreshController::changed, [&] { ++notified; });

    // No level: one frame, then true.
    refresh.beginMutation();
    EXPECT_TRUE(refresh.mutationInProgress());
    EXPECT_EQ(runTask(refresh.completeMutation()), Completion(true));
    EXPECT_FALSE(refresh.mutationInProgress());

    QObject a, b;
    Level first, second;
    refresh.registerRefresher(&a, first.refresher());
    refresh.registerRefresher(&b, second.refresher());
    refresh.registerRefresher(&a, first.refresher()); // held once
    first.gate.open = second.gate.open = false;

    // Both levels are read at once; a second write makes the first completion report false and
    // leaves the flag to the second.
    refresh.beginMutation();
    std::optional<Completion> older, newer;
    complete(refresh, older);
    EXPECT_EQ(first.reads, 1);
    EXPECT_EQ(second.reads, 1);
    refresh.beginMutation();
    complete(refresh, newer);
    first.gate.open = second.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return older && newer; }, 2s));
    EXPECT_EQ(*older, Completion(false));
    EXPECT_EQ(*newer, Completion(true));
    EXPECT_FALSE(refresh.mutationInProgress());
    EXPECT_EQ(first.reads, 2);

    // A cancel while reading: false, and the flag stays clear.
    first.gate.open = false;
    refresh.beginMutation();
    std::optional<Completion> cancelled;
    complete(refresh, cancelled);
    refresh.cancelMutation();
    first.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return cancelled.has_value(); }, 2s));
    EXPECT_EQ(*cancelled, Completion(false));
    EXPECT_FALSE(refresh.mutationInProgress());

    // A failed read of a current mutation is passed on after the flag is cleared; one of a
    // superseded mutation is swallowed.
    second.failure = QStringLiteral("Could not load the properties.");
    refresh.beginMutation();
    EXPECT_EQ(runTask(refresh.completeMutation()), Completion(std::unexpected(*second.failure)));
    EXPECT_FALSE(refresh.mutationInProgress());
    second.gate.open = false;
    refresh.beginMutation();
    std::optional<Completion> superseded;
    complete(refresh, superseded);
    refresh.beginMutation();
    second.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return superseded.has_value(); }, 2s));
    EXPECT_EQ(*superseded, Completion(false));
    EXPECT_TRUE(refresh.mutationInProgress());

    // A level that went takes no part; after the end nothing changes any more.
    refresh.unregisterRefresher(&b);
    EXPECT_EQ(runTask(refresh.completeMutation()), Completion(true));
    refresh.dispose();
    const int before = notified;
    refresh.beginMutation();
    EXPECT_FALSE(refresh.mutationInProgress());
    EXPECT_EQ(notified, before);
    EXPECT_EQ(runTask(refresh.completeMutation()), Completion(false));
}

class CatalogueListenersTest : public ::testing::Test {
protected:
    CatalogueListenersTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        refresh.registerRefresher(&levelOwner, level.refresher());
        catalogue::PropertyCatalogueListeners::Reactions reactions;
        reactions.setLoading = [this](bool on) { loading = on; };
        reactions.toast = [this](const QString &text, const core::ToastOptions &options) {
            toasts << (options.isError ? QStringLiteral("error: ") : QString()) + text;
        };
        reactions.dismissToast = [this] { toasts << QStringLiteral("dismiss"); };
        reactions.text = [](const QString &key) { return key; };
        reactions.propertiesLoaded = [this] { ++loads; };
        reactions.accessRightsLoaded = [this](QSet<QString> ids) { granted = std::move(ids); };
        reactions.askAccessRights = [this] { ++asked; };
        reactions.isTeamMember = [this] { return member; };
        listeners = std::make_unique<catalogue::PropertyCatalogueListeners>(
            bloc, refresh, QStringLiteral("main_catalogue"), std::move(reactions));
        listeners->setVisible(true);
    }
    ~CatalogueListenersTest() override
    {
        listeners.reset();
        bloc.close();
        drainEvents();
    }

    propfakes::FakePropertyRepository repository;
    core::UserSession session;
    core::DataChangeNotifier notifier;
    catalogue::PropertyBloc bloc {repository, session, notifier};
    PropertyCatalogueRefreshController refresh;
    QObject levelOwner;
    Level level;
    std::unique_ptr<catalogue::PropertyCatalogueListeners> listeners;
    bool loading = false;
    bool member = false;
    QStringList toasts;
    int loads = 0;
    int asked = 0;
    std::optional<QSet<QString>> granted;
};

// A delete of the catalogue is told as done only once the level was read again; a failed re-read
// tells the write as done all the same, but asks for a refresh; another scope's states are not
// the catalogue's.
TEST_F(CatalogueListenersTest, AWriteIsToldOnceTheLevelShowsIt)
{
    level.gate.open = false;
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s1"), QStringLiteral("main_catalogue"), false});
    ASSERT_TRUE(waitUntil([&] { return level.reads == 1; }, 2s));
    EXPECT_TRUE(loading);
    EXPECT_TRUE(refresh.mutationInProgress());
    EXPECT_EQ(toasts, QStringList {QStringLiteral("catalogueDeleting")});
    level.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 3; }, 2s));
    EXPECT_EQ(toasts.mid(1), (QStringList {"dismiss", "catalogueDeleted"}));
    EXPECT_FALSE(loading);

    toasts.clear();
    level.failure = QStringLiteral("Could not load the properties.");
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s2"), QStringLiteral("main_catalogue"), false});
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 3; }, 2s));
    EXPECT_EQ(toasts.back(), QStringLiteral("error: catalogueChangedNotRefreshed"));
    EXPECT_FALSE(loading);

    toasts.clear();
    const int reads = level.reads;
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s3"), QStringLiteral("details-1"), false});
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(QStringLiteral("delete s3 0")); }, 2s));
    waitUntil([] { return false; }, 150ms);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(loading);
    EXPECT_EQ(level.reads, reads);
}

TEST_F(CatalogueListenersTest, AFailedWriteCancelsTheRefreshAndShowsItsMessageALittleLater)
{
    repository.failure = propfakes::failureWith(QStringLiteral("You may not delete this property."));
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s1"), QStringLiteral("main_catalogue"), false});
    ASSERT_TRUE(waitUntil([&] { return !toasts.filter(QStringLiteral("error: ")).isEmpty(); }, 2s));
    EXPECT_EQ(toasts.filter(QStringLiteral("error: ")),
        QStringList {QStringLiteral("error: You may not delete this property.")});
    EXPECT_EQ(toasts.first(), QStringLiteral("catalogueDeleting"));
    EXPECT_FALSE(refresh.mutationInProgress());
    EXPECT_FALSE(loading);
    EXPECT_EQ(level.reads, 0);

    // A refusal the layers give in English reads in the user's language.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    toasts.clear();
    repository.failure = propfakes::failureWith(QStringLiteral("User not authenticated."));
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s2"), QStringLiteral("main_catalogue"), false});
    ASSERT_TRUE(waitUntil([&] { return !toasts.filter(QStringLiteral("error: ")).isEmpty(); }, 2s));
    const QString amharic = SlangUtils::tr(QStringLiteral("userNotAuthenticated"));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_NE(amharic, QStringLiteral("User not authenticated."));
    EXPECT_EQ(toasts.filter(QStringLiteral("error: ")), QStringList {QStringLiteral("error: ") + amharic});
}

// Another account signing in while a write's lists are read again ends the loading bar: the
// superseded refresh tells nothing more.
TEST_F(CatalogueListenersTest, AnAccountChangeDuringAWritesRefreshEndsItsLoadingBar)
{
    level.gate.open = false;
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s1"), QStringLiteral("main_catalogue"), false});
    ASSERT_TRUE(waitUntil([&] { return level.reads == 1; }, 2s));
    EXPECT_TRUE(loading);
    listeners->sessionChanged();
    level.gate.open = true;
    waitUntil([] { return false; }, 150ms);
    EXPECT_FALSE(loading);
    EXPECT_FALSE(refresh.mutationInProgress());
    EXPECT_TRUE(toasts.filter(QStringLiteral("catalogueDeleted")).isEmpty());
}

// A sync the page saw start ends its loading bar even when the user went to another tab meanwhile;
// one started while the page was hidden is not the page's.
// Each property write has a success toast of its own words and glyph, drawn from the icon font.
TEST(PropertyToasts, EachOperationHasItsWordsAndAGlyphOfTheIconFont)
{
    namespace Toasts = catalogue::PropertyToastHelper;
    const QFontMetrics icons(QFont(core::KitIcon::family()));
    QSet<QString> keys;
    QSet<char32_t> glyphs;
    for (const core::OperationType operation : {core::OperationType::create, core::OperationType::read,
             core::OperationType::update, core::OperationType::delete_}) {
        const catalogue::ToastData data = Toasts::forOperation(operation);
        keys << data.messageKey;
        glyphs << data.icon;
        EXPECT_TRUE(icons.inFontUcs4(data.icon)) << data.messageKey.toStdString();
        EXPECT_NE(SlangUtils::tr(data.messageKey), data.messageKey) << "a text of the tables";
    }
    EXPECT_EQ(keys.size(), 4);
    EXPECT_EQ(glyphs.size(), 4);
    core::ToastOptions shown;
    QString said;
    Toasts::showErrorToast(
        [&](const QString &message, const core::ToastOptions &options) {
            said = message;
            shown = options;
        },
        QStringLiteral("The store is locked."));
    EXPECT_EQ(said, QStringLiteral("The store is locked.")) << "an error reads as it came";
    EXPECT_TRUE(shown.isError);
    ASSERT_TRUE(shown.icon);
    EXPECT_TRUE(icons.inFontUcs4(*shown.icon));
}

// Each sync command's success toast has its own words in both languages and its own glyph; an
// action the table does not know reads as a plain completion.
TEST(PropertyToasts, EachSyncActionHasItsWordsAndGlyph)
{
    namespace Toasts = catalogue::SyncToastHelper;
    const QFontMetrics icons(QFont(core::KitIcon::family()));
    QSet<QString> texts;
    QSet<char32_t> glyphs;
    for (const SyncAction action : {SyncAction::sync, SyncAction::fetch, SyncAction::clearQue,
             SyncAction::rebuildQue, SyncAction::none}) {
        const catalogue::ToastData data = Toasts::forAction(action);
        glyphs << data.icon;
        EXPECT_TRUE(icons.inFontUcs4(data.icon)) << data.messageKey.toStdString();
        for (const AppLocale locale : {AppLocale::am, AppLocale::en}) {
            runTask(LocaleSettings::setLocale(locale));
            const QString text = SlangUtils::tr(data.messageKey);
            EXPECT_NE(text, data.messageKey) << data.messageKey.toStdString();
            texts << text;
        }
    }
    EXPECT_EQ(texts.size(), 10);
    EXPECT_EQ(glyphs.size(), 5);
    QString said;
    core::ToastOptions shown;
    Toasts::showSuccess(
        [&](const QString &message, const core::ToastOptions &options) {
            said = message;
            shown = options;
        },
        [](const QString &key) { return SlangUtils::tr(key); }, static_cast<SyncAction>(42));
    EXPECT_EQ(said, QStringLiteral("Operation completed"));
    EXPECT_FALSE(shown.isError);
    EXPECT_EQ(shown.icon, Toasts::forAction(SyncAction::none).icon);
}

TEST_F(CatalogueListenersTest, ASyncIsFollowedWhenItStartedWhileThePageWasShown)
{
    listeners->syncStarted();
    EXPECT_TRUE(loading);
    listeners->setVisible(false);
    listeners->syncEnded(true);
    ASSERT_TRUE(waitUntil([&] { return !loading; }, 2s));

    listeners->syncStarted();
    EXPECT_FALSE(loading);
    loading = true; // as another reaction left it
    listeners->syncEnded(false);
    waitUntil([] { return false; }, 150ms);
    EXPECT_TRUE(loading);
}

// A team member's fresh read waits for their rights, which then reach the cards.
TEST_F(CatalogueListenersTest, ATeamMembersRemoteReadWaitsForTheirRights)
{
    member = true;
    session.updateUser(leasetest::member(QStringLiteral("m-1"), QStringLiteral("owner-1")));
    bloc.add(
        catalogue::PropertyGetByUserId {std::nullopt, std::nullopt, QStringLiteral("main_catalogue"), true});
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }, 2s));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(loading);
    listeners->accessRightsLoaded({QStringLiteral("s1")});
    EXPECT_FALSE(loading);
    EXPECT_EQ(granted, (QSet<QString> {QStringLiteral("s1")}));
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace catrefresh
