/*
 * Breaks a list of layout items into rows that fit a width. Measuring and placing share arrange():
 * heightForWidth() and rowCount() run it without touching the items and setGeometry() runs it to
 * place them, so both break the rows alike. The layout owns the items handed to addItem() until
 * takeAt() gives them up.
 */
#include "core/kit/flow_layout.h"

#include <QWidget>

namespace core {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing, bool alignEnd)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing), m_alignEnd(alignEnd)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// Room for the widest and the tallest item, since rows can wrap down to one item each.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Everything on one row: widths 60 and 80 with a spacing of 8 ask for 148 plus margins.
QSize FlowLayout::sizeHint() const
{
    int width = 0, height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += (width ? m_spacing : 0) + s.width();
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::rowCount(int width) const
{
    int rows = 0;
    arrange(QRect(0, 0, width, 0), false, &rows);
    return rows;
}

int FlowLayout::arrange(const QRect &rect, bool apply, int *rowsOut) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    // The end edge is on the right in left-to-right layouts and on the left in right-to-left ones,
    // so the flags cancel out when both are set.
    const bool toRight = m_alignEnd != rtl;
    QList<QList<QLayoutItem *>> rows;
    QList<QLayoutItem *> row;
    int rowWidth = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = std::min(item->sizeHint().width(), area.width());
        // In 200 pixels with a spacing of 8, widths 90 and 100 fill 198; a third of 50 would need
        // 256 and opens a new row.
        if (!row.isEmpty() && rowWidth + m_spacing + w > area.width()) {
            rows.append(row);
            row.clear();
            rowWidth = 0;
        }
        rowWidth += (row.isEmpty() ? 0 : m_spacing) + w;
        row.append(item);
    }
    if (!row.isEmpty())
        rows.append(row);
    int y = area.top();
    for (const auto &r : rows) {
        int used = 0, height = 0;
        for (QLayoutItem *item : r) {
            used += (used ? m_spacing : 0) + std::min(item->sizeHint().width(), area.width());
            height = std::max(height, item->sizeHint().height());
        }
        int x = toRight ? area.right() + 1 - used : area.left();
        if (apply) {
            for (QLayoutItem *item : r) {
                const QSize s(std::min(item->sizeHint().width(), area.width()), item->sizeHint().height());
                item->setGeometry(QRect(QPoint(x, y + (height - s.height()) / 2), s));
                x += s.width() + m_spacing;
            }
        }
        y += height + m_runSpacing;
    }
    if (rowsOut)
        *rowsOut = int(rows.size());
    // y stands one runSpacing past the last row, so that is taken off: two rows of 30 with 8
    // between give 68.
    const QMargins m = contentsMargins();
    return (rows.isEmpty() ? 0 : y - m_runSpacing - area.top()) + m.top() + m.bottom();
}

} // namespace core
