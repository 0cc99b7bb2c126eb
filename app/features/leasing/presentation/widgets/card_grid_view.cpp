/*
 * Lays out, scrolls, paints and hit-tests a wrapped grid of cards whose cells can be shifted by a
 * leading widget. While nothing leads, the work goes to QListView; once measureLeading sets m_lead
 * or m_top, cellRect and indexAt replace the list's own geometry for painting, selecting and
 * scrolling. A resize, a scroll or a change of the leading widget ends in placeLeading and
 * cellsMoved, so the widget follows the cards. Column count and grid size are set by placeCells
 * and have to be current before the list lays itself out.
 */
#include "features/leasing/presentation/widgets/card_grid_view.h"

#include "shared/lease_kit/lease_kit_rules.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace lease {

CardGridView::CardGridView(int cardHeight, int maxColumns, QWidget *parent)
    : QListView(parent), m_cardHeight(cardHeight), m_maxColumns(maxColumns)
{
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // Scroll values have to be pixels: the range, the leading widget's place and scrollTo add
    // heights straight to them.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Gives the grid a real size before the first resize, as the cell arithmetic divides by it.
    placeCells();
}

int CardGridView::columnsFor(int width, int maxColumns)
{
    // A viewport 735 wide counts as 719 and so keeps one column.
    return LeaseKitRules::collectionColumns(width - 16, maxColumns);
}

void CardGridView::placeCells()
{
    // Held at 1 or more, so that a viewport without width still gives a valid cell. With 3 columns
    // in 900, a cell is 899 / 3 = 299 wide and a row takes 897.
    const int width = std::max(1, viewport()->width());
    m_columns = columnsFor(width, m_maxColumns);
    // The last column takes what the division leaves, so that the cells never wrap early.
    const QSize cell(std::max(1, (width - 1) / m_columns), m_cardHeight + gap);
    if (gridSize() != cell)
        setGridSize(cell);
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    // Before the base call, which lays the items out by the grid size.
    placeCells();
    QListView::resizeEvent(event);
    emit cellsMoved();
}

void CardGridView::setEndRoom(int pixels)
{
    if (pixels == m_endRoom)
        return;
    m_endRoom = std::max(0, pixels);
    // With the room there is always something to scroll; a bar that came and went with the range
    // would change the width and so the range again, without end.
    setVerticalScrollBarPolicy(m_endRoom > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // The room is part of the scroll range, which is worked out again here.
    updateGeometries();
}

void CardGridView::updateGeometries()
{
    // The list sets the range anew for its own layout, so the additions below do not pile up from
    // call to call.
    QListView::updateGeometries();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    QScrollBar *bar = verticalScrollBar();
    if (shifted()) {
        // The cell or row before the cards may open more room.
        const auto rowsOf = [this](int cells) { return (cells + m_columns - 1) / m_columns; };
        // With 3 columns, 6 cards, cells 108 high and one leading cell, 7 cells need 3 rows
        // instead of 2, so 108 is added. In a viewport 200 high the list's own end of 16 becomes
        // 124, the same as 324 - 200.
        const int extra = m_top + (rowsOf(rows + m_lead) - rowsOf(rows)) * gridSize().height();
        const int content = m_top + rowsOf(rows + m_lead) * gridSize().height();
        bar->setRange(0, std::max(bar->maximum() + extra, content - viewport()->height()));
        bar->setPageStep(viewport()->height());
    }
    // Added last, on top of any leading room; an empty list gets none.
    if (m_endRoom > 0 && rows > 0)
        bar->setRange(0, bar->maximum() + m_endRoom);
    // After the range, since a shorter range can move the scroll value that the widget's place is
    // taken from.
    placeLeading();
    emit cellsMoved();
}

void CardGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeLeading();
    emit cellsMoved();
}

void CardGridView::setLeadingWidget(QWidget *widget, Lead place)
{
    if (widget == m_leading && place == m_place)
        return;
    m_place = place;
    // The former widget stays a child of the viewport until a caller moves it elsewhere.
    if (m_leading)
        m_leading->removeEventFilter(this);
    m_leading = widget;
    if (widget) {
        // A new parent hides a widget; it shows again as it was.
        const bool shown = !widget->isHidden();
        widget->setParent(viewport());
        widget->installEventFilter(this);
        widget->setVisible(shown);
    }
    // The result is not needed: showing the widget may already have taken the measure through the
    // event filter, and a new widget must be placed even if the numbers stay the same.
    measureLeading();
    updateGeometries();
    viewport()->update();
}

bool CardGridView::measureLeading()
{
    // Asks for isHidden and not isVisible, so that the place is held even before the window itself
    // is shown.
    const bool shown = m_leading && !m_leading->isHidden();
    const int lead = shown && m_place == Lead::cell ? 1 : 0;
    // The widget's own height, a half gap above it and its margin below as the gap to the cards.
    const int top = shown && m_place == Lead::row ? gap / 2 + std::max(0, m_leading->sizeHint().height()) : 0;
    // Equal values end here, which keeps layout requests that change nothing from starting another
    // layout.
    if (lead == m_lead && top == m_top)
        return false;
    m_lead = lead;
    m_top = top;
    return true;
}

bool CardGridView::eventFilter(QObject *watched, QEvent *event)
{
    // Shown, hidden or (in a row of its own) wanting another height.
    if (watched == m_leading
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent
            || event->type() == QEvent::LayoutRequest)
        && measureLeading()) {
        updateGeometries();
        viewport()->update();
    }
    // The event is only watched, so the widget still receives it unless the base class filters it.
    return QListView::eventFilter(watched, event);
}

void CardGridView::placeLeading()
{
    if (!m_leading || !shifted())
        return;
    const int half = gap / 2;
    if (m_place == Lead::row) {
        // A widget wanting a height of 60 makes m_top 64; it then stands 4 below the top, 60 high,
        // and scrolls away with the cards.
        m_leading->setGeometry(
            half, half - verticalOffset(), std::max(1, viewport()->width() - gap), m_top - half);
        return;
    }
    QRect cell = cellRect(0).adjusted(half, half, -half, -half);
    // Alone in its row, or in one column, the widget takes its whole cell; beside cards, as high
    // as they are.
    m_leading->setGeometry(cell);
}

QRect CardGridView::cellRect(int cell) const
{
    const QSize size = gridSize();
    // With 3 columns of 333 by 108 and nothing above, cell 4 is column 1 of row 1, at (333, 108);
    // scrolled by 50 it stands at (333, 58).
    return QRect(QPoint((cell % m_columns) * size.width(), m_top + (cell / m_columns) * size.height())
            - QPoint(horizontalOffset(), verticalOffset()),
        size);
}

QRect CardGridView::visualRect(const QModelIndex &index) const
{
    if (!shifted())
        return QListView::visualRect(index);
    if (!index.isValid() || index.parent() != rootIndex() || isIndexHidden(index))
        return {};
    // A leading cell moves each card one on: model row 3 stands in cell 4.
    return cellRect(index.row() + m_lead);
}

QModelIndex CardGridView::indexAt(const QPoint &point) const
{
    if (!shifted())
        return QListView::indexAt(point);
    if (!model())
        return {};
    const QSize size = gridSize();
    // The reverse of cellRect: from the viewport to the content below the leading row. With the
    // same cells, scrolled by 50 and one leading cell, the point (340, 60) becomes (340, 110),
    // cell 4 and so model row 3.
    const QPoint at = point + QPoint(horizontalOffset(), verticalOffset() - m_top);
    // Negative values must go before the division, which rounds towards 0 and would put them in
    // the first row. A point right of the last column would otherwise count as a card of the next
    // row.
    if (at.x() < 0 || at.y() < 0 || at.x() >= m_columns * size.width())
        return {};
    const int row = (at.y() / size.height()) * m_columns + at.x() / size.width() - m_lead;
    // The leading cell gives -1, and the empty cells after the last card give the row count or
    // more.
    if (row < 0 || row >= model()->rowCount(rootIndex()))
        return {};
    return model()->index(row, modelColumn(), rootIndex());
}

void CardGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!shifted()) {
        QListView::scrollTo(index, hint);
        return;
    }
    // The rectangle is relative to the viewport, so its distance from an edge is the distance to
    // scroll. A card from 150 to 257 in a viewport ending at 199 scrolls by 58; one wholly in view
    // stays under EnsureVisible.
    const QRect rect = visualRect(index);
    if (rect.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const QRect area = viewport()->rect();
    if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < area.top()))
        bar->setValue(bar->value() + rect.top());
    else if (hint == PositionAtBottom || (hint == EnsureVisible && rect.bottom() > area.bottom()))
        bar->setValue(bar->value() + rect.bottom() - area.bottom());
    else if (hint == PositionAtCenter)
        bar->setValue(bar->value() + rect.center().y() - area.center().y());
}

void CardGridView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!shifted() || !model() || !selectionModel()) {
        QListView::setSelection(rect, command);
        return;
    }
    QItemSelection chosen;
    const QRect area = rect.normalized();
    // Tests one point per cell step, with the last held to the rectangle's edge, so no cell is
    // passed over. With cells 108 high, a span from 10 to 150 tests 10, 118 and 150.
    for (int y = area.top(); y <= area.bottom() + gridSize().height() - 1; y += gridSize().height())
        for (int x = area.left(); x <= area.right() + gridSize().width() - 1; x += gridSize().width()) {
            const QModelIndex index = indexAt(QPoint(std::min(x, area.right()), std::min(y, area.bottom())));
            if (index.isValid())
                chosen.select(index, index);
        }
    selectionModel()->select(chosen, command);
}

QRegion CardGridView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (!shifted())
        return QListView::visualRegionForSelection(selection);
    // Repaints more than the changed cards, but misses none that stand away from the list's own
    // layout.
    return selection.isEmpty() ? QRegion() : QRegion(viewport()->rect());
}

void CardGridView::paintEvent(QPaintEvent *event)
{
    if (!shifted() || !model()) {
        QListView::paintEvent(event);
        return;
    }
    // The cards one cell or the leading row on: drawn here, for the list's own drawing finds its cells by its
    // layout.
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QSize size = gridSize();
    const QRect exposed = event->rect();
    // Just the rows touching the exposed area are drawn; an area starting within the leading row
    // begins at row 0.
    const int firstRow = std::max(0, (exposed.top() + verticalOffset() - m_top) / size.height());
    const int lastRow = (exposed.bottom() + verticalOffset() - m_top) / size.height();
    const int rows = model()->rowCount(rootIndex());
    const QModelIndex current = currentIndex();
    const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    const bool focus = hasFocus() || viewport()->hasFocus();
    const bool active = isActiveWindow();
    for (int cell = firstRow * m_columns; cell < (lastRow + 1) * m_columns; ++cell) {
        const int row = cell - m_lead;
        if (row < 0 || row >= rows)
            continue;
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        QStyleOptionViewItem item = option;
        item.rect = cellRect(cell);
        // Each card starts from the shared option without these states, then gets its own.
        item.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (selectionModel() && selectionModel()->isSelected(index))
            item.state |= QStyle::State_Selected;
        if (focus && index == current)
            item.state |= QStyle::State_HasFocus;
        // The pointer's position alone would also match while something else covers the list.
        if (index == hover && underMouse())
            item.state |= QStyle::State_MouseOver;
        if (active)
            item.state |= QStyle::State_Active;
        else
            item.state &= ~QStyle::State_Active;
        if (!(model()->flags(index) & Qt::ItemIsEnabled))
            item.state &= ~QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, item, index);
    }
}

void placeLeadingOrAbove(CardGridView *list, QWidget *ad, bool inGrid, QBoxLayout *column, QWidget *before,
    CardGridView::Lead place)
{
    // Already where it is wanted, so this can be called on every layout change.
    if (inGrid == (list->leadingWidget() == ad))
        return;
    if (inGrid) {
        list->setLeadingWidget(ad, place);
        return;
    }
    // Leaves the list first, which drops the event filter and closes the place held for it.
    list->setLeadingWidget(nullptr);
    const bool shown = !ad->isHidden();
    // If `before` is not in the column, indexOf gives -1 and the widget goes to the end. The new
    // parent may hide it, hence the state read beforehand.
    column->insertWidget(column->indexOf(before), ad);
    ad->setVisible(shown);
}

} // namespace lease
