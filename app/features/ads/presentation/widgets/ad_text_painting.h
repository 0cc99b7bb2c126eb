#pragma once

#include <QFont>
#include <QRectF>
#include <QRgb>
#include <QString>

class QPainter;

namespace ads {

// Draws `text` wrapped into at most `maxLines` lines inside `box` (the last one cut with an
// ellipsis) from the top, aligned as given; returns the height used.
double paintWrappedText(QPainter &p, const QRectF &box, const QString &text, const QFont &font, QRgb color,
    int maxLines, Qt::Alignment alignment = Qt::AlignLeft, double lineHeight = 1.0);
// The height paintWrappedText would use.
double wrappedTextHeight(
    double width, const QString &text, const QFont &font, int maxLines, double lineHeight = 1.0);

} // namespace ads
