#pragma once

#include "features/reports/data/pdf_report_theme.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPdfWriter;
class QBuffer;
class QTextLayout;

namespace reports {
class RenderProgress;
}

namespace reports::pdf {

struct Style {
    double size = 9;
    bool bold = false;
    bool italic = false;
    QColor color = PdfReportTheme::textColor;
    bool underline = false;

    Style withSize(double value) const;
    Style withColor(const QColor &value) const;
    Style asBold() const;
    Style asItalic() const;
};

enum class Align { left, center, right };

// The report font set, registered with the font database once per distinct file; the first font
// is the primary one and the others its fallbacks. Without fonts the PDF standard Helvetica.
class FontSet {
public:
    explicit FontSet(const QList<QByteArray> &fontBytes);

    QFont font(const Style &style) const;
    const QStringList &families() const { return m_families; }

private:
    QStringList m_families;
};

struct Cell {
    QString text;
    Style style;
    Align align = Align::center;
    // A status chip: the text boxed on this colour.
    std::optional<QColor> chip;
};

// A column of a fixed width in points, or a share of what the fixed columns leave.
struct Column {
    double fixed = 0;
    double flex = 1;
};

struct Table {
    enum class Lines { betweenRows, grid };

    QList<Column> columns;
    QList<Cell> header;
    QColor headerBackground;
    QList<QList<Cell>> rows;
    Lines lines = Lines::grid;
    double lineWidth = 1;
    QColor lineColor = PdfReportTheme::lines;
    // Rows alternate from the first colour.
    QColor firstRow = PdfReportTheme::evenRow;
    QColor secondRow = Qt::white;
    double padding = 5;
    bool repeatHeader = true;
};

struct SummaryCard {
    QColor color;
    QString title;
    QString amount;
};

struct Box {
    std::optional<QColor> background;
    std::optional<QColor> border;
    double borderWidth = 1;
    double radius = 0;
    // A bar on the left edge.
    std::optional<QColor> leftBar;
    double leftBarWidth = 0;
    double padLeft = 0;
    double padRight = 0;
    double padTop = 0;
    double padBottom = 0;
    // Narrower than the page, placed at the right edge.
    std::optional<double> rightAlignedWidth;
};
// Lines of texts, one below the other, inside a box.
struct Line {
    QString text;
    Style style;
    Align align = Align::left;
    double spaceBefore = 0;
    // A second text on the same line, at the right end.
    std::optional<QString> right;
    std::optional<Style> rightStyle;
    // A rule across the box before the line.
    std::optional<QColor> ruleBefore;
};

// A multi-page A4 portrait document of blocks that flow down the page, with the footer
// "<page> n / N" on every page. Laid out first, then painted, so the page count is known.
class Document {
public:
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;
    static constexpr double margin = 40;

    Document(const FontSet &fonts, QString pageWord);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    double width() const { return pageWidth - 2 * margin; }
    const FontSet &fonts() const { return m_fonts; }

    void space(double points);
    // A new page when less than the given points remain on this one.
    void conditionalBreak(double points);
    // The block added last is a heading: it starts a new page unless what follows it, up to the first
    // block that is no heading (with a table's first row under its header), fits below it.
    void keepWithNext();
    void pageBreak();

    void lines(const QList<Line> &lines, const Box &box = {});
    void text(const QString &text, const Style &style, Align align = Align::left);
    void sectionHeader(
        const QString &title, const QColor &color, const Style &style, double padX = 10, double padY = 5);
    void cards(
        const QList<SummaryCard> &cards, double spacing, const Style &labelStyle, const Style &amountStyle);
    void table(const Table &table);
    // A block of a fixed height painted by the caller, in content coordinates.
    void custom(double height, std::function<void(QPainter &, const QRectF &)> paint);

    // Measured with the document's own device.
    double textHeight(const QString &text, const Style &style, double width) const;
    double textWidth(const QString &text, const Style &style) const;
    void drawText(
        QPainter &painter, const QRectF &rect, const QString &text, const Style &style, Align align) const;

    // A text that opens the address when clicked in a PDF reader.
    void drawLink(QPainter &painter, const QRectF &rect, const QString &text, const QString &url,
        const Style &style) const;

    // The document's title, and its author and subject in its XMP metadata.
    void setMetadata(const QString &title, const QString &author, const QString &subject);

    // Told how far the layout and the painting are; a cancel stops the render at its next step.
    void setProgress(RenderProgress *progress) { m_progress = progress; }
    // The document's bytes; empty when cancelled.
    QByteArray render();

private:
    struct Item {
        enum class Kind { block, space, conditional, pageBreak };
        Kind kind = Kind::block;
        double amount = 0;
        std::function<double(double)> measure;
        std::function<void(QPainter &, const QRectF &)> paint;
        int repeatHeader = -1;
        bool keepWithNext = false;
        // The height at the document's width, once measured.
        mutable std::optional<double> height;
    };
    // A text broken into lines at a width, shaped once for measuring and painting.
    struct Shaped {
        std::shared_ptr<QTextLayout> layout;
        double height = 0;
        double width = 0;
    };
    struct Placement {
        int item = 0;
        int page = 0;
        double y = 0;
        double height = 0;
    };

    void add(Item item);
    double heightOf(const Item &item) const;
    std::vector<Placement> layout(int &pages) const;
    const QFont &fontOf(const Style &style) const;
    Shaped shaped(const QString &text, const Style &style, double width) const;
    // The points a heading at item i needs below it on its page.
    double keptHeight(int i) const;
    double footerHeight() const;

    const FontSet &m_fonts;
    QString m_pageWord;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    // Whether to stop, after telling the progress of `done` steps.
    bool stopAt(int done) const;

    std::vector<Item> m_items;
    RenderProgress *m_progress = nullptr;
    // Fonts resolved for the writer, by size and face; texts shaped at a width, bounded.
    mutable QHash<quint64, QFont> m_fontCache;
    mutable QHash<QString, Shaped> m_shapedCache;
};

} // namespace reports::pdf
