/*
 * Turns a tenant row into the short texts of a card and paints that card. paintRow() reads the row
 * from the list model, maps its rank to a status for the pill, and takes the name and place from
 * the helper functions here. Those helpers return empty text when there is nothing to show, and
 * paintRow() then puts a translated label in its place. The selecting mode changes only what is
 * drawn in the avatar's place, while the selection state of the view decides whether a card looks
 * chosen.
 */
#include "features/lease/presentation/widgets/tenants/tenant_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

namespace lease {

TenantStatus tenantStatusOfRank(int rank)
{
    switch (rank) {
    case 0:
        return TenantStatus::active;
    case 1:
        return TenantStatus::assigned;
    // Also takes negative and unknown ranks, so a new rank shows as inactive until it gets a case
    // here.
    default:
        return TenantStatus::inactive;
    }
}

QString tenantStatusKey(TenantStatus status)
{
    switch (status) {
    case TenantStatus::active:
        return QStringLiteral("active");
    case TenantStatus::assigned:
        return QStringLiteral("assigned");
    case TenantStatus::inactive:
        // Leaves the switch for the return below, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("inactive");
}

QString tenantDisplayName(const lease::Tenant &tenant)
{
    // Each part is trimmed and blank ones are dropped before the join, so a missing last name
    // leaves no space at the end.
    QStringList parts {tenant.tenantFirstName.trimmed(), tenant.tenantLastName.value_or(QString()).trimmed()};
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

QString tenantPlaceLabel(const pms::TenantManagementReadRow &row)
{
    QStringList chain;
    for (const auto &place : row.hierarchy)
        chain << place.propertyName.trimmed();
    chain.removeAll(QString());
    // The property's own name is used only when the chain has no name left. An empty result is
    // what makes paintRow() show the "notLinkedToProperty" label.
    if (!chain.isEmpty())
        return chain.join(QStringLiteral(" > "));
    return row.property ? row.property->propertyName.trimmed() : QString();
}

// The row is one gap higher than the card, and half a gap goes on each side, so two neighbouring
// cards together leave a whole gap between them.
TenantCardDelegate::TenantCardDelegate(
    Theme theme, std::function<QString(const QString &key)> text, QObject *parent)
    : ListRowDelegate(cardHeight + CardGridView::gap,
        {CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2}, parent),
      m_theme(std::move(theme)), m_text(std::move(text))
{
}

namespace {

QFont tenantCardFont(QFont font, double factor)
{
    // Scales whichever unit the font was set in, as the other one reads -1. Pixels are rounded to
    // the nearest and never fall below 1: 14 at 0.88 is 12.32 and gives 12, at 1.05 it is 14.7 and
    // gives 15.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor + 0.5)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

void TenantCardDelegate::paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    // Another kind of model gives null here, and a row past the end is skipped, so rowAt() gets
    // only rows the model holds.
    const auto *model = dynamic_cast<const TenantListModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const pms::TenantManagementReadRow &row = model->rowAt(index.row());
    const ColorScheme &s = m_theme.scheme;
    const TenantStatus status = tenantStatusOfRank(row.statusRank);
    // The starting pair is for inactive. Fill and text colour change together, since each text
    // colour is meant for its own fill.
    QRgb pill = s.surfaceContainerHighest;
    QRgb onPill = s.onSurface;
    if (status == TenantStatus::active) {
        pill = m_theme.semantic.success;
        onPill = m_theme.semantic.onSuccess;
    } else if (status == TenantStatus::assigned) {
        pill = m_theme.semantic.warning;
        onPill = m_theme.semantic.onWarning;
    }
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(content), 14, 14);
    const bool selected = option.state & QStyle::State_Selected;
    painter.fillPath(card, QColor::fromRgb(selected ? s.secondaryContainer : s.surfaceContainerLow));
    // A chosen card differs by its border as well as its fill: 2 wide in the primary colour
    // instead of 1 in the outline colour.
    painter.setPen(QPen(QColor::fromRgb(selected ? s.primary : s.outlineVariant), selected ? 2 : 1));
    painter.drawPath(card);

    const QRect inner = content.adjusted(14, 10, -14, -10);
    const int avatar = 40;
    const QRect circle(inner.left(), inner.top() + 2, avatar, avatar);
    const QString name = tenantDisplayName(row.tenant);
    // A tenant without a name shows the translated word for tenant, and the initial comes from
    // that word too.
    const QString shownName = name.isEmpty() ? m_text(QStringLiteral("tenant")) : name;
    // The check sits inside the avatar's circle, so the texts do not move when selecting starts or
    // ends.
    if (m_selecting) {
        // A round check: filled with a tick when chosen, an outline otherwise.
        const QRectF check = QRectF(circle).adjusted(8, 8, -8, -8);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(s.primary));
            painter.drawEllipse(check);
            QPen tick(QColor::fromRgb(s.onPrimary), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(tick);
            painter.setBrush(Qt::NoBrush);
            // The tick is drawn around the centre of a check 24 across (40 less 8 on each side),
            // so its points, at most 5 sideways and 3.5 up or down, stay well inside.
            const QPointF c = check.center();
            painter.drawPolyline(
                QList<QPointF> {c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -3.5)});
        } else {
            painter.setPen(QPen(QColor::fromRgb(s.outline), 2));
            // Without this the outline would be filled with whatever brush the painter held
            // before.
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(check);
        }
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(s.primaryContainer));
        painter.drawEllipse(circle);
        QFont initialFont = option.font;
        initialFont.setBold(true);
        painter.setFont(initialFont);
        painter.setPen(QColor::fromRgb(s.onPrimaryContainer));
        painter.drawText(circle, Qt::AlignCenter, shownName.left(1).toUpper());
    }

    // The status pill at the end of the first line; the texts take what is left.
    const QFont small = tenantCardFont(option.font, 0.88);
    const QFontMetrics smallMetrics(small);
    const QString badge = m_text(tenantStatusKey(status));
    // The pill takes the label plus 20, up to 112: a label of 70 gives 90, while one of 130 gives
    // 112 and is shortened to 100 below.
    const int badgeWidth = std::min(smallMetrics.horizontalAdvance(badge) + 20, 112);
    // The added 1 puts the pill's last pixel on the inner right edge, because QRect::right() lies
    // inside the rectangle.
    const QRect badgeRect(
        inner.right() - badgeWidth + 1, inner.top() + 2, badgeWidth, smallMetrics.height() + 6);
    QPainterPath pillPath;
    pillPath.addRoundedRect(QRectF(badgeRect), badgeRect.height() / 2.0, badgeRect.height() / 2.0);
    painter.fillPath(pillPath, QColor::fromRgb(pill));
    painter.setFont(small);
    painter.setPen(QColor::fromRgb(onPill));
    painter.drawText(
        badgeRect, Qt::AlignCenter, smallMetrics.elidedText(badge, Qt::ElideRight, badgeWidth - 12));

    const int textLeft = circle.right() + 12;
    QFont strong = tenantCardFont(option.font, 1.05);
    strong.setBold(true);
    const QFontMetrics strongMetrics(strong);
    // Three equal lines: a content height of 96 leaves 76 inside and 25 for each line, with one
    // pixel over.
    const int lineHeight = inner.height() / 3;
    // Only this line ends 10 before the pill; the place and detail lines run to the inner right
    // edge.
    const QRect nameLine(textLeft, inner.top(), badgeRect.left() - 10 - textLeft, lineHeight);
    painter.setFont(strong);
    painter.setPen(QColor::fromRgb(s.onSurface));
    painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
        strongMetrics.elidedText(shownName, Qt::ElideRight, nameLine.width()));

    const QString place = tenantPlaceLabel(row);
    const QRect placeLine(textLeft, inner.top() + lineHeight, inner.right() - textLeft, lineHeight);
    painter.setFont(small);
    // The primary colour marks a real place, the muted one the label that stands in for it.
    painter.setPen(QColor::fromRgb(place.isEmpty() ? s.onSurfaceVariant : s.primary));
    const QString placeText = place.isEmpty() ? m_text(QStringLiteral("notLinkedToProperty")) : place;
    // Cut in the middle, so both the site at the start and the room at the end of a long chain
    // stay visible.
    painter.drawText(placeLine, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(placeText, Qt::ElideMiddle, placeLine.width()));

    const QString phone = row.tenant.tenantPhone.value_or(QString()).trimmed();
    // The phone part is always there, with the "notSet" label when blank, while the business part
    // is added only when it has text.
    QString details = m_text(QStringLiteral("phone")) + QStringLiteral(": ")
        + (phone.isEmpty() ? m_text(QStringLiteral("notSet")) : phone);
    const QString business = row.tenant.businessName.value_or(QString()).trimmed();
    if (!business.isEmpty())
        details
            += QStringLiteral(" · ") + m_text(QStringLiteral("business")) + QStringLiteral(": ") + business;
    const QRect detailLine(textLeft, inner.top() + 2 * lineHeight, inner.right() - textLeft, lineHeight);
    painter.setPen(QColor::fromRgb(s.onSurfaceVariant));
    // Still uses the small font set for the place line, matching smallMetrics. The cut is at the
    // end, so the business gives way before the phone.
    painter.drawText(detailLine, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(details, Qt::ElideRight, detailLine.width()));
}

} // namespace lease
