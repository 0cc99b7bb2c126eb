#pragma once

#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/ads/data/ad_model.h"
#include "features/ads/services/ad_timing.h"

#include <QObject>
#include <QSet>

namespace ads {

// The native house ads that promotion places among lists and dashboards may show, for the signed-in
// user: loaded only while at least one place is visible, polled every 60 s (15 s while empty),
// emptied and loaded again when the account, the workspace or the signed-in state changes.
class NativeAdsService final : public QObject {
    Q_OBJECT

public:
    using FetchOperation = std::function<QCoro::Task<QList<AdModel>>()>;
    static constexpr const char *platformName = "windows";
    static constexpr std::chrono::milliseconds fetchTimeout {15000};
    static constexpr std::chrono::milliseconds emptyPoll {15000};
    static constexpr std::chrono::milliseconds poll {60000};

    NativeAdsService(FetchOperation fetch, core::UserSession &session,
        core::Clock &clock = core::Clock::system(), AdRandom random = defaultAdRandom(),
        QObject *parent = nullptr);
    ~NativeAdsService() override;

    // A user with an id is signed in.
    bool allowed() const;
    QString scope() const;
    QList<AdModel> ads() const { return m_inventory; }

    // Starts a refresh or joins the running one; ends when it has ended.
    QCoro::Task<> refresh();
    // A weighted random ad of the inventory.
    std::optional<AdModel> choose();
    // A place (any stable pointer identifying it) became visible and enabled, or stopped being so.
    void setPlacementActive(const void *placement, bool active);
    bool hasActivePlacements() const { return !m_activePlacements.isEmpty(); }
    bool isPolling() const { return m_pollTimer.isActive(); }
    void dispose();

    // The JSON text that tells two inventories (or a held ad and the inventory's) apart.
    static QString adsSignature(const QList<AdModel> &ads);

signals:
    // The inventory was replaced or emptied.
    void changed();

private:
    QString signature() const;
    void sessionChanged();
    QCoro::Task<> load(int generation, QString signature, std::shared_ptr<AdCompletion> done);
    void updatePolling();

    FetchOperation m_fetch;
    core::UserSession &m_session;
    core::Clock &m_clock;
    AdRandom m_random;
    AdTimerSlot m_pollTimer;
    int m_generation = 0;
    bool m_disposed = false;
    std::optional<QString> m_lastSignature;
    std::shared_ptr<AdCompletion> m_refreshInFlight;
    QList<AdModel> m_inventory;
    QSet<const void *> m_activePlacements;
};

} // namespace ads
