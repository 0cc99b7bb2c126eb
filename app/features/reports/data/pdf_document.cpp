/*
 * Builds a multi-page A4 PDF in memory from a queue of items. Calls such as lines, cards and table
 * append blocks holding two closures, one that measures a height and one that paints into a
 * rectangle, and nothing is drawn until render(). It first runs layout(), which gives each block a
 * page and a y, and then paints those placements in order with a footer on every page. Both passes
 * share the cached item heights, fonts and shaped texts, so what is painted matches what was
 * measured. Metadata has to be set before render(), which ends the PDF.
 */
#include "features/reports/data/pdf_document.h"

#include "features/reports/data/report_worker.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>

namespace reports::pdf {

namespace {

// Keyed by the content's hash, so equal bytes are registered once per process however many font
// sets use them. The lock is held through the registration, or two threads could both miss the
// entry and register the same font.
QStringList registeredFamilies(const QByteArray &bytes)
{
    static QMutex mutex;
    static QHash<QByteArray, QStringList> families;
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    QMutexLocker lock(&mutex);
    if (const auto it = families.constFind(key); it != families.cend())
        return *it;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // A font that cannot be loaded gives a negative id; its empty list is cached too, so the same
    // bytes are not tried again.
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    families.insert(key, names);
    return names;
}

// Texts shaped at a width are kept for the paint after the layout; past this many the cache starts
// over, which costs a second shaping of the texts seen before, never a wrong height.
constexpr qsizetype shapedCacheLimit = 20000;

// Packs the size in 64ths of a point above three style bits: 9 pt bold is 576 << 3 | 1 = 4609. The
// colour is left out because it does not change the shaping; drawText sets it as the pen.
quint64 fontKey(const Style &style)
{
    return (quint64(std::llround(style.size * 64)) << 3) | (style.bold ? 1 : 0) | (style.italic ? 2 : 0)
        | (style.underline ? 4 : 0);
}

// Fixed columns keep their width and the others divide the rest by their flex. At a width of 500,
// one column fixed at 100 and two with flex 1 and 3 give a share of 100 and the widths 100, 100
// and 300.
std::vector<double> columnWidths(const QList<Column> &columns, double width)
{
    double fixed = 0;
    double flex = 0;
    for (const Column &column : columns) {
        if (column.fixed > 0)
            fixed += column.fixed;
        else
            flex += column.flex;
    }
    // With no flexible column there is nothing to divide by; when the fixed columns take more than
    // the width, the flexible ones get 0 rather than a negative width.
    const double share = flex > 0 ? std::max(0.0, width - fixed) / flex : 0;
    std::vector<double> widths;
    for (const Column &column : columns)
        widths.push_back(column.fixed > 0 ? column.fixed : column.flex * share);
    return widths;
}

} // namespace

// Works on a copy, like the three methods below, so calls can be chained and the original style
// stays as it was.
Style Style::withSize(double value) const
{
    Style copy = *this;
    copy.size = value;
    return copy;
}

Style Style::withColor(const QColor &value) const
{
    Style copy = *this;
    copy.color = value;
    return copy;
}

Style Style::asBold() const
{
    Style copy = *this;
    copy.bold = true;
    return copy;
}

Style Style::asItalic() const
{
    Style copy = *this;
    copy.italic = true;
    return copy;
}

// The order of the files sets the order of the families, and a family met again keeps its first
// place.
FontSet::FontSet(const QList<QByteArray> &fontBytes)
{
    for (const QByteArray &bytes : fontBytes) {
        for (const QString &family : registeredFamilies(bytes)) {
            if (!m_families.contains(family))
                m_families.append(family);
        }
    }
    // Reached without any font files and also when none of them could be registered, so the list
    // is not empty afterwards.
    if (m_families.isEmpty())
        m_families.append(QStringLiteral("Helvetica"));
}

QFont FontSet::font(const Style &style) const
{
    QFont font;
    font.setFamilies(m_families);
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    // Hinting would fit the glyphs to a device grid, which is coarse at 72 units an inch, and
    // could shift their widths.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The font set is kept by reference and must outlive the document. The buffer is declared before
// the writer, so the writer is destroyed first, while its device still exists.
Document::Document(const FontSet &fonts, QString pageWord)
    : m_fonts(fonts), m_pageWord(std::move(pageWord)), m_buffer(std::make_unique<QBuffer>())
{
    m_buffer->open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(m_buffer.get());
    // At 72 dots an inch one painter unit is one point, so page sizes, margins and font metrics
    // share one scale.
    m_writer->setResolution(72);
    m_writer->setPageSize(QPageSize(QPageSize::A4));
    // The device has no margins of its own; render() moves the painter by the document's margin
    // instead.
    m_writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    m_writer->setCreator(QStringLiteral("Tavenor"));
}

// Defined here, where QBuffer and QPdfWriter are complete types; the header only declares them,
// and unique_ptr needs the full type to delete them.
Document::~Document() = default;

void Document::add(Item item)
{
    m_items.push_back(std::move(item));
}

// Measures on first use and stores the height in the item, so layout() and keptHeight() can ask
// for the same block repeatedly at the cost of one measurement. Only for blocks: the other kinds
// have no measure function to call.
double Document::heightOf(const Item &item) const
{
    if (!item.height)
        item.height = item.measure(width());
    return *item.height;
}

void Document::space(double points)
{
    // The fields in order: kind, amount, no measure, no paint, no heading to repeat.
    add({Item::Kind::space, points, {}, {}, -1});
}

void Document::conditionalBreak(double points)
{
    add({Item::Kind::conditional, points, {}, {}, -1});
}

// Walks back over spaces and breaks to the latest block and does nothing if there is none. After a
// table that block is its last row, not the whole table.
void Document::keepWithNext()
{
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->kind == Item::Kind::block) {
            it->keepWithNext = true;
            return;
        }
    }
}

// Adds up heights from item i to the first block not marked keepWithNext. A heading of 24, a space
// of 6, a table header of 20 and its first row of 18 need 68 points together. A page break or the
// end of the items ends the sum early.
double Document::keptHeight(int i) const
{
    double needed = 0;
    for (int j = i; j < int(m_items.size()); ++j) {
        const Item &item = m_items[size_t(j)];
        switch (item.kind) {
        case Item::Kind::space:
            needed += item.amount;
            continue;
        case Item::Kind::conditional:
            // The room the next block asks for, so that its own break does not strand the heading.
            return needed + item.amount;
        case Item::Kind::pageBreak:
            return needed;
        case Item::Kind::block:
            needed += heightOf(item);
            if (item.keepWithNext)
                continue;
            // A table's first row carries the index of the header right before it; that match
            // tells a header from an ordinary block.
            if (j + 1 < int(m_items.size()) && m_items[size_t(j + 1)].repeatHeader == j)
                needed += heightOf(m_items[size_t(j + 1)]);
            return needed;
        }
    }
    return needed;
}

void Document::pageBreak()
{
    add({Item::Kind::pageBreak, 0, {}, {}, -1});
}

// The reference points into the cache, and a later insert may move the entry, so use it before
// asking for another font.
const QFont &Document::fontOf(const Style &style) const
{
    const quint64 key = fontKey(style);
    auto it = m_fontCache.find(key);
    // Binding the font to the writer makes its metrics come out at the writer's resolution rather
    // than the screen's.
    if (it == m_fontCache.end())
        it = m_fontCache.insert(key, QFont(m_fonts.font(style), m_writer.get()));
    return *it;
}

// Broken into lines as QPainter::drawText does with word wrap: lines at whole points below each
// other with the font's leading between them.
Document::Shaped Document::shaped(const QString &text, const Style &style, double width) const
{
    // Null characters keep digits at the end of the text from running into the font key. Ten
    // digits of width absorb most rounding noise between the width measured and the width painted,
    // so both find the same entry.
    QString key = text;
    key.append(QChar(0))
        .append(QString::number(fontKey(style)))
        .append(QChar(0))
        .append(QString::number(width, 'g', 10));
    if (const auto it = m_shapedCache.constFind(key); it != m_shapedCache.cend())
        return *it;
    const QFont &font = fontOf(style);
    Shaped result;
    QString lines = text;
    // QTextLayout breaks a line at the Unicode line separator, not at a newline character.
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    result.layout = std::make_shared<QTextLayout>(lines, font, m_writer.get());
    QTextLayout &layout = *result.layout;
    // Keeps the shaped glyphs after the layout ends, so that painting need not shape them again.
    layout.setCacheEnabled(true);
    const double leading = QFontMetricsF(font, m_writer.get()).leading();
    double height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        // The widest line, by which drawText notices a word too long for its box.
        result.width = std::max(result.width, line.naturalTextWidth());
    }
    layout.endLayout();
    // Without a single line the sum would still be minus the leading.
    result.height = std::max(0.0, height);
    // A result already handed out shares ownership of its layout, so clearing the cache does not
    // take it away from a caller.
    if (m_shapedCache.size() >= shapedCacheLimit)
        m_shapedCache.clear();
    m_shapedCache.insert(key, result);
    return result;
}

// An empty text still counts as one line, so a row of empty cells keeps its height. The floor of
// one point matches the one in drawText, which lets both use the same shaped text.
double Document::textHeight(const QString &text, const Style &style, double width) const
{
    if (text.isEmpty())
        return QFontMetricsF(fontOf(style), m_writer.get()).height();
    return shaped(text, style, std::max(1.0, width)).height;
}

// The advance on a single line, without wrapping.
double Document::textWidth(const QString &text, const Style &style) const
{
    return QFontMetricsF(fontOf(style), m_writer.get()).horizontalAdvance(text);
}

// Draws the same shaped lines that textHeight measured, provided text, style and width agree. The
// font and pen stay set on the painter afterwards unless the text had to be clipped.
void Document::drawText(
    QPainter &painter, const QRectF &rect, const QString &text, const Style &style, Align align) const
{
    if (text.isEmpty())
        return;
    const Shaped lines = shaped(text, style, std::max(1.0, rect.width()));
    painter.setFont(fontOf(style));
    painter.setPen(style.color);
    // Centred vertically; a text larger than its box is cut at the box, as drawText would.
    const double top = rect.top() + (rect.height() - lines.height) / 2;
    // The tolerance of 0.01 spares a save and a clip when box and text differ only by rounding.
    const bool clip = lines.height > rect.height() + 0.01 || lines.width > rect.width() + 0.01;
    if (clip) {
        painter.save();
        // Intersecting keeps any clip the caller has already set.
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < lines.layout->lineCount(); ++i) {
        const QTextLine line = lines.layout->lineAt(i);
        // The lines were shaped from the left edge, so alignment is an offset for each: a line of
        // 60 in a box of 200 moves by 140 for right and 70 for center.
        double x = 0;
        if (align == Align::right)
            x = rect.width() - line.horizontalAdvance();
        else if (align == Align::center)
            x = (rect.width() - line.horizontalAdvance()) / 2;
        // Every line gets the same top, because draw() adds the position the line was given while
        // shaping.
        line.draw(&painter, QPointF(rect.left() + x, top));
    }
    if (clip)
        painter.restore();
}

// Starts at the top left of the rectangle, neither wrapped nor centred; what does not fit is
// clipped.
void Document::drawLink(
    QPainter &painter, const QRectF &rect, const QString &text, const QString &url, const Style &style) const
{
    // A text document's anchors become link annotations in the PDF engine.
    QTextDocument document;
    // Without the device the text would be laid out for the screen's resolution, at another size
    // than the rest of the page.
    document.documentLayout()->setPaintDevice(painter.device());
    document.setDocumentMargin(0);
    document.setDefaultFont(m_fonts.font(style));
    QTextCharFormat format;
    format.setFont(m_fonts.font(style));
    format.setForeground(style.color);
    format.setAnchor(true);
    format.setAnchorHref(url);
    QTextCursor(&document).insertText(text, format);
    painter.save();
    painter.translate(rect.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, style.color);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// The title goes to both the writer and the XMP packet, the author and subject to the packet only.
void Document::setMetadata(const QString &title, const QString &author, const QString &subject)
{
    m_writer->setTitle(title);
    // Escaping keeps the packet well-formed XML when a value contains characters such as & or <.
    const auto escaped = [](const QString &value) { return value.toHtmlEscaped(); };
    // This packet replaces the one Qt would generate, so it has to be complete. All three values
    // go into a single arg() call, so a title containing "%2" is not itself filled in.
    const QString xmp = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
        "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%3</rdf:li></rdf:Alt></dc:description>\n"
        "<pdf:Producer>Tavenor</pdf:Producer>\n"
        "<xmp:CreatorTool>Tavenor</xmp:CreatorTool>\n"
        "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
                            .arg(escaped(title), escaped(author), escaped(subject));
    m_writer->setDocumentXmpMetadata(xmp.toUtf8());
}

// The closures hold copies of the lines and the box, since they run during render(), long after
// the caller's arguments may be gone.
void Document::lines(const QList<Line> &lines, const Box &box)
{
    const auto boxWidth = [box](double width) {
        return box.rightAlignedWidth ? std::min(width, *box.rightAlignedWidth) : width;
    };
    // Takes the full width and returns the room for text: 515.28 with paddings of 10 and a bar of
    // 4 leaves 491.28. Measuring and painting both go through it, so the lines wrap alike. The
    // bar's width counts even when leftBar has no colour.
    const auto inner = [box, boxWidth](double width) {
        return boxWidth(width) - box.padLeft - box.padRight - box.leftBarWidth;
    };
    // Both texts are given the whole inner width, and the taller one sets the height of the line.
    const auto lineHeight = [this](const Line &line, double width) {
        double height = textHeight(line.text, line.style, width);
        if (line.right)
            height = std::max(height, textHeight(*line.right, line.rightStyle.value_or(line.style), width));
        return height;
    };
    Item item;
    item.measure = [=](double width) {
        double height = box.padTop + box.padBottom;
        for (const Line &line : lines)
            height += line.spaceBefore + lineHeight(line, inner(width));
        return height;
    };
    item.paint = [=, this](QPainter &painter, const QRectF &area) {
        const double width = boxWidth(area.width());
        // Hangs the box from the right edge: with an area of 515.28 and a box of 200 its left side
        // is at 315.28. Without a set width it fills the area.
        const QRectF rect(area.right() - width, area.top(), width, area.height());
        if (box.background || box.border) {
            // Pen and brush are both set every time, because either may be left over from an
            // earlier block.
            painter.setPen(box.border ? QPen(*box.border, box.borderWidth) : QPen(Qt::NoPen));
            painter.setBrush(box.background ? QBrush(*box.background) : QBrush(Qt::NoBrush));
            painter.drawRoundedRect(rect, box.radius, box.radius);
        }
        if (box.leftBar) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*box.leftBar);
            painter.drawRect(QRectF(rect.left(), rect.top(), box.leftBarWidth, rect.height()));
        }
        const double left = rect.left() + box.leftBarWidth + box.padLeft;
        const double textWidth = inner(area.width());
        double y = rect.top() + box.padTop;
        for (const Line &line : lines) {
            y += line.spaceBefore;
            const double height = lineHeight(line, textWidth);
            if (line.ruleBefore) {
                painter.setPen(QPen(*line.ruleBefore, 1));
                // y is already past the gap, so half of it back is the gap's middle: with a gap of
                // 8 and y at 100 the rule lies at 96.
                painter.drawLine(QPointF(left, y - line.spaceBefore / 2),
                    QPointF(left + textWidth, y - line.spaceBefore / 2));
            }
            const QRectF lineRect(left, y, textWidth, height);
            drawText(painter, lineRect, line.text, line.style, line.align);
            if (line.right)
                drawText(painter, lineRect, *line.right, line.rightStyle.value_or(line.style), Align::right);
            y += height;
        }
    };
    add(std::move(item));
}

// A default box has no fill, border or padding, so the block is exactly as high as its text.
void Document::text(const QString &text, const Style &style, Align align)
{
    lines({Line {text, style, align}});
}

void Document::sectionHeader(
    const QString &title, const QColor &color, const Style &style, double padX, double padY)
{
    Box box;
    box.background = PdfReportTheme::tint(color);
    box.radius = 10;
    box.padLeft = box.padRight = padX;
    box.padTop = box.padBottom = padY;
    lines({Line {title, style}}, box);
    // Has to follow lines(), since it marks whichever block was added last.
    keepWithNext();
}

void Document::cards(
    const QList<SummaryCard> &cards, double spacing, const Style &labelStyle, const Style &amountStyle)
{
    // Three cards with a spacing of 12 in 516 points get (516 - 24) / 3 = 164 each. An empty list
    // divides by one and still takes up a blank block of the minimum height.
    const auto cardWidth = [count = cards.size(), spacing](double width) {
        return (width - spacing * double(count - 1)) / double(std::max<qsizetype>(1, count));
    };
    // Top padding, accent bar, gap, label, gap, amount, bottom padding; 24 is the padding of both
    // sides. The painting below repeats these figures, with 22 for the first three, so change both
    // together.
    const auto contentHeight = [=, this](const SummaryCard &card, double width) {
        return 12 + 3 + 7 + textHeight(card.title, labelStyle, width - 24) + 7
            + textHeight(card.amount, amountStyle, width - 24) + 12;
    };
    Item item;
    // The tallest card sets the height for the whole row, and 82 is the least.
    item.measure = [=](double width) {
        double height = 82;
        for (const SummaryCard &card : cards)
            height = std::max(height, contentHeight(card, cardWidth(width)));
        return height;
    };
    item.paint = [=, this](QPainter &painter, const QRectF &area) {
        const double width = cardWidth(area.width());
        double x = area.left();
        for (const SummaryCard &card : cards) {
            const QRectF rect(x, area.top(), width, area.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(PdfReportTheme::tint(card.color, 0.95));
            painter.drawRoundedRect(rect, 12, 12);
            painter.setBrush(PdfReportTheme::tint(card.color, 0.35));
            painter.drawRoundedRect(QRectF(rect.left() + 12, rect.top() + 12, 22, 3), 2, 2);
            const double labelHeight = textHeight(card.title, labelStyle, width - 24);
            const QRectF label(rect.left() + 12, rect.top() + 22, width - 24, labelHeight);
            drawText(painter, label, card.title, labelStyle, Align::left);
            const double amountHeight = textHeight(card.amount, amountStyle, width - 24);
            drawText(painter, QRectF(label.left(), label.bottom() + 7, width - 24, amountHeight), card.amount,
                amountStyle, Align::left);
            x += width + spacing;
        }
    };
    add(std::move(item));
}

// Every row becomes a block of its own, so a table can break between rows but not inside one.
void Document::table(const Table &table)
{
    // Each row's closures carry a copy of the table; its lists and strings are implicitly shared
    // by Qt, which keeps the copies light.
    const auto rowHeight = [this, table](const QList<Cell> &cells, double width) {
        const std::vector<double> widths = columnWidths(table.columns, width);
        double height = 0;
        // Cells beyond the last column are ignored here and in the painting; a short row leaves
        // its remaining columns blank.
        for (qsizetype i = 0; i < cells.size() && i < qsizetype(widths.size()); ++i)
            height
                = std::max(height, textHeight(cells[i].text, cells[i].style, widths[i] - 2 * table.padding));
        return height + 2 * table.padding;
    };
    // The row's fills first, then its texts, then its lines, so that the writer changes its pen and
    // brush a few times a row rather than at every cell.
    const auto paintRow = [this, table](QPainter &painter, const QRectF &area, const QList<Cell> &cells,
                              const QColor &background, bool first) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRect(area);
        const std::vector<double> widths = columnWidths(table.columns, area.width());
        const qsizetype count = std::min(cells.size(), qsizetype(widths.size()));
        // Up to eight columns fit without a heap allocation; more still work.
        QVarLengthArray<QRectF, 8> rects;
        double x = area.left();
        for (qsizetype i = 0; i < count; ++i) {
            rects.append(QRectF(x, area.top(), widths[size_t(i)], area.height()));
            x += widths[size_t(i)];
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (cells[i].chip) {
                painter.setBrush(*cells[i].chip);
                // The inset of 2 points leaves the row's background visible around the chip.
                painter.drawRect(rects[i].adjusted(2, 2, -2, -2));
            }
        }
        for (qsizetype i = 0; i < count; ++i) {
            drawText(painter, rects[i].adjusted(table.padding, table.padding, -table.padding, -table.padding),
                cells[i].text, cells[i].style, cells[i].align);
        }
        painter.setPen(QPen(table.lineColor, table.lineWidth));
        painter.setBrush(Qt::NoBrush);
        // The grid outlines every cell. Otherwise a line goes along the top of each row but the
        // table's first, so nothing is drawn below the last row.
        if (table.lines == Table::Lines::grid)
            painter.drawRects(rects.data(), int(rects.size()));
        else if (!first)
            painter.drawLine(area.topLeft(), area.topRight());
    };

    int header = -1;
    if (!table.header.isEmpty()) {
        // The index the header is about to take in m_items; the rows refer to it by that number,
        // so items must not be removed or inserted before it.
        header = int(m_items.size());
        Item head;
        head.measure = [=](double width) { return rowHeight(table.header, width); };
        head.paint = [=](QPainter &painter, const QRectF &area) {
            paintRow(painter, area, table.header, table.headerBackground, true);
        };
        add(std::move(head));
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QList<Cell> cells = table.rows[r];
        const QColor background = r % 2 == 0 ? table.firstRow : table.secondRow;
        // Under a header even row 0 draws its top line, which separates the two.
        const bool firstRow = r == 0 && header < 0;
        Item row;
        row.measure = [=](double width) { return rowHeight(cells, width); };
        row.paint = [=](QPainter &painter, const QRectF &area) {
            paintRow(painter, area, cells, background, firstRow);
        };
        // With -1 the layout neither repeats the header nor holds it together with the first row.
        row.repeatHeader = table.repeatHeader ? header : -1;
        add(std::move(row));
    }
}

// The painter is saved per page, not per block, so a pen, clip or transform changed by the
// callback lasts through the rest of the page unless the callback restores it.
void Document::custom(double height, std::function<void(QPainter &, const QRectF &)> paint)
{
    Item item;
    item.measure = [height](double) { return height; };
    item.paint = std::move(paint);
    add(std::move(item));
}

// A gap of 10 points plus one line of 8 pt text; the "0" only stands in for a single line.
double Document::footerHeight() const
{
    return 10 + textHeight(QStringLiteral("0"), Style {}.withSize(8), width());
}

// Each y is counted from the top of the content area, without the margin. Blocks are not split:
// one taller than a page starts at the top of one and runs past its end. When cancelled, the
// result is empty and pages is left unchanged.
std::vector<Document::Placement> Document::layout(int &pages) const
{
    const double contentHeight = pageHeight - 2 * margin - footerHeight();
    std::vector<Placement> placements;
    int page = 0;
    double y = 0;
    const auto newPage = [&] {
        ++page;
        y = 0;
    };
    for (int i = 0; i < int(m_items.size()); ++i) {
        // Asking every 256 items keeps progress reports few in a long table.
        if (i % 256 == 0 && stopAt(i))
            return {};
        const Item &item = m_items[size_t(i)];
        switch (item.kind) {
        case Item::Kind::space:
            // A space at the top of a page is dropped, and one near the bottom stops at the page's
            // end instead of carrying over.
            if (y > 0)
                y = std::min(contentHeight, y + item.amount);
            break;
        case Item::Kind::conditional:
            if (y > 0 && contentHeight - y < item.amount)
                newPage();
            break;
        case Item::Kind::pageBreak:
            // At the top of a page there is nothing to break from, so repeated breaks leave no
            // empty pages.
            if (y > 0)
                newPage();
            break;
        case Item::Kind::block: {
            const double height = heightOf(item);
            // A table heading stays with its first row, a heading with what it heads.
            double needed = height;
            if (item.keepWithNext)
                needed = keptHeight(i);
            else if (i + 1 < int(m_items.size()) && m_items[size_t(i + 1)].repeatHeader == i)
                needed += heightOf(m_items[size_t(i + 1)]);
            // With 740 points of content and y at 600, a heading of 30 that needs 200 moves to a
            // new page. If it needed 900, no page could hold that, so it would stay, as its own 30
            // points still fit.
            if (y > 0 && y + needed > contentHeight
                && (needed <= contentHeight || y + height > contentHeight))
                newPage();
            // A row that opens a page gets its table header above it again. The second test covers
            // a header of zero height just placed there, which leaves y at 0.
            if (y == 0 && item.repeatHeader >= 0
                && !(placements.size() > 0 && placements.back().item == item.repeatHeader
                    && placements.back().page == page)) {
                const double headerHeight = heightOf(m_items[size_t(item.repeatHeader)]);
                // The same item can thus be placed on several pages, so its paint function has to
                // be callable more than once.
                placements.push_back({item.repeatHeader, page, y, headerHeight});
                y += headerHeight;
            }
            placements.push_back({i, page, y, height});
            y += height;
            break;
        }
        }
    }
    // Pages are counted from 0, so a document without blocks still has one.
    pages = page + 1;
    return placements;
}

// Reports and asks in one call; without a progress object it never stops the work. For 100 items
// the total is 201: the layout runs from 0, the painting from 100, and 201 is told once the PDF is
// finished.
bool Document::stopAt(int done) const
{
    if (!m_progress)
        return false;
    // The layout measures every item and the painting draws it: two steps an item.
    m_progress->set(done, 2 * int(m_items.size()) + 1);
    return m_progress->cancelled();
}

QByteArray Document::render()
{
    int pages = 1;
    const std::vector<Placement> placements = layout(pages);
    // A cancelled layout returns no placements, just as an empty document does, so the cancel is
    // asked for again before painting.
    if (stopAt(int(m_items.size())))
        return {};
    const double contentHeight = pageHeight - 2 * margin - footerHeight();
    const Style footer = Style {}.withSize(8).withColor(PdfReportTheme::grey);
    {
        // The inner scope destroys the painter before the buffer is closed; ending the painter
        // writes the rest of the PDF.
        QPainter painter(m_writer.get());
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs once through all placements, which works because layout() lists them in page order.
        size_t next = 0;
        for (int page = 0; page < pages; ++page) {
            if (next < placements.size() && stopAt(int(m_items.size()) + placements[next].item))
                return {};
            // The writer already has its first page when the painter begins.
            if (page > 0)
                m_writer->newPage();
            painter.save();
            painter.translate(margin, margin);
            for (; next < placements.size() && placements[next].page == page; ++next) {
                const Placement &placement = placements[next];
                m_items[size_t(placement.item)].paint(
                    painter, QRectF(0, placement.y, width(), placement.height));
            }
            const QString number = QStringLiteral("%1 %2 / %3").arg(m_pageWord).arg(page + 1).arg(pages);
            // Uses the gap and line height from footerHeight(), directly below the content area
            // that layout() filled.
            drawText(painter, QRectF(0, contentHeight + 10, width(), footerHeight() - 10), number, footer,
                Align::right);
            painter.restore();
        }
    }
    // The bytes stay readable after closing, but the buffer is not opened again, so a document is
    // rendered once.
    m_buffer->close();
    // The answer is ignored: a cancel arriving now no longer discards the finished document.
    stopAt(2 * int(m_items.size()) + 1);
    return m_buffer->data();
}

} // namespace reports::pdf
