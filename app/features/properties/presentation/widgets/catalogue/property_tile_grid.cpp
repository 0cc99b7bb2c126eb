/*
 * Lays out the model's rows as lines of cards, headers and a footer, then makes widgets for the
 * lines near the viewport. relayout computes the geometry of each line without making cards and
 * ends in placeVisible, which turns line positions into viewport coordinates, makes or drops
 * widgets and asks the model for the next page. Scrolling calls placeVisible alone, while a change
 * of width, mode or model goes through relayout. Cards are keyed by model row and headers by
 * section number, so whatever changes the meaning of those keys must drop the widgets before the
 * next layout.
 */
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"

#include "core/kit/small_controls.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_tab_order.h"
#include "features/properties/presentation/widgets/catalogue/native_ad_index.h"
#include "i18n/translations.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include <set>

namespace catalogue {

namespace {

// A card or header may be the one whose click led here (a card that opened the next level): it
// goes once its event is over.
void dispose(QWidget *widget)
{
    // The maps hold guarded pointers, so an entry may already be null here.
    if (!widget)
        return;
    // Deletion waits for the event loop, so the widget is hidden now or it would stay drawn over
    // its replacement.
    widget->hide();
    widget->deleteLater();
}

// Heights are in pixels; bottomSpace is left empty under the last line and counts towards the
// scroll range.
constexpr int headerHeight = 44;
constexpr int footerHeight = 64;
constexpr int bottomSpace = 56;

QStringList typesOf(const PropertyCatalogueListModel &model, const std::vector<int> &rows)
{
    // Negative entries mark the ad and the placeholder, not model rows, so rowAt must not see
    // them. A row without a type adds an empty string.
    QStringList types;
    for (int row : rows)
        if (row >= 0)
            types << model.rowAt(row).property.propertyType.value_or(QString());
    return types;
}

// The cells of `items` with the ad view, when there is one, among them.
std::vector<int> cellsOf(const std::vector<int> &items, bool withAd)
{
    // The result is longer than `items` by the ad cell. With the ad first, rows 0 and 1 become -1,
    // 0, 1.
    const NativeAdIndex index(int(items.size()), withAd);
    std::vector<int> cells;
    cells.reserve(std::size_t(index.length()));
    for (int position = 0; position < index.length(); ++position)
        cells.push_back(
            index.isAd(position) ? PropertyTileGrid::adRow : items[std::size_t(*index.itemAt(position))]);
    return cells;
}

// The card's focus proxy, then the controls inside it that Tab stops at.
std::vector<QWidget *> cardStops(QWidget *card)
{
    std::vector<QWidget *> stops;
    if (!card)
        return stops;
    // A card that hands its focus on is represented by its proxy. The loop then skips that widget,
    // so it is not listed twice when it is also a child of the card.
    QWidget *main = card->focusProxy() ? card->focusProxy() : card;
    stops.push_back(main);
    for (QWidget *child : tabStopsIn(card))
        if (child != main)
            stops.push_back(child);
    return stops;
}

} // namespace

PropertyTileGrid::PropertyTileGrid(PropertyCatalogueListModel &model, QWidget *parent)
    : QAbstractScrollArea(parent), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(48);
    viewport()->setAutoFillBackground(false);

    // Joins several model signals of one event loop turn into a single relayout. The delay also
    // keeps a fetch started inside placeVisible from laying out the grid again in the middle of
    // that call.
    const auto later = [this] {
        if (m_relayoutPending)
            return;
        m_relayoutPending = true;
        QTimer::singleShot(0, this, [this] {
            m_relayoutPending = false;
            relayout();
        });
    };
    // After a reset the old row numbers mean nothing, so the cards go at once and the layout is
    // not queued.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        clearWidgets();
        verticalScrollBar()->setValue(0);
        relayout();
    });
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, later);
    // Rows read again in place: only their cards are made anew; the others and the scroll stay.
    connect(&m_model, &QAbstractItemModel::dataChanged, this,
        [this, later](const QModelIndex &top, const QModelIndex &bottom) {
            dropCards(top.row(), bottom.row());
            later();
        });
    // Removal shifts all later rows, so cards are dropped from the first removed row to the end.
    // If rows 3 and 4 go, the old row 5 becomes row 3 and its card under key 5 would show the
    // wrong property.
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this, later](const QModelIndex &, int first) {
        dropCards(first, std::numeric_limits<int>::max());
        later();
    });
    // The loading state decides whether the placeholder card or the footer has a place, so it
    // needs new lines as well.
    connect(&m_model, &KeysetListModelBase::loadingChanged, this, later);
    connect(&m_model, &KeysetListModelBase::pageLoaded, this, later);

    // One footer serves the grid for its whole life; placeVisible shows either the indicator or
    // the button in it.
    m_footer = new QWidget(viewport());
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 12, 0, 12);
    auto *indicator = new core::CraftedLoadingIndicator(m_footer);
    indicator->setObjectName(QStringLiteral("catalogueLoadingMore"));
    footer->addWidget(indicator, 0, Qt::AlignCenter);
    m_loadMore = new QPushButton(m_footer);
    m_loadMore->setObjectName(QStringLiteral("catalogueLoadMore"));
    m_loadMore->setFlat(true);
    footer->addWidget(m_loadMore, 0, Qt::AlignCenter);
    connect(m_loadMore, &QPushButton::clicked, this, [this] { m_model.fetchMore({}); });
    m_footer->hide();
}

PropertyTileGrid::~PropertyTileGrid()
{
    // Deleting a focused card moves the focus to another card, whose event this grid filters:
    // the cards go while the grid is whole.
    m_closing = true;
    // Deletes directly instead of through dispose, because deferred deletion would outlast the
    // members that the event filter reads. The guarded pointers become null, and the maps are
    // emptied only after the loop.
    for (auto &[row, card] : m_cards)
        delete card.data();
    m_cards.clear();
    for (auto &[section, header] : m_headers)
        delete header.data();
    m_headers.clear();
    delete m_adView.data();
    delete m_loadingCard.data();
}

void PropertyTileGrid::setAdView(QWidget *view)
{
    // Setting the same view again must stop here, or the view would be disposed of while still in
    // use.
    if (view == m_adView)
        return;
    dispose(m_adView);
    m_adView = view;
    if (view) {
        // The viewport becomes the parent, so the layout can use viewport coordinates. The view
        // stays hidden until placeVisible gives it a cell; a null view simply takes the ad cell
        // away.
        view->setParent(viewport());
        view->hide();
    }
    relayout();
}

void PropertyTileGrid::setStyle(core::PropertyCardStyle style)
{
    if (m_style == style)
        return;
    // Only the cell sizes are computed again; cards already made are kept and resized.
    m_style = style;
    relayout();
}

void PropertyTileGrid::setMode(bool topLevel, bool grouped)
{
    if (m_topLevel == topLevel && m_grouped == grouped)
        return;
    m_topLevel = topLevel;
    m_grouped = grouped;
    clearWidgets();
    relayout();
}

void PropertyTileGrid::setHierarchies(QHash<QString, std::vector<properties::PropertyModel>> hierarchies)
{
    m_hierarchies = std::move(hierarchies);
    // A plain level shows no headings, so the hierarchies are just kept for a later switch to
    // grouped mode.
    if (!m_grouped)
        return;
    // Section numbers may now stand for other groups, so the headers go. Cards are keyed by row
    // and can stay.
    for (auto &[section, header] : m_headers)
        dispose(header);
    m_headers.clear();
    relayout();
}

void PropertyTileGrid::rebuildCards()
{
    clearWidgets();
    relayout();
}

void PropertyTileGrid::dropCards(int first, int last)
{
    // Both ends are inclusive, and erase returns the next entry, which keeps the walk valid.
    // Nothing is laid out here; the caller queues that.
    for (auto card = m_cards.lower_bound(first); card != m_cards.end() && card->first <= last;) {
        dispose(card->second);
        card = m_cards.erase(card);
    }
    // A changed row may now stand under another heading.
    if (m_grouped) {
        for (auto &[section, header] : m_headers)
            dispose(header);
        m_headers.clear();
    }
}

void PropertyTileGrid::clearWidgets()
{
    // The pointer is cleared at once because a guarded pointer stays set until the deferred
    // deletion runs, and cardAt would hand out the dying card again. The ad view and the footer
    // are left alone.
    dispose(std::exchange(m_loadingCard, nullptr));
    for (auto &[row, card] : m_cards)
        dispose(card);
    m_cards.clear();
    for (auto &[section, header] : m_headers)
        dispose(header);
    m_headers.clear();
}

void PropertyTileGrid::relayout()
{
    m_lines.clear();
    m_rowLine.clear();
    m_sections.clear();
    const int width = viewport()->width();
    // The row spacing follows the width of the whole window, not that of the grid.
    const bool wide = window() && window()->width() >= 600;
    const int rows = m_model.rowCount();
    int y = 2;
    // Cuts the cells into lines and moves `y` down past each. Seven cells in three columns give
    // lines of 3, 3 and 1; the last still records three columns, so its card is no wider than the
    // others. The column count must be at least 1, as the loop steps by it.
    const auto addCards = [&](const std::vector<int> &indexes, CatalogueCell cell, int margin, int section) {
        const int columns = CatalogueGridLayout::columns(width - 2 * margin, cell.maxWidth);
        for (std::size_t first = 0; first < indexes.size(); first += std::size_t(columns)) {
            Line line;
            line.kind = Line::Kind::cards;
            line.y = y;
            line.height = cell.height;
            line.section = section;
            line.columns = columns;
            line.margin = margin;
            for (std::size_t i = first; i < std::min(indexes.size(), first + std::size_t(columns)); ++i) {
                line.rows.push_back(indexes[i]);
                // Filled together with the line's own list, so a row found here is also found in
                // that line.
                m_rowLine.insert(indexes[i], int(m_lines.size()));
            }
            m_lines.push_back(std::move(line));
            y += cell.height + CatalogueGridLayout::rowSpacing(wide);
        }
    };
    if (m_grouped) {
        m_sections = CatalogueGridLayout::groupedSections(m_model.rows(), m_hierarchies);
        for (std::size_t s = 0; s < m_sections.size(); ++s) {
            const CatalogueSection &section = m_sections[s];
            // A group with neither a root key nor ancestors gets no heading, only the gap below.
            if (section.key.startsWith(QLatin1String("root_")) || !section.ancestors.empty()) {
                m_lines.push_back({Line::Kind::header, y, headerHeight, int(s), {}, 1, 8});
                y += headerHeight;
            }
            y += 8;
            // The ad is the first cell of the first group only.
            const std::vector<int> rows = cellsOf(section.rows, m_adView && s == 0);
            // The cell size is chosen from the section's own rows, so the ad has no say in it.
            addCards(
                rows, CatalogueGridLayout::groupedCell(m_style, typesOf(m_model, section.rows)), 8, int(s));
        }
    } else if (rows > 0) {
        std::vector<int> items(static_cast<std::size_t>(rows));
        std::iota(items.begin(), items.end(), 0);
        std::vector<int> all = cellsOf(items, bool(m_adView));
        // The first row stands for the whole level, which is why this branch needs at least one
        // row.
        const auto level
            = CatalogueGridLayout::levelOf(m_model.rowAt(0).property.propertyType.value_or(QString()));
        // A plain level shows the next page coming as one more placeholder card of its type.
        if (m_model.isLoading() && m_loadingFactory) {
            all.push_back(loadingRow);
            const core::PropertyType type = level.value_or(core::PropertyType::site);
            // A placeholder of another type cannot be reused; cardAt makes the new one when its
            // cell is placed.
            if (m_loadingCard && type != m_loadingType)
                dispose(std::exchange(m_loadingCard, nullptr));
            m_loadingType = type;
        }
        addCards(
            all, CatalogueGridLayout::levelCell(m_style, level, m_topLevel, typesOf(m_model, all)), 14, 0);
    }
    // Only grouped results have a footer, since a plain level uses the placeholder card instead.
    // Without rows there is no footer either.
    const bool footer = m_grouped && (m_model.isLoading() || m_model.canFetchMore({}));
    if (footer && rows > 0) {
        m_lines.push_back({Line::Kind::footer, y, footerHeight, -1, {}, 1, 0});
        y += footerHeight;
    }
    m_contentHeight = y + bottomSpace;
    verticalScrollBar()->setPageStep(viewport()->height());
    // The lines must be complete by now: a shorter range can move the scroll value, which calls
    // placeVisible through scrollContentsBy. Content of 1000 in a viewport of 600 gives a range of
    // 0 to 400, and shorter content gives 0.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    // Set on each layout, so a new translation shows after the next one.
    m_loadMore->setText(SlangUtils::tr(QStringLiteral("loadMore")));
    m_loadMore->setAccessibleName(m_loadMore->text());
    placeVisible();
    emit laidOut();
}

int PropertyTileGrid::lineOfRow(int row) const
{
    return m_rowLine.value(row, -1);
}

QWidget *PropertyTileGrid::cardAt(int row)
{
    if (row == adRow)
        return m_adView;
    if (row == loadingRow) {
        if (!m_loadingCard && m_loadingFactory) {
            m_loadingCard = m_loadingFactory(m_loadingType, viewport());
            m_loadingCard->setObjectName(QStringLiteral("catalogueLoadingCard"));
        }
        return m_loadingCard;
    }
    // An entry whose widget was deleted elsewhere counts as absent, and the card is made again.
    auto found = m_cards.find(row);
    if (found != m_cards.end() && found->second)
        return found->second;
    // Lines can be older than the model between a removal and the queued relayout, so the row is
    // checked against the current count.
    if (!m_cardFactory || row < 0 || row >= m_model.rowCount())
        return nullptr;
    QWidget *card = m_cardFactory(row, viewport());
    // Keys and focus events reach the proxy when there is one, so both widgets are watched. The
    // factory must return a widget.
    card->installEventFilter(this);
    if (QWidget *proxy = card->focusProxy())
        proxy->installEventFilter(this);
    m_cards[row] = card;
    return card;
}

void PropertyTileGrid::placeVisible()
{
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // One screen above and below stays made, so a short scroll makes nothing new; the cards in view
    // are made at once, those around them on the next turn of the event loop.
    const bool ahead = m_fillingAhead;
    bool missing = false;
    // With a viewport of 600 scrolled to 1000, the view spans 1000 to 1600 and lines from 400 to
    // 2200 are kept.
    const int keepTop = top - viewport()->height(), keepBottom = bottom + viewport()->height();
    std::set<int> wantedRows, wantedHeaders;
    bool footerShown = false;
    bool adShown = false;
    bool loadingShown = false;
    const int width = viewport()->width();
    for (const Line &line : m_lines) {
        if (line.y + line.height < keepTop || line.y > keepBottom)
            continue;
        const bool visible = line.y + line.height >= top && line.y <= bottom;
        switch (line.kind) {
        case Line::Kind::header: {
            wantedHeaders.insert(line.section);
            // Headers are made for the whole kept range at once, but shown only when their line
            // touches the view.
            QPointer<QWidget> &header = m_headers[line.section];
            if (!header && m_headerFactory)
                header = m_headerFactory(m_sections[std::size_t(line.section)], viewport());
            if (header) {
                header->setGeometry(line.margin, line.y - top, width - 2 * line.margin, line.height);
                header->setVisible(visible);
            }
            break;
        }
        case Line::Kind::cards: {
            const int spacing = CatalogueGridLayout::columnSpacing;
            // Whole pixels only: a width of 640, margins of 14, three columns and a spacing of 10
            // would give 592 / 3 = 197, with one pixel left over on the right.
            const int cellWidth = (width - 2 * line.margin - (line.columns - 1) * spacing) / line.columns;
            for (std::size_t i = 0; i < line.rows.size(); ++i) {
                const int row = line.rows[i];
                // These two cells live outside m_cards, so flags record whether they were placed.
                if (row == adRow || row == loadingRow) {
                    QWidget *cell = cardAt(row);
                    if (!cell)
                        continue;
                    cell->setGeometry(
                        line.margin + int(i) * (cellWidth + spacing), line.y - top, cellWidth, line.height);
                    cell->setVisible(true);
                    (row == adRow ? adShown : loadingShown) = true;
                    continue;
                }
                wantedRows.insert(row);
                QWidget *card = nullptr;
                if (visible || ahead) {
                    card = cardAt(row);
                } else if (const auto made = m_cards.find(row); made != m_cards.end() && made->second) {
                    card = made->second;
                } else {
                    // Leaves the card for the deferred pass below.
                    missing = true;
                }
                if (card) {
                    card->setGeometry(
                        line.margin + int(i) * (cellWidth + spacing), line.y - top, cellWidth, line.height);
                    card->setVisible(true);
                }
            }
            break;
        }
        case Line::Kind::footer:
            footerShown = true;
            m_footer->setGeometry(0, line.y - top, width, line.height);
            m_footer->findChild<QWidget *>(QStringLiteral("catalogueLoadingMore"))
                ->setVisible(m_model.isLoading());
            m_loadMore->setVisible(!m_model.isLoading());
            m_footer->setVisible(true);
            break;
        }
    }
    // The footer, the ad and the placeholder are hidden rather than deleted, as they are used
    // again when their line returns.
    if (!footerShown)
        m_footer->hide();
    if (m_adView && !adShown)
        m_adView->hide();
    if (m_loadingCard && !loadingShown)
        m_loadingCard->hide();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // A card that holds the focused widget is kept even far from the view, because deleting it
        // would throw the keyboard focus elsewhere.
        if (!wantedRows.contains(it->first) && !(it->second && it->second->isAncestorOf(focusWidget()))) {
            dispose(it->second);
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (!wantedHeaders.contains(it->first)) {
            dispose(it->second);
            it = m_headers.erase(it);
        } else {
            ++it;
        }
    }
    // One pass is queued at a time. It runs with m_fillingAhead set, where `missing` is never set,
    // so it cannot queue itself again.
    if (missing && !m_aheadPending) {
        m_aheadPending = true;
        QTimer::singleShot(0, this, [this] {
            m_aheadPending = false;
            m_fillingAhead = true;
            placeVisible();
            m_fillingAhead = false;
        });
    }
    // Runs after each placing, so pages keep coming while the content is too short and the model
    // has more.
    maybeFetchMore();
}

std::vector<QWidget *> PropertyTileGrid::tabStops() const
{
    // The lines as shown: a group's path, each card with its own controls after it, the ad where
    // it stands, the footer's button.
    std::vector<QWidget *> stops;
    const auto add = [&stops](const std::vector<QWidget *> &more) {
        stops.insert(stops.end(), more.begin(), more.end());
    };
    // Only widgets that exist now are listed, so the result changes with scrolling. The
    // placeholder is not in m_cards and adds nothing.
    for (const Line &line : m_lines) {
        switch (line.kind) {
        case Line::Kind::header:
            if (const auto header = m_headers.find(line.section); header != m_headers.end())
                add(tabStopsIn(header->second));
            break;
        case Line::Kind::cards:
            for (int row : line.rows) {
                if (row == adRow)
                    add(tabStopsIn(m_adView));
                else if (const auto card = m_cards.find(row); card != m_cards.end())
                    add(cardStops(card->second));
            }
            break;
        case Line::Kind::footer:
            stops.push_back(m_loadMore);
            break;
        }
    }
    return stops;
}

void PropertyTileGrid::maybeFetchMore()
{
    // Pixels still below the view: content of 3000 scrolled to 1800 in a viewport of 600 leaves
    // 600, under the limit of 700, so a page is requested.
    const int remaining = m_contentHeight - (verticalScrollBar()->value() + viewport()->height());
    if (remaining < loadAheadPx && m_model.canFetchMore({}))
        m_model.fetchMore({});
}

QWidget *PropertyTileGrid::showRow(int row)
{
    const int index = lineOfRow(row);
    if (index < 0)
        return nullptr;
    const Line &line = m_lines[std::size_t(index)];
    const int top = verticalScrollBar()->value();
    // Scrolls as little as needed, with 2 pixels to spare. A line at 700 of height 200 in a
    // viewport of 600 at the top moves the value to 302.
    if (line.y < top)
        verticalScrollBar()->setValue(line.y - 2);
    else if (line.y + line.height > top + viewport()->height())
        verticalScrollBar()->setValue(line.y + line.height - viewport()->height() + 2);
    // An unchanged scroll value triggers no scrollContentsBy, so the placing is asked for
    // explicitly.
    placeVisible();
    return cardAt(row);
}

std::vector<QWidget *> PropertyTileGrid::cards() const
{
    std::vector<QWidget *> list;
    // The map is sorted by row, which gives the order; entries whose widget is gone are skipped.
    for (const auto &[row, card] : m_cards)
        if (card)
            list.push_back(card);
    return list;
}

void PropertyTileGrid::moveFocus(int row, int key)
{
    const int index = lineOfRow(row);
    if (index < 0)
        return;
    const Line &line = m_lines[std::size_t(index)];
    const int column = int(std::ranges::find(line.rows, row) - line.rows.begin());
    int target = -1;
    // Finds the nearest line of cards in the given direction, passing over headings and the
    // footer; -1 at either end.
    const auto cardLine = [&](int from, int step) {
        for (int i = from + step; i >= 0 && i < int(m_lines.size()); i += step)
            if (m_lines[std::size_t(i)].kind == Line::Kind::cards)
                return i;
        return -1;
    };
    if (key == Qt::Key_Left && column > 0) {
        target = line.rows[std::size_t(column - 1)];
    } else if (key == Qt::Key_Right && column + 1 < int(line.rows.size())) {
        target = line.rows[std::size_t(column + 1)];
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int next = cardLine(index, key == Qt::Key_Up ? -1 : 1);
        if (next >= 0) {
            const auto &rows = m_lines[std::size_t(next)].rows;
            // Keeps the column, or takes the last cell of a shorter line: from column 2 into a
            // line with one card, the target is cell 0.
            target = rows[std::size_t(std::min(column, int(rows.size()) - 1))];
        }
    }
    // Also stops at the ad and the placeholder, whose markers are negative.
    if (target < 0)
        return;
    // The target may not exist as a widget yet, so it is scrolled to and made before it takes the
    // focus.
    if (QWidget *card = showRow(target))
        (card->focusProxy() ? card->focusProxy() : card)->setFocus(Qt::TabFocusReason);
}

bool PropertyTileGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The maps are being torn down, so they must not be walked.
    if (m_closing)
        return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusIn) {
        for (const auto &[row, card] : m_cards) {
            if (!card || (watched != card && watched != card->focusProxy()))
                continue;
            if (event->type() == QEvent::FocusIn) {
                // A card reached by Tab is scrolled into view.
                const int r = row;
                // Deferred because showRow can erase entries of m_cards, which this loop is
                // walking. The row number is copied, as its entry may be gone by then.
                QTimer::singleShot(0, this, [this, r] { showRow(r); });
                break;
            }
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
                moveFocus(row, key);
                // moveFocus may have changed m_cards, so the loop must not go on. The key is
                // consumed and does not also scroll the area.
                return true;
            }
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PropertyTileGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The grid passes focus to its first card in view.
    const int top = verticalScrollBar()->value();
    for (const Line &line : m_lines) {
        // A line partly above the top edge still counts as in view. Its first cell may be the ad,
        // which then receives the focus.
        if (line.kind != Line::Kind::cards || line.y + line.height < top || line.rows.empty())
            continue;
        if (QWidget *card = cardAt(line.rows.front()))
            (card->focusProxy() ? card->focusProxy() : card)->setFocus(event->reason());
        return;
    }
}

void PropertyTileGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The column count and cell widths depend on the width, so moving the existing lines would not
    // be enough.
    relayout();
}

void PropertyTileGrid::scrollContentsBy(int, int)
{
    // The offsets are ignored: positions are computed afresh from the scroll value, so no rounding
    // or drift can build up.
    placeVisible();
}

} // namespace catalogue
