#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace reports {

// Money texts and the font set of every PDF report.
class PdfCurrencyUtil {
public:
    PdfCurrencyUtil() = delete;

    // en_US grouping; "ETB" without decimals for whole Birr ("12,500 Br") and with its cents
    // otherwise ("30,000.55 Br"), else two decimals after the symbol and
    // a no-break space ("$ 1,234.50"); a code without a symbol shows the code.
    static QString formatCurrency(double amount, const QString &currencyCode);
    // As above, with the cents of a whole amount of Birr too when withCents.
    static QString formatCurrency(double amount, const QString &currencyCode, bool withCents);
    static bool hasCents(double amount);
    static QString currencySymbol(const QString &currencyCode);

    // The font files of the report font set, in order, looked up under each folder of fontFolders()
    // by file name; missing files are left out.
    static QStringList fontFiles();
    static QList<QByteArray> loadUniversalFontBytes();
    // The application's own font folder beside the program, then the system's font folders.
    static QStringList fontFolders();
};

// The money texts of one column: every amount with the same decimals, with cents when one of
// them has cents. Add every amount the column shows before taking its texts.
class MoneyColumn {
public:
    explicit MoneyColumn(QString currencyCode) : m_currencyCode(std::move(currencyCode)) { }

    void add(double amount) { m_cents = m_cents || PdfCurrencyUtil::hasCents(amount); }
    void addMinor(qint64 minor) { m_cents = m_cents || minor % 100 != 0; }
    QString text(double amount) const
    {
        return PdfCurrencyUtil::formatCurrency(amount, m_currencyCode, m_cents);
    }
    QString minorText(qint64 minor) const { return text(double(minor) / 100); }
    // In another currency, with this column's decimals.
    QString text(double amount, const QString &currencyCode) const
    {
        return PdfCurrencyUtil::formatCurrency(amount, currencyCode, m_cents);
    }

private:
    QString m_currencyCode;
    bool m_cents = false;
};

} // namespace reports
