#pragma once

#include "features/ads/services/native_ads_service.h"

#include <QPointer>

namespace ads {

// What one promotion place among a screen's content holds: the ad drawn for it, kept while the same
// row stays in the inventory and the account and workspace are unchanged. The place's view reports
// visibility and its enabled flag, reconciles after a frame and shows shownAd().
class NativeAdPlacementState {
public:
    // service may be null (no services registered): the place never shows an ad.
    NativeAdPlacementState(NativeAdsService *service, QString placementId);
    ~NativeAdPlacementState();
    NativeAdPlacementState(const NativeAdPlacementState &) = delete;
    NativeAdPlacementState &operator=(const NativeAdPlacementState &) = delete;

    const QString &placementId() const { return m_placementId; }
    // Visible: the application is active and the page's route is the current one.
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    // The application came back: a visible place refreshes the inventory at once.
    void resumed();

    // Keeps, drops or draws the held ad by the service's current inventory and scope.
    void reconcile();
    // The ad to show now; none after a change of account or workspace, even before reconciling.
    std::optional<AdModel> shownAd() const;
    int requestNumber() const { return m_requestNumber; }

private:
    void report();
    void drop();

    // The service may go first, at the program's end.
    QPointer<NativeAdsService> m_service;
    QString m_placementId;
    bool m_visible = false;
    bool m_enabled = true;
    std::optional<AdModel> m_heldAd;
    QString m_heldJson;
    bool m_ready = false;
    QString m_heldScope;
    int m_requestNumber = 0;
};

} // namespace ads
