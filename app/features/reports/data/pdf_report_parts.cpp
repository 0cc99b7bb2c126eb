/*
 * Puts the recurring blocks of a PDF report onto a Document and supplies the styles and colours
 * that go with them. The functions keep no state between calls; blocks are added in the order the
 * caller asks for them. Headings and totals go in as text lines inside a Box, while the report
 * header is measured first and then painted by a callback into the area reserved for it. Texts are
 * looked up by key through the render context, but amounts arrive already formatted.
 */
#include "features/reports/data/pdf_report_parts.h"

#include <QImage>
#include <QPainter>

namespace reports::pdf {

ReportStyles reportStyles()
{
    ReportStyles styles;
    styles.body = Style {};
    styles.tableHeading = Style {}.withSize(10).asBold();
    styles.sectionTitle = Style {}.withSize(12).asBold();
    styles.grey = Style {}.withColor(PdfReportTheme::grey);
    styles.label = Style {}.withSize(8.5).withColor(PdfReportTheme::mutedLabel);
    styles.cardAmount = Style {}.withSize(15).asBold();
    styles.chip = Style {}.withSize(8).asBold();
    return styles;
}

QString productSite()
{
    return QStringLiteral("tavenor.app");
}

void reportHeader(
    Document &document, const ReportRenderContext &context, const QList<Line> &right, double subtitleSize)
{
    // Without icon bytes the image stays null, and the text column then starts at the left edge
    // instead of 60 further in.
    const QString name = context.text(QStringLiteral("appName"));
    const QString subtitle = context.text(QStringLiteral("appSubtitle"));
    const QImage icon = context.appIconBytes ? QImage::fromData(*context.appIconBytes) : QImage();
    const Style nameStyle = Style {}.withSize(22).asBold();
    const Style subtitleStyle = Style {}.withSize(subtitleSize).asBold().withColor(PdfReportTheme::grey);
    Style linkStyle = Style {}.withSize(10).asBold().withColor(PdfReportTheme::link);
    linkStyle.underline = true;

    // Measures with the same texts, styles and 300 width the callback draws with. If one side
    // changes alone, the reserved height no longer fits the text.
    double leftHeight = document.textHeight(name, nameStyle, 300)
        + document.textHeight(subtitle, subtitleStyle, 300)
        + document.textHeight(productSite(), linkStyle, 300);
    double rightHeight = 0;
    // Half the document width here has to match half the area width used when drawing, or the
    // titles wrap differently from what was measured.
    for (const Line &line : right)
        rightHeight += line.spaceBefore + document.textHeight(line.text, line.style, document.width() / 2);
    // At least 50, so the icon box fits even beside short texts; otherwise the taller column
    // decides.
    const double height = std::max({50.0, leftHeight, rightHeight});

    // Copies everything but the document, so the callback does not depend on this function's
    // locals or arguments; the document itself is held by reference and must outlive it.
    document.custom(height, [=, &document](QPainter &painter, const QRectF &area) {
        double x = area.left();
        if (!icon.isNull()) {
            // Fits the icon into 50 by 50 without distortion: a 200 by 100 image becomes 50 by 25
            // and, in an area 50 high, is drawn 12.5 below the top.
            const QSizeF size = QSizeF(icon.size()).scaled(50, 50, Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF(x, area.top() + (area.height() - size.height()) / 2, size.width(), size.height()),
                icon);
            // A fixed step, not the icon's real width, so the text starts at the same place for
            // narrow and wide icons.
            x += 60;
        }
        // Centres the left column vertically: with an area of 80 and a column of 60 it starts 10
        // down.
        double y = area.top() + (area.height() - leftHeight) / 2;
        for (const auto &[text, style] : {std::pair {name, nameStyle}, std::pair {subtitle, subtitleStyle}}) {
            const double h = document.textHeight(text, style, 300);
            document.drawText(painter, QRectF(x, y, 300, h), text, style, Align::left);
            y += h;
        }
        const double linkHeight = document.textHeight(productSite(), linkStyle, 300);
        // The visible text is the bare site name; the scheme is added just for the link target.
        document.drawLink(painter, QRectF(x, y, 300, linkHeight), productSite(),
            QStringLiteral("https://") + productSite(), linkStyle);
        const double rightWidth = area.width() / 2;
        y = area.top() + (area.height() - rightHeight) / 2;
        for (const Line &line : right) {
            y += line.spaceBefore;
            const double h = document.textHeight(line.text, line.style, rightWidth);
            document.drawText(painter, QRectF(area.right() - rightWidth, y, rightWidth, h), line.text,
                line.style, Align::right);
            y += h;
        }
    });
    document.space(15);
}

void setReportMetadata(
    Document &document, const ReportRenderContext &context, const QString &title, const QString &subject)
{
    // Trimmed first, so a workspace name of nothing but spaces also falls back to the application
    // name.
    const QString author = context.workspaceName.trimmed();
    document.setMetadata(title, author.isEmpty() ? context.text(QStringLiteral("appName")) : author, subject);
}

void groupHeading(Document &document, const ReportRenderContext &context, const QString &heading,
    bool highlighted, const std::optional<QString> &ownerLine, double ownerGap)
{
    Box box;
    box.padLeft = box.padRight = box.padTop = box.padBottom = 6;
    if (highlighted) {
        box.background = PdfReportTheme::tint(context.accentColor);
        box.leftBar = context.accentColor;
        box.leftBarWidth = 5;
    } else {
        box.background = PdfReportTheme::lines;
    }
    QList<Line> lines {Line {heading, Style {}.asBold()}};
    if (ownerLine)
        lines.append(Line {*ownerLine, Style {}.withSize(8), Align::left, ownerGap});
    document.lines(lines, box);
    // Comes after the lines it concerns, so that the heading is not left alone at the foot of a
    // page.
    document.keepWithNext();
}

void monthHeading(Document &document, const QString &caption, const QColor &sectionColor)
{
    Box box;
    box.background = PdfReportTheme::monthHeading;
    box.leftBar = sectionColor;
    box.leftBarWidth = 3;
    box.padLeft = box.padRight = 8;
    box.padTop = box.padBottom = 4;
    // The gap goes in before the heading's own lines, so it separates the month from what precedes
    // it and not from its rows.
    document.space(8);
    document.lines({Line {caption, Style {}.withSize(10).asBold()}}, box);
    document.keepWithNext();
}

std::pair<QColor, QColor> dueChip(qint64 daysUntilDue, int dueSoonDays, const QColor &accent)
{
    // The tests run from overdue upwards and the first match wins. With dueSoonDays 7, -1 gives
    // orange, 0 teal, 1 to 7 green and 8 blue. The accent affects just the last case, as its
    // background tint.
    if (daysUntilDue < 0)
        return {QColor(0xEF, 0x6C, 0x00), QColor(0xFF, 0xF3, 0xE0)};
    if (daysUntilDue == 0)
        return {QColor(0x00, 0x79, 0x6B), QColor(0xE0, 0xF2, 0xF1)};
    if (daysUntilDue <= dueSoonDays)
        return {QColor(0x68, 0x9F, 0x38), QColor(0xE8, 0xF5, 0xE9)};
    return {QColor(0x19, 0x76, 0xD2), PdfReportTheme::tint(accent)};
}

void expenseTotals(Document &document, const ReportRenderContext &context, const ReportStyles &styles,
    const QString &resolved, const QString &pending, const QString &total)
{
    Box box;
    box.rightAlignedWidth = 280;
    box.padLeft = box.padRight = 5;
    box.padTop = 5;
    // A rule also widens the gap above the line from 1 to 5, which sets the total apart from the
    // two rows it follows. Label and amount share one style, so both turn bold together.
    const auto row = [&](const char *key, const QString &amount, bool bold, std::optional<QColor> rule) {
        Line line {context.text(QString::fromLatin1(key)) + QLatin1Char(':'),
            bold ? styles.body.asBold() : styles.body};
        line.right = amount;
        line.rightStyle = line.style;
        line.spaceBefore = rule ? 5 : 1;
        line.ruleBefore = rule;
        return line;
    };
    // The three amounts are printed as given; nothing here checks that the total is the sum of the
    // other two.
    document.lines({row("totalResolvedExpenses", resolved, false, std::nullopt),
                       row("totalUnresolvedExpenses", pending, false, std::nullopt),
                       row("totalExpense", total, true, PdfReportTheme::textColor)},
        box);
}

} // namespace reports::pdf
