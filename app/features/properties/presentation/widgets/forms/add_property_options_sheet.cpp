/*
 * Offers two cards, one for adding a single property and one for adding many, and runs the
 * callback of the card that is tapped. build() makes both cards for the property type, and place()
 * puts them into the grid next to each other or stacked, by the sheet's width. A change of theme
 * or translations runs build() again, while a resize runs only place(). The sheet keeps the
 * callbacks as members, so each rebuild can hand them to the new cards.
 */
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"

#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/layout_breakpoints.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "i18n/translations.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace properties {

namespace {

namespace OptionIcon {
constexpr char32_t addHome = 0xf8eb;
constexpr char32_t addHomeWork = 0xf8ed;
constexpr char32_t business = 0xe0af;
constexpr char32_t layers = 0xe53b;
constexpr char32_t meetingRoom = 0xeb4f;
constexpr char32_t chevronRight = 0xe5cc;
} // namespace OptionIcon

QString optionTr(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

QString levelKey(core::PropertyType type)
{
    return core::enumName(type);
}

// A titled card whose header and row both run the action.
QWidget *optionCard(const QString &name, char32_t iconCode, const QString &title, const QString &description,
    const std::function<void()> &action, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    // Has no parent yet, because the tile that takes it is made further down.
    auto *thumb = propertyIconLabel(iconCode, 24, theme.scheme.primary, nullptr);
    thumb->setFixedSize(42, 42);
    thumb->setAutoFillBackground(true);
    // The colour is written with its alpha, as #AARRGGBB; the plain #RRGGBB form would lose the
    // 15% and give a solid square.
    thumb->setStyleSheet(
        QStringLiteral("border-radius: 10px; background: %1;")
            .arg(core::qc(colors::withAlpha(theme.scheme.primary, 0.15)).name(QColor::HexArgb)));
    auto *text = new QLabel(description);
    text->setWordWrap(true);
    text->setFont(theme.text.bodyMedium.font());
    // Changes only the text role in a copy of the label's palette, so the other colours stay as
    // they were.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    text->setPalette(palette);
    auto *tile = new core::CraftedListTile({.leading = thumb,
        .title = text,
        .trailing = propertyIconLabel(OptionIcon::chevronRight, 22, theme.scheme.onSurfaceVariant, nullptr)});
    tile->setObjectName(name + QStringLiteral("Row"));
    tile->setAccessibleName(title);
    tile->setAccessibleDescription(description);
    // The lambda holds its own copy of the action, since the reference passed in need not outlive
    // this call. An empty std::function throws when called, hence the test.
    QObject::connect(tile, &core::CraftedListTile::tapped, tile, [action] {
        if (action)
            action();
    });
    core::DetailsCard::Options o;
    o.tappable = true;
    o.section.title = title;
    o.section.children = {tile};
    auto *card = new core::DetailsCard(o, parent);
    card->setObjectName(name);
    card->setAccessibleName(title);
    card->setAccessibleDescription(description);
    QObject::connect(card, &core::DetailsCard::tapped, card, [action] {
        if (action)
            action();
    });
    return card;
}

} // namespace

AddPropertyOptionsSheet::AddPropertyOptionsSheet(core::PropertyType propertyType,
    std::optional<QString> parentId, std::function<void()> onSingleCreate, std::function<void()> onBulkCreate,
    QWidget *parent)
    : QWidget(parent), m_type(propertyType), m_parentId(std::move(parentId)),
      m_onSingle(std::move(onSingleCreate)), m_onBulk(std::move(onBulkCreate))
{
    setObjectName(QStringLiteral("addPropertyOptions"));
    // The grid must be installed before build(), because place() casts layout() to QGridLayout and
    // uses it at once.
    new QGridLayout(this);
    build();
    const auto rebuild = [this] { build(); };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, rebuild);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, rebuild);
}

// sheetType is one level above the given type, as the parent is where many children are added:
// room gives floor, floor gives building, building gives site. A site has nothing above it and
// stays site.
AddPropertyOptionsSheet::BulkOptionData AddPropertyOptionsSheet::bulkOptionData(core::PropertyType type)
{
    switch (type) {
    case core::PropertyType::site:
        return {OptionIcon::addHomeWork, optionTr("bulkCreateComplex"),
            optionTr("bulkCreateComplexDescription"), core::PropertyType::site};
    case core::PropertyType::building:
        return {OptionIcon::business, optionTr("createBuildingHierarchy"),
            optionTr("createBuildingHierarchyDescription"), core::PropertyType::site};
    case core::PropertyType::floor:
        return {OptionIcon::layers, optionTr("bulkCreateFloors"), optionTr("bulkCreateFloorsDescription"),
            core::PropertyType::building};
    case core::PropertyType::room:
        return {OptionIcon::meetingRoom, optionTr("bulkCreateRooms"), optionTr("bulkCreateRoomsDescription"),
            core::PropertyType::floor};
    }
    // Reached only by a value outside the four cases; the struct's defaults then give icon 0,
    // empty texts and the site level.
    return {};
}

// A site goes by the general word for a property, used as translated. The other levels use their
// own translated name, capitalised here, which title() does not do.
QString AddPropertyOptionsSheet::singleTitle(core::PropertyType type)
{
    const QString label = type == core::PropertyType::site ? optionTr("property")
                                                           : core::capitalize(SlangUtils::tr(levelKey(type)));
    return SlangUtils::tr(QStringLiteral("addSingleProperty")).replace(QStringLiteral("{label}"), label);
}

QString AddPropertyOptionsSheet::title(std::optional<core::PropertyType> type)
{
    // The test for a value comes first, so an empty type is never dereferenced; it gets the same
    // label as a site.
    const QString label
        = type && *type != core::PropertyType::site ? SlangUtils::tr(levelKey(*type)) : optionTr("property");
    return SlangUtils::tr(QStringLiteral("addProperty")).replace(QStringLiteral("{label}"), label);
}

void AddPropertyOptionsSheet::build()
{
    // Both pointers are null on the first run, where delete does nothing. Later the old cards go
    // before new ones with the same object names are made.
    delete m_single;
    delete m_bulk;
    m_single = optionCard(QStringLiteral("addSingleOption"), OptionIcon::addHome, singleTitle(m_type),
        optionTr("createSinglePropertyDescription"), m_onSingle, this);
    const BulkOptionData bulk = bulkOptionData(m_type);
    m_bulk = optionCard(
        QStringLiteral("addBulkOption"), bulk.icon, bulk.title, bulk.description, m_onBulk, this);
    // New cards need their tab order set again; it runs from single to bulk in both arrangements.
    setTabOrder(m_single, m_bulk);
    // Forces place() past its early return. The width has not changed after a rebuild, so without
    // this the new cards would never enter the grid.
    m_placed = false;
    place();
}

void AddPropertyOptionsSheet::place()
{
    // The limit itself counts as wide: 640 gives two columns, 639 gives one.
    const bool sideBySide = width() >= sideBySideWidth;
    // Resizes that stay on the same side of the limit leave the grid alone.
    if (m_placed && sideBySide == m_sideBySide)
        return;
    m_placed = true;
    m_sideBySide = sideBySide;
    auto *grid = static_cast<QGridLayout *>(layout());
    // Only takes the cards out of their cells; they stay alive as children of the sheet.
    grid->removeWidget(m_single);
    grid->removeWidget(m_bulk);
    grid->setContentsMargins(8, 0, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    // A column's stretch outlives its widgets, so it has to go back to 0 when stacked, or the
    // empty second column would still claim half the width.
    grid->setColumnStretch(1, sideBySide ? 1 : 0);
    if (sideBySide) {
        // Aligned to the top, each card keeps its own height instead of growing to that of its
        // taller neighbour.
        grid->addWidget(m_single, 0, 0, Qt::AlignTop);
        grid->addWidget(m_bulk, 0, 1, Qt::AlignTop);
    } else {
        grid->addWidget(m_single, 0, 0);
        grid->addWidget(m_bulk, 1, 0);
    }
}

// The first place() runs in the constructor, before the sheet has its final width, so the real
// width takes effect here.
void AddPropertyOptionsSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace properties
