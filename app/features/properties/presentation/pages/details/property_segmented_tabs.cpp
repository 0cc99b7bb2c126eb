/*
 * Shows a row of checkable buttons as one segmented control, painted in three layers: the control
 * draws the track and thumb, each button draws its label over them, and a child widget on top
 * draws the count badges. A toggle in the button group, an event filtered from a segment, a resize
 * or a layout request each lead to followChecked(), which reads the checked button's geometry and
 * then slides or jumps the thumb there. Hidden segments are left out when the ends, the thumb and
 * the arrow-key steps are worked out. m_thumb is the one stored position, shared by the slide and
 * the painting.
 */
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"

#include "config/theme/app_theme.h"
#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QButtonGroup>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace properties {

namespace {

constexpr double thumbInset = 3;
// Shared by the track, the thumb and the focus ring; the ring takes 2 off because it is drawn 2
// further in.
constexpr double radius = 10;

} // namespace

// The segments' badges, above every segment so that one may stand over its neighbour.
class SegmentBadges final : public QWidget {
public:
    explicit SegmentBadges(PropertySegmentedTabs *tabs) : QWidget(tabs), m_tabs(tabs)
    {
        // This widget covers the whole control, so without the attribute it would take the clicks
        // meant for the segments below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // A segment's geometry is in the control's coordinates, which are also this widget's
        // because resizeEvent() gives it the control's full rect().
        for (QAbstractButton *button : m_tabs->group()->buttons())
            if (auto *segment = qobject_cast<PropertySegmentButton *>(button);
                segment && !segment->isHidden())
                segment->label().paintBadge(
                    painter, segment->geometry(), layoutDirection(), core::KitTheme::current());
    }

private:
    PropertySegmentedTabs *m_tabs;
};

QRectF segmentThumbRect(const QRectF &segment, bool isFirst, bool isLast, Qt::LayoutDirection direction)
{
    // A segment with no area yields an empty rectangle, which followChecked() and paintEvent()
    // treat as having no thumb.
    if (segment.width() <= 0 || segment.height() <= 0)
        return {};
    const bool rtl = direction == Qt::RightToLeft;
    // The leading side is the left one in left-to-right text.
    const double left = (rtl ? isLast : isFirst) ? 0 : thumbInset;
    // For a segment from x 100 to 200, a middle one gives 103 to 197; the first one gives 100 to
    // 197 in left-to-right text and 103 to 200 in right-to-left.
    const double right = (rtl ? isFirst : isLast) ? 0 : thumbInset;
    return segment.adjusted(left, 0, -right, 0);
}

PropertySegmentButton::PropertySegmentButton(char32_t icon, QWidget *parent) : QAbstractButton(parent)
{
    m_label.icon = icon;
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // With a fixed size the row's stretch takes the spare width and the segments keep their hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PropertySegmentButton::sizeHint() const
{
    return label().sizeHint();
}

// The text and the checked state are read from the button at each call, so m_label's own copies of
// them are never relied on; only the icon, counts and ends are kept there.
catalogue::PropertySegmentLabel PropertySegmentButton::label() const
{
    catalogue::PropertySegmentLabel label = m_label;
    label.label = text();
    label.isSelected = isChecked();
    return label;
}

void PropertySegmentButton::setCounts(int count, int secondaryCount, std::optional<core::LogType> logType)
{
    if (m_label.count == count && m_label.secondaryCount == secondaryCount && m_label.logType == logType)
        return;
    m_label.count = count;
    m_label.secondaryCount = secondaryCount;
    m_label.logType = logType;
    // The badge is painted by the control's top layer, so repainting this button would not show
    // new counts. Under another kind of parent the counts are only stored.
    if (auto *tabs = qobject_cast<PropertySegmentedTabs *>(parentWidget()))
        tabs->updateBadges();
}

void PropertySegmentButton::setEnds(bool isFirst, bool isLast)
{
    // Returning when nothing changed matters: updateGeometry() can post a layout request to the
    // control, whose event() calls markEnds() and so comes back here. Without this test the two
    // could keep each other going.
    if (m_label.isFirst == isFirst && m_label.isLast == isLast)
        return;
    m_label.isFirst = isFirst;
    m_label.isLast = isLast;
    updateGeometry();
    update();
}

void PropertySegmentButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    label().paint(painter, rect(), layoutDirection(), theme);
    if (hasFocus()) {
        QPen ring(core::qc(theme.scheme.primary));
        ring.setWidthF(2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    }
}

PropertySegmentedTabs::PropertySegmentedTabs(QWidget *parent) : QWidget(parent)
{
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // The stretch stays the last item, which addSegment() relies on, and keeps the segments packed
    // at the leading side.
    m_row->addStretch(1);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(200);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each step of the slide is stored in m_thumb, so a choice made in mid-slide starts from where
    // the thumb is at that moment.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_thumb = value.toRectF();
        update();
    });
    // An exclusive group reports both the button that lost the check and the one that gained it;
    // only the second moves the thumb.
    connect(m_group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool checked) {
        if (checked)
            followChecked(true);
    });
    m_badges = new SegmentBadges(this);
}

void PropertySegmentedTabs::setBadgeRoom(bool room)
{
    // The overhang is cut to a whole number and applied to the left, top and right, but not the
    // bottom.
    const int space = room ? int(catalogue::PropertySegmentLabel::badgeOverhang) : 0;
    m_row->setContentsMargins(space, space, space, 0);
}

QRectF PropertySegmentedTabs::badgeRect(const PropertySegmentButton *segment) const
{
    return segment->label().badgeRect(segment->geometry(), layoutDirection());
}

void PropertySegmentedTabs::updateBadges()
{
    m_badges->update();
}

void PropertySegmentedTabs::markEnds()
{
    const QList<QAbstractButton *> shown = shownSegments();
    // With one segment shown, index 0 is also the last, so it gets both ends and its thumb has no
    // inset.
    for (int i = 0; i < shown.size(); ++i)
        if (auto *segment = qobject_cast<PropertySegmentButton *>(shown[i]))
            segment->setEnds(i == 0, i == shown.size() - 1);
}

PropertySegmentButton *PropertySegmentedTabs::addSegment(int id, char32_t icon, const QString &objectName)
{
    auto *button = new PropertySegmentButton(icon, this);
    button->setObjectName(objectName);
    // The filter brings the segment's moves, resizes, shows, hides and key presses to
    // eventFilter().
    button->installEventFilter(this);
    m_group->addButton(button, id);
    // The stretch holds the last index, so with two segments present count() is 3 and the third
    // goes in at 2, just before it.
    m_row->insertWidget(m_row->count() - 1, button);
    markEnds();
    // A new child is stacked above its siblings, so the badge layer has to be lifted again after
    // each addition.
    m_badges->raise();
    return button;
}

QList<QAbstractButton *> PropertySegmentedTabs::shownSegments() const
{
    QList<QAbstractButton *> shown;
    // Walks the row, so the order is that of the layout, and the stretch drops out because it has
    // no widget. isHidden() is asked, as isVisible() would be false for each segment while the
    // control itself is off screen.
    for (int i = 0; i < m_row->count(); ++i)
        if (auto *button = qobject_cast<QAbstractButton *>(m_row->itemAt(i)->widget()))
            if (!button->isHidden())
                shown << button;
    return shown;
}

QRectF PropertySegmentedTabs::targetThumb() const
{
    const QList<QAbstractButton *> shown = shownSegments();
    QAbstractButton *checked = m_group->checkedButton();
    const int at = shown.indexOf(checked);
    // The index is -1 when no button is checked or the checked one is hidden; both give an empty
    // thumb.
    if (at < 0)
        return {};
    return segmentThumbRect(checked->geometry(), at == 0, at == shown.size() - 1, layoutDirection());
}

void PropertySegmentedTabs::refresh()
{
    markEnds();
    for (QAbstractButton *button : m_group->buttons()) {
        button->updateGeometry();
        button->update();
    }
    m_row->invalidate();
    // Jumps, since a slide would start from a place in the old layout. The sizes may still be the
    // old ones here; the layout request that follows places the thumb again through event().
    followChecked(false);
}

void PropertySegmentedTabs::followChecked(bool animated)
{
    const QRectF target = targetThumb();
    // Stopped before m_thumb is set, or a running slide would overwrite it with its next value.
    m_slide->stop();
    // A slide needs a place to start, a place to end and a visible control; otherwise the thumb is
    // put at its target at once.
    if (!animated || m_thumb.isEmpty() || target.isEmpty() || !isVisible()) {
        m_thumb = target;
        update();
        return;
    }
    m_slide->setStartValue(m_thumb);
    m_slide->setEndValue(target);
    m_slide->start();
}

void PropertySegmentedTabs::step(int by)
{
    const QList<QAbstractButton *> shown = shownSegments();
    const int at = shown.indexOf(m_group->checkedButton());
    // Indexes run from right to left in right-to-left text, so there the Right key at index 2 goes
    // to 1. A step past either end or onto a disabled segment does nothing; it neither wraps nor
    // skips.
    const int next = at + (layoutDirection() == Qt::RightToLeft ? -by : by);
    if (at < 0 || next < 0 || next >= shown.size() || !shown[next]->isEnabled())
        return;
    shown[next]->setFocus(Qt::TabFocusReason);
    // click() checks the button as the mouse would, so the group's toggle starts the slide.
    shown[next]->click();
}

void PropertySegmentedTabs::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QAbstractButton *> shown = shownSegments();
    if (shown.isEmpty())
        return;
    // Spans the first to the last shown segment, which leaves the badge room and the stretch
    // without a track.
    const QRectF track = QRectF(shown.front()->geometry()).united(shown.back()->geometry());
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, core::qc(theme.scheme.surfaceContainerHigh));
    if (m_thumb.isEmpty())
        return;
    QPainterPath thumbPath;
    thumbPath.addRoundedRect(m_thumb, radius, radius);
    painter.fillPath(thumbPath, core::qc(AppAccentStyle::selectionBackground(theme, true)));
}

void PropertySegmentedTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_badges->setGeometry(rect());
    followChecked(false);
}

bool PropertySegmentedTabs::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The thumb is a copy of a segment's rectangle, so it must be read afresh after a new layout;
    // a change of direction also swaps the inset sides.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange) {
        markEnds();
        followChecked(false);
        m_badges->update();
    }
    return handled;
}

bool PropertySegmentedTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
        || event->type() == QEvent::Hide) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            markEnds();
        // A running slide is left to finish, so that a segment's move or resize does not cut it
        // short.
        if (m_slide->state() != QAbstractAnimation::Running)
            followChecked(false);
        m_badges->update();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            step(key == Qt::Key_Right ? 1 : -1);
            // The key is consumed even when step() does nothing, which keeps QAbstractButton's own
            // arrow-key handling from moving the focus as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace properties
