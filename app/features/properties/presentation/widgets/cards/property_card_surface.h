#pragma once

#include <QPointF>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace properties {

// The rounded surface of a property card: its fill, its child cut to the rounded shape and, when
// it has a tap action, the whole surface pressed with a splash of the primary colour. It casts no
// shadow, so nothing shows outside the rounded edge.
class PropertyCardSurface final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double borderRadius = 20;
        std::optional<QRgb> backgroundColor; // none: the low surface-container colour
        std::function<void()> onTap; // none: not tappable, no splash
        bool clip = true;
    };
    explicit PropertyCardSurface(Options options, QWidget *parent = nullptr);

    // Takes `child` into the surface, over its whole area; the one before is deleted.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    const Options &options() const { return m_options; }
    QRgb fillColor() const;
    // The highlight and splash shown while the surface is held down.
    bool isPressed() const { return m_pressed; }
    // Lets go of a press without its tap: a drag inside took it over.
    void cancelPress() { setPressed(false); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    void setPressed(bool pressed, QPointF at = {});

    Options m_options;
    QPointer<QWidget> m_child;
    QWidget *m_ink = nullptr;
    QVariantAnimation *m_splash = nullptr;
    bool m_pressed = false;
    QPointF m_pressAt;
    double m_spread = 0;
    friend class PropertyCardInk;
};

} // namespace properties
