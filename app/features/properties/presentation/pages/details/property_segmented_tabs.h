#pragma once

#include "features/properties/presentation/widgets/management/property_segment_label.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QVariantAnimation;

namespace properties {

// The thumb under a chosen segment: the segment's rectangle over its full height, inset 3 at each
// side that touches another segment (none at the control's own ends, whichever way text runs).
QRectF segmentThumbRect(const QRectF &segment, bool isFirst, bool isLast, Qt::LayoutDirection direction);

// One segment: its label over the strip's thumb, with an optional count badge.
class PropertySegmentButton final : public QAbstractButton {
    Q_OBJECT
public:
    PropertySegmentButton(char32_t icon, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The badge's counts; both 0: no badge.
    void setCounts(int count, int secondaryCount = 0, std::optional<core::LogType> logType = std::nullopt);
    void setEnds(bool isFirst, bool isLast);
    catalogue::PropertySegmentLabel label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    catalogue::PropertySegmentLabel m_label;
};

// A sliding segmented control: the segments in a row on a track, the chosen one over a thumb that
// slides to it in 200 ms. Left and Right move the choice.
class PropertySegmentedTabs final : public QWidget {
    Q_OBJECT
public:
    explicit PropertySegmentedTabs(QWidget *parent = nullptr);

    PropertySegmentButton *addSegment(int id, char32_t icon, const QString &objectName);
    QButtonGroup *group() const { return m_group; }
    // Measures and draws the segments again after a change of language, theme or text size.
    void refresh();
    // Moves the thumb to the checked segment, sliding when `animated`.
    void followChecked(bool animated = true);
    QRectF thumb() const { return m_thumb; }
    // Keeps room above and beside the segments for their count badges.
    void setBadgeRoom(bool room);
    // The badges as drawn over the segments, in this control's coordinates.
    QRectF badgeRect(const PropertySegmentButton *segment) const;
    void updateBadges();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QAbstractButton *> shownSegments() const;
    QRectF targetThumb() const;
    void step(int by);
    void markEnds();

    QButtonGroup *m_group = nullptr;
    QHBoxLayout *m_row = nullptr;
    QVariantAnimation *m_slide = nullptr;
    QWidget *m_badges = nullptr;
    QRectF m_thumb;
};

} // namespace properties
