#include "core/kit/measured_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>

namespace core {
namespace {

// The measures are those of a plain label at every width, through changes of its text, font,
// margins and limits, also when another label of the same text was measured before in another
// state (a stale answer leaves a wrapped text cut or a row too tall).
TEST(MeasuredLabelTest, MeasuresAreThoseOfAPlainLabelThroughChanges)
{
    for (const bool wrap : {true, false}) {
        MeasuredLabel measured(QStringLiteral("Hamle 12, 2016 E.C."));
        MeasuredLabel earlier(measured.text()); // measured first, then left as it was
        QLabel plain(measured.text());
        for (QLabel *label : {static_cast<QLabel *>(&measured), static_cast<QLabel *>(&earlier), &plain})
            label->setWordWrap(wrap);
        const auto same = [&](const char *when) {
            SCOPED_TRACE(testing::Message() << when << (wrap ? ", wrapped" : ", one line"));
            EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
            EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
            const int oneLine = plain.fontMetrics().horizontalAdvance(plain.text())
                + plain.contentsMargins().left() + plain.contentsMargins().right();
            for (int width : {1, 20, 60, oneLine / 2, oneLine - 3, oneLine - 1, oneLine, oneLine + 1,
                     oneLine + 4, 400, QWIDGETSIZE_MAX}) {
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "at " << width;
                // Asked again, from what was measured.
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "at " << width;
            }
        };
        const auto change = [&](const std::function<void(QLabel &)> &apply) {
            for (QLabel *label : {static_cast<QLabel *>(&measured), &plain})
                apply(*label);
        };
        std::ignore = earlier.sizeHint();
        std::ignore = earlier.heightForWidth(60);
        same("at first");
        if (wrap) {
            EXPECT_GT(measured.heightForWidth(40), measured.heightForWidth(400)) << "a narrow text wraps";
        }

        change([](QLabel &l) { l.setText(QStringLiteral("ሐምሌ 12 ቀን 2016 ዓ.ም. ከሰዓት በኋላ")); });
        same("with another text");
        QFont larger = measured.font();
        larger.setPixelSize(28);
        change([&](QLabel &l) { l.setFont(larger); });
        same("in a larger font");
        change([](QLabel &l) { l.setContentsMargins(12, 10, 12, 10); });
        same("with margins");
        change([](QLabel &l) { l.setMargin(3); });
        same("with a margin");
        change([](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); });
        same("aligned right");
        change([](QLabel &l) { l.setMinimumWidth(90); });
        same("with a minimum width");
        change([](QLabel &l) { l.setMaximumWidth(150); });
        same("with a maximum width");
        change([](QLabel &l) { l.setIndent(6); });
        same("indented");
        change([](QLabel &l) { l.setText(QStringLiteral("<b>Paid</b> in full")); });
        same("rich text");
        change([](QLabel &l) { l.setText(QString()); });
        same("empty");
        // The label measured first still answers for itself.
        EXPECT_EQ(earlier.text(), QStringLiteral("Hamle 12, 2016 E.C."));
        QLabel earlierPlain(earlier.text());
        earlierPlain.setWordWrap(wrap);
        EXPECT_EQ(earlier.sizeHint(), earlierPlain.sizeHint());
        EXPECT_EQ(earlier.heightForWidth(60), earlierPlain.heightForWidth(60));
    }
}

} // namespace
} // namespace core
