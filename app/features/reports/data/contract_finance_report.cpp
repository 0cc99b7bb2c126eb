/*
 * Turns a contract's financial ledger into report rows and into two totals in minor currency
 * units. The rows come in a fixed order: five deposit figures, then the ledger's finance entries,
 * then its expenses. Ledger figures and expense settlements can fail to read, and the first such
 * error is returned in place of a partial result. The totals pick out the expenses that fall to
 * the landlord and the fees taken from the deposit, and they leave out money in another currency.
 */
#include "features/reports/data/contract_finance_report.h"

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/reports/data/report_financials.h"

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;

// The switch has no default, so a compiler can warn when a new kind is not handled. Such a value
// would give an empty key.
QString kindKey(lease::RentalFinanceKind kind)
{
    switch (kind) {
    case lease::RentalFinanceKind::depositReceived:
        return QStringLiteral("depositReceived");
    case lease::RentalFinanceKind::depositRefunded:
        return QStringLiteral("depositRefunded");
    case lease::RentalFinanceKind::lateFee:
        return QStringLiteral("rentalLateFee");
    case lease::RentalFinanceKind::overstayFee:
        return QStringLiteral("proRatedCost");
    }
    return {};
}

// Passes an error on unchanged and converts the amount only when there is one, so the summary
// table can hold failed figures until its loop checks them.
template<class T>
lease::RentalResult<qint64> minor(const lease::RentalResult<T> &value)
{
    if (!value)
        return std::unexpected(value.error());
    return toMinorUnits(*value);
}

} // namespace

// A missing funding and a value outside the known cases give the same "unrecorded" words.
QString financeFundingText(const TextLookup &text, std::optional<lease::RentalFunding> funding)
{
    if (!funding)
        return text(QStringLiteral("unrecordedFunding"));
    switch (*funding) {
    case lease::RentalFunding::tenant:
        return text(QStringLiteral("tenantPaidDirectly"));
    case lease::RentalFunding::deposit:
        return text(QStringLiteral("fromSecurityDeposit"));
    case lease::RentalFunding::landlord:
        return text(QStringLiteral("landlordPaid"));
    case lease::RentalFunding::unpaid:
        return text(QStringLiteral("feeUnpaid"));
    case lease::RentalFunding::waived:
        return text(QStringLiteral("feeWaived"));
    }
    return text(QStringLiteral("unrecordedFunding"));
}

lease::RentalResult<QList<ContractFinanceReportRow>> contractFinanceReportRows(
    const TextLookup &text, const lease::ContractFinancialLedger &ledger)
{
    QList<ContractFinanceReportRow> rows;
    const QString currency = ledger.currency();
    // Checked before any row is made, because the first summary row needs this currency.
    auto depositCurrency = ledger.requiredDepositCurrency();
    if (!depositCurrency)
        return std::unexpected(depositCurrency.error());
    // The order here is the order of the rows. heldMinor already gives minor units, so it skips
    // the conversion the other four go through.
    const std::pair<const char *, lease::RentalResult<qint64>> summary[] = {
        {"depositRequired", minor(ledger.requiredDeposit())},
        {"depositReceived", minor(ledger.received())},
        {"depositDeducted", minor(ledger.deducted())},
        {"depositRefunded", minor(ledger.refunded())},
        {"depositHeld", ledger.heldMinor()},
    };
    for (const auto &[key, amount] : summary) {
        if (!amount)
            return std::unexpected(amount.error());
        const QString name = QString::fromLatin1(key);
        // The required deposit may be agreed in its own currency, and that one is used when it is
        // set. The other four figures are shown in the ledger's currency.
        rows.append({*amount,
            name == QLatin1String("depositRequired") && !depositCurrency->isEmpty() ? *depositCurrency
                                                                                    : currency,
            {}, text(name), {}, {}, {}, {}, {}});
    }
    const QString separator = QStringLiteral(" · ");
    for (const lease::RentalFinanceEntry &entry : ledger.entries()) {
        // Two texts are built per entry. details leaves out a readable period, which the row
        // carries as its own value, while notes puts it in front. An agreed entry with a period
        // gives "agreed" as details and "period · agreed" as notes.
        QStringList details;
        std::optional<core::DateTime> period;
        QString periodText;
        if (entry.periodKey) {
            // The period's day in the report's calendar; a key that is not a date stays as it is.
            const QDate day = QDate::fromString(*entry.periodKey, Qt::ISODate);
            if (day.isValid()) {
                period = core::DateTime::localMidnight(day);
                periodText = Calendar::formatFullDate(*period);
            } else {
                details.append(*entry.periodKey);
            }
        }
        if (entry.agreed)
            details.append(text(QStringLiteral("tenantLandlordAgreed")));
        if (!entry.reason.isEmpty())
            details.append(entry.reason);
        QStringList notes = details;
        if (!periodText.isEmpty())
            notes.prepend(periodText);
        rows.append(
            {toMinorUnits(entry.amount), entry.currency, Calendar::formatFullDate(entry.effectiveAt()),
                text(kindKey(entry.kind)), financeFundingText(text, entry.funding), notes.join(separator),
                entry.effectiveAt(), period, details.join(separator)});
    }
    for (const properties::PropertyLog &log : ledger.expenses()) {
        // There are two layers: the outer result fails if the settlement cannot be read, and the
        // inner value is empty if the expense has none. An error ends the whole report.
        auto settlement = lease::RentalExpenseSettlement::fromLog(log);
        if (!settlement)
            return std::unexpected(settlement.error());
        QStringList notes;
        if (log.description && !log.description->isEmpty())
            notes.append(*log.description);
        if (log.resolvedAt)
            notes.append(text(QStringLiteral("resolvedDate")) + QStringLiteral(": ")
                + Calendar::formatFullDate(*log.resolvedAt));
        if (*settlement && (*settlement)->agreed)
            notes.append(text(QStringLiteral("tenantLandlordAgreed")));
        // An unresolved expense is pending whatever its settlement says. A resolved one without a
        // settlement is shown as unrecorded funding.
        const QString funding = !log.resolvedAt
            ? text(QStringLiteral("pending"))
            : financeFundingText(text, *settlement ? std::optional((*settlement)->funding) : std::nullopt);
        // A missing amount counts as 0, and a settlement without a currency falls back to the
        // ledger's. Expenses have no period, so the notes serve as details too.
        rows.append({toMinorUnits(log.amount.value_or(0)),
            *settlement && !(*settlement)->currency.isEmpty() ? (*settlement)->currency : currency,
            Calendar::formatFullDate(log.createdAt), log.title, funding, notes.join(separator), log.createdAt,
            std::nullopt, notes.join(separator)});
    }
    return rows;
}

// Adds up the resolved expenses the landlord bears. One without a settlement counts as the
// landlord's: with 100 unsettled, 50 paid by the tenant and 30 by the landlord, the total covers
// 130.
lease::RentalResult<qint64> landlordExpenseMinor(const lease::ContractFinancialLedger &ledger)
{
    qint64 total = 0;
    for (const properties::PropertyLog &log : ledger.expenses()) {
        // Skipped before the settlement is read, so an unreadable settlement on an open expense
        // causes no error here, though it does in contractFinanceReportRows.
        if (!log.resolvedAt)
            continue;
        auto settlement = lease::RentalExpenseSettlement::fromLog(log);
        if (!settlement)
            return std::unexpected(settlement.error());
        if (*settlement && (*settlement)->funding != lease::RentalFunding::landlord)
            continue;
        // An expense settled in another currency is not money of this ledger.
        if (*settlement && !(*settlement)->currency.isEmpty() && (*settlement)->currency != ledger.currency())
            continue;
        total += toMinorUnits(log.amount.value_or(0));
    }
    return total;
}

qint64 depositFeeIncomeMinor(const lease::ContractFinancialLedger &ledger)
{
    qint64 total = 0;
    for (const lease::RentalFinanceEntry &entry : ledger.entries()) {
        // An entry counts if it is in the ledger's currency, was funded from the deposit and is
        // not tied to a payment. Of 40 from the deposit, 25 from the deposit with a payment id and
        // 10 paid by the tenant, only the 40 is added.
        if (entry.currency == ledger.currency() && entry.funding == lease::RentalFunding::deposit
            && !entry.paymentId)
            total += toMinorUnits(entry.amount);
    }
    return total;
}

} // namespace reports
