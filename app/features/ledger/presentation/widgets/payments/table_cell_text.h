#pragma once

#include "core/kit/measured_label.h"

namespace lease {

// Word-wrapped text of a table cell, measured once per text, font and width: a layout pass over a
// long table asks every cell for its height several times.
class TableCellText : public core::MeasuredLabel {
public:
    explicit TableCellText(const QString &text, QWidget *parent = nullptr);
};

} // namespace lease
