#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class QVariantAnimation;

namespace core {

// The round button that takes a list back to its start: scales in over 500 ms when first shown, and a
// press scrolls the list to offset 0 over 500 ms.
class ScrollToTopButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScrollToTopButton(QAbstractScrollArea *area, QWidget *parent = nullptr);
    double scale() const { return m_scale; }
    QRgb fill() const;
    bool isScrolling() const;
    static constexpr QSize size {52, 56};
    QSize sizeHint() const override { return size; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QAbstractScrollArea> m_area;
    double m_scale = 0;
    bool m_shown = false;
    QVariantAnimation *m_entry;
    QVariantAnimation *m_scroll;
};

// Where a list's back-to-top button floats and when it shows.
struct ScrollToTopOptions {
    int showFrom = 100; // the list offset past which it shows
    int idleMs = 2000; // hidden again this long after the scrolling stops (not while hovered)
    bool atStartEdge = false; // else at the end edge
    int margin = 16; // from the list's bottom and side
};

// The room a list leaves below its content so that, scrolled to the end, its back-to-top button
// covers none of it.
int scrollToTopClearance(const ScrollToTopOptions &options = {});

// Puts a back-to-top button for `area` on `layer` (the area or an ancestor of it), floating over
// the area's bottom corner; it shows, hides and follows the area's size by itself.
ScrollToTopButton *addScrollToTop(QAbstractScrollArea *area, QWidget *layer, ScrollToTopOptions options = {});

// Places a floating panel beside an anchor elsewhere on the page: right edges aligned, from 8 above
// the anchor (progress 0) to the anchor's bottom edge (progress 1); without an anchor on screen, 16
// from the layer's bottom-right corner. Never outside the layer.
class AnchoredFloatingActions : public QWidget {
    Q_OBJECT
public:
    AnchoredFloatingActions(QWidget *anchor, QWidget *child, QWidget *layer, double gap = 8);
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setAnchor(QWidget *anchor);
    // The child's top-left corner in a layer of `layerSize`; the anchor's top-right and bottom-right
    // corners in the layer's coordinates, when it is there.
    static QPoint place(std::optional<std::pair<QPointF, QPointF>> anchorCorners, QSize layerSize,
        QSize childSize, double progress);
    void reposition();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QWidget *m_child;
    double m_gap;
    double m_progress = 0;
};

} // namespace core
