/*
 * Builds a cell label that wraps its text at word boundaries.
 */
#include "features/ledger/presentation/widgets/payments/table_cell_text.h"

namespace lease {

TableCellText::TableCellText(const QString &text, QWidget *parent) : core::MeasuredLabel(text, parent)
{
    setWordWrap(true);
}

} // namespace lease
