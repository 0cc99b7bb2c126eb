/*
 * Paints a catalogue row as a rounded card with a letter mark, a title line at the top and a
 * detail line at the bottom. paintRow() fetches the row from the model by its index and joins the
 * words of kindText() and detailText(). Those two need only a text source and a row, so the same
 * words can be had without painting. The wording turns on the property's type: a room tells of its
 * lease, anything else of what lies inside it.
 */
#include "features/properties/presentation/models/property_catalogue_list_model.h"

#include <QPainter>
#include <QPainterPath>

namespace catalogue {

namespace {

// Trimmed and in lower case, so that " Room " matches the comparisons below and serves as a
// translation key; a missing type gives an empty text.
QString lowerType(const pms::PropertyCatalogueReadRow &row)
{
    return row.property.propertyType.value_or(QString()).trimmed().toLower();
}

bool isLeased(const pms::PropertyCatalogueReadRow &row)
{
    return row.contract.has_value();
}

} // namespace

// The model is kept by reference and must outlive the delegate.
PropertyCatalogueRowDelegate::PropertyCatalogueRowDelegate(
    const PropertyCatalogueListModel &model, Text text, QObject *parent)
    : ListRowDelegate(72, {12, 4, 12, 4}, parent), m_model(model), m_text(std::move(text))
{
}

QString PropertyCatalogueRowDelegate::kindText(const Text &text, const pms::PropertyCatalogueReadRow &row)
{
    const QString type = lowerType(row);
    // The type itself is the translation key, and an empty one is never looked up.
    return type.isEmpty() ? QString() : text(type, {});
}

QString PropertyCatalogueRowDelegate::detailText(const Text &text, const pms::PropertyCatalogueReadRow &row)
{
    const QString type = lowerType(row);
    if (type == QLatin1String("room")) {
        if (!isLeased(row))
            return text(QStringLiteral("catalogueVacant"), {});
        // A missing last name leaves a trailing space, which trimmed() removes. A lease without a
        // tenant, or with a blank name, reads simply as leased.
        const QString tenant = row.tenant ? (row.tenant->tenantFirstName + QLatin1Char(' ')
                                   + row.tenant->tenantLastName.value_or(QString()))
                                                .trimmed()
                                          : QString();
        return tenant.isEmpty() ? text(QStringLiteral("catalogueLeased"), {})
                                : text(QStringLiteral("catalogueLeasedTo"), {tenant});
    }
    // This choice and the key below must stay in step, or a number would stand under the wrong
    // noun. Types other than site and building, an empty one included, count rooms. A site with 3
    // buildings and 5 active leases puts "3" into the buildings text and "5" into the leases text.
    const qint64 inside = type == QLatin1String("site") ? row.descendantBuildings
        : type == QLatin1String("building")             ? row.descendantFloors
                                                        : row.descendantRooms;
    const QString childKey = type == QLatin1String("site") ? QStringLiteral("catalogueBuildingsInside")
        : type == QLatin1String("building")                ? QStringLiteral("catalogueFloorsInside")
                                                           : QStringLiteral("catalogueRoomsInside");
    return text(childKey, {QString::number(inside)}) + QStringLiteral(" · ")
        + text(QStringLiteral("catalogueActiveLeases"), {QString::number(row.subtreeActiveContracts)});
}

void PropertyCatalogueRowDelegate::paintRow(QPainter &painter, const QRect &content,
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    // An index past the loaded rows paints nothing instead of reading beyond their end.
    if (index.row() >= int(m_model.rows().size()))
        return;
    const pms::PropertyCatalogueReadRow &row = m_model.rowAt(index.row());
    const ColorScheme &s = m_theme.scheme;
    painter.setRenderHint(QPainter::Antialiasing);

    // Half a pixel inwards puts the one-pixel outline on pixel centres, so it is not smeared over
    // two.
    const QRectF card = QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, QColor::fromRgb(s.surfaceContainerLow));
    painter.setPen(QColor::fromRgb(s.outlineVariant));
    painter.drawPath(path);

    // The leading mark: the first letter of the kind on its accent.
    const int mark = content.height() - 20;
    // A square 10 pixels from the top, bottom and left: content 64 pixels high gives a mark of 44.
    const QRect markRect(content.left() + 10, content.top() + 10, mark, mark);
    const bool room = lowerType(row) == QLatin1String("room");
    const bool leased = isLeased(row);
    // Only a vacant room gets the tertiary colours; a building without a lease of its own looks
    // like a leased room.
    const QColor markFill = QColor::fromRgb(room && !leased ? s.tertiaryContainer : s.primaryContainer);
    const QColor markInk = QColor::fromRgb(room && !leased ? s.onTertiaryContainer : s.onPrimaryContainer);
    QPainterPath markPath;
    markPath.addRoundedRect(markRect, 10, 10);
    painter.fillPath(markPath, markFill);
    painter.setPen(markInk);
    painter.setFont(m_theme.text.titleMedium.font());
    const QString kind = kindText(m_text, row);
    painter.drawText(markRect, Qt::AlignCenter, kind.left(1).toUpper());

    const int left = markRect.right() + 12;
    const QRect textArea(left, content.top() + 8, content.right() - 12 - left, content.height() - 16);
    const QFont titleFont = m_theme.text.titleSmall.font();
    const QFont bodyFont = m_theme.text.bodySmall.font();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics bodyMetrics(bodyFont);
    painter.setFont(titleFont);
    painter.setPen(QColor::fromRgb(s.onSurface));
    const QRect titleRect(textArea.left(), textArea.top(), textArea.width(), titleMetrics.height() + 2);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(row.property.propertyName, Qt::ElideRight, titleRect.width()));
    painter.setFont(bodyFont);
    painter.setPen(QColor::fromRgb(s.onSurfaceVariant));
    // Anchored to the bottom edge: with a text bottom of 60 and a font height of 16 it starts at
    // 43, is 18 high and ends on 60 exactly.
    const QRect detailRect(textArea.left(), textArea.bottom() - bodyMetrics.height() - 1, textArea.width(),
        bodyMetrics.height() + 2);
    const QString detail = kind + QStringLiteral(" · ") + detailText(m_text, row);
    painter.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
        bodyMetrics.elidedText(detail, Qt::ElideRight, detailRect.width()));
}

} // namespace catalogue
