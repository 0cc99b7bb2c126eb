#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

// Money texts and the font set of every PDF report.
class PdfCurrencyUtil {
public:
    PdfCurrencyUtil() = delete;

    // en_US grouping; "ETB" without decimals for whole Birr ("12,500 Br") and with its cents
    // otherwise ("30,000.55 Br"), else two decimals after the symbol and
    // a no-break space ("$ 1,234.50"); a code without a symbol shows the code.
    static QString formatCurrency(double amount, const QString &currencyCode);
    static QString currencySymbol(const QString &currencyCode);

    // The font files of the report font set, in order, looked up under each folder of fontFolders()
    // by file name; missing files are left out.
    static QStringList fontFiles();
    static QList<QByteArray> loadUniversalFontBytes();
    // The application's own font folder beside the program, then the system's font folders.
    static QStringList fontFolders();
};

} // namespace reports
