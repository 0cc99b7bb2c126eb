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
    QSize sizeHint() const override { return {52, 56}; }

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
