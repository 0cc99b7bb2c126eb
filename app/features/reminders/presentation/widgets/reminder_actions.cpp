/*
 * Builds the reminder text for a term and the "tel:" and "sms:" addresses, and hands those
 * addresses to QDesktopServices. Both address builders go through dialablePhone(), so a number
 * without digits yields no address and the open functions return false without asking the desktop.
 */
#include "features/reminders/presentation/widgets/reminder_actions.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/number_formatter.h"

#include <QDesktopServices>

#include <cstdlib>

namespace lease {

std::optional<QString> dialablePhone(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    QString digits;
    // Compares with ASCII digits, as QChar::isDigit() would also accept digits of other scripts.
    // "+251 91-1" becomes "+251911".
    for (const QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.isEmpty())
        return std::nullopt;
    return trimmed.startsWith(QLatin1Char('+')) ? QLatin1Char('+') + digits : digits;
}

std::optional<QUrl> callUrl(const QString &phone)
{
    const auto number = dialablePhone(phone);
    if (!number)
        return std::nullopt;
    return QUrl(QStringLiteral("tel:") + *number);
}

std::optional<QUrl> messageUrl(const QString &phone, const QString &body)
{
    const auto number = dialablePhone(phone);
    if (!number)
        return std::nullopt;
    // Encoded first, so that an "&" or "#" in the text stays part of the body instead of ending
    // it.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(QStringLiteral("sms:%1?body=%2").arg(*number, encoded), QUrl::StrictMode);
}

ReminderMessage reminderMessage(const RentalViewContext &context, const core::DateTime &dueDate,
    const QString &tenantFirstName, double amount, std::optional<core::DateTime> now)
{
    const int days
        = core::DueDateUtils::daysUntil(dueDate, now ? *now : core::EthiopianCalendarService::clock().now());
    ReminderMessage message;
    // Three days ahead gives the due-soon text with "3", two days past gives the overdue text with
    // "2": the key carries the direction, so the count drops its sign.
    message.key = days > 0 ? QStringLiteral("paymentReminderDueSoon")
        : days == 0        ? QStringLiteral("paymentReminderDueToday")
                           : QStringLiteral("paymentReminderOverdue");
    const QString code = rentalCurrencyCode(context);
    const QString symbol = code.compare(QLatin1String("ETB"), Qt::CaseInsensitive) == 0
        ? context.text(QStringLiteral("birr"))
        : code;
    const QString count = QString::number(std::abs(days));
    QString text = context.text(message.key);
    // Both day placeholders get the same count, so one chain serves all three texts.
    text.replace(QLatin1String("{tenantName}"), tenantFirstName)
        .replace(QLatin1String("{formattedAmount}"), core::NumberFormatter::formatCurrency(amount, symbol))
        .replace(QLatin1String("{daysUntilDue}"), count)
        .replace(QLatin1String("{daysOverdue}"), count)
        .replace(QLatin1String("{daysText}"),
            context.text(std::abs(days) <= 1 ? QStringLiteral("day") : QStringLiteral("days")));
    message.text = text;
    return message;
}

bool openCall(const QString &phone)
{
    const auto url = callUrl(phone);
    return url && QDesktopServices::openUrl(*url);
}

bool openMessage(const QString &phone, const QString &body)
{
    const auto url = messageUrl(phone, body);
    return url && QDesktopServices::openUrl(*url);
}

} // namespace lease
