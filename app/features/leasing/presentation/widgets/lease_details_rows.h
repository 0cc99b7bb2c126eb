#pragma once

#include "core/date_time.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace leasing {

// The rows of the lease details form: their keys (identifiers, never shown) and the one-line
// summaries a folded row shows.
namespace LeaseDetailsRows {

inline const QString startDate = QStringLiteral("Contract Start Date");
inline const QString duration = QStringLiteral("Contract Duration");
inline const QString paymentCycle = QStringLiteral("Payment Cycle");
inline const QString rentPrice = QStringLiteral("Rent Price");
inline const QString governmentContract = QStringLiteral("Government Contract");
inline const QString card = QStringLiteral("Edit Lease Details");

// The rows shown: the four primary ones, and the document's while the extra fields show.
QStringList visibleKeys(bool showMoreFields);

using Texts = std::function<QString(const QString &key)>;

QString startSummary(const Texts &text, const std::optional<core::DateTime> &start);
// "5 Months", "1 Year", "1 Year 1 Months", "2 Years 2 Months" in duration mode; else the end date.
QString endSummary(const Texts &text, bool durationMode, const QString &durationText,
    const std::optional<core::DateTime> &endDate);
QString cycleSummary(const Texts &text, const QString &cycleText);
// The typed rent as money, by `money`; "Not Set" when it is not a number.
QString rentSummary(const Texts &text, const QString &rentText, const std::function<QString(double)> &money);
QString documentSummary(const Texts &text, bool picked, bool stored);

} // namespace LeaseDetailsRows

} // namespace leasing
