#pragma once

#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"
#include "features/properties/presentation/widgets/cards/property_tile_presentation.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace core {
class CraftedThumbnail;
}
class QVBoxLayout;

namespace properties {

class PropertyActionButton;
class PropertyCardSurface;
class PropertyPopupMenu;

// The card of one property in a catalogue level, in the card style the settings chose: the media
// header (or the full-card picture of the overlay style), the state badges, the details, the footer
// action and the card menu. A click or Enter runs the card's main action: the next level, or for a
// room its ledger (leased) or its details.
class PropertyTile : public QWidget {
    Q_OBJECT
public:
    PropertyTile(PropertyTileInputs inputs, PropertyTileLook look, QWidget *parent = nullptr);

    // Rebuilds with new values; the pending-log counts are taken again only when the property,
    // its hierarchy or its row changed.
    void setInputs(PropertyTileInputs inputs);
    void setLook(PropertyTileLook look);
    const PropertyTileInputs &inputs() const { return m_inputs; }
    const PropertyTileLook &look() const { return m_look; }
    const PropertyTilePresentation &presentation() const { return m_presentation; }
    bool isHovered() const { return m_hovered; }
    // The navigation overlay's opacity, 0 … 1.
    double overlayOpacity() const { return m_overlayOpacity; }
    // Runs the card's main action.
    void activate();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rebuild();
    void setHovered(bool hovered);
    // Runs `action`, or the access-denied toast without access.
    std::function<void()> gated(std::function<void()> action) const;
    // The title chip read by what it opens, apart from the card's own name.
    QString titleActionName() const;
    QWidget *buildMedia(QWidget *parent);
    core::CraftedThumbnail *tenantAvatar(QWidget *parent) const;
    QWidget *buildDetails(QWidget *parent);
    QWidget *buildFooter(QWidget *parent);
    QWidget *buildMenuColumn(QWidget *parent);
    void placeChildren();
    void showFocusRing();

    PropertyTileInputs m_inputs;
    PropertyTileLook m_look;
    PropertyTilePresentation m_presentation;
    std::pair<qint64, qint64> m_counts {0, 0};
    bool m_hovered = false;
    double m_overlayOpacity = 0;
    QVariantAnimation *m_overlayAnimation = nullptr;

    QPointer<PropertyCardSurface> m_surface;
    QPointer<QWidget> m_body, m_panel;
    QWidget *m_media = nullptr, *m_mediaContent = nullptr, *m_details = nullptr, *m_menuColumn = nullptr;
    QWidget *m_statusBadge = nullptr, *m_pendingBadge = nullptr, *m_avatar = nullptr, *m_navOverlay = nullptr;
    int m_headerHeight = 0;
    // What the media shows when it is a placeholder, for the frosted panel; empty for a picture.
    QString m_mediaKey;
};

} // namespace properties
