#pragma once

#include "core/date_time.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace lease {

// The number as a dialler takes it: its digits, after a "+" when the number starts with one; none
// when it holds no digit. Nothing else of the text reaches a "tel:" or "sms:" address.
std::optional<QString> dialablePhone(const QString &phone);
// "tel:+251911…" of the dialable number.
std::optional<QUrl> callUrl(const QString &phone);
// "sms:+251911…?body=…" with the body encoded as a URI component.
std::optional<QUrl> messageUrl(const QString &phone, const QString &body);

// The reminder text for a term: due soon, due today or overdue by the calendar days from today's
// local day to the due day; the amount in the workspace's base currency ("Birr" for ETB).
struct ReminderMessage {
    QString key;
    QString text;
};
ReminderMessage reminderMessage(const RentalViewContext &context, const core::DateTime &dueDate,
    const QString &tenantFirstName, double amount, std::optional<core::DateTime> now = std::nullopt);

// Hands the address to the desktop's handler; false when the number is not dialable or no
// handler took it.
bool openCall(const QString &phone);
bool openMessage(const QString &phone, const QString &body);

} // namespace lease
