/*
 * Paints and drives the small controls, reading theme colours and fonts while painting or
 * measuring. The tile and the segmented toggle turn mouse and keys into signals; the toggle
 * reports a choice but marks it only when its owner calls setSelectedValue(). The skeleton puts a
 * Shade over its child and blocks input while loading. The bones inside the child mark where to
 * paint: the Shade looks them up on each frame and fills them all with one moving gradient.
 */
#include "core/kit/small_controls.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAccessible>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {

bool activates(QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// Null parts are left out. Adding a part to the layout makes it a child of the tile, which then
// owns it. The column's stretch of 1 gives it the width left over by leading and trailing.
CraftedListTile::CraftedListTile(const Parts &parts, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_column(new QVBoxLayout)
{
    KitAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_row->setSpacing(8);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (parts.leading)
        m_row->addWidget(parts.leading, 0, Qt::AlignLeft | Qt::AlignVCenter);
    for (QWidget *w : {parts.title, parts.subtitle, parts.extraContent}) {
        if (w)
            m_column->addWidget(w);
    }
    m_row->addLayout(m_column, 1);
    if (parts.trailing)
        m_row->addWidget(parts.trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void CraftedListTile::setPadding(const QMargins &padding)
{
    m_row->setContentsMargins(padding);
}

void CraftedListTile::setContentAlignment(Qt::Alignment alignment)
{
    m_column->setAlignment(alignment);
}

void CraftedListTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_color)
        KitPaint::roundedBox(p, QRectF(rect()), m_radius, *m_color);
    // No splash; keyboard focus shows as a thin ring.
    if (hasFocus())
        KitPaint::roundedBox(p, QRectF(rect()), m_radius, 0, KitTheme::current().scheme.primary, 1.5);
}

void CraftedListTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void CraftedListTile::keyPressEvent(QKeyEvent *event)
{
    if (activates(event))
        emit tapped();
    else
        QWidget::keyPressEvent(event);
}

CraftedChip::CraftedChip(const QString &label, char32_t icon, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    KitAccessible::install();
    setProperty(KitAccessible::buttonProperty, true);
    setProperty(KitAccessible::checkedProperty, false);
    setText(literalButtonText(label));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] { updateGeometry(); });
}

void CraftedChip::setSelected(bool selected)
{
    m_selected = selected;
    // Keeps the property, which the constructor starts at false, in step with m_selected, so that
    // assistive tools and painting agree.
    KitAccessible::setState(this, KitAccessible::checkedProperty, selected);
    update();
}

void CraftedChip::setBackgroundColor(std::optional<QRgb> color)
{
    m_background = color;
    update();
}

QRgb CraftedChip::fillColor() const
{
    if (m_selected)
        return AppAccentStyle::selectionBackground(KitTheme::current(), true);
    return m_background.value_or(KitTheme::current().scheme.surfaceContainerHigh);
}

QRgb CraftedChip::foregroundColor() const
{
    return m_selected ? AppAccentStyle::selectionForeground(KitTheme::current(), true)
                      : KitTheme::current().scheme.onSurfaceVariant;
}

// Measured in weight 600, the selected one, so that the chip keeps its size when selected. With an
// icon and a label 40 px wide the width is 8 + 24 + 40 + 2 + 8 = 82.
QSize CraftedChip::sizeHint() const
{
    const QFont f = KitTheme::current().text.bodyMedium.withSize(13).withWeight(600).font();
    const QFontMetrics fm(f);
    return {8 + iconSpace() + fm.horizontalAdvance(shownButtonText(text())) + 2 + 8,
        std::max(18, fm.height()) + 8};
}

int CraftedChip::iconSpace() const
{
    // A chip without an icon gives its label the room.
    return m_icon ? 18 + 6 : 0;
}

void CraftedChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    KitPaint::roundedBox(p, QRectF(rect()), 20, fillColor());
    if (hasFocus())
        KitPaint::roundedBox(p, QRectF(rect()), 20, 0, KitTheme::current().scheme.primary, 1.5);
    const QRgb fg = foregroundColor();
    if (m_icon)
        KitPaint::icon(p, QRectF(8, (height() - 18) / 2.0, 18, 18), m_icon, 18, fg);
    p.setFont(KitTheme::current().text.bodyMedium.withSize(13).withWeight(m_selected ? 600 : 500).font());
    p.setPen(qc(fg));
    const QRectF label(8 + iconSpace(), 0, width() - 8 - iconSpace() - 8, height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(shownButtonText(text()), Qt::ElideRight, int(label.width())));
}

CraftedSegmentedToggle::CraftedSegmentedToggle(const QList<CraftedSegment> &segments, QWidget *parent)
    : QWidget(parent), m_segments(segments)
{
    KitAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Sets the selection without emitting `changed`, so an owner may call it from its handler for that
// signal without a loop.
void CraftedSegmentedToggle::setSelectedValue(const QVariant &value)
{
    if (value == m_selected)
        return;
    m_selected = value;
    update();
    if (QAccessible::isActive()) {
        for (int i = 0; i < m_segments.size(); ++i) {
            QAccessible::State changed;
            // Both the segment that lost the mark and the one that gained it have changed, so
            // every segment is announced. `checked` here names the flag that changed, not its new
            // value.
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            event.setChild(i);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Moves the focus and reports the value but leaves m_selected alone; the highlight moves when the
// owner answers with setSelectedValue(). An index outside the list does nothing.
void CraftedSegmentedToggle::choose(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    moveFocusTo(index);
    emit changed(m_segments[index].value);
}

// Doesn't check `index`; choose() and keyPressEvent() pass one already in range. Assistive tools
// hear of the move only while the toggle has the focus, though the index is kept either way.
void CraftedSegmentedToggle::moveFocusTo(int index)
{
    m_focusIndex = index;
    update();
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    }
}

void CraftedSegmentedToggle::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts on the chosen segment.
    if (const int selected = selectedIndex(); selected >= 0)
        m_focusIndex = selected;
    QWidget::focusInEvent(event);
    // The index may be unchanged, but the call is needed to repaint the ring and announce the
    // segment, now that the toggle has the focus.
    moveFocusTo(m_focusIndex);
}

// With equal values the first segment wins. -1 means no segment matches, and then none is
// highlighted.
int CraftedSegmentedToggle::selectedIndex() const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].value == m_selected)
            return i;
    }
    return -1;
}

QRectF CraftedSegmentedToggle::segmentRect(int index) const
{
    const int n = int(m_segments.size());
    if (n == 0)
        return {};
    // 4 px margin all round and 4 px between segments. A width of 208 with two segments leaves 200
    // inside, so w = (200 - 4) / 2 = 98, and they start at 4 and 106.
    const double inner = width() - 8.0;
    const double w = (inner - 4.0 * (n - 1)) / n;
    return {4 + index * (w + 4), 4, w, height() - 8.0};
}

namespace {

QFont segmentFont(bool selected)
{
    return KitTheme::current().text.bodyMedium.withSize(14).withWeight(selected ? 800 : 600).font();
}

constexpr double segmentIconWidth = 18 + 6;
// Both sides together, not each.
constexpr double segmentPadding = 16;

} // namespace

QSize CraftedSegmentedToggle::sizeHint() const
{
    // Measured in the selected weight, the wider, and to the whole pixel above: a label measured a
    // fraction short would be cut by its own ellipsis.
    const QFontMetricsF fm(segmentFont(true));
    // All segments get the width of the widest. If that is a 41.2 px label with an icon, it counts
    // 42 + 24 = 66, and three segments need 8 + 3 * (66 + 16) + 2 * 4 = 262.
    double widest = 0;
    for (const auto &s : m_segments)
        widest = std::max(widest, std::ceil(fm.horizontalAdvance(s.label)) + (s.icon ? segmentIconWidth : 0));
    const int n = int(m_segments.size());
    return {int(std::ceil(8 + n * (widest + segmentPadding) + 4 * std::max(0, n - 1))),
        int(8 + 16 + std::max(18.0, std::ceil(fm.height())))};
}

QString CraftedSegmentedToggle::shownLabel(int index) const
{
    if (index < 0 || index >= m_segments.size())
        return {};
    const CraftedSegment &seg = m_segments[index];
    // Can fall below zero in a very narrow segment, hence the max() below. The font is the one
    // paintEvent() draws this label in.
    const double room = segmentRect(index).width() - segmentPadding - (seg.icon ? segmentIconWidth : 0);
    return QFontMetricsF(segmentFont(index == selectedIndex()))
        .elidedText(seg.label, Qt::ElideRight, std::max(0.0, room));
}

void CraftedSegmentedToggle::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track a step above its surface, set off by a hairline; unselected segments lie open on it
    // in full-strength text, so they read as choices and not as disabled ones.
    const QRgb track = th.isDark() ? th.scheme.surfaceContainerHigh : th.scheme.surfaceContainerHighest;
    KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, track,
        colors::withAlpha(th.scheme.outlineVariant, 0.6), 1);
    const int selected = selectedIndex();
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool on = i == selected;
        if (on) {
            KitPaint::shadows(p, r, 16, {{0x0D000000, QPointF(0, 2), 4, 0}});
            KitPaint::roundedBox(p, r, 16, AppAccentStyle::selectionBackground(th, true));
        }
        if (hasFocus() && i == m_focusIndex)
            KitPaint::roundedBox(p, r, 16, 0, th.scheme.primary, 1.5);
        const QRgb fg = on ? AppAccentStyle::selectionForeground(th, true) : th.scheme.onSurfaceVariant;
        const QFont f = segmentFont(on);
        const QFontMetricsF fm(f);
        const CraftedSegment &seg = m_segments[i];
        const double iconW = seg.icon ? segmentIconWidth : 0;
        const QString label = shownLabel(i);
        const double contentW = iconW + fm.horizontalAdvance(label);
        // Icon and label are centred as one group. For a segment from 4 to 102 with an icon and a
        // 36 px label, contentW is 60 and x is 53 - 30 = 23.
        double x = r.center().x() - contentW / 2;
        if (seg.icon) {
            KitPaint::icon(p, QRectF(x, r.center().y() - 9, 18, 18), seg.icon, 18, fg);
            x += iconW;
        }
        p.setFont(f);
        p.setPen(qc(fg));
        p.drawText(QRectF(x, r.top(), contentW, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

void CraftedSegmentedToggle::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            choose(i);
            return;
        }
    }
}

void CraftedSegmentedToggle::keyPressEvent(QKeyEvent *event)
{
    const int n = int(m_segments.size());
    if (n == 0)
        return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // Left adds n - 1 instead of subtracting 1, so the sum never turns negative: with three
        // segments, Left from 0 gives (0 + 2) % 3 = 2, the last one. Only the focus moves; the
        // choice waits for Space or Enter.
        moveFocusTo((m_focusIndex + (event->key() == Qt::Key_Right ? 1 : n - 1)) % n);
    } else if (activates(event)) {
        choose(m_focusIndex);
    } else {
        QWidget::keyPressEvent(event);
    }
}

LoadingSpinner::LoadingSpinner(double size, QWidget *parent)
    : QWidget(parent), m_size(size), m_timer(new QTimer(this))
{
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAccessibleName(kitText("loadingContent"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 0.008 every 16 ms makes a full turn in 125 ticks, about 2 seconds. fmod() keeps the
        // phase below 1.
        m_phase = std::fmod(m_phase + 0.008, 1.0);
        update();
    });
    m_timer->start();
}

QSize LoadingSpinner::sizeHint() const
{
    return {int(std::ceil(m_size)), int(std::ceil(m_size))};
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    KitPaint::spinner(
        p, QRectF(0, 0, m_size, m_size), 2.2, m_color.value_or(KitTheme::current().scheme.primary), m_phase);
}

AppSkeletonBone::AppSkeletonBone(std::optional<double> width, double height, double radius, QWidget *parent)
    : QWidget(parent), m_radius(radius)
{
    setFixedHeight(int(std::lround(height)));
    if (width)
        setFixedWidth(int(std::lround(*width)));
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

AppSkeletonCircle::AppSkeletonCircle(double size, QWidget *parent)
    : AppSkeletonBone(size, size, size / 2, parent)
{
}

// Paints the placeholders with the moving shimmer and swallows input meant for the child.
class AppSkeleton::Shade : public QWidget {
public:
    explicit Shade(AppSkeleton *owner) : QWidget(owner), m_owner(owner), m_timer(new QTimer(this))
    {
        m_timer->setInterval(33);
        connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        setFocusPolicy(Qt::NoFocus);
    }
    void setRunning(bool on)
    {
        setVisible(on);
        if (on) {
            // The content is added to the skeleton after this widget and so starts out above it;
            // without raising, it would cover the shade.
            raise();
            m_timer->start();
        } else {
            m_timer->stop();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        const QColor base = qc(colors::withAlpha(th.scheme.surfaceContainerHighest, 0.58));
        const QColor highlight = qc(colors::withAlpha(th.scheme.surface, 0.96));
        // Taken from wall-clock time, so skeletons on screen together shimmer in step and a late
        // tick causes no drift.
        const double sweep
            = AppSkeleton::sweepAt(QDateTime::currentMSecsSinceEpoch(), KitTheme::instance().reducedMotion());
        const double w = width(), h = height();
        // From the start edge (−1, −0.3) to the end edge (1, 0.3), slid by the sweep.
        const double shift = (sweep - 0.5) * w;
        // With w = 200, a sweep of 0.5 puts the highlight near x = 60. At -0.5 it lies near -140
        // and at 1.5 near 260, both out of sight, so the jump back to the start doesn't show.
        QLinearGradient g(QPointF(shift, h * 0.35), QPointF(w + shift, h * 0.65));
        g.setColorAt(0.1, base);
        g.setColorAt(0.3, highlight);
        g.setColorAt(0.4, base);
        g.setSpread(QGradient::PadSpread);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Here the content isn't looked into: it is covered with the page background, and one
        // rounded block stands for all of it.
        if (m_owner->m_skeletonizeChild) {
            p.fillRect(rect(), qc(th.scaffoldBackground));
            p.setBrush(g);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
            return;
        }
        p.setBrush(g);
        // Looked up on every frame, so bones added or moved later are found. The shade covers the
        // skeleton's whole rectangle from (0, 0), so positions mapped to m_owner serve as its own.
        for (AppSkeletonBone *bone : m_owner->m_child->findChildren<AppSkeletonBone *>()) {
            if (!bone->isVisible())
                continue;
            const QRectF r(bone->mapTo(m_owner, QPoint(0, 0)), bone->size());
            if (bone->isCircle())
                p.drawEllipse(r);
            else
                p.drawRoundedRect(r, bone->radius(), bone->radius());
        }
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }

private:
    AppSkeleton *m_owner;
    QTimer *m_timer;
};

AppSkeleton::AppSkeleton(QWidget *child, bool loading, bool skeletonizeChild, QWidget *parent)
    : QWidget(parent), m_child(child), m_loading(loading), m_skeletonizeChild(skeletonizeChild),
      m_shade(new Shade(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_childName = child->accessibleName();
    apply();
}

void AppSkeleton::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    apply();
}

// Runs from -0.5 to just under 1.5 once a period: a quarter of the way in gives 0, halfway 0.5.
// Reduced motion stretches the period to a day, 86,400,000 ms, so slow that the shimmer seems to
// stand still.
double AppSkeleton::sweepAt(qint64 ms, bool reducedMotion)
{
    const qint64 period = reducedMotion ? qint64(86'400) * 1000 : periodMs;
    return -0.5 + 2.0 * double(ms % period) / double(period);
}

void AppSkeleton::apply()
{
    m_shade->setGeometry(rect());
    m_shade->setRunning(m_loading);
    setAccessibleName(m_loading ? kitText("loadingContent") : QString());
    setFocusPolicy(Qt::NoFocus);
    // The child takes no focus while it only stands in for the content.
    for (QWidget *w : m_child->findChildren<QWidget *>()) {
        if (m_loading) {
            // The first saved policy is kept: saving again would store the NoFocus set below and
            // lose the original.
            if (!w->property("kitFocusPolicy").isValid())
                w->setProperty("kitFocusPolicy", int(w->focusPolicy()));
            w->setFocusPolicy(Qt::NoFocus);
        } else if (w->property("kitFocusPolicy").isValid()) {
            w->setFocusPolicy(Qt::FocusPolicy(w->property("kitFocusPolicy").toInt()));
            // Setting an invalid value removes the property, so the next loading phase saves the
            // policy afresh.
            w->setProperty("kitFocusPolicy", QVariant());
        }
    }
    if (m_loading)
        m_child->installEventFilter(this);
    else
        m_child->removeEventFilter(this);
}

// Installed on the child alone. Its descendants are kept from input by the shade above them and
// the NoFocus set in apply().
bool AppSkeleton::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (m_loading && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        return true;
    return QWidget::eventFilter(watched, event);
}

void AppSkeleton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The shade is not in the layout, so it has to be resized by hand.
    m_shade->setGeometry(rect());
}

namespace {

// Imitates a heading and ten lines of text. The heights add up to 32 for margins, 24 + 18 for the
// heading and 10 * 13 + 9 * 10 for the lines, 294 px in all.
QWidget *textBlockBones()
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    col->addWidget(new AppSkeletonBone(190, 24));
    col->addSpacing(18);
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            col->addSpacing(10);
        auto *line = new AppSkeletonBone(std::nullopt, 13);
        line->setObjectName(QStringLiteral("line%1").arg(i));
        if (i == 9) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(line, 62);
            row->addStretch(38);
            col->addLayout(row);
        } else {
            col->addWidget(line);
        }
    }
    col->addStretch();
    return w;
}

// Three 14 px dots with 9 px gaps take 60 of the 140 px, centred by the stretches. The outer
// widget keeps the fixed-width row centred while the skeleton's layout fills the space.
QWidget *dotBones()
{
    auto *w = new QWidget;
    w->setFixedWidth(140);
    auto *row = new QHBoxLayout(w);
    row->setSpacing(9);
    row->addStretch();
    for (int i = 0; i < 3; ++i)
        row->addWidget(new AppSkeletonCircle(14));
    row->addStretch();
    auto *outer = new QWidget;
    auto *centre = new QHBoxLayout(outer);
    centre->addWidget(w, 0, Qt::AlignCenter);
    return outer;
}

} // namespace

// Starts out loading, with the bones painted one by one rather than as a single block.
AppSkeletonTextBlock::AppSkeletonTextBlock(QWidget *parent)
    : AppSkeleton(textBlockBones(), true, false, parent)
{
}

CraftedLoadingIndicator::CraftedLoadingIndicator(QWidget *parent)
    : AppSkeleton(dotBones(), true, false, parent)
{
}

} // namespace core
