/*
 * Builds the placeholder content shown while properties, their records or a details page are being
 * read. The catalogue skeleton wraps real property tiles, fed with made-up rows, in shimmering
 * cards and lays them out with the grid's own column and spacing rules. build() picks or makes a
 * set of cards, makes it current in m_cards and calls place(), which runs again on each resize.
 * m_built owns the bookkeeping of the sets kept for reuse, and m_cards repeats the pointers of the
 * one on show.
 */
#include "features/properties/presentation/widgets/loading/property_skeletons.h"

#include "core/kit/small_controls.h"
#include "features/properties/presentation/widgets/cards/property_list_item.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/forms/property_form_column.h"
#include "i18n/translations.h"

#include <QVBoxLayout>

#include <algorithm>

namespace catalogue {

namespace {

// The width of the whole window counts, not that of the widget, and exactly 600 is already wide.
bool wideWindow(const QWidget *widget)
{
    return widget->window() && widget->window()->width() >= 600;
}

} // namespace

QString toString(PropertySkeletonLayout layout)
{
    // Without a default case, a compiler that checks enum switches can point out a value added
    // later; until it has its own case it would read as grid.
    switch (layout) {
    case PropertySkeletonLayout::grid:
        break;
    }
    return QStringLiteral("PropertySkeletonLayout.grid");
}

std::vector<pms::PropertyRecordRow> PropertyRecordLoadingData::rows(PropertyRecordKind kind, int index)
{
    properties::PropertyModel property;
    property.propertyId = QStringLiteral("loading-property-%1").arg(index);
    property.propertyName = QStringLiteral("Property name");
    property.isPubliclyListed = false;
    property.propertyType = QStringLiteral("building");
    std::vector<pms::PropertyRecordRow> rows;
    for (int i = 0; i < 3; ++i) {
        pms::PropertyRecordRow row;
        row.property = property;
        // The index and the position together keep ids apart across properties: index 2 gives
        // loading-record-2-0 to loading-record-2-2.
        const QString id = QStringLiteral("loading-record-%1-%2").arg(index).arg(i);
        if (kind == PropertyRecordKind::owners) {
            row.owner = properties::PropertyOwner::create(QStringLiteral("Owner name"), id,
                QStringLiteral("owner@example.com"), QStringLiteral("0912345678"), 25, i == 0);
        } else {
            properties::PropertyLogModel log;
            log.id = id;
            // propertyId is optional, and the dereference relies on it being set at the top of
            // this function.
            log.propertyId = *property.propertyId;
            log.logType
                = kind == PropertyRecordKind::expenses ? core::LogType::expense : core::LogType::issue;
            log.title = QStringLiteral("Record title");
            log.description = QStringLiteral("Record description");
            if (kind == PropertyRecordKind::expenses)
                log.amount = 2500;
            log.createdAt = core::DateTime::local(2026, 1, 1);
            if (i == 2)
                log.resolvedAt = core::DateTime::local(2026, 1, 2);
            row.log = log;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

pms::PropertyCatalogueReadRow PropertyCatalogueLoadingCard::placeholderRow(int index, core::PropertyType type)
{
    pms::PropertyCatalogueReadRow row;
    row.property.propertyId = QStringLiteral("loading-property-%1").arg(index);
    row.property.propertyName = QStringLiteral("Property name");
    row.property.propertyType = core::enumName(type);
    return row;
}

PropertyCatalogueLoadingCard::PropertyCatalogueLoadingCard(
    int index, core::PropertyType type, properties::PropertyTileLook look, QWidget *parent)
    : QWidget(parent)
{
    properties::PropertyTileInputs in
        = properties::PropertyListItem::inputs(placeholderRow(index, type), true, {}, {});
    // Occupied and vacant are separate flags, so both are set here to keep them from contradicting
    // each other.
    in.tenantName = QStringLiteral("Tenant Name");
    in.isOccupied = true;
    in.isVacant = false;
    m_tile = new properties::PropertyTile(in, look, this);
}

void PropertyCatalogueLoadingCard::resizeEvent(QResizeEvent *)
{
    // There is no layout, so the tile follows the card's size only through this call.
    m_tile->setGeometry(rect());
}

PropertyCatalogueSkeleton::PropertyCatalogueSkeleton(QWidget *parent) : QWidget(parent) { }

// A given grid layout wins over everything. Otherwise the classic style has two fixed cells,
// chosen by the window, and any other style takes the cell from the options, whatever the window's
// width.
CatalogueCell PropertyCatalogueSkeleton::cellFor(
    const Options &options, core::PropertyCardStyle style, bool wideWindow)
{
    if (options.gridLayout)
        return *options.gridLayout;
    if (style == core::PropertyCardStyle::classic)
        return wideWindow ? CatalogueCell {340, 460} : CatalogueCell {286, 520};
    return {options.modernCellHeight, options.modernCellExtent};
}

// Works as a small cache ordered by last use: a set already made for the same options and look is
// moved to the front and shown again, otherwise a new one is made. Sets not on show stay hidden
// children of this widget.
void PropertyCatalogueSkeleton::build(const Options &options, properties::PropertyTileLook look)
{
    constexpr std::size_t kept = 4;
    m_options = options;
    m_look = look;
    for (core::AppSkeleton *card : m_cards)
        card->hide();
    // The look is compared by style and card accents, since both change how the tiles are drawn.
    const auto same = std::ranges::find_if(m_built, [&](const Built &built) {
        return built.options == options && built.look.style == look.style
            && built.look.cardAccents == look.cardAccents;
    });
    if (same != m_built.end()) {
        // Moves the match to the front and the sets before it one place back: A, B, C with C
        // wanted becomes C, A, B.
        std::rotate(m_built.begin(), same, same + 1);
    } else {
        Built built {options, look, {}};
        for (int i = 0; i < options.itemCount; ++i) {
            // Each card shimmers as one shape.
            auto *card = new core::AppSkeleton(
                new PropertyCatalogueLoadingCard(i, options.propertyType, look), true, true, this);
            card->setAccessibleName(SlangUtils::tr(QStringLiteral("loadingContent")));
            built.cards.push_back(card);
        }
        m_built.insert(m_built.begin(), std::move(built));
        // A fifth set pushes out the one unused for longest. Its cards are already hidden and,
        // with four newer sets ahead of it, it cannot be the set about to be shown.
        if (m_built.size() > kept) {
            qDeleteAll(m_built.back().cards);
            m_built.pop_back();
        }
    }
    m_cards = m_built.front().cards;
    // Only the current set is placed on a resize, so a reused one may still have the geometry of
    // an older width and must be placed before it is shown.
    place();
    for (core::AppSkeleton *card : m_cards)
        card->show();
}

void PropertyCatalogueSkeleton::forgetBuilt()
{
    for (Built &built : m_built)
        qDeleteAll(built.cards);
    m_built.clear();
    // m_cards holds the same pointers that were just deleted; left in place, the next resize would
    // use them in place().
    m_cards.clear();
}

void PropertyCatalogueSkeleton::resizeEvent(QResizeEvent *)
{
    place();
}

void PropertyCatalogueSkeleton::place()
{
    const int margin = 14;
    const CatalogueCell cell = cellFor(m_options, m_look.style, wideWindow(this));
    const int columns = CatalogueGridLayout::columns(width() - 2 * margin, cell.maxWidth);
    const int spacing = CatalogueGridLayout::columnSpacing;
    // Gaps lie only between columns, hence columns - 1 of them. The division drops the remainder,
    // so a few pixels may stay free at the end of a row.
    const int cellWidth = (width() - 2 * margin - (columns - 1) * spacing) / columns;
    const int rowSpacing = CatalogueGridLayout::rowSpacing(wideWindow(this));
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        const int column = int(i) % columns, line = int(i) / columns;
        m_cards[i]->setGeometry(margin + column * (cellWidth + spacing),
            2 + line * (cell.height + rowSpacing), cellWidth, cell.height);
    }
}

QWidget *PropertyDetailsSkeleton::placeholderForm()
{
    auto *page = new QWidget;
    QVBoxLayout *column = properties::addPropertyFormColumn(page, 8);
    // The shapes are children of the widget that carries the column layout, not of the page
    // itself.
    QWidget *content = column->parentWidget();
    column->addWidget(new core::AppSkeletonBone(220, 24, 8, content));
    column->addSpacing(8);
    for (const int labelWidth : {120, 90, 140, 100, 110}) {
        column->addWidget(new core::AppSkeletonBone(labelWidth, 12, 6, content));
        column->addWidget(new core::AppSkeletonBone(std::nullopt, 48, 12, content));
        column->addSpacing(6);
    }
    // The stretch takes the spare height, so the shapes stay together at the top of a tall page.
    column->addStretch(1);
    return page;
}

// The child, or the form made in its place, is passed to the skeleton, which fills this widget
// without margins.
PropertyDetailsSkeleton::PropertyDetailsSkeleton(QWidget *child, QWidget *parent)
    : QWidget(parent), m_skeleton(new core::AppSkeleton(child ? child : placeholderForm(), true, false, this))
{
    setObjectName(QStringLiteral("propertyDetailsSkeleton"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_skeleton);
}

} // namespace catalogue
