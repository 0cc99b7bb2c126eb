#pragma once

#include <QPixmap>
#include <QWidget>

class QStackedWidget;
class QVariantAnimation;

namespace core {

// How a routed page enters; the order is fixed.
enum class TransitionType {
    fade,
    slideFromLeft,
    slideFromRight,
    slideFromBottom,
    slideFromTop,
    cupertino,
    material,
    scale,
    rotation,
    size,
    fadeIn,
    none
};

struct TransitionTiming {
    int forwardMs = 300;
    int reverseMs = 300;
};

// Shows a page of a stack with the entry animation of its route.
namespace RouteTransitions {

TransitionTiming timing(TransitionType type);
// Makes `page` the stack's current page at once (it takes input and focus) and plays its entry over
// a picture of the page it replaces; `reverse` plays the exit of the page left instead. Motion is
// skipped when `reducedMotion` is set or the type has no time.
void showPage(QStackedWidget &stack, QWidget *page, TransitionType type, bool reverse = false,
    bool reducedMotion = false);

} // namespace RouteTransitions

// The picture of one transition, over the stack while it plays; takes no input.
class PageTransitionOverlay final : public QWidget {
    Q_OBJECT

public:
    PageTransitionOverlay(
        QWidget *parent, QPixmap from, QPixmap to, TransitionType type, bool reverse, int durationMs);

    double progress() const { return m_progress; }
    TransitionType type() const { return m_type; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_from, m_to;
    TransitionType m_type;
    bool m_reverse;
    double m_progress = 0;
    QVariantAnimation *m_animation;
};

} // namespace core
