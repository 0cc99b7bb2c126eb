/*
 * Fetches full-screen ads, draws one by weight when a screen asks, and waits until the host's
 * viewer is closed by the user or by a timer. The fetch and show coroutines meet through the
 * inventory and the m_fetching and m_showing flags, which turn away overlapping work. The service
 * may be destroyed while a coroutine is suspended, so members are touched after a wait only once a
 * QPointer has been checked. A second, smaller service fills a list of start-up ads in the same
 * way but shows nothing.
 */
#include "features/ads/services/interstitial_ad_service.h"

#include <QDebug>
#include <QPointer>

namespace ads {

namespace {

// Rows with a weight of zero or less are dropped, so weights 3, 0 and -1 leave only the first row.
// A list made up of such rows comes out empty and is treated like a fetch that found nothing.
QList<AdModel> interstitialPositiveWeight(const QList<AdModel> &ads)
{
    QList<AdModel> kept;
    for (const AdModel &ad : ads) {
        if (ad.weight > 0)
            kept.append(ad);
    }
    return kept;
}

} // namespace

InterstitialAdService::InterstitialAdService(AdRemoteDataSource &source, core::UserSession &session,
    InterstitialAdHost &host, core::Clock &clock, AdConsentService &consent, AdRandom random, QObject *parent)
    : QObject(parent), m_source(source), m_session(session), m_host(host), m_clock(clock), m_consent(consent),
      m_random(std::move(random))
{
    connect(&m_session, &core::UserSession::changed, this, &InterstitialAdService::onSessionChanged);
    // The task starts at once and is not awaited, so the constructor can return while the first
    // fetch is still running and the inventory is empty.
    initialize();
}

QCoro::Task<> InterstitialAdService::initialize()
{
    QPointer<InterstitialAdService> self(this);
    m_initialized = true;
    co_await fetchAndCacheAds();
    if (self)
        co_await preloadAdMobAdIfNeeded();
}

QCoro::Task<> InterstitialAdService::fetchAndCacheAds()
{
    // A second caller returns immediately instead of waiting for the running fetch, so it may
    // still see the old inventory.
    if (m_fetching)
        co_return;
    QPointer<InterstitialAdService> self(this);
    m_fetching = true;
    QList<AdModel> fetched;
    try {
        fetched = interstitialPositiveWeight(co_await m_source.fetchActiveInterstitialAds());
    } catch (const std::exception &error) {
        qWarning().noquote() << "InterstitialAdService: fetching the interstitials failed:" << error.what();
        // A failed fetch ends as an empty inventory, which makes the next showAdAsync() try the
        // fetch again.
        fetched.clear();
    }
    if (!self)
        co_return;
    m_inventory = fetched;
    m_fetching = false;
}

std::optional<AdModel> InterstitialAdService::selectNextAd()
{
    return pickWeightedAd(m_inventory, m_random);
}

// The gap is kept in milliseconds and the clock gives microseconds, hence the factor: 30000 * 1000
// = 30000000. A difference of exactly that much already allows the next ad, and so does never
// having shown one.
bool InterstitialAdService::canShowAdNow() const
{
    return !m_lastShownMicros
        || m_clock.nowMicrosecondsSinceEpoch() - *m_lastShownMicros >= qint64(minimumGap.count()) * 1000;
}

QCoro::Task<> InterstitialAdService::showAdAsync(InterstitialScreen screen)
{
    if (m_showing || !canShowAdNow())
        co_return;
    QPointer<InterstitialAdService> self(this);
    try {
        if (m_inventory.isEmpty() && !m_fetching) {
            co_await fetchAndCacheAds();
            if (!self)
                co_return;
        }
        const std::optional<AdModel> ad = selectNextAd();
        if (!ad)
            co_return;
        m_showing = true;
        // Time and count are recorded before the ad's type is looked at, so drawing an admobSdk
        // row also starts the 30 s gap and counts towards the refresh.
        m_lastShownMicros = m_clock.nowMicrosecondsSinceEpoch();
        ++m_showCount;
        // Runs at counts 5, 10, 15 and so on. The ad drawn above is a copy, so replacing the
        // inventory here does not change what is shown.
        if (m_showCount % refreshEvery == 0) {
            co_await fetchAndCacheAds();
            if (!self)
                co_return;
        }
        if (ad->adType == AdType::admobSdk) {
            // Network interstitials need the mobile-ads SDK, which the desktop does not have.
            m_showing = false;
            co_return;
        }
        co_await showCustomInterstitial(std::move(screen), *ad);
    } catch (const std::exception &error) {
        qWarning().noquote() << "InterstitialAdService: showing the ad failed:" << error.what();
    }
    if (self)
        m_showing = false;
}

QCoro::Task<> InterstitialAdService::showCustomInterstitial(InterstitialScreen screen, AdModel ad)
{
    // A screen without an isMounted function counts as present. The check comes this late because
    // the screen can vanish while the fetches above are awaited.
    const auto mounted = [&] { return !screen.isMounted || screen.isMounted(); };
    if (!mounted()) {
        m_showing = false;
        co_return;
    }
    QPointer<InterstitialAdService> self(this);
    // Both flags are shared with the two callbacks because the host may keep onClose after this
    // coroutine has ended. Whichever callback runs first clears open and finishes wait, and the
    // other then finds nothing left to do.
    const auto wait = std::make_shared<AdCompletion>();
    const auto open = std::make_shared<bool>(true);
    m_host.openAd(ad, countdownSeconds, [this, self, wait, open] {
        if (*open && self)
            m_host.closeAd();
        *open = false;
        if (!wait->isDone())
            wait->finish();
    });
    AdTimerSlot timeout;
    // At 10 s this outlasts the 5 s countdown, and it ends the wait when the user leaves the
    // viewer open.
    timeout.start(m_clock, dialogTimeout, [this, self, wait, open] {
        if (wait->isDone() || !self)
            return;
        // Only the ad's own dialog closes; whatever the user had open below it stays.
        if (*open)
            m_host.closeAd();
        *open = false;
        m_showing = false;
        qInfo().noquote() << "InterstitialAdService: Ad dialog timeout";
        wait->finish();
    });
    co_await *wait;
    if (!self)
        co_return;
    m_showing = false;
    co_await preloadAdMobAdIfNeeded();
}

// Only an admobSdk row with an ad unit id gets as far as the consent request. The pending ad stays
// set during that wait, so a second call returns early instead of asking again.
QCoro::Task<> InterstitialAdService::preloadAdMobAdIfNeeded()
{
    if (m_pendingNetworkAd || m_showing)
        co_return;
    const std::optional<AdModel> ad = selectNextAd();
    if (!ad || ad->adType != AdType::admobSdk || !ad->adUnitId)
        co_return;
    QPointer<InterstitialAdService> self(this);
    m_pendingNetworkAd = ad;
    const bool allowed = co_await m_consent.gatherConsentAndInitializeAds();
    if (!self)
        co_return;
    Q_UNUSED(allowed); // nothing loads a network interstitial on the desktop
    // reinitialize() may have cleared or replaced the pending ad during the wait, so only the one
    // set by this call is removed.
    if (m_pendingNetworkAd == ad)
        m_pendingNetworkAd.reset();
}

// An inventory that already has ads is kept through a session change; only an empty one with no
// fetch running is loaded again.
void InterstitialAdService::onSessionChanged()
{
    if (m_inventory.isEmpty() && !m_fetching)
        reinitialize();
}

QCoro::Task<> InterstitialAdService::reinitialize()
{
    m_initialized = false;
    // Without this reset the fetch guard would turn away the new fetch while an old one is
    // pending. m_lastShownMicros is left alone, so the 30 s gap holds across a restart.
    m_fetching = false;
    m_showing = false;
    m_pendingNetworkAd.reset();
    m_showCount = 0;
    m_inventory.clear();
    co_await initialize();
}

StartupAdService::StartupAdService(AdRemoteDataSource &source, core::UserSession &session, QObject *parent)
    : QObject(parent), m_source(source), m_session(session)
{
    connect(&m_session, &core::UserSession::changed, this, &StartupAdService::onSessionChanged);
    initialize();
}

QCoro::Task<> StartupAdService::initialize()
{
    m_initialized = true;
    co_await prefetch();
}

QCoro::Task<> StartupAdService::prefetch()
{
    if (m_fetching)
        co_return;
    QPointer<StartupAdService> self(this);
    m_fetching = true;
    QList<AdModel> fetched;
    try {
        fetched = interstitialPositiveWeight(co_await m_source.fetchActiveStartupAds());
    } catch (const std::exception &) {
        // Failures are not logged here; they leave the list empty, so the next session change
        // loads it again.
        fetched.clear();
    }
    if (!self)
        co_return;
    m_ads = fetched;
    m_fetching = false;
}

void StartupAdService::onSessionChanged()
{
    if (m_ads.isEmpty() && !m_fetching)
        reinitialize();
}

QCoro::Task<> StartupAdService::reinitialize()
{
    m_initialized = false;
    m_fetching = false;
    m_ads.clear();
    co_await initialize();
}

} // namespace ads
