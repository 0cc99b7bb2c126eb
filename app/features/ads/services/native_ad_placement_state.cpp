/*
 * Holds the ad drawn for one place and tells the service whether that place is active, which
 * decides if the service loads and polls. reconcile() matches the held ad against the service's
 * inventory and scope, and shownAd() repeats the cheaper checks at display time.
 */
#include "features/ads/services/native_ad_placement_state.h"

#include <algorithm>

namespace ads {

NativeAdPlacementState::NativeAdPlacementState(NativeAdsService *service, QString placementId)
    : m_service(service), m_placementId(std::move(placementId))
{
}

NativeAdPlacementState::~NativeAdPlacementState()
{
    // The service identifies places by this pointer, so it has to be taken out before the object
    // is gone.
    if (m_service)
        m_service->setPlacementActive(this, false);
    drop();
}

void NativeAdPlacementState::report()
{
    if (m_service)
        m_service->setPlacementActive(this, m_visible && m_enabled);
}

void NativeAdPlacementState::setVisible(bool visible)
{
    m_visible = visible;
    report();
}

void NativeAdPlacementState::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    report();
}

void NativeAdPlacementState::resumed()
{
    if (m_service && m_visible)
        m_service->refresh();
}

void NativeAdPlacementState::drop()
{
    // The number rises even when nothing was held, so each draw in reconcile() gets a new one.
    ++m_requestNumber;
    m_heldAd.reset();
    m_heldJson.clear();
    m_ready = false;
}

void NativeAdPlacementState::reconcile()
{
    if (!m_enabled || !m_service || !m_service->allowed() || m_service->ads().isEmpty()) {
        if (m_heldAd)
            drop();
        return;
    }
    const QList<AdModel> inventory = m_service->ads();
    if (m_heldAd) {
        // Rows are compared by their whole JSON text, so an edited row counts as gone. A visible
        // place then draws again within the same call.
        const bool inInventory = std::any_of(inventory.begin(), inventory.end(),
            [&](const AdModel &ad) { return NativeAdsService::adsSignature({ad}) == m_heldJson; });
        if (m_heldScope != m_service->scope() || !inInventory)
            drop();
    }
    if (!m_visible || m_heldAd)
        return;
    const std::optional<AdModel> chosen = m_service->choose();
    drop();
    m_heldAd = chosen;
    if (chosen) {
        m_heldJson = NativeAdsService::adsSignature({*chosen});
        m_ready = chosen->adType == AdType::manualImage;
        m_heldScope = m_service->scope();
    }
}

std::optional<AdModel> NativeAdPlacementState::shownAd() const
{
    if (!m_enabled || !m_ready || !m_heldAd || !m_service || m_heldScope != m_service->scope()
        || !m_service->allowed())
        return std::nullopt;
    return m_heldAd;
}

} // namespace ads
