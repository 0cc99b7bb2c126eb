/*
 * Breaks text into a limited number of lines and paints or measures them. Both public functions
 * rely on wrap, so for equal arguments the measured height matches the painted one.
 */
#include "features/ads/presentation/widgets/ad_text_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace ads {

namespace {

struct WrappedLine {
    QString text;
    bool last = false;
};

// Empty text, or a width or limit of 0 or less, gives no lines and so a height of 0.
QList<WrappedLine> wrap(double width, const QString &text, const QFont &font, int maxLines)
{
    QList<WrappedLine> lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is split instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2 and one line stored, 1 + 1 reaches the limit, so this line takes all the
        // remaining text.
        if (lines.size() + 1 == maxLines) {
            // The rest of the text on one line, cut with an ellipsis where it does not fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append({metrics.elidedText(rest, Qt::ElideRight, width), true});
            break;
        }
        lines.append({text.mid(line.textStart(), line.textLength()).trimmed(), false});
    }
    layout.endLayout();
    return lines;
}

} // namespace

double paintWrappedText(QPainter &p, const QRectF &box, const QString &text, const QFont &font, QRgb color,
    int maxLines, Qt::Alignment alignment, double lineHeight)
{
    const QList<WrappedLine> lines = wrap(box.width(), text, font, maxLines);
    const QFontMetricsF metrics(font);
    // A font height of 15 with lineHeight 1.2 gives steps of 18, so two lines return 36.
    const double step = metrics.height() * lineHeight;
    p.save();
    p.setFont(font);
    p.setPen(QColor::fromRgba(color));
    double y = box.top();
    for (const WrappedLine &line : lines) {
        p.drawText(QRectF(box.left(), y, box.width(), step), int(alignment | Qt::AlignVCenter), line.text);
        y += step;
    }
    p.restore();
    return y - box.top();
}

double wrappedTextHeight(
    double width, const QString &text, const QFont &font, int maxLines, double lineHeight)
{
    return wrap(width, text, font, maxLines).size() * QFontMetricsF(font).height() * lineHeight;
}

} // namespace ads
