/*
 * Builds and runs a property card out of a media area, a details block, a menu column and badges.
 * Its inputs and look are reduced to a presentation, from which rebuild creates a fresh widget
 * tree inside a tappable surface; placeChildren then positions the parts by hand. New inputs, a
 * new look, a theme change or a language change each go through rebuild, while a resize just
 * places the parts again. Hover progress and log counts live in the tile itself, so they outlast a
 * rebuild. Most button and chip callbacks are wrapped by gated, which swaps in an access message
 * when the user has no access.
 */
#include "features/properties/presentation/widgets/cards/property_tile.h"

#include "config/theme/app_theme.h"
#include "core/kit/card_decorations.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/crafted_thumbnail.h"
#include "core/kit/info_tile.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/layout_helpers.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_card_surface.h"
#include "features/properties/presentation/widgets/cards/property_popup_menu.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/management/property_action_chip.h"
#include "i18n/translations.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace properties {

namespace {

using Pres = PropertyTilePresentation;

// The file name comes from the level's name, so a room uses
// assets/images/background/room_place_holder.svg, and each level needs its own file.
QString placeholderAsset(core::PropertyType type)
{
    return QStringLiteral("assets/images/background/%1_place_holder.svg").arg(core::enumName(type));
}

struct ConditionLook {
    QRgb fill;
    char32_t icon;
};

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// condition. The return after it covers a value outside the enum.
ConditionLook conditionLook(core::AssetCondition condition)
{
    switch (condition) {
    case core::AssetCondition::underMaintenance:
        return {0xFFFF9800, TileIcon::healing};
    case core::AssetCondition::underConstruction:
        return {0xFF795548, TileIcon::construction};
    case core::AssetCondition::newConstruction:
        return {0xFF009688, TileIcon::apartment};
    case core::AssetCondition::toBeBuilt:
        return {0xFF607D8B, TileIcon::architecture};
    case core::AssetCondition::renovation:
        return {0xFF9C27B0, TileIcon::homeRepair};
    case core::AssetCondition::updatedRemodeled:
        return {0xFF3F51B5, TileIcon::autoFix};
    case core::AssetCondition::moveInReady:
        return {0xFF4CAF50, TileIcon::verified};
    }
    return {0xFF607D8B, TileIcon::verified};
}

// Weighs the channels by how bright they look. The orange 0xFFFF9800 gives about 165 and counts as
// light; the brown 0xFF795548 gives about 94 and counts as dark.
bool isDarkFill(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c) < 150;
}

// Makes a label that lets clicks through to the card. With more than one line it wraps and its
// height is capped, so longer text is cut off: at a line spacing of 17, two lines allow 36 px.
QLabel *textLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent, int lines = 1)
{
    auto *label = new QLabel(text, parent);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    label->setWordWrap(lines > 1);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Measured from the label's font, so the font has to be set before this.
    if (lines > 1)
        label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
    return label;
}

} // namespace

// The counts are taken before the closing rebuild, which copies them into the presentation.
PropertyTile::PropertyTile(PropertyTileInputs inputs, PropertyTileLook look, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_look(look),
      m_overlayAnimation(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_overlayAnimation->setStartValue(0.0);
    m_overlayAnimation->setEndValue(1.0);
    m_overlayAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_overlayAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Kept in a member so that a rebuild in mid-fade can hand the current value to the new
        // overlay.
        m_overlayOpacity = value.toDouble();
        if (m_navOverlay) {
            QEasingCurve back(QEasingCurve::OutBack);
            // The scale runs from 0.88 to 1, but the back curve overshoots on the way: at progress
            // 0.5 it gives about 1.088, hence a scale near 1.01 before it settles.
            static_cast<TileNavigationOverlay *>(m_navOverlay)
                ->setProgress(m_overlayOpacity, 0.88 + 0.12 * back.valueForProgress(m_overlayOpacity));
        }
    });
    m_counts = Pres::logCounts(m_inputs.row);
    // Colours and translated strings are fixed in the child widgets when they are built, so a
    // repaint would not be enough after a theme or language change.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, &PropertyTile::rebuild);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, &PropertyTile::rebuild);
    rebuild();
}

void PropertyTile::setInputs(PropertyTileInputs inputs)
{
    // Compared before the move below empties the new inputs. Just the parts named here decide
    // whether the log counts are taken again.
    const bool same = inputs.property.propertyId == m_inputs.property.propertyId
        && inputs.hierarchy == m_inputs.hierarchy && inputs.row == m_inputs.row;
    m_inputs = std::move(inputs);
    if (!same)
        m_counts = Pres::logCounts(m_inputs.row);
    // Runs even when the row is the same, since the callbacks and flags may differ and the
    // children hold copies of them.
    rebuild();
}

void PropertyTile::setLook(PropertyTileLook look)
{
    m_look = look;
    rebuild();
}

QSize PropertyTile::sizeHint() const
{
    return {600, m_look.style == core::PropertyCardStyle::overlay ? 380 : 360};
}

// Makes the same choice as the title chips' tap, which prefers onOpenDetails, so the spoken name
// fits what the tap does. Change both together.
QString PropertyTile::titleActionName() const
{
    return SlangUtils::tr(m_inputs.onOpenDetails ? QStringLiteral("propertyOpenDetailsOf")
                                                 : QStringLiteral("propertyOpenNamed"),
        {m_presentation.displayName});
}

// Wraps an action for a child widget. Access is read now, not at the click, so a change of access
// takes effect through a rebuild. The result is never empty: a missing action becomes one that
// does nothing, and callers can run it without a test.
std::function<void()> PropertyTile::gated(std::function<void()> action) const
{
    if (!m_inputs.hasAccess) {
        // The wrapped action can outlive the tile, for instance in a menu, so it checks that the
        // tile still exists.
        QPointer<const PropertyTile> self(this);
        return [self] {
            if (self)
                core::showAccessDenied(const_cast<PropertyTile *>(self.data()));
        };
    }
    return action ? action : [] {};
}

// Runs the primary action the presentation chose. The callback is copied first, as it may give
// this tile new inputs and so replace the stored one while it runs.
void PropertyTile::activate()
{
    std::function<void()> action;
    switch (m_presentation.primary) {
    case Pres::Primary::navigate:
        action = m_inputs.onNavigate;
        break;
    case Pres::Primary::ledger:
        action = m_inputs.onOpenLedger;
        break;
    case Pres::Primary::details:
        action = m_inputs.onOpenDetails;
        break;
    }
    if (action)
        action();
}

// Throws away the whole child tree and builds it anew. The presentation must come first because
// every build method reads it, and placeChildren last because it needs all the parts. Pointers to
// parts from before the call must not be used after it.
void PropertyTile::rebuild()
{
    const Theme &theme = core::KitTheme::current();
    m_presentation = Pres::of(m_inputs, m_look, theme);
    // The counts are the ones kept for this row.
    m_presentation.directLogs = m_counts.first;
    m_presentation.descendantLogs = m_counts.second;
    setAccessibleName(m_presentation.displayName);
    setAccessibleDescription(m_presentation.navigationLabel);
    // The card's surface, pressed as a whole for the primary action; the body holds what it shows.
    if (m_surface) {
        // Later: a tap on the surface may be what rebuilds the card.
        m_surface->hide();
        // Once detached, the old surface and its body no longer count among the tile's children.
        // They are freed when control returns to the event loop.
        m_surface->setParent(nullptr);
        m_surface->deleteLater();
    }
    // The panel belonged to the old body. Clearing the pointer makes placeChildren create a new
    // one, bound to the new media.
    m_panel = nullptr;
    PropertyCardSurface::Options surface;
    surface.borderRadius = m_presentation.nonClassic ? 22 : 20;
    // A fully transparent fill makes the surface skip its background, so the page shows between
    // the picture and the details.
    if (m_presentation.separated)
        surface.backgroundColor = 0;
    surface.onTap = [this] { activate(); };
    m_surface = new PropertyCardSurface(surface, this);
    m_surface->setObjectName(QStringLiteral("propertyCardSurface"));
    m_body = new QWidget(m_surface);
    m_body->setAttribute(Qt::WA_TranslucentBackground);
    // Siblings stack in the order they are created, so the menu column starts out above the
    // details, and those above the media.
    m_media = buildMedia(m_body);
    m_details = buildDetails(m_body);
    m_menuColumn = buildMenuColumn(m_body);

    const auto &s = theme.scheme;
    const bool nonClassic = m_presentation.nonClassic;
    m_statusBadge = nullptr;
    if (m_presentation.status != Pres::Status::none) {
        TileChip::Options badge;
        badge.textStyle = theme.text.labelSmall.withSize(nonClassic ? 12 : 10.5).withWeight(900);
        badge.textStyle.letterSpacing = 0.45;
        badge.topStartRadius = 0;
        // The badge sits in the card's top right corner, so this radius must equal the surface's:
        // 22 or 20.
        badge.topEndRadius = nonClassic ? 22 : 20;
        badge.startRadius = badge.endRadius = nonClassic ? 14 : 10;
        badge.padding = {12, 6, 14, 6};
        // The plain classic look without accents changes just the rented badge; the other two
        // states do not look at it.
        const bool classicMono = !nonClassic && !m_look.cardAccents;
        switch (m_presentation.status) {
        case Pres::Status::rented:
            badge.text = SlangUtils::tr(QStringLiteral("rented")).toUpper();
            badge.background = classicMono ? s.secondaryContainer : AppAccentStyle::lightPrimary(s);
            badge.foreground = classicMono ? s.onSecondaryContainer : s.onSurface;
            break;
        case Pres::Status::occupied:
            badge.text = SlangUtils::tr(QStringLiteral("occupied")).toUpper();
            badge.background = nonClassic ? AppAccentStyle::lightPrimary(s) : s.primaryContainer;
            badge.foreground = nonClassic ? s.onSurface : s.onPrimaryContainer;
            break;
        // Stands for vacant, since none was ruled out before the switch.
        default:
            badge.text = SlangUtils::tr(QStringLiteral("vacant")).toUpper();
            badge.background = s.surfaceContainerHighest;
            badge.foreground = s.onSurfaceVariant;
        }
        auto *chip = new TileChip(badge, m_body);
        chip->setObjectName(QStringLiteral("propertyStatusBadge"));
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_statusBadge = chip;
    }
    m_pendingBadge = nullptr;
    if (m_presentation.pending) {
        catalogue::PropertyActionChip::Options badge;
        badge.label = SlangUtils::tr(QStringLiteral("pending")).toUpper();
        badge.accessibleName = SlangUtils::tr(QStringLiteral("pending"));
        // In a dark theme the amber is mixed at 18% into the container colour, which gives an
        // opaque fill that does not depend on the picture beneath.
        badge.backgroundColor
            = theme.isDark() ? blendOver(0xFFFFC107, 0.18, s.surfaceContainerHigh) : 0xFFFEF3C7;
        badge.foregroundColor = theme.isDark() ? 0xFFFDE68A : 0xFF78350F;
        // Without access the badge stays tappable even when there is no tenant action, so that the
        // tap can show the access message. With access but no action it is left passive.
        if (m_inputs.onOpenTenant || !m_inputs.hasAccess)
            badge.onTap = gated(m_inputs.onOpenTenant);
        auto *chip = new catalogue::PropertyActionChip(badge, m_body);
        chip->setObjectName(QStringLiteral("propertyPendingBadge"));
        m_pendingBadge = chip;
    }
    auto *overlay = new TileNavigationOverlay(m_presentation.navigationIcon, m_body);
    overlay->setObjectName(QStringLiteral("propertyNavigationOverlay"));
    // The new overlay starts at the current hover progress, so a rebuild under the pointer does
    // not make it vanish and fade in again.
    overlay->setProgress(m_overlayOpacity, 0.88 + 0.12 * m_overlayOpacity);
    m_navOverlay = overlay;
    // The new overlay knows nothing of the focus yet, so the ring is set again here.
    showFocusRing();
    m_surface->setChild(m_body);
    m_surface->show();
    // The tile keeps its size during a rebuild, so no resize event would come to place the new
    // parts.
    placeChildren();
    update();
}

// Builds the picture or its placeholder, then a gradient for the overlay look, then a content
// layer with the chips. They are made in stacking order, and placeChildren stretches all of them
// over the media area.
QWidget *PropertyTile::buildMedia(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const Pres &pr = m_presentation;
    auto *media = new QWidget(parent);
    media->setObjectName(QStringLiteral("propertyMedia"));
    const QStringList pictures = m_inputs.property.propertyPictureUrls.value_or(QStringList());
    QWidget *picture = nullptr;
    // The colour behind the picture, by look: near black or near white for overlay, the card's own
    // tone for separated, and the high container colour otherwise.
    const QRgb base = pr.overlay ? (theme.isDark() ? 0xFF141414 : 0xFFF4F4F4)
        : pr.separated           ? (theme.isDark() ? s.surfaceContainerLow : 0xFFFFFFFF)
                                 : s.surfaceContainerHigh;
    if (!pictures.isEmpty()) {
        core::CraftedThumbnailOptions o;
        o.url = pictures.first();
        o.borderRadius = 0;
        o.backgroundColor = base;
        o.accessibleName = pr.displayName;
        auto *thumbnail = new core::CraftedThumbnail(o, media);
        // The panel's blur follows the picture as it arrives.
        connect(thumbnail, &core::CraftedThumbnail::pictureChanged, this, [this] {
            // Looked up at the time of the signal, because the panel is created later, in
            // placeChildren, and just for the overlay look.
            if (auto *panel = static_cast<TileFrostedPanel *>(m_panel.data()))
                panel->invalidate();
        });
        picture = thumbnail;
        // The key describes placeholders alone, so it is emptied for a loaded picture; otherwise
        // the last placeholder's key would remain.
        m_mediaKey.clear();
    } else {
        core::TileHeaderBackground::Options o;
        o.color = pr.overlay ? s.onSurface : core::PropertyUtils::iconColor();
        o.icon = m_inputs.typeIcon.value_or(core::PropertyUtils::typeIcon(pr.type));
        o.assetPath = placeholderAsset(pr.type);
        o.borderRadius = 0;
        picture = new core::TileHeaderBackground(o, media);
        // Gathers what the placeholder's look depends on, namely asset, base colour, glyph colour,
        // glyph and dark overlay, so equal keys mean equal placeholders. A new input to the
        // drawing belongs in here too.
        m_mediaKey = QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(o.assetPath)
                         .arg(base, 8, 16)
                         .arg(o.color, 8, 16)
                         .arg(uint(o.icon))
                         .arg(pr.overlay && theme.isDark());
        QPalette pal = picture->palette();
        pal.setColor(QPalette::Window, core::qc(base));
        picture->setPalette(pal);
        // The base colour comes from the palette and is filled in before the placeholder draws
        // itself.
        picture->setAutoFillBackground(true);
    }
    picture->setObjectName(QStringLiteral("propertyPicture"));
    // Lets a press on the picture fall through to the surface, which handles the tap.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (pr.overlay)
        new TileMediaGradient(theme.isDark(), media);

    // The classic header draws price, area and the title chip over the picture.
    auto *content = new QWidget(media);
    content->setObjectName(QStringLiteral("propertyMediaContent"));
    auto *column = new QVBoxLayout(content);
    // The right margin keeps the chips clear of the menu trigger, which is 38 px wide and 8 px
    // from the edge, so it starts 46 px in; 52 leaves 6 px between them.
    column->setContentsMargins(0, 8, 52, 8);
    column->setSpacing(6);
    // The leading stretch pushes whatever follows down to the bottom of the picture.
    column->addStretch();
    // One builder for two kinds of chip: with icon 0 it is a bold price with tight corners, with
    // an icon it is a lighter, rounder area chip. Both let clicks through.
    const auto pill = [&](const QString &text, char32_t icon, double size, QRgb fill) {
        TileChip::Options o;
        o.text = text;
        o.icon = icon;
        o.iconSize = size;
        o.textStyle = icon ? theme.text.labelLarge.withSize(13).withWeight(600)
                           : theme.text.labelLarge.withWeight(800);
        o.background = fill;
        o.foreground = icon ? withAlpha(s.onSurface, 0.82) : s.onSurface;
        o.startRadius = icon ? 16 : 10;
        o.endRadius = icon ? 18 : 10;
        auto *chip = new TileChip(o, content);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        return chip;
    };
    // The stretch after the chip keeps it at its natural width on the left, instead of spanning
    // the row.
    const auto indent = [&](QWidget *w, int start) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(start, 0, 0, 0);
        row->addWidget(w);
        row->addStretch();
        column->addLayout(row);
    };
    if (!pr.nonClassic && !pr.overlay) {
        if (pr.listingPrice) {
            auto *price = pill(*pr.listingPrice, 0, 0, withAlpha(s.surfaceContainerHigh, 0.94));
            price->setObjectName(QStringLiteral("propertyListingPrice"));
            indent(price, 8);
        }
        if (pr.areaLabel && pr.chipShown)
            indent(pill(*pr.areaLabel, TileIcon::straighten, 18, withAlpha(s.surfaceContainerHigh, 0.86)), 8);
        if (pr.chipShown) {
            TileChip::Options o;
            o.icon = pr.chipIcon;
            o.iconSize = 20;
            o.text = pr.chipLabel;
            o.textStyle = theme.text.labelLarge.withSize(14).withWeight(900);
            o.background = pr.chipBackground;
            o.foreground = pr.chipForeground;
            o.iconColor = pr.chipIconColor;
            o.startRadius = 0;
            o.endRadius = 18;
            o.underline = s.primary;
            o.padding = {12, 7, 14, 7};
            // Opens the details if there is an action for them, else navigates. titleActionName
            // tests the same callback for its wording.
            o.onTap = gated(m_inputs.onOpenDetails ? m_inputs.onOpenDetails : m_inputs.onNavigate);
            o.accessibleName = titleActionName();
            auto *chip = new TileChip(o, content);
            chip->setObjectName(QStringLiteral("propertyTitleChip"));
            indent(chip, 0);
            // One kind of log is enough for the badge, which hangs on the chip and so moves with
            // it.
            if (pr.directLogs + pr.descendantLogs > 0)
                core::CountBadge::logs(int(pr.descendantLogs), int(pr.directLogs), chip);
        } else if (pr.areaLabel) {
            indent(pill(*pr.areaLabel, TileIcon::straighten, 20, withAlpha(s.surfaceContainerHigh, 0.86)), 8);
        }
    } else if (pr.nonClassic && !pr.overlay && pr.listingPrice) {
        auto *price = pill(*pr.listingPrice, 0, 0, withAlpha(s.surfaceContainerHigh, 0.94));
        price->setObjectName(QStringLiteral("propertyListingPrice"));
        // With an avatar the media runs 28 px below the seam, so a bottom margin of 36 leaves the
        // price 8 px above the visible edge of the picture.
        column->setContentsMargins(0, 8, 64, pr.showsTenantAvatar ? 36 : 12);
        indent(price, 12);
    }
    m_mediaContent = content;
    return media;
}

// Builds the tenant's picture for both placements: buildDetails puts it in the column for the
// overlay look, and placeChildren sets it across the seam otherwise. The object name matters, as
// placeChildren finds it by that.
core::CraftedThumbnail *PropertyTile::tenantAvatar(QWidget *parent) const
{
    const Pres &pr = m_presentation;
    core::CraftedThumbnailOptions o;
    o.url = pr.tenantPictureUrl;
    o.borderRadius = 13;
    o.backgroundColor = core::KitTheme::current().scheme.surfaceContainerHigh;
    o.placeholderIcon = TileIcon::person;
    o.accessibleName = pr.activeTenantName.value_or(QString());
    // Without a tenant action the tap leads to the ledger. gated covers the case where both are
    // missing.
    o.onTap = gated(m_inputs.onOpenTenant ? m_inputs.onOpenTenant : m_inputs.onOpenLedger);
    auto *avatar = core::CraftedThumbnail::square(50, o, parent);
    avatar->setObjectName(QStringLiteral("propertyTenantAvatar"));
    return avatar;
}

// Stacks price, avatar, type, title, area, address, figures and footer from top to bottom, each
// where the presentation asks for it; the footer is there in every look. The column's size hint
// sets the height of the whole block in placeChildren.
QWidget *PropertyTile::buildDetails(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const Pres &pr = m_presentation;
    auto *details = new QWidget(parent);
    details->setObjectName(QStringLiteral("propertyDetails"));
    auto *column = new QVBoxLayout(details);
    column->setSpacing(0);
    const bool editorial = pr.nonClassic;
    // In the editorial look with an avatar the top padding is 28 px for the media that overlaps
    // the block, plus 6 px of air.
    if (pr.overlay)
        column->setContentsMargins(14, 12, 14, 12);
    else if (editorial)
        column->setContentsMargins(12, pr.showsTenantAvatar ? 6 + 28 : 10, 12, 12);
    else
        column->setContentsMargins(10, 8, 10, 10);

    if (pr.overlay && pr.listingPrice) {
        TileChip::Options o;
        o.text = *pr.listingPrice;
        o.textStyle = theme.text.labelLarge.withWeight(800);
        o.background = withAlpha(s.surfaceContainerHigh, 0.94);
        o.foreground = s.onSurface;
        auto *price = new TileChip(o, details);
        price->setObjectName(QStringLiteral("propertyListingPrice"));
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(price, 0, Qt::AlignLeft);
        column->addSpacing(6);
    }
    // Here the avatar is part of the column. In the other looks it straddles two areas, which a
    // layout cannot do, so it is placed by hand.
    if (pr.overlay && pr.showsTenantAvatar) {
        column->addWidget(tenantAvatar(details), 0, Qt::AlignLeft);
        column->addSpacing(6);
    }
    if (editorial) {
        auto *typeLabel = textLabel(pr.typeLabel, theme.text.labelSmall.withWeight(800), s.primary, details);
        QFont f = typeLabel->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        typeLabel->setFont(f);
        typeLabel->setObjectName(QStringLiteral("propertyTypeLabel"));
        if (pr.showsTenantAvatar && !pr.overlay) {
            // Clears the avatar, which spans 15 to 65 px from the left: the 12 px column margin
            // plus 64 starts the text at 76.
            typeLabel->setContentsMargins(64, 0, 0, 0);
            typeLabel->setMinimumHeight(18);
        }
        column->addWidget(typeLabel);
        column->addSpacing(pr.overlay ? 3 : 5);
        TileChip::Options o;
        o.icon = pr.logChip ? TileIcon::assignment
                            : m_inputs.typeIcon.value_or(core::PropertyUtils::typeIcon(pr.type));
        o.iconSize = 20;
        o.iconColor = s.onSurfaceVariant;
        o.text = pr.displayName;
        o.textStyle = theme.text.titleLarge.withSize(18).withWeight(700);
        o.foreground = s.onSurface;
        o.maxLines = 2;
        o.padding = {0, 2, 12, 2};
        o.startRadius = o.endRadius = 8;
        o.onTap = gated(m_inputs.onOpenDetails ? m_inputs.onOpenDetails : m_inputs.onNavigate);
        o.accessibleName = titleActionName();
        auto *title = new TileChip(o, details);
        title->setObjectName(QStringLiteral("propertyTitleChip"));
        column->addWidget(title, 0, Qt::AlignLeft);
        if (pr.directLogs + pr.descendantLogs > 0)
            core::CountBadge::logs(int(pr.descendantLogs), int(pr.directLogs), title);
        if (pr.areaLabel) {
            column->addSpacing(5);
            TileChip::Options a;
            a.text = *pr.areaLabel;
            a.icon = TileIcon::straighten;
            a.iconSize = 18;
            a.textStyle = theme.text.labelLarge.withSize(13).withWeight(600);
            // Over the frosted panel the chip is opaque; on a plain card a slight transparency is
            // enough.
            a.background = pr.overlay ? s.surfaceContainerHigh : withAlpha(s.surfaceContainerHigh, 0.86);
            a.foreground = withAlpha(s.onSurface, 0.82);
            a.startRadius = a.endRadius = 16;
            auto *area = new TileChip(a, details);
            area->setAttribute(Qt::WA_TransparentForMouseEvents);
            area->setObjectName(QStringLiteral("propertyAreaChip"));
            column->addWidget(area, 0, Qt::AlignLeft);
        }
        column->addSpacing(8);
    }
    if (pr.showAddress) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(details);
        icon->setFont(QFont(core::KitIcon::family(), 14));
        icon->setText(QString::fromUcs4(&TileIcon::location, 1));
        QPalette pal = icon->palette();
        pal.setColor(QPalette::WindowText, core::qc(s.primary));
        icon->setPalette(pal);
        row->addWidget(icon, 0, Qt::AlignTop);
        // Trimmed, and held to two lines by textLabel, so a long address cannot push the rest of
        // the block down without limit.
        auto *address = textLabel(m_inputs.property.propertyAddress.value_or(QString()).trimmed(),
            theme.text.bodyMedium.withSize(13).withWeight(500), s.onSurface, details, 2);
        address->setObjectName(QStringLiteral("propertyAddress"));
        row->addWidget(address, 1);
        column->addLayout(row);
        column->addSpacing(8);
    }
    if (pr.showStats) {
        core::ScrollHintOptions strip;
        const QList<core::StatItem> items = core::assetCountItems();
        // The outer loop runs over the presentation's figures, so their order is kept. A figure is
        // matched by the first type of each count item, and one without a match is left out.
        for (const Pres::Stat &stat : pr.stats)
            for (const core::StatItem &item : items)
                if (item.types.first() == stat.type)
                    strip.children << new core::TileStatCard(item, stat.value, 6, 6);
        if (pr.bedsBaths) {
            TileChip::Options o;
            o.text = *pr.bedsBaths;
            // The bed icon is used as soon as there is a bed count; the bath icon stands for baths
            // alone.
            o.icon = pr.beds.isEmpty() ? TileIcon::bathtub : TileIcon::bed;
            o.iconSize = 16;
            o.textStyle = theme.text.labelMedium.withSize(12).withWeight(700);
            // True when the counts are not the property's own, in the classic look; they then get
            // the primary container colours to set them apart.
            const bool fromBelow = !pr.nonClassic && !pr.ownRoomCounts;
            o.background = pr.nonClassic ? s.surfaceContainerHigh
                : fromBelow              ? s.primaryContainer
                                         : withAlpha(s.surfaceContainerHigh, 0.8);
            o.foreground = pr.nonClassic ? s.onSurfaceVariant
                : fromBelow              ? s.onPrimaryContainer
                                         : withAlpha(s.onSurface, 0.8);
            o.startRadius = o.endRadius = 9;
            o.padding = {8, 3, 8, 3};
            // With both counts present they are joined with a bar, so "3" and "2" read as "3  |
            // 2". With one, the presentation's ready text stays.
            if (!pr.beds.isEmpty() && !pr.baths.isEmpty())
                o.text = pr.beds + QStringLiteral("  |  ") + pr.baths;
            auto *pill = new TileChip(o);
            pill->setObjectName(QStringLiteral("propertyBedsBaths"));
            pill->setAttribute(Qt::WA_TransparentForMouseEvents);
            // As wide as its counts, like the figures before it.
            pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            strip.children << pill;
        }
        strip.spacing = 6;
        // The fades melt into what lies behind the figures: the frosted panel, the page under a
        // separated card, else the details' fill.
        if (pr.overlay)
            strip.fadeColor = theme.isDark() ? 0xFF000000 : 0xFFFFFFFF;
        else if (!pr.separated)
            strip.fadeColor = s.surfaceContainerLow;
        strip.accessibleName = SlangUtils::tr(QStringLiteral("propertyFigures"), {pr.displayName});
        auto *figures = new core::CraftedDraggableScrollHint(strip, details);
        figures->setObjectName(QStringLiteral("propertyStats"));
        // Dragging the figures is no tap on the card.
        connect(figures, &core::CraftedDraggableScrollHint::dragStarted, this, [this] {
            if (m_surface)
                m_surface->cancelPress();
        });
        column->addWidget(figures);
        column->addSpacing(pr.overlay ? 10 : 8);
    }
    column->addWidget(buildFooter(details));
    return details;
}

// Builds the one wide button at the bottom of the card. The presentation picks its kind, label and
// icon; this method adds the colours for the look and the access, and the action to run.
QWidget *PropertyTile::buildFooter(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const Pres &pr = m_presentation;
    PropertyActionButton::Options o;
    o.label = pr.footerLabel;
    o.icon = pr.footerIcon;
    o.height = 36;
    o.expand = true;
    o.textStyle = theme.text.labelLarge.withWeight(pr.footer == Pres::Footer::details ? 900 : 800);
    std::function<void()> action;
    switch (pr.footer) {
    case Pres::Footer::tenantName: {
        // The tinted style needs both card accents and access. Without either one, the name is
        // shown as an outlined button.
        const bool tonal = m_look.cardAccents && m_inputs.hasAccess;
        o.style = tonal ? PropertyActionStyle::tonal : PropertyActionStyle::outlined;
        o.iconSize = 19;
        o.useExactColors = true;
        o.foregroundColor = tonal ? blendOver(s.primary, 0.8, s.onSurface)
            : m_inputs.hasAccess  ? s.onSurface
                                  : withAlpha(s.onSurface, 0.38);
        o.backgroundColor = tonal ? s.surfaceContainerHigh : 0;
        if (!tonal)
            o.borderColor = withAlpha(s.outline, 0.42);
        action = gated(m_inputs.onOpenLedger);
        break;
    }
    case Pres::Footer::addTenant:
    case Pres::Footer::createLease: {
        // The colours are settled in this order: card accents with access, then no access, then a
        // theme without accents, and last the theme's accent pair. The first match wins.
        const bool highlighted = m_look.cardAccents && m_inputs.hasAccess;
        o.iconSize = 19;
        o.style = m_inputs.hasAccess ? PropertyActionStyle::primary : PropertyActionStyle::outlined;
        const QRgb accentBackground = AppAccentStyle::actionBackground(theme, s.secondaryContainer);
        const QRgb accentForeground = AppAccentStyle::actionForeground(theme, s.onSecondaryContainer);
        if (highlighted) {
            o.backgroundColor = AppAccentStyle::lightPrimary(s);
            o.foregroundColor = s.onSurface;
        } else if (!m_inputs.hasAccess) {
            o.foregroundColor = withAlpha(s.onSurface, 0.38);
            o.borderColor = withAlpha(s.outline, 0.42);
        } else if (!AppAccentStyle::isColorful(theme)) {
            o.backgroundColor = s.surfaceContainerHighest;
            o.foregroundColor = s.onSurface;
        } else {
            o.backgroundColor = accentBackground;
            o.foregroundColor = accentForeground;
        }
        // The accent mapping has been applied above where it is wanted, so the button must not
        // apply it a second time.
        o.useExactColors = true;
        action = gated(pr.footer == Pres::Footer::addTenant ? m_inputs.onOpenTenant : m_inputs.onOpenLease);
        break;
    }
    case Pres::Footer::details: {
        o.style = PropertyActionStyle::tonal;
        o.useExactColors = true;
        if (pr.nonClassic) {
            o.backgroundColor = withAlpha(s.onSurface, 0.045);
            o.foregroundColor = s.onSurfaceVariant;
        } else {
            const QRgb c = core::PropertyUtils::iconColor();
            o.backgroundColor = withAlpha(c, 0.14);
            o.foregroundColor = withAlpha(c, 0.76);
        }
        action = gated(m_inputs.onOpenDetails);
        break;
    }
    }
    // The button stays enabled without access: it is drawn faint, but a press still has to bring
    // up the access message.
    auto *button = new PropertyActionButton(o, parent);
    button->setObjectName(QStringLiteral("propertyFooterAction"));
    // Needs no test for an empty action, as each case above assigns one from gated.
    connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    return button;
}

// Stacks the condition badge, if there is one, above the menu trigger, and hangs the published
// badge on the trigger's corner. It sits in a widget of its own so that placeChildren can move the
// group as one.
QWidget *PropertyTile::buildMenuColumn(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const Pres &pr = m_presentation;
    auto *column = new QWidget(parent);
    column->setObjectName(QStringLiteral("propertyMenuColumn"));
    auto *layout = new QVBoxLayout(column);
    // The left and top margins leave room for the corner badge. At its largest offset of (-20,
    // -12) from a trigger at (24, 14), it lands at (4, 2), still inside the column.
    layout->setContentsMargins(24, 14, 0, 0);
    layout->setSpacing(6);
    if (const auto condition = m_inputs.property.propertyCondition) {
        const ConditionLook look = conditionLook(*condition);
        TileRoundBadge::Options o;
        o.icon = look.icon;
        o.diameter = 30;
        o.iconSize = 16;
        o.fill = look.fill;
        // White on a dark fill, else black at 87%, as 0xDE is 222 of 255.
        o.foreground = isDarkFill(look.fill) ? 0xFFFFFFFF : 0xDE000000;
        o.ring = withAlpha(s.surface, 0.85);
        o.label = SlangUtils::tr(core::translationKey(*condition));
        auto *badge = new TileRoundBadge(o, column);
        badge->setObjectName(QStringLiteral("propertyConditionBadge"));
        layout->addWidget(badge, 0, Qt::AlignRight);
    }
    PropertyPopupMenu::Options menu;
    menu.propertyId = m_inputs.property.propertyId.value_or(QString());
    menu.propertyName = pr.displayName;
    menu.propertyType = pr.type;
    menu.hasTenant = m_inputs.hasTenant;
    menu.hasLease = m_inputs.hasLease;
    menu.bordered = !pr.nonClassic;
    menu.dark = pr.overlay && theme.isDark();
    // Edit falls back to opening the details. With neither callback it stays empty and the menu
    // leaves the entry out.
    if (m_inputs.onEdit || m_inputs.onOpenDetails)
        menu.onEdit = gated(m_inputs.onEdit ? m_inputs.onEdit : m_inputs.onOpenDetails);
    menu.onDelete = gated(m_inputs.onDelete);
    menu.onLease = gated(m_inputs.onOpenLease);
    menu.onTenant = gated(m_inputs.onOpenTenant);
    menu.onLedger = m_inputs.onOpenLedger ? m_inputs.onOpenLedger : [] {};
    // Needs both a property that can be published and a callback; otherwise the entry is missing
    // from the menu.
    if (pr.canPublish && m_inputs.onPublicListing)
        menu.onPublicListing = m_inputs.onPublicListing;
    auto *popup = new PropertyPopupMenu(menu, column);
    popup->setObjectName(QStringLiteral("propertyMenu"));
    layout->addWidget(popup, 0, Qt::AlignRight);

    if (pr.cornerBadge != Pres::CornerBadge::none) {
        const QString published = SlangUtils::tr(QStringLiteral("publicListingPublishedStatus"));
        TileRoundBadge::Options o;
        o.icon = TileIcon::globe;
        if (pr.cornerBadge == Pres::CornerBadge::globe) {
            o.fill = s.secondaryContainer;
            o.foreground = s.onSecondaryContainer;
            o.ring = s.surface;
            o.label = published;
            // The globe can be tapped under the same condition as the menu's listing entry, so the
            // two never disagree.
            if (pr.canPublish && m_inputs.onPublicListing)
                o.onTap = m_inputs.onPublicListing;
        } else {
            o.count = QString::number(pr.publishedBelow);
            o.iconSize = 12;
            // The badge counts published properties below this one; the stronger colours mean that
            // this property is published as well.
            o.fill = pr.published ? s.secondaryContainer : s.surfaceContainerHighest;
            o.foreground = pr.published ? s.onSecondaryContainer : s.onSurfaceVariant;
            o.ring = pr.published ? s.surface : s.outlineVariant;
            o.ringWidth = 1.5;
            const QString below = SlangUtils::tr(QStringLiteral("openPublishedDescendants"));
            o.label = pr.published ? published + QStringLiteral(" • ") + below : below;
            // Without an id or a callback, the badge still shows its count but does nothing when
            // tapped.
            if (!menu.propertyId.isEmpty() && m_inputs.onShowPublishedWithin)
                o.onTap = m_inputs.onShowPublishedWithin;
        }
        auto *badge = new TileRoundBadge(o, popup);
        badge->setObjectName(QStringLiteral("propertyPublishedBadge"));
        // The trigger's widget is 38 px square and would clip a badge that sticks out over its
        // corner, so the badge moves up to the column. It is not in the layout, so its position
        // has to be set by hand.
        badge->setParent(column);
        badge->raise();
        // Over the trigger's top-left corner, placed once the column has its size.
        popup->setProperty("cornerOffset", pr.publishedBelow > 0 ? QPoint(-20, -12) : QPoint(-9, -9));
        // Leaves the badge on the popup, where placeChildren picks it up together with its offset.
        popup->setProperty("cornerBadge", QVariant::fromValue<QObject *>(badge));
    }
    return column;
}

// Positions every part from the tile's current size and then raises them in order. It runs after
// each rebuild and each resize, so it must cope with parts that already exist as well as with new
// ones.
void PropertyTile::placeChildren()
{
    if (!m_body)
        return;
    const Pres &pr = m_presentation;
    // The surface cuts the picture and badges to its rounded corners.
    m_surface->setGeometry(rect());
    const int w = width(), h = height();
    // The details take the height they ask for, but never more than the tile has, so the header
    // can shrink to 0 but not below.
    const int detailsHeight = std::min(h, m_details->sizeHint().height());
    m_avatar = nullptr;
    if (pr.overlay) {
        m_media->setGeometry(0, 0, w, h);
        m_details->setGeometry(0, h - detailsHeight, w, detailsHeight);
        m_headerHeight = h;
    } else {
        m_headerHeight = std::max(0, h - detailsHeight);
        // A tile 360 high with details of 150 gets a header of 210. With an avatar the media is
        // 238 high and its last 28 px run on behind the details.
        const int seam = pr.showsTenantAvatar ? 28 : 0;
        m_media->setGeometry(0, 0, w, m_headerHeight + seam);
        m_details->setGeometry(0, m_headerHeight, w, h - m_headerHeight);
    }
    // Direct children only: the picture, the gradient and the content layer fill the media area,
    // while the chips deeper down are left to their layouts.
    for (QWidget *child : m_media->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setGeometry(0, 0, m_media->width(), m_media->height());
    if (pr.overlay) {
        // The frosted panel under the details, then the details over it.
        if (!m_panel) {
            m_panel = new TileFrostedPanel(m_media, core::KitTheme::current().isDark(), m_body);
            m_panel->setObjectName(QStringLiteral("propertyFrostedPanel"));
        }
        auto *panel = static_cast<TileFrostedPanel *>(m_panel.data());
        panel->setGeometry(m_details->geometry());
        // The key is handed over before the panel is marked stale, so that its next blur goes with
        // the current picture.
        panel->setMediaKey(m_mediaKey);
        panel->invalidate();
        // A panel created just now would lie on top of the details and hide them.
        panel->stackUnder(m_details);
        panel->show();
    }
    if (pr.showsTenantAvatar && !pr.overlay) {
        // On a resize the avatar is found and moved; just after a rebuild the body is new, so a
        // new one is made. Without the search, each resize would add another.
        auto *avatar = m_body->findChild<core::CraftedThumbnail *>(QStringLiteral("propertyTenantAvatar"));
        if (!avatar)
            avatar = tenantAvatar(m_body);
        // Across the seam where the media runs 28 px into the details block.
        avatar->move(15, m_headerHeight + 3);
        avatar->raise();
        avatar->show();
        m_avatar = avatar;
    }
    const QSize menuSize = m_menuColumn->sizeHint();
    // In the overlay look the column starts at 30, which its own top margin of 14 turns into 44
    // for the first item. In the other looks its lower edge ends 8 px above the seam.
    if (pr.overlay)
        m_menuColumn->setGeometry(w - 12 - menuSize.width(), 44 - 14, menuSize.width(), menuSize.height());
    else
        m_menuColumn->setGeometry(w - 8 - menuSize.width(), m_headerHeight - 8 - menuSize.height(),
            menuSize.width(), menuSize.height());
    if (auto *popup = m_menuColumn->findChild<PropertyPopupMenu *>()) {
        if (auto *badge = qobject_cast<QWidget *>(popup->property("cornerBadge").value<QObject *>())) {
            // Runs the pending layout now, because the popup's position read on the next line
            // would otherwise still be the old one.
            m_menuColumn->layout()->activate();
            badge->move(popup->geometry().topLeft() + popup->property("cornerOffset").toPoint());
            badge->raise();
        }
    }
    m_menuColumn->raise();
    if (m_statusBadge) {
        const QSize size = m_statusBadge->sizeHint();
        // Flush with the top right corner, where its large corner radius follows the card's edge.
        m_statusBadge->setGeometry(w - size.width(), 0, size.width(), size.height());
        m_statusBadge->raise();
    }
    if (m_pendingBadge) {
        m_pendingBadge->setGeometry(QRect(QPoint(8, 8), m_pendingBadge->sizeHint()));
        m_pendingBadge->raise();
    }
    m_navOverlay->setGeometry(0, 0, w, h);
    // Raised last, so the hover sign and the focus ring lie above every badge.
    m_navOverlay->raise();
}

void PropertyTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    showFocusRing();
}

void PropertyTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    showFocusRing();
}

// The overlay draws the ring, so this is called on each change of focus and after each new
// overlay. The radius must match the surface's, 22 or 20.
void PropertyTile::showFocusRing()
{
    // Drawn on the topmost layer: under the picture and details only its corners showed.
    if (auto *overlay = static_cast<TileNavigationOverlay *>(m_navOverlay))
        overlay->setFocusRing(hasFocus(), m_presentation.nonClassic ? 22 : 20);
}

void PropertyTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void PropertyTile::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void PropertyTile::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

// Turns the overlay's fade towards shown or hidden. A call with the state it already has is
// ignored, so the running fade is not started over.
void PropertyTile::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_overlayAnimation->stop();
    m_overlayAnimation->setDuration(core::KitTheme::instance().duration(160));
    // Starts from the current value, so leaving halfway through, at 0.4 say, fades from 0.4 back
    // to 0 without a jump.
    m_overlayAnimation->setStartValue(m_overlayOpacity);
    m_overlayAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_overlayAnimation->start();
}

// A click the surface did not take (one sent to the card itself) opens the same.
void PropertyTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the tile does not open it, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    event->accept();
}

void PropertyTile::keyPressEvent(QKeyEvent *event)
{
    // Taken here, these keys stop at the tile. Other keys go to the base class, so the parent can
    // still use them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PropertyTile::mousePressEvent(QMouseEvent *event)
{
    // Taking the press makes Qt send the matching release here too, and keeps both from the
    // parent.
    event->accept();
}

} // namespace properties
