/*
 * Keeps one banner ad current by fetching a list, splitting it into network and house pools and
 * drawing from them by weight. A fetch passes the ads through processAds(), refills the pools,
 * drops a current ad that has gone and restarts rotation; timers repeat the fetch and retry an
 * empty or failed one. A session change can raise m_generation, which makes a fetch still waiting
 * discard its result. Leaving the active state stops the rotation, refetch and retry timers, and
 * failed ads sit out of the draw until their rest ends.
 */
#include "features/ads/services/banner_ad_service.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace ads {

namespace {

// Null becomes an empty string, text stays as it is and other values become their JSON text, so
// the number 5 gives "5". An element that is not an object still adds an empty map, so the
// callers' key checks see it.
QList<TextAd> bannerTextMaps(const core::OrderedJson &array)
{
    QList<TextAd> maps;
    for (const core::OrderedJson &element : array) {
        TextAd map;
        if (element.is_object()) {
            for (auto it = element.begin(); it != element.end(); ++it) {
                const core::OrderedJson &value = it.value();
                map.insert(core::fromStdString(it.key()),
                    value.is_null()         ? QString()
                        : value.is_string() ? core::fromStdString(value.get<std::string>())
                                            : core::fromStdString(value.dump()));
            }
        }
        maps.append(map);
    }
    return maps;
}

} // namespace

// Without an initial state the app counts as active. After an inactive start the fetch in
// initialize() returns at once, and didChangeAppLifecycleState() makes up for it later.
BannerAdService::BannerAdService(AdRemoteDataSource &source, core::UserSession &session, core::Clock &clock,
    core::AppLifecycleSource *lifecycle, std::optional<core::AppLifecycleState> initialState, AdRandom random,
    QObject *parent)
    : QObject(parent), m_source(source), m_session(session), m_clock(clock), m_lifecycle(lifecycle),
      m_random(std::move(random)), m_appActive(!initialState || isActiveState(*initialState))
{
    if (m_lifecycle)
        m_lifecycle->addObserver(this);
    connect(&m_session, &core::UserSession::changed, this, &BannerAdService::onSessionChanged);
    initialize();
}

BannerAdService::~BannerAdService()
{
    if (m_lifecycle)
        m_lifecycle->removeObserver(this);
}

bool BannerAdService::isActiveState(core::AppLifecycleState state)
{
    return state == core::AppLifecycleState::resumed || state == core::AppLifecycleState::inactive;
}

void BannerAdService::setCurrentAd(std::optional<AdModel> ad)
{
    // Drawing the same ad again emits no signal.
    if (ad == m_currentAd)
        return;
    m_currentAd = std::move(ad);
    emit currentAdChanged();
}

void BannerAdService::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

QCoro::Task<> BannerAdService::initialize()
{
    // Tells after the wait whether the service was destroyed meanwhile, so that no timer is
    // started on a freed object.
    QPointer<BannerAdService> self(this);
    m_initialized = true;
    m_lastScope = m_session.scopeSignature();
    co_await fetchAndCacheAds();
    if (self)
        setupPeriodicFetch();
}

void BannerAdService::setupPeriodicFetch()
{
    m_refetchTimer.cancel();
    if (m_appActive)
        m_refetchTimer.start(
            m_clock, refetchInterval, [this] { fetchAndCacheAds(); }, true);
}

QCoro::Task<> BannerAdService::fetchAndCacheAds()
{
    if (!m_appActive || m_fetching)
        co_return;
    QPointer<BannerAdService> self(this);
    const int generation = m_generation;
    m_fetching = true;
    // A refresh behind an ad already on show does not count as loading.
    setLoading(!m_currentAd.has_value());
    try {
        const std::optional<QList<AdModel>> fetched
            = co_await adAwaitWithin(m_clock, m_source.fetchActiveBannerAds(), fetchTimeout);
        // The pointer is tested first, since reading m_generation needs a live object. A fetch
        // begun in generation 1 that returns in generation 2 leaves m_fetching alone, because the
        // flag now belongs to the newer fetch.
        if (!self || generation != m_generation)
            co_return;
        // A timeout joins the failure path below and so gets the same retry.
        if (!fetched)
            throw std::runtime_error("the banner ads did not arrive within 15 s");
        QList<AdModel> valid;
        for (const AdModel &ad : processAds(*fetched)) {
            if (ad.weight > 0)
                valid.append(ad);
        }
        m_retryTimer.cancel();
        m_networkAds.clear();
        m_houseAds.clear();
        for (const AdModel &ad : valid)
            (ad.adType == AdType::admobSdk ? m_networkAds : m_houseAds).append(ad);
        if (m_currentAd) {
            const bool stillValid = std::any_of(
                valid.begin(), valid.end(), [&](const AdModel &ad) { return ad.id == m_currentAd->id; });
            if (!stillValid)
                setCurrentAd(std::nullopt);
        }
        if (!m_currentAd)
            selectNextAd();
        setupRotationTimer();
        if (valid.isEmpty())
            m_retryTimer.start(m_clock, emptyRetry, [this] { fetchAndCacheAds(); });
    } catch (const std::exception &error) {
        if (!self || generation != m_generation)
            co_return;
        qWarning().noquote() << "BannerAdService: fetching the banner ads failed:" << error.what();
        m_retryTimer.start(m_clock, failureRetry, [this] { fetchAndCacheAds(); });
    }
    // Checked again because slots run by the signals above may delete or reinitialize the service.
    if (!self || generation != m_generation)
        co_return;
    m_fetching = false;
    setLoading(false);
}

// Cancelling first restarts the full interval and leaves a single timer. Network ads alone do not
// rotate.
void BannerAdService::setupRotationTimer()
{
    m_rotationTimer.cancel();
    if (!m_houseAds.isEmpty() && m_appActive)
        m_rotationTimer.start(
            m_clock, rotationInterval, [this] { selectNextAd(); }, true);
}

void BannerAdService::selectNextAd()
{
    if (!m_appActive)
        return;
    // An ad without an id cannot be marked as failed, so it stays a candidate.
    const auto rested = [&](const QList<AdModel> &ads) {
        QList<AdModel> candidates;
        for (const AdModel &ad : ads) {
            if (!ad.id || !m_failedIds.contains(*ad.id))
                candidates.append(ad);
        }
        return candidates;
    };
    const QList<AdModel> network = rested(m_networkAds);
    const QList<AdModel> house = rested(m_houseAds);
    // With both pools filled, one draw picks the pool and a second the ad. With both empty the
    // house pool stays chosen, and the pick yields none, which clears the current ad. For weights
    // 1 and 3 a second draw of 0.5 gives entry 2, then 1, then -2, so the second ad wins.
    const QList<AdModel> *pool = &house;
    if (!network.isEmpty() && !house.isEmpty())
        pool = m_random() < networkShare ? &network : &house;
    else if (!network.isEmpty())
        pool = &network;
    setCurrentAd(pickWeightedAd(*pool, m_random));
}

// Keeps the number and order of the ads. A webviewHtml ad whose trimmed snippet starts with '['
// may be replaced by a copy carrying text maps; the others pass through unchanged.
QList<AdModel> BannerAdService::processAds(const QList<AdModel> &ads)
{
    QList<AdModel> processed;
    for (const AdModel &ad : ads) {
        if (ad.adType != AdType::webviewHtml || !ad.htmlSnippet || ad.htmlSnippet->isEmpty()) {
            processed.append(ad);
            continue;
        }
        const QString snippet = ad.htmlSnippet->trimmed();
        if (!snippet.startsWith(u'[')) {
            processed.append(ad);
            continue;
        }
        const core::Result<core::OrderedJson> parsed = core::parseJson(snippet);
        if (parsed && parsed->is_array()) {
            const QList<TextAd> maps = bannerTextMaps(*parsed);
            processed.append(
                !maps.isEmpty() && maps.first().contains(QStringLiteral("text")) ? ad.copyWith(maps) : ad);
            continue;
        }
        if (!parsed) {
            if (const std::optional<QList<TextAd>> maps = tryParseAdsFromHtml(*ad.htmlSnippet);
                maps && !maps->isEmpty()) {
                processed.append(ad.copyWith(*maps));
                continue;
            }
        }
        processed.append(ad);
    }
    return processed;
}

std::optional<QList<TextAd>> BannerAdService::tryParseAdsFromHtml(const QString &snippet)
{
    static const QRegularExpression assignment(QStringLiteral(R"(ads\s*=\s*(\[[\s\S]*?\])\s*;)"));
    static const QRegularExpression trailingComma(QStringLiteral(R"(,\s*([\]}]))"));
    const QRegularExpressionMatch match = assignment.match(snippet);
    if (!match.hasMatch())
        return std::nullopt;
    // Turns script notation into JSON: [{'text':'Hi','color':'red',},] becomes
    // [{"text":"Hi","color":"red"}].
    QString array = match.captured(1);
    array.replace(u'\'', u'"');
    array.replace(trailingComma, QStringLiteral("\\1"));
    const core::Result<core::OrderedJson> parsed = core::parseJson(array);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    const QList<TextAd> maps = bannerTextMaps(*parsed);
    // One map lacking either key rejects the whole list; an empty list passes, and the caller
    // checks for that.
    for (const TextAd &map : maps) {
        if (!map.contains(QStringLiteral("text")) || !map.contains(QStringLiteral("color")))
            return std::nullopt;
    }
    return maps;
}

void BannerAdService::clearAdState()
{
    m_networkAds.clear();
    m_houseAds.clear();
    m_failedIds.clear();
    setCurrentAd(std::nullopt);
}

void BannerAdService::onSessionChanged()
{
    // With an unchanged scope, a signal leads to a new start only when both pools are empty and no
    // fetch is running.
    if (m_session.scopeSignature() != m_lastScope
        || (m_networkAds.isEmpty() && m_houseAds.isEmpty() && !m_fetching))
        reinitialize();
}

QCoro::Task<> BannerAdService::reinitialize()
{
    ++m_generation;
    m_initialized = false;
    // An older fetch may still be waiting with the flag set, and initialize() would then skip its
    // own fetch.
    m_fetching = false;
    m_rotationTimer.cancel();
    m_refetchTimer.cancel();
    m_retryTimer.cancel();
    m_restTimers.clear();
    clearAdState();
    setLoading(true);
    co_await initialize();
}

void BannerAdService::didChangeAppLifecycleState(core::AppLifecycleState state)
{
    const bool active = isActiveState(state);
    if (active == m_appActive)
        return;
    // Set before the calls below, which do nothing while the service is inactive. The pools kept
    // from before can fill an empty place at once, ahead of the new fetch.
    m_appActive = active;
    if (active) {
        setupRotationTimer();
        setupPeriodicFetch();
        if (!m_currentAd)
            selectNextAd();
        fetchAndCacheAds();
    } else {
        m_rotationTimer.cancel();
        m_refetchTimer.cancel();
        m_retryTimer.cancel();
    }
}

void BannerAdService::onAdFailed(const AdModel &ad)
{
    if (!ad.id)
        return;
    const qint64 id = *ad.id;
    // Marked before the draw, so that the failed ad cannot be picked again.
    m_failedIds.insert(id);
    if (m_currentAd && m_currentAd->id == id)
        selectNextAd();
    auto &slot = m_restTimers[id];
    if (!slot)
        slot = std::make_unique<AdTimerSlot>();
    // A repeated failure restarts the timer, so the rest counts from the latest one.
    slot->start(m_clock, failedAdRest, [this, id] {
        // The slot is released on the next turn of the event loop, outside its own callback.
        if (auto found = m_restTimers.find(id); found != m_restTimers.end()) {
            std::shared_ptr<AdTimerSlot> retired(std::move(found->second));
            m_restTimers.erase(found);
            QTimer::singleShot(0, [retired] {});
        }
        m_failedIds.remove(id);
        // An ad on show is left in place; the rested one just rejoins later draws.
        if (!m_currentAd)
            selectNextAd();
    });
}

} // namespace ads
