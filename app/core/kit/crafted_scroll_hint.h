#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAbstractScrollArea;
class QHBoxLayout;
class QScrollArea;
class QScrollBar;
class QVariantAnimation;

namespace core {

struct ScrollHintOptions {
    QList<QWidget *> children; // laid out in one row, `spacing` apart
    int spacing = 0;
    int height = 40; // used when fitContent is false
    bool fitContent = true; // the content's own height; else `height`, content centred on the left
    double fadeWidth = 24;
    std::optional<QRgb> fadeColor; // absent: the scaffold background
    bool plainArrows = false; // a bare chevron instead of a round button
    double arrowInset = 0;
    std::optional<QRgb> arrowColor; // absent: primary
    // The navigation strip only.
    std::optional<QRgb> arrowBackgroundColor; // absent: surface at alpha 0.92
    bool blurFades = false;
    double blurSigma = 0;
    // The draggable strip only: padding inside the scroll view.
    QMargins padding;
    // Key or text naming the strip for assistive technology: a strip whose content takes no focus
    // takes it itself while it overflows, and scrolls with the arrow keys, Home and End.
    QString accessibleName;
};

// A horizontal strip that scrolls when its content is wider than its room and shows that it can:
// a fading edge and an arrow appear on each side that has more content; an arrow scrolls by 70 % of
// the visible width. Tab moves through the content and scrolls it into view; content that takes no
// focus (figures, a legend) is scrolled by the strip itself: Left and Right step, Home and End.
class ScrollHintStrip : public QWidget {
    Q_OBJECT
public:
    bool canScrollBack() const { return m_canBack; }
    bool canScrollForward() const { return m_canForward; }
    // The scroll bar the strip follows and moves; with the fades and arrows below, none while a
    // draggable strip's content has always fitted.
    QScrollBar *activeController() const;
    QAbstractButton *backArrow() const { return m_back; }
    QAbstractButton *forwardArrow() const { return m_forward; }
    QWidget *startFade() const { return m_startFade; }
    QWidget *endFade() const { return m_endFade; }
    // Scrolls by 70 % of the visible width towards the end (or the start), within the extents.
    void scrollStep(bool forward);
    // The offset the running step animation is heading for, or the current one.
    int scrollTarget() const;
    // None while a draggable strip's content has always fitted.
    QScrollArea *scrollArea() const { return m_area; }
    QSize sizeHint() const override;

protected:
    ScrollHintStrip(ScrollHintOptions options, QWidget *parent);
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Whether some widget of the content takes keyboard focus.
    bool contentTakesFocus() const;
    void updateKeyboardPath();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void attach(QScrollBar *controller);
    // The row of `children`; then the scroll area around it, which it follows from then on.
    void buildRow();
    void wrapRowInScrollArea();
    bool rowOverflows() const;
    void scheduleOverflowCheck();
    void updateOverflow();
    void placeOverlays();

    ScrollHintOptions m_options;
    QScrollArea *m_area = nullptr;
    QWidget *m_row = nullptr;
    QPointer<QScrollBar> m_controller;
    QWidget *m_startFade = nullptr;
    QWidget *m_endFade = nullptr;
    QWidget *m_focusRing = nullptr;
    QAbstractButton *m_back = nullptr;
    QAbstractButton *m_forward = nullptr;
    QVariantAnimation *m_animation = nullptr;
    bool m_canBack = false;
    bool m_canForward = false;
    bool m_checkQueued = false;
    int m_lastWidth = -1;
};

// The navigation strip (breadcrumb paths, tab bars, featured details): it can follow an outside
// scroll bar (of a caller's own scroll view) and blur what lies behind its fades.
class CraftedHorizontalScrollHint : public ScrollHintStrip {
    Q_OBJECT
public:
    explicit CraftedHorizontalScrollHint(ScrollHintOptions options, QWidget *parent = nullptr);
    // A caller's own horizontal scroll view in place of the row of children; it scrolls with the
    // strip's active controller.
    CraftedHorizontalScrollHint(
        QAbstractScrollArea *child, ScrollHintOptions options, QWidget *parent = nullptr);
    // Follows an outside scroll bar from now on (nullptr: the strip's own); the old one is left as it is.
    void setController(QScrollBar *controller);
};

// The strip of chips and small figures: always its own scroll bar, padded content, and the content
// can be dragged sideways with the mouse. Content that fits stays a plain row, without a scroll
// area, until it is first wider than the strip.
class CraftedDraggableScrollHint : public ScrollHintStrip {
    Q_OBJECT
public:
    explicit CraftedDraggableScrollHint(ScrollHintOptions options, QWidget *parent = nullptr);

signals:
    // A press on the content became a drag: what the press began under it (a card's highlight) is
    // to be let go, as the release goes to the drag.
    void dragStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QPoint> m_pressAt;
    int m_pressValue = 0;
    bool m_dragging = false;
};

} // namespace core
