/*
 * Draws and lays out the surfaces, headings, banners, chips, media tiles and metric cards of the
 * lease pages. Constructors build the child widgets from an options struct, while paint handlers
 * read the current theme and size when they run. The card, the hero header and the metrics strip
 * also have a relayout() that adapts margins, text height or the whole set of children to the
 * width class; their constructors call it last, once the layout and children it touches exist.
 * Sections reuse the card by filling its layout after the base constructor has run.
 */
#include "shared/lease_kit/lease_surfaces.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace LeaseKitRules;
using core::KitTheme;

namespace {

// Plain text format keeps markup in names or notes from being interpreted. The look is passed as
// functions of the theme, not as a fixed font and colour.
QLabel *styledLabel(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

} // namespace

// The tile lets mouse events through, so a click on the icon reaches the widget beneath it, such
// as a tappable card.
LeaseIconTile::LeaseIconTile(
    char32_t icon, double iconSize, QSize tile, QRgb color, QRgb fill, double radius, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_iconSize(iconSize), m_tile(tile), m_color(color), m_fill(fill),
      m_radius(radius)
{
    setFixedSize(tile);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LeaseIconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A fill without alpha means a bare icon with no box, whatever the radius.
    if (qAlpha(m_fill) > 0)
        core::KitPaint::roundedBox(p, rect(), m_radius, m_fill);
    core::KitPaint::icon(p, rect(), m_icon, m_iconSize, m_color);
}

// The child may be null; LeaseSection uses this and adds its body to the layout itself. Focus,
// hand cursor and accessible name are set only with an onTap, so a plain card is not a stop for
// the Tab key.
LeaseCardSurface::LeaseCardSurface(QWidget *child, Options options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_child(child), m_options(std::move(options)),
      m_layout(new QVBoxLayout(this))
{
    // A section hands its body in later.
    if (child)
        m_layout->addWidget(child);
    if (m_options.onTap) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_options.accessibleName);
    }
    relayout();
}

// An explicit radius wins at any width; otherwise the corners are 16 when narrow and 20 when
// wider.
double LeaseCardSurface::radius() const
{
    return m_options.borderRadius.value_or(isNarrow() ? 16 : 20);
}

// The order is the colour from the options, then surfaceContainerLow, then surface when the former
// is 0.
QRgb LeaseCardSurface::color() const
{
    const ColorScheme &s = leaseTheme().scheme;
    return m_options.color.value_or(s.surfaceContainerLow ? s.surfaceContainerLow : s.surface);
}

// Padding from the options is kept at any width. Without it the margins are 14 when narrow and 18
// otherwise, and they are touched only when they differ.
void LeaseCardSurface::relayout()
{
    const int pad = isNarrow() ? 14 : 18;
    const QMargins padding = m_options.padding.value_or(QMargins(pad, pad, pad, pad));
    if (m_layout->contentsMargins() != padding)
        m_layout->setContentsMargins(padding);
}

void LeaseCardSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_options.borderColor)
        core::KitPaint::roundedBox(p, rect(), radius(), color(), *m_options.borderColor, 1);
    else
        core::KitPaint::roundedBox(p, rect(), radius(), color());
    // The highlight is a translucent layer over the finished box, so the border and base colour
    // stay as they are. Focus takes precedence over hover: 0.1 instead of 0.06.
    if (m_options.onTap && (underMouse() || hasFocus()))
        core::KitPaint::roundedBox(
            p, rect(), radius(), colors::withAlpha(leaseTheme().scheme.primary, hasFocus() ? 0.1 : 0.06));
}

// A tap counts on release and only inside the card, so dragging out before letting go cancels it.
// The base handler runs after onTap, so the callback must leave the card alive.
void LeaseCardSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_options.onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_options.onTap();
    QWidget::mouseReleaseEvent(event);
}

// Return, Enter and Space do what a click does. The early return leaves the event accepted, so it
// does not travel on to the parent; other keys go to the base class.
void LeaseCardSurface::keyPressEvent(QKeyEvent *event)
{
    if (m_options.onTap
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        m_options.onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sizes are picked from the width class at construction. An icon of 0 leaves out the tile and its
// spacing, and a blank subtitle leaves m_subtitle null. The text column takes the spare width,
// which pushes the trailing widget to the right edge.
LeaseSectionHeading::LeaseSectionHeading(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent)
{
    const bool narrow = isNarrow();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(options.padding);
    row->setSpacing(0);
    if (options.icon) {
        const int tile = narrow ? 36 : 40;
        const QRgb primary = leaseTheme().scheme.primary;
        row->addWidget(new LeaseIconTile(
            options.icon, narrow ? 19 : 21, {tile, tile}, primary, colors::withAlpha(primary, 0.12), 12));
        row->addSpacing(narrow ? 9 : 11);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *title = styledLabel(
        options.title, [](const Theme &t) { return t.text.titleMedium.withWeight(900); },
        [](const Theme &t) { return t.scheme.onSurface; });
    column->addWidget(title);
    if (!isBlank(options.subtitle)) {
        m_subtitle = styledLabel(
            options.subtitle, [](const Theme &t) { return t.text.bodySmall; },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; });
        m_subtitle->setWordWrap(true);
        column->addWidget(m_subtitle);
    }
    row->addLayout(column, 1);
    if (options.trailing) {
        row->addSpacing(10);
        row->addWidget(options.trailing);
    }
}

namespace {

// Stacks heading, gap and content, and reports the gap through the reference. A ready-made heading
// replaces title, icon, subtitle and trailing, and gets a gap of 0.
QWidget *sectionBody(QWidget *content, const LeaseSection::Options &options, bool narrow, int &gap)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins({});
    column->setSpacing(0);
    const int inset = narrow ? 12 : 16;
    if (options.heading) {
        column->addWidget(options.heading);
        gap = 0;
    } else {
        // An edge-to-edge card has no side or top margins, so the heading must bring its own inset
        // while the content runs to the edges. When narrow, the heading gets 12, 12, 12, 0 and the
        // card keeps only 12 at the bottom.
        const QMargins padding = options.edgeToEdge ? QMargins(inset, inset, inset, 0) : QMargins();
        column->addWidget(new LeaseSectionHeading({.title = options.title,
            .icon = options.icon,
            .subtitle = options.subtitle,
            .trailing = options.trailing,
            .padding = padding}));
        gap = narrow ? 10 : 14;
        column->addSpacing(gap);
    }
    column->addWidget(content);
    return body;
}

// Judges the whole window, not the parent's own width. Without a parent the answer is false.
bool windowNarrow(QWidget *parent)
{
    return parent && windowClass(parent->window()->width()) == WindowClass::narrow;
}

} // namespace

// The base is built with a null child because the body depends on values worked out here. Either a
// narrow window or a narrow section selects the small sizes.
LeaseSection::LeaseSection(QWidget *content, const Options &options, QWidget *parent)
    : LeaseCardSurface(nullptr, {}, parent)
{
    const bool narrow = windowNarrow(parent) || isNarrow();
    QWidget *body = sectionBody(content, options, narrow, m_gap);
    const int inset = narrow ? 12 : 16;
    // The cast holds because the LeaseCardSurface constructor installs a QVBoxLayout; changing the
    // layout type there breaks this line.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(body);
    layout->setContentsMargins(
        options.edgeToEdge ? QMargins(0, 0, 0, inset) : QMargins(inset, inset, inset, inset));
}

// Builds either the caller's content or a title, description and chips. The trailing widget has
// two possible places: in the title row when that is built, otherwise beside the content.
// m_trailingInTitleRow records the choice so that it is not added twice.
LeaseHeroHeader::LeaseHeroHeader(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options)
{
    const WindowClass wc = windowClass();
    const bool narrow = wc == WindowClass::narrow;
    const int pad = wc == WindowClass::twoPane ? 26 : wc == WindowClass::medium ? 20 : 16;
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(options.padding.value_or(QMargins(pad, pad, pad, pad)));
    outer->setSpacing(8);
    auto fg = [](const Theme &t) { return AppAccentStyle::bannerForeground(t); };
    QWidget *content = options.content;
    // Ready content replaces title, description and chips alike, and m_description then stays
    // null, which relayout() must allow for.
    if (!content) {
        content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins({});
        column->setSpacing(0);
        if (options.showTitle) {
            auto *titleRow = new QHBoxLayout;
            auto *title = styledLabel(
                options.title,
                [narrow](const Theme &t) {
                    return (narrow ? t.text.titleLarge : t.text.headlineSmall).withWeight(900);
                },
                fg);
            title->setAccessibleName(options.title);
            titleRow->addWidget(title, 1);
            if (options.trailing) {
                titleRow->addWidget(options.trailing);
                m_trailingInTitleRow = true;
            }
            column->addLayout(titleRow);
            column->addSpacing(narrow ? 6 : 8);
        }
        auto *descriptionRow = new QHBoxLayout;
        descriptionRow->setSpacing(8);
        const int iconSize = narrow ? 18 : 20;
        // Top alignment keeps the info icon at the first line when the description wraps over
        // several.
        descriptionRow->addWidget(
            new LeaseIconTile(core::KitIcon::infoOutline, iconSize, {iconSize, iconSize},
                AppAccentStyle::bannerForeground(leaseTheme()), 0, 0),
            0, Qt::AlignTop);
        m_description = styledLabel(
            options.description,
            [narrow](
                const Theme &t) { return (narrow ? t.text.bodySmall : t.text.bodyMedium).withWeight(600); },
            fg);
        m_description->setWordWrap(true);
        descriptionRow->addWidget(m_description, 1);
        column->addLayout(descriptionRow);
        if (!options.chips.isEmpty()) {
            column->addSpacing(narrow ? 8 : 10);
            core::ScrollHintOptions hint;
            hint.children = options.chips;
            hint.spacing = narrow ? 6 : 8;
            hint.fadeWidth = 28;
            hint.blurFades = true;
            hint.fadeColor = leaseTheme().scheme.secondaryContainer;
            {
                auto *strip = new core::CraftedHorizontalScrollHint(hint);
                leaseTransparentStrip(strip);
                column->addWidget(strip);
            }
        }
    }
    outer->addWidget(content, 1);
    // This covers a hidden title as well as ready content, since neither has a title row to hold
    // the trailing widget.
    if (options.trailing && !m_trailingInTitleRow)
        outer->addWidget(options.trailing, 0, Qt::AlignTop);
    relayout();
}

std::optional<int> LeaseHeroHeader::descriptionLines() const
{
    return heroDescriptionLines(isNarrow(), m_options.limitDescriptionOnPhones, m_options.expandDescription);
}

// Limits the description by height, not by shortening its text. With 2 lines and a line spacing of
// 16 the maximum is 32 pixels; no line count means QWIDGETSIZE_MAX, which lifts an earlier limit
// again.
void LeaseHeroHeader::relayout()
{
    if (!m_description)
        return;
    const std::optional<int> lines = descriptionLines();
    const int limit = lines ? *lines * m_description->fontMetrics().lineSpacing() : QWIDGETSIZE_MAX;
    if (m_description->maximumHeight() != limit)
        m_description->setMaximumHeight(limit);
}

void LeaseHeroHeader::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const WindowClass wc = windowClass();
    const double radius = wc == WindowClass::narrow ? 18 : 24;
    // A monochrome theme overrides the gradient given in the options. If the chosen list is empty,
    // the banner gradient of the colour scheme is used, so an empty option is a valid default.
    QList<QRgb> stops
        = AppAccentStyle::isMonochrome(t) ? AppAccentStyle::prominentGradient(t) : m_options.gradientColors;
    if (stops.isEmpty())
        stops = AppAccentStyle::bannerGradient(t.scheme);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    // Colours are spread evenly: three of them land at 0, 0.5 and 1. A single colour goes to 0,
    // because the general formula would divide by zero.
    for (qsizetype i = 0; i < stops.size(); ++i)
        gradient.setColorAt(stops.size() == 1 ? 0 : double(i) / double(stops.size() - 1), core::qc(stops[i]));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, gradient);
    // The clip must be set before the watermark is drawn, since its box reaches past the right and
    // bottom edges and would otherwise ignore the rounded corners.
    p.setClipPath(shape);
    const double size = wc == WindowClass::twoPane ? 190 : wc == WindowClass::narrow ? 118 : 150;
    const double dx = wc == WindowClass::twoPane ? 22 : wc == WindowClass::narrow ? 26 : 34;
    const double dy = wc == WindowClass::twoPane ? 48 : wc == WindowClass::narrow ? 42 : 54;
    // On a narrow header of 360 by 160 the size is 118 and the offsets are 26 and 42, so the box
    // starts at 268, 84 and ends at 386, 202: 26 pixels too far right and 42 too far down, which
    // the clip cuts off.
    const QRectF box(width() - size + dx, height() - size + dy, size, size);
    core::KitPaint::icon(p, box, m_options.icon, size, m_options.watermarkColor);
}

// The label is stored through literalButtonText() and read back through shownButtonText() for
// measuring and drawing; keep the two paired. The accessible name takes the label unconverted.
LeaseHeroActionButton::LeaseHeroActionButton(
    char32_t icon, const QString &label, char32_t trailingIcon, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_trailing(trailingIcon)
{
    setText(core::literalButtonText(label));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QSize LeaseHeroActionButton::sizeHint() const
{
    const QFont font = leaseTheme().text.labelLarge.withWeight(800).font();
    const int width = QFontMetrics(font).horizontalAdvance(core::shownButtonText(text()));
    // The fixed parts add up to 86, so a label 100 wide asks for 186. Painting reserves 80 of that
    // and leaves 106 for the text; the 6 to spare keep a label at its hinted width from being
    // elided.
    return {14 + 18 + 8 + width + 8 + 18 + 14 + 6, 40};
}

void LeaseHeroActionButton::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, rect(), 13, AppAccentStyle::bannerActionSurface(t.scheme));
    if (isDown() || underMouse() || hasFocus())
        core::KitPaint::roundedBox(
            p, rect(), 13, colors::withAlpha(t.scheme.onSurface, isDown() ? 0.12 : 0.08));
    const QRgb fg = t.scheme.onSurface;
    core::KitPaint::icon(p, QRectF(14, 0, 18, height()), m_icon, 18, fg);
    core::KitPaint::icon(p, QRectF(width() - 32, 0, 18, height()), m_trailing, 18, fg);
    p.setFont(t.text.labelLarge.withWeight(800).font());
    p.setPen(core::qc(fg));
    // The 40 on either side is the outer padding of 14, the icon of 18 and a gap of 8. Changing
    // one of them means changing the icon boxes above and sizeHint() too.
    const QRect textBox(40, 0, width() - 40 - 40, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(core::shownButtonText(text()), Qt::ElideRight, textBox.width()));
}

// The tooltip keeps the whole label readable when the button is too narrow and elides it.
LeaseEntityNavigationAction::LeaseEntityNavigationAction(char32_t icon, const QString &label, QWidget *parent)
    : LeaseHeroActionButton(icon, label, 0xe5e1 /* arrow forward */, parent)
{
    setToolTip(label);
}

// The label is trimmed on the way in, so one made of spaces counts as empty in text(). Tooltip and
// accessible name carry the full text, because painting may shorten it.
LeaseEntityChip::LeaseEntityChip(
    Kind kind, char32_t icon, const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_icon(icon), m_label(label.trimmed()), m_value(value)
{
    setAccessibleName(text());
    setToolTip(text());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// A label "City" with the value "Rome" gives "City: Rome"; without a label the value stands alone,
// with no colon.
QString LeaseEntityChip::text() const
{
    return m_label.isEmpty() ? m_value : m_label + QStringLiteral(": ") + m_value;
}

namespace {

// Used for both measuring and painting, so that the width hint fits the text as drawn.
QFont chipFont(LeaseEntityChip::Kind kind)
{
    const TextTheme &text = leaseTheme().text;
    return kind == LeaseEntityChip::Kind::badge ? text.labelMedium.withWeight(800).font()
                                                : text.labelMedium.withWeight(700).font();
}

double chipIconSize(LeaseEntityChip::Kind kind)
{
    return kind == LeaseEntityChip::Kind::detail ? 16 : 14;
}

} // namespace

// A detail chip whose text is 100 wide asks for 10 + 16 + 6 + 102 + 10 = 144. Longer text stops at
// 290 for details and at 380 for the other kinds, and is elided when painted. The Maximum size
// policy keeps layouts from widening a chip past this hint.
QSize LeaseEntityChip::sizeHint() const
{
    const int maxWidth = m_kind == Kind::featured ? 380 : m_kind == Kind::detail ? 290 : 380;
    const int text = QFontMetrics(chipFont(m_kind)).horizontalAdvance(this->text()) + 2;
    return {std::min(maxWidth, int(10 + chipIconSize(m_kind) + 6 + text + 10)), 28};
}

void LeaseEntityChip::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
        t.scheme.surfaceContainerLow, colors::withAlpha(t.scheme.outlineVariant, 0.6), 1);
    const double icon = chipIconSize(m_kind);
    // A badge draws its fixed icon and ignores m_icon, which leaseEntityBadge() passes as 0.
    core::KitPaint::icon(
        p, QRectF(10, 0, icon, height()), m_kind == Kind::badge ? 0xea67 : m_icon, icon, t.scheme.primary);
    p.setFont(chipFont(m_kind));
    const QRect box(int(10 + icon + 6), 0, int(width() - 10 - icon - 6 - 10), height());
    const QString full = p.fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
    // Label and value get separate colours only when the whole text fits. Once it is elided, the
    // cut may fall inside either part, so the shortened string is drawn in one colour below.
    if (m_kind == Kind::detail && !m_label.isEmpty() && full == text()) {
        const QString labelPart = m_label + QStringLiteral(": ");
        p.setPen(core::qc(t.scheme.onSurfaceVariant));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, labelPart);
        p.setPen(core::qc(t.scheme.onSurface));
        // The value starts where the label with its colon and space ends, measured in the font
        // already set on the painter.
        p.drawText(box.adjusted(p.fontMetrics().horizontalAdvance(labelPart), 0, 0, 0),
            Qt::AlignVCenter | Qt::AlignLeft, m_value);
        return;
    }
    p.setPen(core::qc(t.scheme.onSurface));
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, full);
}

// The chip is returned without a parent; the layout or strip it is put into has to take it over.
LeaseEntityChip *leaseEntityFeaturedDetail(char32_t icon, const QString &label, const QString &value)
{
    return new LeaseEntityChip(LeaseEntityChip::Kind::featured, icon, label, value);
}

LeaseEntityChip *leaseEntityDetail(char32_t icon, const QString &label, const QString &value)
{
    return new LeaseEntityChip(LeaseEntityChip::Kind::detail, icon, label, value);
}

// The badge text goes in as the value with an empty label, so text() returns it without a colon.
LeaseEntityChip *leaseEntityBadge(const QString &label)
{
    return new LeaseEntityChip(LeaseEntityChip::Kind::badge, 0, {}, label);
}

// A style other than contractDocument yields the tenantProfile name, so a new enum value needs its
// own branch here.
QString toString(LeaseEntityHeaderStyle style)
{
    return style == LeaseEntityHeaderStyle::contractDocument
        ? QStringLiteral("LeaseEntityHeaderStyle.contractDocument")
        : QStringLiteral("LeaseEntityHeaderStyle.tenantProfile");
}

// Bytes take precedence over the path, and a path to a PDF is not loaded as an image. Data that
// cannot be decoded leaves m_image null, which painting shows as a broken picture. The edit button
// is decided here once: it needs media, an onMediaEdit callback and a tile that is not busy.
LeaseEntityMediaTile::LeaseEntityMediaTile(const Options &options, QSize tile, QWidget *parent)
    : QAbstractButton(parent), m_options(options), m_tile(tile)
{
    setFixedSize(tile);
    if (!options.mediaBytes.isEmpty())
        m_image.loadFromData(options.mediaBytes);
    else if (hasMedia() && !isPdf())
        m_image.load(options.mediaPath);
    setAccessibleName(options.mediaTooltip);
    if (options.onMediaTap || options.onMediaEdit)
        setToolTip(options.mediaTooltip);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &LeaseEntityMediaTile::tapped);
    if (hasMedia() && options.onMediaEdit && !options.mediaBusy) {
        auto *edit = new QToolButton(this);
        edit->setObjectName("entity-media-edit");
        edit->setToolTip(core::kitText("edit"));
        edit->setAccessibleName(core::kitText("edit"));
        edit->setText(QString(QChar(0xe3c9)));
        edit->setFont(QFont(core::KitIcon::family(), 14));
        edit->setFixedSize(22, 22);
        // setFixedSize() has already run, so width() and height() are those of the tile. In an 84
        // by 64 tile the button sits at 58, 38, which leaves 4 pixels to the right and below.
        edit->move(width() - 26, height() - 26);
        // The edit button is a child with its own click, so pressing it calls onMediaEdit and not
        // onMediaTap.
        connect(edit, &QToolButton::clicked, this, [this] { m_options.onMediaEdit(); });
        m_edit = edit;
    }
}

bool LeaseEntityMediaTile::hasMedia() const
{
    return entityHasMedia(m_options.mediaPath, !m_options.mediaBytes.isEmpty());
}

// forcePdf serves media whose path does not tell the type, for example bytes handed over without a
// path.
bool LeaseEntityMediaTile::isPdf() const
{
    return m_options.forcePdf || isPdfPath(m_options.mediaPath);
}

// The order of the checks is the priority: busy hides even existing media, and the placeholders
// appear only when there is neither a path nor bytes to show.
LeaseEntityMediaTile::Content LeaseEntityMediaTile::content() const
{
    if (m_options.mediaBusy)
        return Content::busy;
    if (hasMedia())
        return isPdf() ? Content::pdf : Content::picture;
    return m_options.showAddPlaceholder ? Content::addPlaceholder : Content::placeholder;
}

// A busy tile stays enabled as a button but swallows the tap, and a missing callback is allowed.
void LeaseEntityMediaTile::tapped()
{
    if (m_options.mediaBusy)
        return;
    if (m_options.onMediaTap)
        m_options.onMediaTap();
}

void LeaseEntityMediaTile::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    const ColorScheme &s = t.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool document = m_options.style == LeaseEntityHeaderStyle::contractDocument;
    // Contract documents use 18. Other tiles use 28 from a width of 108 and 23 below it, so the 64
    // pixel banner tile gets 23.
    const double radius = document ? 18 : (width() >= 108 ? 28 : 23);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    p.fillPath(shape, core::qc(s.surfaceContainerHighest));
    p.setClipPath(shape);
    switch (content()) {
    case Content::busy:
        core::KitPaint::spinner(
            p, QRectF(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22), 2, s.primary, 0.25);
        break;
    case Content::pdf: {
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, core::qc(s.primaryContainer));
        gradient.setColorAt(1, core::qc(s.tertiaryContainer));
        p.fillPath(shape, gradient);
        core::KitPaint::icon(p, QRectF(0, 4, width(), height() - 24), 0xe415 /* picture as pdf */,
            std::min(34.0, height() * 0.45), s.onPrimaryContainer);
        p.setFont(t.text.labelSmall.withWeight(900).font());
        p.setPen(core::qc(s.onPrimaryContainer));
        p.drawText(QRectF(0, height() - 24, width(), 16), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case Content::picture:
        if (!m_image.isNull()) {
            // The picture is scaled to cover the tile and centred, and the clip removes the
            // excess. An image of 200 by 100 in a 64 by 64 tile becomes 128 by 64 and is drawn
            // from x = -32.
            const QImage scaled
                = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawImage(
                QPointF((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0), scaled);
        } else {
            core::KitPaint::icon(p, rect(), 0xe3ad /* broken image */, 28, s.onSurfaceVariant);
        }
        break;
    case Content::addPlaceholder:
        p.fillPath(shape, core::qc(colors::withAlpha(s.surfaceContainerHighest, 0.5)));
        core::KitPaint::icon(p, rect(), 0xe43e /* add photo */, 28, s.onSurfaceVariant);
        break;
    case Content::placeholder:
        core::KitPaint::icon(p, rect(), m_options.placeholderIcon, height() * 0.42, s.onSurfaceVariant);
        break;
    }
    // The clip is lifted before the outline is drawn; it runs along the same path and would cut
    // away the outer half of the line.
    p.setClipping(false);
    if (document) {
        // A triangle over the top right corner, in a nearly opaque surface colour, makes a
        // contract tile look like a sheet with a folded corner.
        QPainterPath fold;
        fold.moveTo(width() - 26, 1);
        fold.lineTo(width() - 1, 1);
        fold.lineTo(width() - 1, 26);
        fold.closeSubpath();
        p.fillPath(fold, core::qc(colors::withAlpha(s.surface, 0.84)));
    }
    // The line is 1 pixel below a width of 80 and 2 from there on, so the 64 wide banner tile gets
    // the thin one and the 84 wide tile the thick one.
    p.setPen(QPen(core::qc(s.surface), width() < 80 ? 1 : 2));
    p.drawPath(shape);
}

// The width from here also feeds entityActionInRow(), so a wider tile can move the action below
// the title.
QSize LeaseEntityOverviewHeader::bannerTileSize(LeaseEntityHeaderStyle style)
{
    return style == LeaseEntityHeaderStyle::contractDocument ? QSize(84, 64) : QSize(64, 64);
}

// Stacks the featured strip, the row of tile and title, the place for an action below it, then
// details and badges. The title row and m_actionBelow must both exist before putAction() runs,
// because it takes the action out of both.
LeaseEntityOverviewHeader::LeaseEntityOverviewHeader(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_tile(new LeaseEntityMediaTile(options.media, bannerTileSize(options.media.style)))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(0);
    if (!options.featuredDetails.isEmpty()) {
        core::ScrollHintOptions hint;
        hint.children = options.featuredDetails;
        hint.spacing = 7;
        hint.fadeWidth = 24;
        hint.blurFades = true;
        hint.fadeColor = leaseTheme().scheme.surfaceContainerLow;
        {
            auto *strip = new core::CraftedHorizontalScrollHint(hint);
            leaseTransparentStrip(strip);
            column->addWidget(strip);
        }
        column->addSpacing(8);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    QWidget *heading = options.headingIcon
        ? static_cast<QWidget *>(
            new LeaseSectionHeading({.title = options.title, .icon = options.headingIcon}))
        : styledLabel(
            options.title, [](const Theme &t) { return leaseSectionTitleStyle(t); },
            [](const Theme &t) { return t.scheme.onSurface; });
    row->addWidget(heading, 1);
    column->addLayout(row);
    m_titleRow = row;
    m_actionBelow = new QVBoxLayout;
    m_actionBelow->setSpacing(0);
    column->addLayout(m_actionBelow);
    // The widget has not been laid out yet, so the width comes from the options. The 32 subtracted
    // are the left and right margins of 16 set above; change them together, here and in
    // placeAction().
    if (options.action)
        putAction(entityActionInRow(options.width - 32, m_tile->width()));
    // Details come before badges, and an empty list adds no row and no gap. A list stays on one
    // line despite the name of its layout; the stretch at the end packs the chips to the left.
    for (const QList<QWidget *> &chips : {options.details, options.badges}) {
        if (chips.isEmpty())
            continue;
        column->addSpacing(6);
        auto *wrap = new QHBoxLayout;
        wrap->setSpacing(7);
        for (QWidget *chip : chips)
            wrap->addWidget(chip);
        wrap->addStretch(1);
        column->addLayout(wrap);
    }
}

// Stores the new width but moves the action only when the answer changes, so repeated calls with
// similar widths leave the layouts alone.
void LeaseEntityOverviewHeader::placeAction(double width)
{
    m_options.width = width;
    const bool inRow = entityActionInRow(width - 32, m_tile->width());
    if (m_options.action && inRow != m_actionInRow)
        putAction(inRow);
}

// Removing a widget from a layout that does not hold it does nothing, so the first placement and
// later moves share this path. The action must not be null; both callers check that.
void LeaseEntityOverviewHeader::putAction(bool inRow)
{
    QWidget *action = m_options.action;
    m_titleRow->removeWidget(action);
    m_actionBelow->removeWidget(action);
    if (inRow)
        m_titleRow->addWidget(action, 0, Qt::AlignTop);
    else
        m_actionBelow->addWidget(action, 0, Qt::AlignRight);
    // The 6 pixels above the action apply only while it stands below; otherwise the empty layout
    // would leave a gap under the title.
    m_actionBelow->setContentsMargins(0, inRow ? 0 : 6, 0, 0);
    m_actionInRow = inRow;
}

void LeaseEntityOverviewHeader::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRgb> stops = AppAccentStyle::subtleGradient(t.scheme);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    for (qsizetype i = 0; i < stops.size(); ++i)
        gradient.setColorAt(stops.size() == 1 ? 0 : double(i) / double(stops.size() - 1), core::qc(stops[i]));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 18, 18);
    p.fillPath(shape, gradient);
    p.setClipPath(shape);
    const double size = entityHeaderWide(width()) ? 128 : 104;
    // A fifth of the icon lies beyond the right edge and a fifth above the top. At size 104 it
    // starts 83.2 left of the right edge and 20.8 above the header, and the clip trims the rest.
    core::KitPaint::icon(p, QRectF(width() - size * 0.8, -size * 0.2, size, size), m_options.backgroundIcon,
        size, colors::withAlpha(t.scheme.primary, 0.07));
}

// Asking for compact has an effect only when the card is also narrow, so m_compact is the value to
// test, not the parameter. With expand the text column stretches and the card grows sideways;
// without it the card stays at its hint.
LeaseMetricCard::LeaseMetricCard(const LeaseMetricData &data, bool compact, bool expand, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_data(data), m_compact(compact && isNarrow())
{
    const ColorScheme &s = leaseTheme().scheme;
    const QRgb color = data.color.value_or(s.primary);
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins({});
    row->setSpacing(m_compact ? 7 : 10);
    const int tile = m_compact ? 30 : 36;
    row->addWidget(new LeaseIconTile(
        data.icon, m_compact ? 16 : 19, {tile, tile}, color, colors::withAlpha(color, 0.12), 10));
    auto *text = new QVBoxLayout;
    text->setSpacing(m_compact ? 1 : 2);
    const bool small = m_compact;
    auto *main = styledLabel(
        mainLine(),
        [small](const Theme &t) { return (small ? t.text.titleSmall : t.text.titleMedium).withWeight(800); },
        [](const Theme &t) { return t.scheme.onSurface; });
    text->addWidget(main);
    text->addWidget(styledLabel(
        data.label,
        [small](const Theme &t) { return (small ? t.text.labelSmall : t.text.labelMedium).withWeight(700); },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; }));
    if (captionLine()) {
        text->addSpacing(1);
        text->addWidget(styledLabel(
            data.caption, [](const Theme &t) { return t.text.labelSmall.withWeight(600); },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; }));
    }
    row->addLayout(text, expand ? 1 : 0);
    // Padding and radius are given explicitly, so the inner card keeps them when its own width
    // class would choose others. The metric colour is mixed at 3.5 percent over the surface, which
    // tints the card and keeps the text readable.
    auto *card = new LeaseCardSurface(inner,
        {.padding = m_compact ? QMargins(9, 8, 9, 8) : QMargins(12, 11, 12, 11),
            .borderRadius = m_compact ? 16.0 : 20.0,
            .color = colors::over(colors::withAlpha(color, 0.035), s.surfaceContainerLow)});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(card);
    // The accessible name joins count and label, such as "3 Leases"; the caption is not part of
    // it.
    setAccessibleName(QString::number(data.count) + u' ' + data.label);
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Preferred);
}

// A count of 3 with the inline caption "2 overdue" reads "3 · 2 overdue". An empty caption adds no
// separator.
QString LeaseMetricCard::mainLine() const
{
    QString line = QString::number(m_data.count);
    if (m_data.inlineCaption && !m_data.caption.isEmpty())
        line += QStringLiteral(" · ") + m_data.caption;
    return line;
}

// Together with mainLine() this shows a caption in exactly one place: inline or on its own line.
bool LeaseMetricCard::captionLine() const
{
    return !m_data.caption.isEmpty() && !m_data.inlineCaption;
}

LeaseMetrics::LeaseMetrics(const QList<LeaseMetricData> &items, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_items(items), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins({});
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    relayout();
}

// The search is recursive, which it has to be: the cards sit inside a row or a scroller, not
// directly in this widget's layout. Pointers from this list die when relayout() rebuilds.
QList<LeaseMetricCard *> LeaseMetrics::cards() const
{
    return findChildren<LeaseMetricCard *>();
}

// The cards are rebuilt only when the width class changes, so resizing within one class keeps
// them. With no items nothing is built and m_built stays unset.
void LeaseMetrics::relayout()
{
    const WindowClass wc = windowClass();
    if (m_items.isEmpty() || m_built == wc)
        return;
    m_built = wc;
    // takeAt() hands over the item but not its widget, so both are deleted. Deleting the row or
    // scroller takes the cards inside it along.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Two-pane width has room for the figures side by side, so they share it in equal parts
    // without scrolling.
    if (wc == WindowClass::twoPane) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins({});
        h->setSpacing(8);
        for (const LeaseMetricData &data : m_items)
            h->addWidget(new LeaseMetricCard(data, false, true), 1);
        m_layout->addWidget(row);
        return;
    }
    QList<QWidget *> cards;
    for (const LeaseMetricData &data : m_items) {
        // Narrow cards ask for the compact form and keep their natural width. Medium cards ask to
        // expand but are then fixed at 196, which gives them a common width inside the scroller.
        auto *card = new LeaseMetricCard(data, wc == WindowClass::narrow, wc == WindowClass::medium, this);
        if (wc == WindowClass::medium)
            card->setFixedWidth(196);
        cards << card;
    }
    m_layout->addWidget(new LeaseHorizontalScroll(cards, nullptr, nullptr, QStringLiteral("summaryFigures")));
}
