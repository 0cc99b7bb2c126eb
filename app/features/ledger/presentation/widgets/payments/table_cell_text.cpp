#include "features/ledger/presentation/widgets/payments/table_cell_text.h"

namespace lease {

TableCellText::TableCellText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

int TableCellText::heightForWidth(int width) const
{
    if (m_oneLineWidth < 0 || m_text != text() || m_font != font() || m_margins != contentsMargins()) {
        m_text = text();
        m_font = font();
        m_margins = contentsMargins();
        m_heights.clear();
        // A pixel either side for glyphs reaching past their advance.
        m_oneLineWidth = fontMetrics().horizontalAdvance(m_text) + m_margins.left() + m_margins.right()
            + 2 * margin() + 2;
        m_oneLineHeight = QLabel::heightForWidth(QWIDGETSIZE_MAX);
    }
    if (width >= m_oneLineWidth || m_text.isEmpty())
        return m_oneLineHeight;
    const auto known = m_heights.constFind(width);
    if (known != m_heights.cend())
        return *known;
    const int height = QLabel::heightForWidth(width);
    m_heights.insert(width, height);
    return height;
}

} // namespace lease
