#include "features/lease/presentation/widgets/common/card_grid_view.h"

#include "shared/lease_kit/lease_kit_rules.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace lease {

CardGridView::CardGridView(int cardHeight, int maxColumns, QWidget *parent)
    : QListView(parent), m_cardHeight(cardHeight), m_maxColumns(maxColumns)
{
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    placeCells();
}

int CardGridView::columnsFor(int width, int maxColumns)
{
    return LeaseKitRules::collectionColumns(width - 16, maxColumns);
}

void CardGridView::placeCells()
{
    const int width = std::max(1, viewport()->width());
    m_columns = columnsFor(width, m_maxColumns);
    // The last column takes what the division leaves, so that the cells never wrap early.
    const QSize cell(std::max(1, (width - 1) / m_columns), m_cardHeight + gap);
    if (gridSize() != cell)
        setGridSize(cell);
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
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
    updateGeometries();
}

void CardGridView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_endRoom > 0 && model() && model()->rowCount() > 0) {
        QScrollBar *bar = verticalScrollBar();
        bar->setRange(0, bar->maximum() + m_endRoom);
    }
    emit cellsMoved();
}

void CardGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit cellsMoved();
}

} // namespace lease
