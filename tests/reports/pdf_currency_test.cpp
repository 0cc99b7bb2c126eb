/*
 * Pins how amounts become report text, how theme colours are derived and which font files a report
 * loads. The checks call static helpers and compare exact text or colours. The font checks depend
 * on the Noto files installed on the machine.
 */
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/pdf_report_theme.h"

#include <gtest/gtest.h>

using reports::PdfCurrencyUtil;
namespace theme = reports::PdfReportTheme;

TEST(PdfCurrency, WritesMoneyAsReportsDo)
{
    const QString nbsp(QChar(0x00A0));
    struct Case {
        double amount;
        const char *code;
        QString expected;
    };
    // Birr drops its decimals when the amount rounds to a whole number: 12000.004 gives 12,000
    // while 1234.4 keeps 1,234.40. The code match is case-sensitive, so "etb" is written like an
    // unknown code, in front.
    const Case cases[] = {
        {1234.4, "ETB", "1,234.40 Br"},
        {0, "ETB", "0 Br"},
        {-1500.6, "ETB", "-1,500.60 Br"},
        {30000.55, "ETB", "30,000.55 Br"},
        {12000.004, "ETB", "12,000 Br"},
        {1234.5, "USD", "$" + nbsp + "1,234.50"},
        {-20, "USD", "$" + nbsp + "-20.00"},
        {1000000, "EUR", "€" + nbsp + "1,000,000.00"},
        {5, "etb", "etb" + nbsp + "5.00"},
        {0.005, "GBP", "£" + nbsp + "0.01"},
        {12, "XYZ", "XYZ" + nbsp + "12.00"},
        {7, "AED", QString::fromUtf8("د.إ") + nbsp + "7.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfCurrencyUtil::formatCurrency(c.amount, QString::fromLatin1(c.code)), c.expected)
            << c.code;
}

TEST(PdfCurrency, ThemeColours)
{
    EXPECT_EQ(theme::accent(Qt::white), theme::fallbackAccent);
    EXPECT_EQ(theme::accent(Qt::black), theme::fallbackAccent);
    const QColor mid(0x1F, 0x4E, 0x79);
    EXPECT_EQ(theme::accent(mid), mid);
    const QColor pale = theme::tint(Qt::black);
    // Black tinted at the default strength is almost white; 0.002 allows for rounding to an 8-bit
    // channel.
    EXPECT_NEAR(pale.redF(), 0.91, 0.002);
    EXPECT_NEAR(pale.blueF(), 0.91, 0.002);
    EXPECT_DOUBLE_EQ(theme::tint(QColor(255, 0, 0, 10), 0.5).alphaF(), 1.0);
}

TEST(PdfCurrency, FontSetKeepsItsOrderWithMissingFilesLeftOut)
{
    const QStringList files = PdfCurrencyUtil::fontFiles();
    ASSERT_FALSE(files.isEmpty()) << "the Noto fonts are installed by scripts/install-deps.sh";
    EXPECT_TRUE(files.front().endsWith(QLatin1String("NotoSans-Regular.ttf")));
    const auto position = [&](const char *name) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files[i].endsWith(QLatin1String(name)))
                return i;
        }
        // A missing Ethiopic font gives -1, which fails the order check below.
        return qsizetype(-1);
    };
    EXPECT_GT(position("NotoSansEthiopic-Regular.ttf"), position("NotoSans-Bold.ttf"));
    EXPECT_EQ(PdfCurrencyUtil::loadUniversalFontBytes().size(), files.size());
}
