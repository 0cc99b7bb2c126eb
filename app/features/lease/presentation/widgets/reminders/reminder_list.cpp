/*
 * Works out where a reminder's term stands on the current day and paints the reminder as a card.
 * paintRow() takes the row from the list model and asks reminderRowStatus() afresh at each paint,
 * so a card can change status when the day changes without new data. That one status gives both
 * the chip's label key and the accent colour, which comes from the view colours so that cards and
 * views match. Labels, amounts and dates are turned into text by the functions in m_texts, which
 * must all be set before a card is painted.
 */
#include "features/lease/presentation/widgets/reminders/reminder_list.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>

namespace lease {

// The tests run from the strongest to the weakest, so a finished row is paid even when its day has
// passed. With today 10 May and dueSoonDays 7, 9 May is overdue, 10 May dueToday, 11 to 17 May
// dueSoon, and 18 May onwards upcoming.
ReminderRowStatus reminderRowStatus(const pms::ReminderReadRow &row, QDate today, int dueSoonDays)
{
    if (row.isFinished)
        return ReminderRowStatus::paid;
    // The day is taken after the change to local time: 22:00 UTC is already the next day at UTC+3.
    const QDate due = row.dueDate.toLocal().date();
    if (due < today)
        return ReminderRowStatus::overdue;
    if (due == today)
        return ReminderRowStatus::dueToday;
    // The setting is held to 1 to 15 days, so 0 acts as 1 and 30 as 15. The added 1 makes the last
    // day count under the strict comparison.
    if (due < today.addDays(std::clamp(dueSoonDays, 1, 15) + 1))
        return ReminderRowStatus::dueSoon;
    return ReminderRowStatus::upcoming;
}

QString reminderRowStatusKey(ReminderRowStatus status)
{
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later.
    switch (status) {
    case ReminderRowStatus::paid:
        return QStringLiteral("paid");
    case ReminderRowStatus::overdue:
        return QStringLiteral("overdue");
    case ReminderRowStatus::dueToday:
        return QStringLiteral("dueToday");
    case ReminderRowStatus::dueSoon:
        return QStringLiteral("dueSoon");
    case ReminderRowStatus::upcoming:
        break;
    }
    return QStringLiteral("reminderUpcoming");
}

QString reminderTermKey(const pms::ReminderReadRow &row)
{
    if (!row.termId.isEmpty())
        return row.termId;
    // Contract "c7" with stored due text "X" gives "c7@X"; with no contract id the part before the
    // @ is empty.
    return row.contract.contractId.value_or(QString()) + QLatin1Char('@') + row.storedDueDate;
}

QString reminderTenantName(const pms::ReminderReadRow &row)
{
    // Trimming the joined text removes the space a missing first or last name leaves. The business
    // name is used only when both are blank, and the result is empty if that is blank too.
    const QString name
        = (row.tenant.tenantFirstName + QLatin1Char(' ') + row.tenant.tenantLastName.value_or(QString()))
              .trimmed();
    return name.isEmpty() ? row.tenant.businessName.value_or(QString()).trimmed() : name;
}

QRgb reminderViewColour(const ColorScheme &s, ReminderViewType view)
{
    switch (view) {
    case ReminderViewType::finished:
        return s.tertiary;
    case ReminderViewType::overdue:
        return s.error;
    case ReminderViewType::dueSoon:
        return s.secondary;
    case ReminderViewType::allDue:
        return s.onSurfaceVariant;
    // These three views share the primary colour below.
    case ReminderViewType::monthly:
    case ReminderViewType::yearly:
    case ReminderViewType::dueToday:
        break;
    }
    return s.primary;
}

ReminderCardDelegate::ReminderCardDelegate(Theme theme, Texts texts, int dueSoonDays, QObject *parent)
    : ListRowDelegate(cardHeight, {12, 5, 12, 5}, parent), m_theme(std::move(theme)),
      m_texts(std::move(texts)), m_dueSoonDays(dueSoonDays)
{
}

namespace {

// Goes through the view colours rather than naming scheme colours again, so a change there reaches
// the cards too. An upcoming row takes the muted colour of allDue.
QRgb statusColour(const ColorScheme &s, ReminderRowStatus status)
{
    switch (status) {
    case ReminderRowStatus::paid:
        return reminderViewColour(s, ReminderViewType::finished);
    case ReminderRowStatus::overdue:
        return reminderViewColour(s, ReminderViewType::overdue);
    case ReminderRowStatus::dueToday:
        return reminderViewColour(s, ReminderViewType::dueToday);
    case ReminderRowStatus::dueSoon:
        return reminderViewColour(s, ReminderViewType::dueSoon);
    case ReminderRowStatus::upcoming:
        break;
    }
    return reminderViewColour(s, ReminderViewType::allDue);
}

// The font at `factor` of its size, in pixels or points as it was set.
QFont scaled(QFont font, double factor)
{
    // A QFont is sized in pixels or in points, and the unit not in use reads -1. Pixels are
    // rounded and kept at 1 or more: 13 at 0.88 is 11.44 and gives 11, at 1.05 it is 13.65 and
    // gives 14.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor + 0.5)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

// Lays the card out from both ends: avatar at the left, amount and chip at the right, and the name
// and detail lines in the space between. The pro-rated amount is shown where the row has one, else
// the full amount.
void ReminderCardDelegate::paintRow(QPainter &painter, const QRect &content,
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast gives null for another kind of model, such as a proxy, and a row past the end is
    // left unpainted rather than read.
    const auto *model = dynamic_cast<const ReminderListModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const pms::ReminderReadRow &row = model->rowAt(index.row());
    const ColorScheme &s = m_theme.scheme;
    const ReminderRowStatus status = reminderRowStatus(
        row, core::DueDateUtils::today(core::EthiopianCalendarService::clock().now()).date(), m_dueSoonDays);
    const QColor accent = QColor::fromRgb(statusColour(s, status));
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(content), 14, 14);
    const bool selected = option.state & QStyle::State_Selected;
    painter.fillPath(card, QColor::fromRgb(selected ? s.secondaryContainer : s.surfaceContainerLow));
    painter.setPen(QPen(QColor::fromRgb(s.outlineVariant), 1));
    painter.drawPath(card);

    const QRect inner = content.adjusted(12, 8, -12, -8);
    const int avatar = 36;
    const QRect circle(inner.left(), inner.center().y() - avatar / 2, avatar, avatar);
    // The accent at 16% opacity, used behind the initial and again behind the chip.
    QColor tint = accent;
    tint.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(circle);
    QFont initialFont = option.font;
    initialFont.setBold(true);
    painter.setFont(initialFont);
    painter.setPen(accent);
    const QString name = reminderTenantName(row);
    // An empty name simply leaves the circle without a letter.
    painter.drawText(circle, Qt::AlignCenter, name.left(1).toUpper());

    // The amount and the status chip stand at the end; the texts take what is left.
    const QString amount = m_texts.money(row.proRatedAmount.value_or(row.amount));
    const QString chip = m_texts.text(reminderRowStatusKey(status));
    QFont strong = scaled(option.font, 1.05);
    strong.setBold(true);
    const QFont small = scaled(option.font, 0.88);
    const QFontMetrics strongMetrics(strong);
    const QFontMetrics smallMetrics(small);
    // The wider of the two sets the column: an amount 90 wide beside a chip text of 50 plus 16
    // padding gives 90.
    const int endWidth
        = std::max(strongMetrics.horizontalAdvance(amount), smallMetrics.horizontalAdvance(chip) + 16);
    const QRect endColumn(inner.right() - endWidth, inner.top(), endWidth, inner.height());
    painter.setFont(strong);
    painter.setPen(QColor::fromRgb(s.onSurface));
    painter.drawText(
        endColumn.adjusted(0, 0, 0, -inner.height() / 2), Qt::AlignRight | Qt::AlignVCenter, amount);
    const int chipWidth = smallMetrics.horizontalAdvance(chip) + 16;
    // QRect::right() is the last pixel inside, hence the added 1: a right edge of 200 and a width
    // of 66 start the chip at 135.
    const QRect chipRect(
        endColumn.right() - chipWidth + 1, endColumn.center().y() + 4, chipWidth, smallMetrics.height() + 4);
    QPainterPath chipPath;
    chipPath.addRoundedRect(QRectF(chipRect), chipRect.height() / 2.0, chipRect.height() / 2.0);
    painter.fillPath(chipPath, tint);
    painter.setFont(small);
    painter.setPen(accent);
    painter.drawText(chipRect, Qt::AlignCenter, chip);

    // Leaves 12 free on both sides: with the circle ending at 59 and the end column starting at
    // 300, the texts run from 71 to 287.
    const QRect texts(
        circle.right() + 12, inner.top(), endColumn.left() - circle.right() - 24, inner.height());
    painter.setFont(strong);
    painter.setPen(QColor::fromRgb(s.onSurface));
    const QRect top = texts.adjusted(0, 0, 0, -inner.height() / 2);
    // The name is shortened with the metrics of the font set above; measuring with another font
    // would cut it at the wrong place.
    painter.drawText(
        top, Qt::AlignLeft | Qt::AlignVCenter, strongMetrics.elidedText(name, Qt::ElideRight, top.width()));
    QStringList path;
    for (const auto &step : row.hierarchy)
        path << step.propertyName;
    // The property is added only when the chain does not already end with it: "Bole", "Tower" with
    // property "Tower" stays "Bole / Tower", while property "Room 1" becomes a third step.
    if (path.isEmpty() || path.last() != row.property.propertyName)
        path << row.property.propertyName;
    // Blank names go before the join, so they leave no doubled separators.
    path.removeAll(QString());
    const QString detail
        = path.join(QStringLiteral(" / ")) + QStringLiteral(" · ") + m_texts.date(row.dueDate);
    painter.setFont(small);
    painter.setPen(QColor::fromRgb(s.onSurfaceVariant));
    const QRect bottom = texts.adjusted(0, inner.height() / 2, 0, 0);
    // Cut in the middle, so the start of the path and the due date at the end stay readable.
    painter.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(detail, Qt::ElideMiddle, bottom.width()));
}

} // namespace lease
