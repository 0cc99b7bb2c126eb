#pragma once

#include "features/ads/services/native_ad_placement_state.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace ads {

class PromotionCard;

// One place for a promotion card among a screen's content. It counts as visible while its host
// widget is shown and the application is active, reconciles its ad after the event loop turns, and
// hands the screen the card to place, or none, whenever that changes.
class NativeAdPlacement final : public QObject {
    Q_OBJECT
public:
    // Places the given card among the screen's content (it takes the card over), or removes the
    // ad's place when the card is null.
    using Builder = std::function<void(PromotionCard *card)>;

    // service may be null (no services registered): the screen never gets a card.
    NativeAdPlacement(NativeAdsService *service, QString placementId, QWidget *host, Builder builder);
    ~NativeAdPlacement() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    const QString &placementId() const { return m_state.placementId(); }
    // The card shown now.
    PromotionCard *card() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateVisibility();
    void schedule();
    void reconcile();
    void show();

    QPointer<NativeAdsService> m_service;
    NativeAdPlacementState m_state;
    QPointer<QWidget> m_host;
    Builder m_builder;
    QPointer<PromotionCard> m_card;
    QString m_cardJson;
    bool m_enabled = true;
    bool m_scheduled = false;
    bool m_appActive = true;
};

// The process-wide native ads service, when the registry holds one.
NativeAdsService *nativeAdsService();
void setNativeAdsService(NativeAdsService *service);

} // namespace ads
