/*
 * Turns amounts and currency codes into money text and finds the fonts for the PDF reports.
 * formatCurrency() chooses the decimals and the place of the symbol, then number() rounds and
 * grouped() adds the commas. On the font side, fontFolders() feeds fontFiles(), whose paths
 * loadUniversalFontBytes() reads.
 */
#include "features/reports/data/pdf_currency_util.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cmath>

namespace reports {

namespace {

// Built on the first call and constant afterwards. Several codes share a sign, such as USD, CAD
// and MXN, so a symbol cannot be turned back into a code.
const QHash<QString, QString> &symbols()
{
    static const QHash<QString, QString> table {
        {"USD", "$"},
        {"EUR", "€"},
        {"GBP", "£"},
        {"JPY", "¥"},
        {"INR", "₹"},
        {"CAD", "$"},
        {"AUD", "$"},
        {"CHF", "CHF"},
        {"CNY", "¥"},
        {"RUB", "₽"},
        {"KRW", "₩"},
        {"NGN", "₦"},
        {"GHS", "₵"},
        {"ZAR", "R"},
        {"ETB", "Br"},
        {"KES", "KSh"},
        {"TZS", "TSh"},
        {"UGX", "USh"},
        {"EGP", "E£"},
        {"THB", "฿"},
        {"VND", "₫"},
        {"PHP", "₱"},
        {"MYR", "RM"},
        {"SGD", "S$"},
        {"IDR", "Rp"},
        {"BDT", "৳"},
        {"PKR", "₨"},
        {"LKR", "Rs"},
        {"NPR", "Rs"},
        {"AED", "د.إ"},
        {"SAR", "ر.س"},
        {"ILS", "₪"},
        {"TRY", "₺"},
        {"QAR", "ر.ق"},
        {"KWD", "د.ك"},
        {"BHD", ".د.ب"},
        {"BRL", "R$"},
        {"MXN", "$"},
        {"ARS", "$"},
        {"CLP", "$"},
        {"COP", "$"},
        {"PEN", "S/"},
        {"PLN", "zł"},
        {"SEK", "kr"},
        {"NOK", "kr"},
        {"DKK", "kr"},
        {"CZK", "Kč"},
        {"HUF", "Ft"},
        {"RON", "lei"},
        {"NZD", "NZ$"},
        {"HKD", "HK$"},
        {"TWD", "NT$"},
    };
    return table;
}

// Expects a value of zero or more, as a minus sign would be counted as a digit. Working from the
// right keeps the remaining positions valid: 1234567 becomes 1234,567 and then 1,234,567.
QString grouped(qint64 whole)
{
    QString digits = QString::number(whole);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// The amount with the given decimals, halves away from zero, grouped by thousands.
QString number(double amount, int decimals)
{
    // Infinity and NaN print as zero.
    if (!std::isfinite(amount))
        amount = 0;
    const double scale = decimals == 0 ? 1 : 100;
    // Works on a whole number of cents, or of units for 0 decimals. The cap keeps the value within
    // qint64 and limits a two-decimal amount to 90,000,000,000,000.00.
    const qint64 scaled = qint64(std::llround(std::clamp(std::abs(amount) * scale, 0.0, 9.0e15)));
    // An amount that rounds to zero loses its sign: -0.004 prints as 0.00.
    const bool negative = amount < 0 && scaled != 0;
    QString text = grouped(decimals == 0 ? scaled : scaled / 100);
    // The remainder is padded to two digits, so 1234.05 gives 123405 and ends in .05, not .5.
    if (decimals > 0)
        text += QStringLiteral(".%1").arg(scaled % 100, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}

// fontFiles() returns its paths in this order and matches these names exactly.
const char *const fontNames[] = {
    "NotoSans-Regular.ttf",
    "NotoSans-Bold.ttf",
    "NotoSansSymbols-Regular.ttf",
    "NotoSansSymbols2-Regular.ttf",
    "NotoSansMath-Regular.ttf",
    "NotoSansEthiopic-Regular.ttf",
    "Roboto-Regular.ttf",
    "DejaVuSans.ttf",
    "NotoSansDevanagari-Regular.ttf",
};

} // namespace

QString PdfCurrencyUtil::currencySymbol(const QString &currencyCode)
{
    return symbols().value(currencyCode, currencyCode);
}

QString PdfCurrencyUtil::formatCurrency(double amount, const QString &currencyCode)
{
    return formatCurrency(amount, currencyCode, false);
}

bool PdfCurrencyUtil::hasCents(double amount)
{
    // Rounds to cents before looking: 30000.55 gives 3000055 and has cents, while 12.999 gives
    // 1300 and has none, so it prints as 13 Br.
    return std::isfinite(amount) && std::llround(std::abs(amount) * 100) % 100 != 0;
}

QString PdfCurrencyUtil::formatCurrency(double amount, const QString &currencyCode, bool withCents)
{
    // Whole Birr print without decimals; an amount with cents keeps them, so a printed sum is the
    // sum of its printed lines.
    if (currencyCode == QLatin1String("ETB"))
        return number(amount, withCents || hasCents(amount) ? 2 : 0) + QStringLiteral(" Br");
    // withCents has no effect here, as other currencies print two decimals anyway. A minus sign
    // comes after the symbol.
    return currencySymbol(currencyCode) + QChar(0x00A0) + number(amount, 2);
}

QStringList PdfCurrencyUtil::fontFolders()
{
    QStringList folders;
    // applicationDirPath() needs an application object, so without one just the system folders are
    // listed.
    if (QCoreApplication::instance())
        folders.append(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/fonts"));
    folders << QStringLiteral("/usr/share/fonts/truetype/noto")
            << QStringLiteral("/usr/share/fonts/truetype/roboto")
            << QStringLiteral("/usr/share/fonts/truetype/dejavu");
    return folders;
}

QStringList PdfCurrencyUtil::fontFiles()
{
    QHash<QString, QString> found;
    for (const QString &folder : fontFolders()) {
        QDirIterator it(
            folder, QStringList {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QFileInfo(path).fileName();
            // The first file found under a name wins, so the order of the folders is their
            // precedence and the program's own fonts come before the system's.
            if (!found.contains(name))
                found.insert(name, path);
        }
    }
    QStringList files;
    for (const char *name : fontNames) {
        if (const auto it = found.constFind(QString::fromLatin1(name)); it != found.cend())
            files.append(*it);
    }
    return files;
}

QList<QByteArray> PdfCurrencyUtil::loadUniversalFontBytes()
{
    QList<QByteArray> fonts;
    for (const QString &path : fontFiles()) {
        QFile file(path);
        // A file that cannot be opened is skipped, so the list can be shorter than fontFiles() and
        // their indexes need not match.
        if (file.open(QIODevice::ReadOnly))
            fonts.append(file.readAll());
    }
    return fonts;
}

} // namespace reports
