#pragma once

#include "core/kit/popup_clearance.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace core {

// A floating panel in the window's overlay: a transparent barrier under it closes it on a press
// outside; Escape closes it. The panel is painted as a rounded, bordered card with a soft shadow.
class KitPopup : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double radius = 16;
        QRgb background = 0;
        QRgb border = 0;
        QRgb shadow = 0;
        double shadowBlur = 18;
        double shadowOffset = 8;
    };
    KitPopup(QWidget *anchor, QWidget *parent = nullptr);
    ~KitPopup() override;

    QWidget *anchor() const { return m_anchor; }
    // The anchor's rectangle in the overlay's (the window's) space.
    QRectF anchorRect() const;
    QWidget *overlay() const;
    void setLook(const Look &look);
    // Shows the panel at `size`, first placed at `proposed` and then kept inside the window by
    // `clearance` (its anchor rectangle and viewport filled in here).
    void present(QPointF proposed, QSizeF size, PopupClearance clearance);
    // The clearance rule for this window, with the anchor filled in.
    PopupClearance clearanceFor(std::optional<double> gap) const;
    // Closes the panel (once) and deletes it.
    void dismiss();

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Barrier;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_barrier; // a Barrier; the window may delete it first
    Look m_look;
    QVariantAnimation *m_opening;
    QGraphicsOpacityEffect *m_fade;
    bool m_dismissed = false;
};

} // namespace core
