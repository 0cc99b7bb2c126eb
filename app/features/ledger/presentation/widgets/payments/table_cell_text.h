#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>

namespace lease {

// Word-wrapped text of a table cell whose height is measured once per width: a layout pass over a
// long table asks every cell for its height several times, and each answer of a plain QLabel lays
// the text out again. A width the text fits on one line is answered without laying it out.
class TableCellText : public QLabel {
public:
    explicit TableCellText(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What the heights below are of.
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
    mutable int m_oneLineWidth = -1;
    mutable int m_oneLineHeight = 0;
    mutable QHash<int, int> m_heights;
};

} // namespace lease
