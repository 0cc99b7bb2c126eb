/*
 * Shows the bloc's path as a row of pills in a horizontal scroll area and keeps its last level in
 * view. Each state change runs rebuild(), which throws the old row away, creates pills and
 * dividers anew, fixes the height and asks for a scroll to the end. A change of width asks for the
 * same scroll. Such requests are merged into one deferred animation, whose progress from 0 to 1 is
 * mapped to the scroll bar. Clicks on a pill report its index to the navigation callback.
 */
#include "shared/navigation_breadcrumb.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr int pillMaxWidth = 260;
constexpr int pillMinHeight = 36;
constexpr int pillIconSize = 18;
constexpr int pillBadge = 26;
constexpr int pillPadding = 6;
constexpr char32_t breadcrumbDivider = 0xe5cc; // chevron_right

// Used for both measuring and painting, since the heavier weight of the current level makes the
// same label wider.
QFont breadcrumbLabelFont(bool current)
{
    const TextStyle &style = core::KitTheme::current().text.labelLarge;
    return style.withWeight(current ? 600 : 500).font();
}

} // namespace

BreadcrumbPill::BreadcrumbPill(const core::BreadcrumbItem &item, bool current, QWidget *parent)
    : QAbstractButton(parent), m_label(item.label), m_icon(iconForRoute(item.route)), m_current(current)
{
    setToolTip(item.label);
    setAccessibleName(item.label);
    setCheckable(false);
    // The last level is where the user already is, so its pill is disabled and cannot be clicked.
    setEnabled(!current);
    setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Pills keep their width; the row scrolls instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The current level is the selected one for assistive technology.
    if (current)
        setAccessibleDescription(QStringLiteral("selected"));
}

// Matches the whole route only: "/rooms" gets its own icon, while a longer route such as
// "/rooms/5" falls through to the folder.
char32_t BreadcrumbPill::iconForRoute(const QString &route)
{
    if (route == u"/home")
        return 0xe88a; // home
    if (route == u"/buildings")
        return 0xea40; // apartment
    if (route == u"/floors")
        return 0xe53b; // layers
    if (route == u"/rooms")
        return 0xeb4f; // meeting_room
    return 0xe2c7; // folder
}

QSize BreadcrumbPill::sizeHint() const
{
    const QFontMetrics metrics(breadcrumbLabelFont(m_current));
    // The fixed parts add up to 54, so a label 100 wide gives a pill of 154. Above 206 the cap of
    // 260 applies and paintEvent() elides the label. The gaps of 8 and 14 must match those of the
    // text box there.
    const int width = pillPadding + pillBadge + 8 + metrics.horizontalAdvance(m_label) + 14;
    return {qMin(width, pillMaxWidth), qMax(pillMinHeight, metrics.height() + 2 * pillPadding)};
}

void BreadcrumbPill::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &s = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel puts the 1 px outline on pixel centres, so it stays sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRgb fill = m_current ? AppAccentStyle::lightPrimary(s) : s.surfaceContainerLow;
    core::KitPaint::roundedBox(p, box, box.height() / 2, fill, s.outlineVariant, 1);
    if (underMouse() && !m_current) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(s.onSurface).lighter(100));
        p.setOpacity(0.06);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // Without this reset the badge, icon and label below would be drawn at 6 % opacity as
        // well.
        p.setOpacity(1);
    }
    const QRectF badge(pillPadding, (height() - pillBadge) / 2.0, pillBadge, pillBadge);
    core::KitPaint::roundedBox(p, badge, pillBadge / 2.0, m_current ? s.primary : s.surfaceContainerHighest);
    core::KitPaint::icon(p, badge, m_icon, pillIconSize, m_current ? s.onPrimary : s.onSurfaceVariant);
    p.setFont(breadcrumbLabelFont(m_current));
    p.setPen(core::qc(m_current ? s.onPrimaryContainer : s.onSurface));
    // The text starts at 6 + 26 + 8 = 40 and ends 14 before the edge, which leaves 206 in a pill
    // of 260.
    const QRectF textBox(badge.right() + 8, 0, width() - badge.right() - 8 - 14, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(m_label, Qt::ElideRight, int(textBox.width())));
}

NavigationBreadcrumb::NavigationBreadcrumb(
    core::BreadcrumbBloc &bloc, std::function<void(int)> onNavigate, QWidget *parent)
    : QScrollArea(parent), m_bloc(&bloc), m_onNavigate(std::move(onNavigate)), m_row(new QWidget),
      m_layout(new QHBoxLayout(m_row)), m_scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("navigationBreadcrumb"));
    setFrameShape(QFrame::NoFrame);
    // The row fills a wider viewport, but does not shrink below its pills, which is what makes it
    // scroll.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(4);
    setWidget(m_row);
    m_scroll->setDuration(scrollDurationMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    // The animation carries only the progress, not bar positions, so the handler below can combine
    // it with a target that moves.
    m_scroll->setStartValue(0.0);
    m_scroll->setEndValue(1.0);
    // The end is read on every frame, so a range that settles during the motion is still met.
    connect(m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        QScrollBar *bar = horizontalScrollBar();
        const double t = value.toDouble();
        // From 100 towards a maximum of 500, half progress gives 300; if the maximum has grown to
        // 600 by then, it gives 350. The last frame takes the maximum itself, free of rounding.
        bar->setValue(t >= 1.0 ? bar->maximum() : qRound(m_scrollFrom + (bar->maximum() - m_scrollFrom) * t));
    });
    connect(&bloc, &core::BreadcrumbBloc::stateChanged, this, &NavigationBreadcrumb::rebuild);
    rebuild();
}

void NavigationBreadcrumb::rebuild()
{
    // An item taken from the layout belongs to the caller, and deleting it does not delete its
    // widget, so both go. The trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pills were deleted above, so the list must be emptied before any return.
    m_pills.clear();
    if (!m_bloc)
        return;
    const QList<core::BreadcrumbItem> &items = m_bloc->state().items;
    // Whether the bar shows is its owner's choice; an empty path only takes no room.
    if (items.isEmpty()) {
        setFixedHeight(0);
        return;
    }
    const ColorScheme &s = core::KitTheme::current().scheme;
    for (int i = 0; i < items.size(); ++i) {
        const bool current = i == items.size() - 1;
        auto *pill = new BreadcrumbPill(items[i], current, m_row);
        pill->setObjectName(QStringLiteral("breadcrumbPill%1").arg(i));
        // The index is captured by value and counts from the first level, 0; it refers to the path
        // this row was built from.
        connect(pill, &QAbstractButton::clicked, this, [this, i] {
            if (m_onNavigate)
                m_onNavigate(i);
        });
        m_layout->addWidget(pill);
        m_pills.append(pill);
        // Dividers stand only between levels: three levels give three pills and two dividers.
        if (!current) {
            // The length of 1 is needed because the constant is a single code point without a
            // terminator.
            auto *divider = new QLabel(QString::fromUcs4(&breadcrumbDivider, 1), m_row);
            QFont font(core::KitIcon::family());
            font.setPixelSize(pillIconSize);
            divider->setFont(font);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::WindowText, core::qc(s.onSurfaceVariant));
            divider->setPalette(palette);
            m_layout->addWidget(divider);
        }
    }
    // Takes the spare width, so a short path stays at the start of the row.
    m_layout->addStretch(1);
    // The 8 is the row's top and bottom margin of 4 each, giving 44 without a scroll bar. The
    // row's own hint wins when a large font makes the pills taller.
    const int height
        = pillMinHeight + 8 + (horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0);
    setFixedHeight(qMax(height, m_row->sizeHint().height()));
    // The strip around the bar, if any, takes the bar's height.
    if (auto *strip = qobject_cast<core::CraftedHorizontalScrollHint *>(parentWidget()))
        strip->setFixedHeight(this->height());
    scrollToEnd();
}

core::CraftedHorizontalScrollHint *NavigationBreadcrumb::inScrollHints(NavigationBreadcrumb *bar, QWidget *parent)
{
    core::ScrollHintOptions options;
    options.fitContent = false;
    options.height = bar->height();
    auto *strip = new core::CraftedHorizontalScrollHint(bar, options, parent);
    strip->setObjectName(QStringLiteral("breadcrumbStrip"));
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is copied once here; for a non-empty path, rebuild() later passes changes on to
    // the strip.
    strip->setFixedHeight(bar->height());
    return strip;
}

void NavigationBreadcrumb::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Changes of height alone are ignored, as rebuild() causes them itself and already asks for
    // the scroll.
    if (event->oldSize().width() != event->size().width())
        scrollToEnd();
}

void NavigationBreadcrumb::scrollToEnd()
{
    // A rebuild and a resize in the same turn of the event loop lead to one animation. The delay
    // also lets the layout take in the new pills before the bar is read.
    if (m_scrollScheduled)
        return;
    m_scrollScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the visibility check; otherwise a request made while hidden would block
        // all later ones.
        m_scrollScheduled = false;
        if (!isVisible())
            return;
        // A running animation is cut short and the new one starts from where the bar stands, so
        // the row does not jump back.
        m_scroll->stop();
        m_scrollFrom = horizontalScrollBar()->value();
        m_scroll->start();
    });
}
