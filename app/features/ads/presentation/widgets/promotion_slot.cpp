/*
 * Shows one ad placement's card in a vertical layout and hides itself when there is none. The
 * NativeAdPlacement hands its card to place() through a callback, and setPlacementId() replaces
 * that object while m_wanted carries the screen's choice over to the new one.
 */
#include "features/ads/presentation/widgets/promotion_slot.h"

#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/presentation/widgets/promotion_card.h"

#include <QVBoxLayout>

#include <algorithm>

namespace ads {

PromotionSlot::PromotionSlot(const QString &placementId, QWidget *host, QWidget *parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("promotionSlot"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 8);
    m_layout->setSpacing(0);
    hide();
    // Runs after the layout is made, because place() may add a card to it.
    setPlacementId(placementId);
}

void PromotionSlot::setPlacementId(const QString &placementId)
{
    if (m_placement && m_placement->placementId() == placementId)
        return;
    // The old placement takes its card along.
    delete m_placement.data();
    m_placement = new NativeAdPlacement(
        nativeAdsService(), placementId, m_host, [this](PromotionCard *card) { place(card); });
    m_placement->setEnabled(m_wanted);
    // Takes in a card the new placement may already hold; null hides the slot.
    place(m_placement->card());
}

void PromotionSlot::setAdWanted(bool wanted)
{
    m_wanted = wanted;
    if (m_placement)
        m_placement->setEnabled(wanted);
}

QSize PromotionSlot::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // A 300-wide hint becomes 520, a wider one stays.
    hint.setWidth(std::max(hint.width(), maxCardWidth));
    return hint;
}

PromotionCard *PromotionSlot::card() const
{
    return m_placement ? m_placement->card() : nullptr;
}

void PromotionSlot::place(PromotionCard *card)
{
    if (!card) {
        hide();
        return;
    }
    card->setParent(this);
    card->setFreeHeight(true);
    card->setMaximumWidth(maxCardWidth);
    // As wide as the slot allows up to its width, from the start edge.
    m_layout->addWidget(card);
    card->show();
    show();
}

} // namespace ads
