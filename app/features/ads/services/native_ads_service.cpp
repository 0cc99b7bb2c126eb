/*
 * Keeps an inventory of native ads for the signed-in user and draws from it by weight. The first
 * active place starts a refresh, whose load runs as a separate task and then arms the poll timer
 * for the next one. Callers arriving meanwhile share one completion object. A generation number
 * and a signature of the session mark a load as outdated when the session changes or the service
 * is disposed, so that its result is discarded.
 */
#include "features/ads/services/native_ads_service.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace ads {

NativeAdsService::NativeAdsService(
    FetchOperation fetch, core::UserSession &session, core::Clock &clock, AdRandom random, QObject *parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_session(session), m_clock(clock),
      m_random(std::move(random))
{
    connect(&m_session, &core::UserSession::changed, this, &NativeAdsService::sessionChanged);
}

NativeAdsService::~NativeAdsService() = default;

bool NativeAdsService::allowed() const
{
    const auto &user = m_session.user();
    return user && !user->userId.isEmpty();
}

QString NativeAdsService::scope() const
{
    return m_session.scopeSignature();
}

// Joins the scope with the signed-in state, so a change in either one makes a running load
// outdated.
QString NativeAdsService::signature() const
{
    return scope() + QStringLiteral("|") + (allowed() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString NativeAdsService::adsSignature(const QList<AdModel> &ads)
{
    core::OrderedJson array = core::OrderedJson::array();
    for (const AdModel &ad : ads)
        array.push_back(ad.toJson());
    return core::dumpCompact(array);
}

void NativeAdsService::sessionChanged()
{
    if (m_disposed || m_lastSignature == signature())
        return;
    // Raising the generation makes a running load discard its result, and releasing the in-flight
    // completion lets refresh() start a new load at once. Callers waiting on the old completion
    // hold their own pointer to it.
    ++m_generation;
    m_refreshInFlight.reset();
    m_inventory.clear();
    m_lastSignature = signature();
    updatePolling();
    emit changed();
    if (!m_activePlacements.isEmpty())
        refresh();
}

QCoro::Task<> NativeAdsService::refresh()
{
    if (m_disposed)
        co_return;
    if (!allowed()) {
        if (!m_inventory.isEmpty()) {
            m_inventory.clear();
            emit changed();
        }
        co_return;
    }
    std::shared_ptr<AdCompletion> running = m_refreshInFlight;
    if (!running) {
        running = std::make_shared<AdCompletion>();
        m_refreshInFlight = running;
        const int generation = m_generation;
        const QString current = signature();
        m_lastSignature = current;
        // After the current work, as a task of its own.
        QTimer::singleShot(
            0, this, [this, generation, current, running] { load(generation, current, running); });
    }
    co_await *running;
}

QCoro::Task<> NativeAdsService::load(
    int generation, QString loadSignature, std::shared_ptr<AdCompletion> done)
{
    QPointer<NativeAdsService> self(this);
    // The session may have changed between scheduling and running. The completion is still
    // finished, since callers are waiting on it.
    if (m_disposed || generation != m_generation || loadSignature != signature()) {
        done->finish();
        co_return;
    }
    try {
        const std::optional<QList<AdModel>> fetched
            = co_await adAwaitWithin(m_clock, m_fetch(), fetchTimeout);
        if (!fetched)
            throw std::runtime_error("TimeoutException after 0:00:15.000000: Future not completed");
        // The same conditions are tested again because the fetch was awaited; self comes first, as
        // the other tests read members.
        if (self && !m_disposed && generation == m_generation && loadSignature == signature() && allowed()) {
            QList<AdModel> kept;
            for (const AdModel &ad : *fetched) {
                if (ad.adFormat == AdFormat::native && ad.weight > 0
                    && ad.isTargetedForPlatform(QString::fromLatin1(platformName))
                    && ad.adType == AdType::manualImage && ad.title && !ad.title->trimmed().isEmpty())
                    kept.append(ad);
            }
            // A poll that brings back the same rows in the same order emits nothing, so places are
            // not disturbed.
            if (adsSignature(kept) != adsSignature(m_inventory)) {
                m_inventory = kept;
                emit changed();
            }
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "Native inventory request failed: " + QString::fromUtf8(error.what());
    }
    // An outdated load must not clear the completion or timer of the newer one. Cancelling first
    // makes updatePolling() start a full interval chosen by the new inventory: 15 s if empty,
    // otherwise 60 s.
    if (self && generation == m_generation) {
        m_refreshInFlight.reset();
        m_pollTimer.cancel();
        if (!m_disposed)
            updatePolling();
    }
    done->finish();
}

void NativeAdsService::updatePolling()
{
    if (allowed() && !m_activePlacements.isEmpty()) {
        // A running timer keeps its deadline, so places coming and going do not postpone the next
        // poll.
        if (!m_pollTimer.isActive())
            m_pollTimer.start(m_clock, m_inventory.isEmpty() ? emptyPoll : poll, [this] {
                m_pollTimer.cancel();
                refresh();
            });
    } else {
        m_pollTimer.cancel();
    }
}

// Walks the list, subtracting weights until the value falls below zero. With weights 1 and 3 and a
// draw of 0.5, r starts at 2, becomes 1 after the first ad and -2 after the second, which is
// returned.
std::optional<AdModel> NativeAdsService::choose()
{
    if (!allowed() || m_inventory.isEmpty())
        return std::nullopt;
    double total = 0;
    for (const AdModel &ad : m_inventory)
        total += double(ad.weight);
    double r = m_random() * total;
    for (const AdModel &ad : m_inventory) {
        r -= double(ad.weight);
        if (r < 0)
            return ad;
    }
    return std::nullopt;
}

void NativeAdsService::setPlacementActive(const void *placement, bool active)
{
    if (m_disposed)
        return;
    const bool wasEmpty = m_activePlacements.isEmpty();
    const bool added = active && !m_activePlacements.contains(placement);
    if (active)
        m_activePlacements.insert(placement);
    else
        m_activePlacements.remove(placement);
    updatePolling();
    // Only the step from no active place to one refreshes at once; further places use the
    // inventory already there and the running poll.
    if (added && wasEmpty)
        refresh();
}

void NativeAdsService::dispose()
{
    m_disposed = true;
    // A load still waiting for its fetch sees the new number and neither stores its result nor
    // restarts polling.
    ++m_generation;
    m_pollTimer.cancel();
    disconnect(&m_session, nullptr, this, nullptr);
}

} // namespace ads
