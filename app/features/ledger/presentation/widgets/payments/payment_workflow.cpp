/*
 * Builds the blocks a payment sheet is made of: a titled section, columns that stack when narrow,
 * a selectable card and a tinted box with an optional icon. Heights follow widths throughout,
 * because wrapped text grows taller as the room shrinks. The card keeps its state in m_options,
 * which the setters update and the painting reads; a tap is only reported through onTap. Colours
 * are taken from the current theme at each paint, so a theme change needs a repaint and no
 * rebuilding.
 */
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace lease {

namespace {

// The card's main area: a button holding the icon, title and detail.
class ChoiceArea : public QAbstractButton {
public:
    explicit ChoiceArea(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on enter and leave; paintEvent relies on it, since it tints the area by
        // underMouse().
        setAttribute(Qt::WA_Hover);
        // Its height follows its width; held to its hint, a card of wrapped text asks more than it
        // needs on a wide sheet and pushes what follows out of view.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    // These follow the layout inside, so the button asks for the height its wrapped labels need at
    // a given width; without a layout, -1 states no preference.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->heightForWidth(w) : -1; }

protected:
    // Draws only the state tint and the focus ring; the icon and labels are child widgets and
    // paint themselves on top. A press (0.12) is twice as strong as a hover (0.06). The ring is
    // inset by 1 and its radius cut from 14 to 13, so it runs parallel to the tinted edge.
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = core::KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            core::KitPaint::roundedBox(
                p, QRectF(rect()), 14, colors::withAlpha(t.scheme.primary, isDown() ? 0.12 : 0.06));
        if (hasFocus())
            core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 13, 0, t.scheme.primary, 2);
    }
};

} // namespace

PaymentWorkflowSection::PaymentWorkflowSection(const QString &title, char32_t icon, const QString &subtitle,
    const QList<QWidget *> &children, QWidget *parent)
    : core::DetailsCard(
        {.section = {.title = title, .subtitle = subtitle, .icon = icon, .children = children},
            .headerPadding = QMargins(16, 16, 16, 10),
            .bodyPadding = QMargins(14, 0, 14, 10),
            .borderRadius = 20},
        parent)
{
    // As tall as its width asks: held to its hint, wrapped text on a narrow window clipped its
    // last child.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

PaymentWorkflowColumns::PaymentWorkflowColumns(
    const QList<QWidget *> &children, int horizontalGap, int verticalGap, QWidget *parent)
    : QWidget(parent), m_children(children), m_horizontalGap(horizontalGap), m_verticalGap(verticalGap)
{
    // Reparenting makes this widget the owner of its children. There is no QLayout here: arrange()
    // sets every geometry by hand.
    for (QWidget *child : m_children)
        child->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    arrange(width());
}

void PaymentWorkflowColumns::setThreshold(int width)
{
    m_threshold = width;
    arrange(this->width());
}

// Must use the same sums as arrange(), or children would be cut off or leave a gap. Side by side
// the tallest child decides: at width 600 with two children and a gap of 12, each is measured at
// (600 - 12) / 2 = 294. Stacked, heights and gaps add up: 40 and 60 with a gap of 10 give 110.
int PaymentWorkflowColumns::heightForWidth(int width) const
{
    if (m_children.isEmpty())
        return 0;
    if (width >= m_threshold) {
        const int share = (width - m_horizontalGap * int(m_children.size() - 1)) / int(m_children.size());
        int height = 0;
        for (QWidget *child : m_children)
            height = std::max(height,
                child->hasHeightForWidth() ? child->heightForWidth(share) : child->sizeHint().height());
        return height;
    }
    int height = m_verticalGap * int(m_children.size() - 1);
    for (QWidget *child : m_children)
        height += child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    return height;
}

QSize PaymentWorkflowColumns::sizeHint() const
{
    // A width below 200 is not used as a hint, as it would measure wrapped text far too tall.
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

QSize PaymentWorkflowColumns::minimumSizeHint() const
{
    // No minimum width, so a parent may squeeze the columns until they stack; the height is still
    // what the present width needs.
    return {0, heightForWidth(std::max(width(), 1))};
}

void PaymentWorkflowColumns::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void PaymentWorkflowColumns::arrange(int width)
{
    const bool side = width >= m_threshold;
    const bool changed = side != m_sideBySide;
    m_sideBySide = side;
    // Also guards the division by the number of children below.
    if (m_children.isEmpty())
        return;
    if (side) {
        const int n = int(m_children.size());
        const int share = (width - m_horizontalGap * (n - 1)) / n;
        const int height = heightForWidth(width);
        int x = 0;
        for (QWidget *child : m_children) {
            // Each child gets the full common height, so neighbouring cards end on the same line.
            child->setGeometry(x, 0, share, height);
            x += share + m_horizontalGap;
        }
    } else {
        int y = 0;
        for (QWidget *child : m_children) {
            const int h
                = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
            child->setGeometry(0, y, width, h);
            y += h + m_verticalGap;
        }
    }
    // Switching between row and stack changes the height needed, so the parent layout has to ask
    // again.
    if (changed || minimumHeight() != heightForWidth(width))
        updateGeometry();
}

PaymentChoiceCard::PaymentChoiceCard(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    if (!m_options.identityKey.isEmpty())
        setObjectName(m_options.identityKey);
    // In a layout the card does not grow past its height hint; PaymentWorkflowColumns may still
    // stretch it, as it sets geometry directly.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    const bool compact = m_options.compact;
    auto *outer = new QVBoxLayout(this);
    // Room for the indicator over the top end corner.
    outer->setContentsMargins(0, compact ? 6 : 10, 7, 0);
    outer->setSpacing(0);

    QWidget *area = nullptr;
    // Without onTap the area is a plain widget and m_button is not set here, hence the checks on
    // m_button further down.
    if (m_options.onTap) {
        auto *button = new ChoiceArea(this);
        button->setCheckable(true);
        button->setChecked(m_options.selected);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // A checkable button toggles itself before clicked is emitted. Putting the state back
            // leaves the selection to whoever handles onTap, so a tap that is turned down leaves
            // no false check.
            button->setChecked(m_options.selected);
            m_options.onTap();
        });
        m_button = button;
        area = button;
    } else
        area = new QWidget(this);
    // The indicator reaches 16 pixels in from the surface's end edge, and a margin of 24 keeps
    // texts beside the icon clear of it.
    const int end = m_options.detailBelow ? 11 : 24;
    auto *main = new QVBoxLayout(area);
    main->setContentsMargins(11, compact ? 8 : 11, end, compact ? 8 : 11);
    main->setSpacing(m_options.detailBelow ? (compact ? 4 : 6) : (compact ? 2 : 3));
    auto *row = new QHBoxLayout;
    row->setSpacing(9);
    auto *icon = new LeaseIconTile(
        m_options.icon, 20, QSize(20, 20), leaseTheme().scheme.onSurfaceVariant, 0, 0, area);
    // The icon and both labels let mouse events through, so the whole area acts as one target.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(main->spacing());
    m_title = new QLabel(m_options.title, area);
    m_title->setWordWrap(true);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    core::followTextLook(
        m_title, [](const Theme &t) { return t.text.bodyMedium.withWeight(700); },
        [](const Theme &t) { return t.scheme.onSurface; });
    texts->addWidget(m_title);
    m_detail = new QLabel(m_options.detail, area);
    m_detail->setWordWrap(true);
    m_detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label exists even when the detail is empty, so setDetail() can bring it in later without
    // touching the layout.
    m_detail->setVisible(!m_options.detail.isEmpty());
    core::followTextLook(
        m_detail, [](const Theme &t) { return t.text.bodySmall; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; });
    // Here the detail lines up under the title; with detailBelow it goes under the whole row and
    // starts at the icon's edge.
    if (!m_options.detailBelow)
        texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    main->addLayout(row);
    if (m_options.detailBelow)
        main->addWidget(m_detail);
    // Stretched beside a taller card, the texts stay under the top edge.
    main->addStretch(1);
    outer->addWidget(area);
    if (m_options.expandedContent) {
        // Sits outside the tappable area, so using the expanded content does not trigger onTap.
        auto *holder = new QWidget(this);
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(m_options.expandedPadding);
        inner->addWidget(m_options.expandedContent);
        outer->addWidget(holder);
    }
    if (m_button) {
        // The button has no text of its own; screen readers get the title and detail joined by a
        // comma, or the title alone. setTitle() and setDetail() rebuild this name.
        m_button->setAccessibleName(m_options.detail.isEmpty()
                ? m_options.title
                : m_options.title + QStringLiteral(", ") + m_options.detail);
    }
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void PaymentChoiceCard::setTitle(const QString &title)
{
    // Stored as well as shown, because setDetail() builds the accessible name from the stored
    // title.
    m_options.title = title;
    m_title->setText(title);
    if (m_button)
        m_button->setAccessibleName(
            m_options.detail.isEmpty() ? title : title + QStringLiteral(", ") + m_options.detail);
}

void PaymentChoiceCard::setDetail(const QString &detail)
{
    m_options.detail = detail;
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    if (m_button)
        m_button->setAccessibleName(
            detail.isEmpty() ? m_options.title : m_options.title + QStringLiteral(", ") + detail);
}

bool PaymentChoiceCard::indicatorShown() const
{
    return m_options.selected || m_options.alwaysShowIndicator;
}

// The painted card without the margins kept free for the indicator. A roomy card of 200 by 80 has
// margins of 10 above and 7 at the right, so its surface spans 0 to 193 across and 10 to 80 down.
QRectF PaymentChoiceCard::surfaceRect() const
{
    const QMargins m = layout()->contentsMargins();
    return QRectF(rect()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
}

void PaymentChoiceCard::paintEvent(QPaintEvent *)
{
    const Theme &t = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    const QRgb fill = m_options.selected ? AppAccentStyle::selectionFill(t.scheme, true)
                                         : colors::withAlpha(t.scheme.surfaceContainerHighest, 0.48);
    core::KitPaint::roundedBox(p, surface, 14, fill,
        m_options.selected ? colors::withAlpha(t.scheme.primary, 0.45) : 0, m_options.selected ? 1 : 0);
    if (!indicatorShown())
        return;
    // The lift stays below the top margin (5 of 6 when compact, 8 of 10 otherwise), so the badge
    // is not clipped. On the 200 by 80 card it covers 177 to 198 across and 2 to 23 down.
    const double lift = m_options.compact ? 5 : 8;
    const QRectF badge(surface.right() + 5 - 21, surface.top() - lift, 21, 21);
    // An opaque-looking disc, its radius half of 21, goes under the icon so the card's edge does
    // not run through it.
    core::KitPaint::roundedBox(p, badge, 10.5, fill == 0 ? t.scheme.surface : t.scheme.surfaceContainerLow);
    core::KitPaint::icon(p, badge,
        m_options.selected ? core::KitIcon::checkCircle : PaymentIcon::radioUnchecked, 17,
        m_options.selected ? t.scheme.primary : t.scheme.onSurfaceVariant);
}

PaymentTintedBox::PaymentTintedBox(double opacity, std::optional<char32_t> icon,
    const QList<QWidget *> &column, int spacing, QWidget *parent)
    : QWidget(parent), m_opacity(opacity), m_icon(icon)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(0);
    // The icon is painted, not a widget, so the row reserves its width plus a gap of 8; paintEvent
    // draws it at the same left margin of 12.
    if (icon)
        row->addSpacing(iconSize + 8);
    auto *parts = new QVBoxLayout;
    parts->setSpacing(spacing);
    for (QWidget *w : column)
        parts->addWidget(w);
    // Attaching the inner layout is what makes this box the parent of the column's widgets.
    row->addLayout(parts, 1);
}

void PaymentTintedBox::paintEvent(QPaintEvent *)
{
    const Theme &t = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(
        p, QRectF(rect()), 12, colors::withAlpha(t.scheme.surfaceContainerHighest, m_opacity));
    // Centred on the box's full height, so it stays in the middle however many lines the column
    // holds.
    if (m_icon)
        core::KitPaint::icon(p, QRectF(12, (height() - iconSize) / 2.0, iconSize, iconSize), *m_icon,
            iconSize, t.scheme.primary);
}

} // namespace lease
