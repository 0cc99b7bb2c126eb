/*
 * Feeds a PageChanges object from the session, from the projection's property updates and from the
 * settings bloc. The session and the projection are handed over once, if the registry holds them.
 * Settings are watched through a connection that keeps the last seen AppSettings and compares the
 * new state with it, so the pages are told which settings differ. A change that includes the
 * calendar first runs a coroutine that rebuilds the reminder schedule; other changes are told at
 * once.
 */
#include "features/home/presentation/page_change_wiring.h"

#include "config/router/page_reads.h"
#include "core/logger.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace home {

namespace {

// Adds one entry per differing setting, so an empty list means there is nothing to tell. The
// card's style and its accents share an entry: changing both at once still gives a single
// cardStyle.
QList<routing::PageSetting> changedSettings(
    const settings::AppSettings &before, const settings::AppSettings &now)
{
    using routing::PageSetting;
    QList<PageSetting> changed;
    if (before.useEthiopianCalendar != now.useEthiopianCalendar)
        changed << PageSetting::calendar;
    if (before.baseCurrencyCode != now.baseCurrencyCode)
        changed << PageSetting::baseCurrency;
    if (before.selectedCurrencyCode != now.selectedCurrencyCode)
        changed << PageSetting::displayCurrency;
    if (before.selectedCountryCode != now.selectedCountryCode)
        changed << PageSetting::country;
    if (before.dueSoonDays != now.dueSoonDays)
        changed << PageSetting::dueSoonWindow;
    if (before.propertyCardStyle != now.propertyCardStyle
        || before.propertyCardAccents != now.propertyCardAccents)
        changed << PageSetting::cardStyle;
    // The language reaches the pages with the translations themselves (PageEnvironment).
    return changed;
}

// The due terms of the workspace's owner computed again in the calendar now in force, then the
// calendar's change told, so that the pages read the new terms.
QCoro::Task<> rebuildThenTell(QPointer<routing::PageChanges> changes,
    std::shared_ptr<pms::PmsReadRepository> reads, std::optional<QString> owner,
    QList<routing::PageSetting> settings)
{
    // Without a repository or a non-empty owner id the rebuild is skipped, yet the pages still
    // hear of the change below.
    if (reads && owner && !owner->isEmpty()) {
        const QString ownerId = *owner;
        // A failed rebuild is logged and goes no further, so the calendar's change reaches the
        // pages even then.
        try {
            co_await reads->rebuildReminderSchedule(ownerId);
        } catch (const std::exception &error) {
            core::Logger::log(QStringLiteral("Due terms not rebuilt for the calendar: %1")
                                  .arg(QString::fromUtf8(error.what())),
                core::LogLevel::warning);
        }
    }
    // Checked after the co_await, because the PageChanges object may have been destroyed while the
    // coroutine was suspended.
    if (changes)
        changes->settingsChanged(settings);
}

} // namespace

void wirePageChanges(routing::PageChanges &changes, core::ServiceRegistry &registry,
    settings::SettingsBloc &settings, QObject *context)
{
    std::shared_ptr<core::UserSession> session;
    if (registry.isRegistered<core::UserSession>()) {
        session = registry.get<core::UserSession>();
        changes.followSession(*session);
    }
    std::shared_ptr<pms::PmsReadRepository> reads;
    if (registry.isRegistered<pms::PmsProjectionService>())
        changes.followProjection(registry.get<pms::PmsProjectionService>()->propertyUpdates());
    if (registry.isRegistered<pms::PmsReadRepository>())
        reads = registry.get<pms::PmsReadRepository>();

    // Shared because the lambda captures by value and is not mutable: it can still write the new
    // baseline through the pointer. The first comparison is with the settings at wiring time.
    auto last = std::make_shared<settings::AppSettings>(settings.state().settings);
    QPointer<routing::PageChanges> target(&changes);
    QPointer<settings::SettingsBloc> bloc(&settings);
    QObject::connect(&settings, &settings::SettingsBloc::stateChanged, context, [=] {
        if (!bloc || !target)
            return;
        const settings::AppSettings now = bloc->state().settings;
        // Compared before the next line overwrites the baseline; the other way round nothing would
        // ever differ.
        const QList<routing::PageSetting> changed = changedSettings(*last, now);
        *last = now;
        if (changed.isEmpty())
            return;
        if (changed.contains(routing::PageSetting::calendar)) {
            // Asked at the moment of the change, so a workspace switched since the wiring is taken
            // into account.
            std::optional<QString> owner = session ? session->workspaceOwnerId() : std::nullopt;
            // The whole list goes along, so a currency changed in the same step waits for the
            // rebuild too. The task is not awaited here.
            rebuildThenTell(target, reads, std::move(owner), changed);
            return;
        }
        target->settingsChanged(changed);
    });
}

} // namespace home
