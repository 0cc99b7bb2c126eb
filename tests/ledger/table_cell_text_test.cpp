#include "features/ledger/presentation/widgets/payments/table_cell_text.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace lease {
namespace {

// The cell's heights are those of a plain word-wrapped label at every width, through changes of
// its text, font and margins (a stale height leaves a wrapped date cut or a row too tall).
TEST(TableCellTextTest, HeightsAreThoseOfAWrappedLabelAtEveryWidthThroughChanges)
{
    TableCellText cell(QStringLiteral("Hamle 12, 2016 E.C."));
    QLabel plain(cell.text());
    plain.setWordWrap(true);
    const auto sameAtEveryWidth = [&](const char *when) {
        const int oneLine = plain.fontMetrics().horizontalAdvance(plain.text())
            + plain.contentsMargins().left() + plain.contentsMargins().right();
        for (int width : {1, 20, 60, oneLine / 2, oneLine - 3, oneLine - 1, oneLine, oneLine + 1, oneLine + 4,
                 400, QWIDGETSIZE_MAX}) {
            EXPECT_EQ(cell.heightForWidth(width), plain.heightForWidth(width)) << when << " at " << width;
            // Asked again, from what it measured.
            EXPECT_EQ(cell.heightForWidth(width), plain.heightForWidth(width)) << when << " at " << width;
        }
    };
    sameAtEveryWidth("at first");
    EXPECT_GT(cell.heightForWidth(40), cell.heightForWidth(400)) << "a narrow cell wraps";

    for (QLabel *label : {static_cast<QLabel *>(&cell), &plain})
        label->setText(QStringLiteral("ሐምሌ 12 ቀን 2016 ዓ.ም. ከሰዓት በኋላ"));
    sameAtEveryWidth("with another text");

    QFont larger = cell.font();
    larger.setPixelSize(28);
    for (QLabel *label : {static_cast<QLabel *>(&cell), &plain})
        label->setFont(larger);
    sameAtEveryWidth("in a larger font");

    for (QLabel *label : {static_cast<QLabel *>(&cell), &plain})
        label->setContentsMargins(12, 10, 12, 10);
    sameAtEveryWidth("with margins");

    for (QLabel *label : {static_cast<QLabel *>(&cell), &plain})
        label->setText(QString());
    sameAtEveryWidth("empty");
}

} // namespace
} // namespace lease
