/*
 * Keeps one ad place on a screen in step with the native ads service. Changes of application
 * state, host visibility, inventory or the enabled flag lead to schedule(), which reconciles
 * m_state on a later turn of the event loop; show() then turns the resulting ad into a card and
 * hands it, or null, to the builder. The constructor itself never calls the builder.
 */
#include "features/ads/presentation/widgets/native_ad_placement.h"

#include "features/ads/presentation/widgets/promotion_card.h"

#include "features/ads/presentation/widgets/ad_links.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace ads {

namespace {

QPointer<NativeAdsService> &installedService()
{
    static QPointer<NativeAdsService> service;
    return service;
}

} // namespace

NativeAdsService *nativeAdsService()
{
    return installedService();
}

void setNativeAdsService(NativeAdsService *service)
{
    installedService() = service;
}

NativeAdPlacement::NativeAdPlacement(
    NativeAdsService *service, QString placementId, QWidget *host, Builder builder)
    : QObject(host), m_service(service), m_state(service, std::move(placementId)), m_host(host),
      m_builder(std::move(builder))
{
    m_appActive = isActiveApplicationState(QGuiApplication::applicationState());
    if (m_host)
        m_host->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = isActiveApplicationState(state);
        if (active == m_appActive)
            return;
        m_appActive = active;
        updateVisibility();
        if (active)
            m_state.resumed();
        schedule();
    });
    if (m_service)
        connect(m_service, &NativeAdsService::changed, this, [this] {
            // A change of account empties the inventory: the card goes at once, not after a reconcile.
            show();
            schedule();
        });
    updateVisibility();
    schedule();
}

NativeAdPlacement::~NativeAdPlacement()
{
    // The screen may have destroyed the card already; the QPointer is then null and deleting it
    // does nothing.
    delete m_card.data();
}

PromotionCard *NativeAdPlacement::card() const
{
    return m_card;
}

void NativeAdPlacement::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_state.setEnabled(enabled);
    show();
    schedule();
}

bool NativeAdPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        updateVisibility();
        schedule();
    }
    return QObject::eventFilter(watched, event);
}

void NativeAdPlacement::updateVisibility()
{
    m_state.setVisible(m_appActive && m_host && m_host->isVisible());
}

void NativeAdPlacement::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Several triggers in one turn share a single reconcile. The flag is cleared first, so a
        // change made while reconciling can schedule another.
        m_scheduled = false;
        reconcile();
    });
}

void NativeAdPlacement::reconcile()
{
    m_state.reconcile();
    show();
}

void NativeAdPlacement::show()
{
    const std::optional<AdModel> ad = m_enabled ? m_state.shownAd() : std::nullopt;
    const QString json = ad ? NativeAdsService::adsSignature({*ad}) : QString();
    // An unchanged ad keeps its card, so the builder is not called again. Comparing presence as
    // well rebuilds a card that was destroyed elsewhere while its ad stayed the same.
    if (json == m_cardJson && bool(m_card) == bool(ad))
        return;
    m_cardJson = json;
    delete m_card.data();
    m_card = ad ? new PromotionCard(*ad) : nullptr;
    if (m_builder)
        m_builder(m_card);
}

} // namespace ads
