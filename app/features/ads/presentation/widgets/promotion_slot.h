#pragma once

#include "features/ads/presentation/widgets/native_ad_placement.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ads {

class PromotionCard;

// A place for one promotion card above a screen's list or empty message: the card in its list
// layout, at most 520 wide and aligned to the start, 8 above what follows; the slot is hidden while
// it has no card. It counts as visible while `host` is shown.
class PromotionSlot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 520;

    PromotionSlot(const QString &placementId, QWidget *host, QWidget *parent = nullptr);

    // Another place (a catalogue level of another parent): the card drawn for the old one goes.
    void setPlacementId(const QString &placementId);
    // False while the screen wants no ad here (nothing to show yet, or a failed read).
    void setAdWanted(bool wanted);
    NativeAdPlacement *placement() const { return m_placement; }
    PromotionCard *card() const;
    // As wide as a card may be, so that a centring layout gives it its width.
    QSize sizeHint() const override;

private:
    void place(PromotionCard *card);

    QPointer<QWidget> m_host;
    QVBoxLayout *m_layout;
    QPointer<NativeAdPlacement> m_placement;
    bool m_wanted = true;
};

} // namespace ads
