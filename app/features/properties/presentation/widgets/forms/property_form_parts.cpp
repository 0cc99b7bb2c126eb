/*
 * Provides the layout pieces of the property form: sections that move between one and two columns,
 * the breadcrumb of ancestors, the error box and the price row. The columns and the price row go
 * by their own width, not the window's, and rearrange only when the outcome changes.
 * propertyAncestorChain puts the records in the order from the top down, and
 * buildPropertyBreadcrumb draws a chain in the order it is given.
 */
#include "features/properties/presentation/widgets/forms/property_form_parts.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace properties {

namespace {

constexpr int formColumnsFrom = 900;
constexpr char32_t treeGlyph = 0xe97a; // account tree
constexpr char32_t chevronGlyph = 0xe5cc;

QWidget *stack(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins({});
    column->setSpacing(14);
    return box;
}

// Frees the layout items only. The sections themselves live on, and place adds them to a column
// again.
void empty(QWidget *box)
{
    QLayout *layout = box->layout();
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
}

QLabel *glyph(char32_t code, int size, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUcs4(&code, 1), parent);
    QFont font(core::KitIcon::family());
    font.setPixelSize(size);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

} // namespace

PropertyFormColumns::PropertyFormColumns(
    QWidget *leading, QWidget *details, QWidget *listing, QWidget *picture, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_leading(leading), m_details(details), m_listing(listing),
      m_picture(picture), m_first(stack(this)), m_second(stack(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins({});
    row->setSpacing(14);
    row->addWidget(m_first, 1, Qt::AlignTop);
    row->addWidget(m_second, 1, Qt::AlignTop);
    // Any section may be null. The others become children here, so they are owned by this widget
    // before place puts them in a column.
    for (QWidget *part : {m_leading, m_details, m_listing, m_picture})
        if (part)
            part->setParent(this);
    place(false);
}

// The width is read when the queued call runs, not when it is queued. After a quick series of
// resizes each call therefore sees the latest width, and the repeats end at the first check in
// place.
void PropertyFormColumns::relayout()
{
    // Moved once the layout pass that resized the columns is over.
    QMetaObject::invokeMethod(
        this, [this] { place((m_listing || m_picture) && width() >= formColumnsFrom); },
        Qt::QueuedConnection);
}

void PropertyFormColumns::place(bool sideBySide)
{
    // m_sideBySide is empty before the first call, and an empty optional equals neither true nor
    // false. The constructor's place(false) therefore goes through and fills the columns.
    if (m_sideBySide == sideBySide)
        return;
    m_sideBySide = sideBySide;
    // Both columns are emptied before either is filled, because the listing and the picture move
    // from one to the other.
    empty(m_first);
    empty(m_second);
    const QList<QWidget *> first = sideBySide ? QList<QWidget *> {m_leading, m_details}
                                              : QList<QWidget *> {m_leading, m_details, m_listing, m_picture};
    const QList<QWidget *> second
        = sideBySide ? QList<QWidget *> {m_picture, m_listing} : QList<QWidget *> {};
    for (QWidget *part : first)
        if (part)
            m_first->layout()->addWidget(part);
    for (QWidget *part : second)
        if (part)
            m_second->layout()->addWidget(part);
    // empty() also removed the earlier stretch, so each pass adds one again, and they do not pile
    // up. It keeps the sections at the top of the column.
    static_cast<QVBoxLayout *>(m_second->layout())->addStretch(1);
    // A hidden widget takes no room in the row, so the first column gets the full width when
    // stacked.
    m_second->setVisible(sideBySide);
    // The picture stands above the listing in the second column but below it in the single one, so
    // the last two swap places.
    leaseTabOrder(
        {m_leading, m_details, sideBySide ? m_picture : m_listing, sideBySide ? m_listing : m_picture});
}

// Follows the parent ids upwards from `from`, then reverses what it collected. With B under A and
// C under B, starting at C collects C, B, A and returns A, B, C, so `from` itself is the last
// entry. A parent id missing from `hierarchy` ends the walk, and the chain then begins at the last
// record found.
std::vector<PropertyModel> propertyAncestorChain(
    const std::vector<PropertyModel> &hierarchy, const std::optional<QString> &from)
{
    // Points into `hierarchy`, which stays unchanged while this runs; the chain gets copies.
    QHash<QString, const PropertyModel *> byId;
    for (const PropertyModel &each : hierarchy)
        if (each.propertyId)
            byId.insert(*each.propertyId, &each);
    std::vector<PropertyModel> chain;
    std::optional<QString> next = from;
    // A loop in the parent ids ends where an id comes again.
    QSet<QString> seen;
    // If A and B name each other as parent, starting at A collects A and B and stops when A comes
    // up again.
    while (next && byId.contains(*next) && !seen.contains(*next)) {
        seen.insert(*next);
        const PropertyModel *found = byId.value(*next);
        chain.push_back(*found);
        next = found->parentId;
    }
    std::ranges::reverse(chain);
    return chain;
}

QWidget *buildPropertyBreadcrumb(const std::vector<PropertyModel> &chain,
    std::function<void(const PropertyModel &)> onOpen, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &s = theme.scheme;
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("propertyFormBreadcrumb"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumWidth(560);
    scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(4);
    line->addWidget(glyph(treeGlyph, 16, s.onSurfaceVariant, row));
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0)
            line->addWidget(glyph(chevronGlyph, 16, s.outline, row));
        const PropertyModel &step = chain[i];
        TileChip::Options o;
        o.icon = TileIcon::ofLevel(
            core::propertyTypeFromStoredValue(step.propertyType.value_or(QString())), TileIcon::roofing);
        o.iconSize = 16;
        o.text = step.propertyName;
        o.textStyle = theme.text.labelLarge.withWeight(600);
        o.foreground = s.onSurface;
        o.iconColor = s.primary;
        o.background = colors::withAlpha(s.surface, 0.6);
        o.startRadius = o.endRadius = 10;
        o.padding = {8, 4, 10, 4};
        // The chip keeps copies of the record and the callback, since `chain` belongs to the
        // caller and may be gone by the time of a click.
        o.onTap = [onOpen, step] {
            if (onOpen)
                onOpen(step);
        };
        auto *chip = new TileChip(o, row);
        chip->setObjectName(QStringLiteral("propertyFormAncestor-") + step.propertyId.value_or(QString()));
        // Each name keeps its room (up to 220); the row scrolls instead.
        chip->setFixedWidth(std::min(220, chip->sizeHint().width()));
        line->addWidget(chip);
    }
    line->addStretch(1);
    // setWidget turns background filling on for the row, which is why it has to be switched off
    // once more afterwards.
    scroll->setWidget(row);
    // The header's colours show through (a scroll area fills the row it is given).
    row->setAutoFillBackground(false);
    // Measured after the chips are in, so the area is just as high as its row and takes no spare
    // height.
    scroll->setFixedHeight(row->sizeHint().height());
    return scroll;
}

PropertyFormErrorBox::PropertyFormErrorBox(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    // In a left-to-right layout the sign covers 10 to 28, so text starting at 36 leaves a gap of
    // 8.
    setContentsMargins(36, 8, 12, 8);
    const ColorScheme &s = core::KitTheme::current().scheme;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, core::qc(s.onErrorContainer));
    setPalette(pal);
    setFont(core::KitTheme::current().text.bodyMedium.font());
    hide();
}

// Draws the box and the sign first and lets QLabel draw the text over them.
void PropertyFormErrorBox::paintEvent(QPaintEvent *event)
{
    const ColorScheme &s = core::KitTheme::current().scheme;
    {
        // This painter has to end before QLabel::paintEvent opens its own, as a widget can have
        // only one active painter at a time. The inner block sees to that.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, QRectF(rect()), 10, colors::withAlpha(s.errorContainer, 0.85));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? width() - 30 : 10, (height() - 18) / 2.0, 18, 18);
        core::KitPaint::icon(p, icon, 0xe000, 18, s.error);
    }
    QLabel::paintEvent(event);
}

// Starts with the currency under the price; resizeEvent turns the layout once the width is known.
// The price has the stretch, so side by side it takes what the currency leaves: at 430 that is 430
// - 190 - 8 = 232.
PropertyPriceRow::PropertyPriceRow(QWidget *price, QWidget *currency, QWidget *parent)
    : QWidget(parent), m_currency(currency)
{
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins({});
    layout->setSpacing(8);
    price->setParent(this);
    currency->setParent(this);
    layout->addWidget(price, 1);
    layout->addWidget(currency);
}

// The layout's direction is the only record of the arrangement. The cast holds because the
// constructor installs a QBoxLayout.
bool PropertyPriceRow::sideBySide() const
{
    return static_cast<QBoxLayout *>(layout())->direction() == QBoxLayout::LeftToRight;
}

void PropertyPriceRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= 430;
    if (wide == sideBySide())
        return;
    static_cast<QBoxLayout *>(layout())->setDirection(
        wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide)
        m_currency->setFixedWidth(190);
    else {
        // setFixedWidth set both the minimum and the maximum to 190. Both must be released, or the
        // currency would stay 190 wide under the price.
        m_currency->setMinimumWidth(0);
        m_currency->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

} // namespace properties
