#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryDir;
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace reports {

// A cell style of a report workbook; colours are RGB hex (0x1F4E79).
struct XlsxStyle {
    bool bold = false;
    double size = 11;
    QString font = QStringLiteral("Calibri");
    std::optional<quint32> fontColor;
    std::optional<quint32> fill;
    enum class HAlign { general, left, center, right } align = HAlign::general;
    bool vcenter = false;
    bool wrap = false;
    // 0 none, 1 thin, 2 medium, all four sides.
    int border = 0;
    quint32 borderColor = 0x9E9E9E;
    QString numberFormat;

    bool operator==(const XlsxStyle &) const = default;
};

// A workbook written through libxlsxwriter into a temporary file and read back as bytes. Keeps the
// texts of each sheet's first 100 rows to fit the column widths.
class XlsxBook {
public:
    XlsxBook();
    ~XlsxBook();
    XlsxBook(const XlsxBook &) = delete;
    XlsxBook &operator=(const XlsxBook &) = delete;

    class Sheet {
    public:
        // Rows and columns from 0.
        void text(int row, int col, const QString &value, const XlsxStyle *style = nullptr);
        void number(int row, int col, double value, const XlsxStyle *style = nullptr);
        // A date cell of the day (Gregorian, as spreadsheets count days); the style carries its
        // number format.
        void date(int row, int col, const QDate &day, const XlsxStyle *style);
        void merge(
            int row, int firstCol, int lastCol, const QString &value, const XlsxStyle *style = nullptr);
        void rowHeight(int row, double points);
        void columnWidth(int col, double width);
        // Each of the first count columns: the longest text of the first 100 rows × 1.2 + 2, from 10 up
        // to 60.
        void autoFit(int count);
        void activate();
        // Prints on A4 one page wide, the first headerRows rows repeated on every page.
        void printSetup(bool landscape, int headerRows = 1);

    private:
        friend class XlsxBook;
        Sheet(XlsxBook &book, lxw_worksheet *sheet) : m_book(book), m_sheet(sheet) { }
        void remember(int row, int col, const QString &text);

        XlsxBook &m_book;
        lxw_worksheet *m_sheet;
        QHash<int, QHash<int, QString>> m_texts;
    };

    Sheet &sheet(const QString &name);
    // Closes the workbook; empty bytes when it could not be written.
    QByteArray finish();

private:
    lxw_format *format(const XlsxStyle *style);

    QString m_path;
    std::unique_ptr<QTemporaryDir> m_dir;
    lxw_workbook *m_workbook = nullptr;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    QList<std::pair<XlsxStyle, lxw_format *>> m_formats;
};

// A number as report sheets print it when fitting widths: shortest form with a decimal digit (1500.0).
QString xlsxNumberText(double value);

} // namespace reports
