/*
 * Fits page content and small overlays to their surroundings. The breakpoint questions go by the
 * width of the whole window around a widget, and the content wrapper takes its default limit from
 * the same width. A badge made by count() or logs() joins the card's parent where there is one and
 * follows the card through an event filter. The property helpers map a type to its name and icons,
 * and the last two functions raise messages.
 */
#include "core/kit/layout_helpers.h"

#include "core/kit/crafted_toast.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/snack_bar.h"
#include "core/layout_breakpoints.h"
#include "i18n/translations.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace core {

namespace {

double windowWidth(const QWidget *context)
{
    const QWidget *w = context ? context->window() : nullptr;
    // NaN fails every ordered comparison, so a missing widget does not pass for a window of width
    // 0.
    return w ? double(w->width()) : std::nan("");
}

// The strong red of issues on the property itself.
constexpr QRgb strongRed = 0xFFD32F2F;

} // namespace

bool ResponsiveBreakpoints::isMobile(const QWidget *context)
{
    return LayoutBreakpoints::isMobile(windowWidth(context));
}

bool ResponsiveBreakpoints::isTablet(const QWidget *context)
{
    return LayoutBreakpoints::isTablet(windowWidth(context));
}

bool ResponsiveBreakpoints::isDesktop(const QWidget *context)
{
    return LayoutBreakpoints::isDesktop(windowWidth(context));
}

bool ResponsiveBreakpoints::canShowDualPane(const QWidget *context)
{
    return LayoutBreakpoints::canShowDualPane(windowWidth(context));
}

ConstrainedContentWrapper::ConstrainedContentWrapper(
    QWidget *content, std::optional<double> maxWidth, QWidget *parent)
    : QWidget(parent), m_content(content), m_maxWidth(maxWidth)
{
    // The wrapper becomes the parent and so the owner; `content` must not be null.
    m_content->setParent(this);
    setFocusProxy(m_content);
}

double ConstrainedContentWrapper::effectiveMaxWidth() const
{
    // The window's width picks the default, not the wrapper's, so a narrow pane in a wide window
    // still gets the wide limit.
    return m_maxWidth.value_or(LayoutBreakpoints::defaultContentWidth(windowWidth(this)));
}

QSize ConstrainedContentWrapper::sizeHint() const
{
    return m_content->sizeHint();
}

void ConstrainedContentWrapper::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A wrapper 1000 wide with a limit of 600 puts the content at x = 200; one 500 wide gives it
    // the full 500 at x = 0.
    const int w = int(std::min<double>(width(), effectiveMaxWidth()));
    m_content->setGeometry((width() - w) / 2, 0, w, height());
}

// Give the card its parent before making a badge: only then does the badge become the card's
// sibling, free to reach past its edges. A child would be clipped to the card.
CountBadge::CountBadge(QStringList parts, QRgb fill, QRgb text, QPoint overhang, QWidget *card)
    : QWidget(card && card->parentWidget() ? card->parentWidget() : card), m_parts(std::move(parts)),
      m_fill(fill), m_text(text), m_overhang(overhang)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (card && card != parentWidget()) {
        setProperty("kitBadgeCard", QVariant::fromValue(static_cast<QObject *>(card)));
        // Qt does not move, hide or show a sibling along with the card, so the filter has to.
        card->installEventFilter(this);
    }
    // A new label font can change the pill's size, and with it the position worked out from that
    // size.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        updateGeometry();
        place();
    });
    resize(sizeHint());
    place();
    show();
    raise();
}

CountBadge *CountBadge::count(QRgb color, int count, const QString &accessibleText, QWidget *parent)
{
    if (count < 1)
        return nullptr;
    auto *badge = new CountBadge({QString::number(count)}, color, 0xFFFFFFFF, {24, 2}, parent);
    badge->setAccessibleName(accessibleText);
    return badge;
}

CountBadge *CountBadge::logs(int descendantCount, int directCount, QWidget *parent)
{
    if (descendantCount + directCount <= 0)
        return nullptr;
    // A count of 0 is left out: logs(3, 2) shows "2" and "3" in red and announces 5, while logs(3,
    // 0) shows a lone "3" in the neutral fill.
    QStringList parts;
    if (directCount > 0)
        parts << QString::number(directCount);
    if (descendantCount > 0)
        parts << QString::number(descendantCount);
    const ColorScheme &s = KitTheme::current().scheme;
    const bool strong = directCount > 0;
    auto *badge = new CountBadge(parts, strong ? strongRed : s.surfaceContainerHighest,
        strong ? colors::withAlpha(0xFFFFFFFF, 0.92) : s.onSurface, {10, 11}, parent);
    // sizeHint() and place() read neither field, so setting them after the constructor leaves the
    // geometry right.
    badge->m_strong = strong;
    badge->m_border = strong ? s.surface : s.outlineVariant;
    badge->setAccessibleName(SlangUtils::tr(QStringLiteral("pendingLogs"), {},
        {{QStringLiteral("count"), QString::number(descendantCount + directCount)}}));
    return badge;
}

QSize CountBadge::sizeHint() const
{
    const QFontMetrics fm(KitTheme::current().text.labelSmall.withWeight(700).font());
    // These widths must match the steps in paintEvent(): 6 of padding at each end, and 9 per
    // divider (4 of gap, a line of 1, 4 of gap). Two numbers 7 wide each give 12 + 14 + 9 = 35.
    int w = 12;
    for (const QString &p : m_parts)
        w += fm.horizontalAdvance(p);
    w += int(m_parts.size() - 1) * 9;
    // The minimum keeps a single digit from making the pill narrower than it is high.
    return {std::max(w, fm.height() + 6), fm.height() + 4};
}

void CountBadge::place()
{
    auto *card = qobject_cast<QWidget *>(property("kitBadgeCard").value<QObject *>());
    // Both boxes are in the coordinates of the badge's parent, as setGeometry() expects.
    const QRect box = card ? card->geometry() : (parentWidget() ? parentWidget()->rect() : QRect());
    const QSize size = sizeHint();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is the last pixel inside, hence the + 1. For a card at x = 100, 200 wide, an
    // overhang of 10 and a badge 30 wide, x is 299 + 1 + 10 - 30 = 280, so the pill ends at 310,
    // 10 past the card.
    const int x = rtl ? box.left() - m_overhang.x() : box.right() + 1 + m_overhang.x() - size.width();
    setGeometry(x, box.top() - m_overhang.y(), size.width(), size.height());
    raise();
}

bool CountBadge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        place();
    if (event->type() == QEvent::Hide)
        hide();
    if (event->type() == QEvent::Show)
        show();
    // The base class does not consume the event, so the card still handles it.
    return QWidget::eventFilter(watched, event);
}

void CountBadge::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the 1.5 pen width is taken off each side, or the ring's outer half would be clipped by
    // the widget's edge.
    const QRectF pill = m_border ? QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75) : QRectF(rect());
    KitPaint::roundedBox(p, pill, pill.height() / 2.0, m_fill, m_border, m_border ? 1.5 : 0);
    p.setFont(th.text.labelSmall.withWeight(700).font());
    const QFontMetrics fm = p.fontMetrics();
    double x = 6;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        if (i > 0) {
            // The thin divider between the property's own count and the count below it.
            p.fillRect(QRectF(x + 4, 4, 1, height() - 8), qc(colors::withAlpha(m_text, 0.5)));
            x += 9;
        }
        p.setPen(qc(m_text));
        const int w = fm.horizontalAdvance(m_parts[i]);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, m_parts[i]);
        x += w;
    }
}

QString PropertyUtils::displayName(std::optional<PropertyType> type)
{
    if (!type)
        return kitText(QStringLiteral("property"));
    // With no default case, compilers can warn when PropertyType gains a value; the return below
    // the switch catches a value that matches no case.
    switch (*type) {
    case PropertyType::site:
        return kitText(QStringLiteral("site"));
    case PropertyType::building:
        return kitText(QStringLiteral("building"));
    case PropertyType::floor:
        return kitText(QStringLiteral("floor"));
    case PropertyType::room:
        return kitText(QStringLiteral("room"));
    }
    return kitText(QStringLiteral("property"));
}

char32_t PropertyUtils::typeIcon(std::optional<PropertyType> type)
{
    // No type gets the site icon, although displayName() has a separate name for it.
    switch (type.value_or(PropertyType::site)) {
    case PropertyType::site:
        return NavIcon::site;
    case PropertyType::building:
        return NavIcon::building;
    case PropertyType::floor:
        return NavIcon::floor;
    case PropertyType::room:
        return NavIcon::room;
    }
    return NavIcon::site;
}

char32_t PropertyUtils::childTypeIcon(PropertyType type)
{
    switch (type) {
    case PropertyType::site:
        return NavIcon::building;
    case PropertyType::building:
        return NavIcon::floor;
    case PropertyType::floor:
        return NavIcon::room;
    case PropertyType::room:
        return NavIcon::site;
    }
    return NavIcon::site;
}

QRgb PropertyUtils::iconColor()
{
    const Theme &th = KitTheme::current();
    return AppAccentStyle::isColorful(th) ? th.scheme.primary : th.scheme.onSurfaceVariant;
}

void showAccessDenied(QWidget *context)
{
    CraftedToast::show(context, kitText(QStringLiteral("accessDenied")),
        {.additionalMessage = kitText(QStringLiteral("accessDeniedMessage")),
            .icon = KitIcon::warning,
            .isWarning = true});
}

void showGlobalFlush(const QString &message)
{
    SnackBarMessenger *root = SnackBarMessenger::root();
    QPointer<QWidget> host = root ? qobject_cast<QWidget *>(root->parent()) : nullptr;
    if (!host)
        return;
    // The host may be destroyed before the timer fires; as the timer's context it cancels the
    // call, and the QPointer turns null.
    QTimer::singleShot(0, host, [host, message] {
        if (host)
            CraftedFlush::show(host, message, {.durationMs = 3000});
    });
}

} // namespace core
