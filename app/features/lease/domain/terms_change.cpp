// Terms histories of RentalPaymentLedger: freezing the schedule's terms and changing them.
#include "features/lease/domain/rent_payment_ledger.h"

#include "core/due_date_utils.h"

#include <QSet>

#include <algorithm>

namespace lease {

namespace {

bool isRentKind(const RentalPaymentRecord &payment)
{
    return !payment.isNonRent();
}

// The agreement's current rent and cycle as terms. A missing rent counts as 0 and a missing cycle
// as 1. The cycle is clamped to 1..120 while still a qint64, so a stored 500 becomes 120 and the
// narrowing to int cannot wrap.
RentalTerms presentTerms(const RentalAgreementRecord &agreement)
{
    return {
        agreement.rentPrice.value_or(0), int(std::clamp<qint64>(agreement.paymentCycle.value_or(1), 1, 120))};
}

} // namespace

// With a stored history, or without periods, m_terms is returned as it is. Otherwise versions are
// rebuilt from the periods, one for each change of terms: periods at 1000, 1000, 1200 and 1200
// give two versions, effective from the first and third due dates.
QList<RentalTermsVersion> RentalPaymentLedger::preservedTerms() const
{
    if (m_agreement.termsHistoryJson || m_periods.isEmpty())
        return m_terms;
    QList<RentalTermsVersion> versions;
    for (const RentalPeriod &period : m_periods) {
        if (versions.isEmpty() || !period.terms.sameAs(versions.last().terms))
            versions.append({period.dueDate, period.terms, std::nullopt});
    }
    // Terms that differ from the last period's take effect at that period's end, so the periods
    // already in the schedule keep theirs.
    const RentalTerms present = presentTerms(m_agreement);
    if (!present.sameAs(versions.last().terms))
        versions.append({m_periods.last().periodEnd, present, std::nullopt});
    return versions;
}

// Snapshots already stored are carried over and refreshed from the present payments. A stored
// history that cannot be decoded fails the write, since going on would drop its receipts.
RentalResult<QString> RentalPaymentLedger::writeHistory(const QList<RentalTermsVersion> &versions) const
{
    RentalTermsHistory history;
    history.versions = versions;
    if (m_agreement.termsHistoryJson) {
        auto stored = RentalTermsHistory::decode(*m_agreement.termsHistoryJson);
        if (!stored)
            return rentalFail(stored.error());
        history.legacyReceipts = std::move(stored->legacyReceipts);
    }
    // Positions by payment id let a known receipt be replaced in place, without a duplicate or a
    // change of order.
    QHash<QString, qsizetype> entryById;
    for (qsizetype i = 0; i < history.legacyReceipts.size(); ++i)
        entryById.insert(history.legacyReceipts[i].paymentId, i);
    for (const RentalPaymentRecord &receipt : m_payments) {
        if (!isRentKind(receipt) || receipt.allocationJson || !receipt.paymentId)
            continue;
        const QList<int> paid = m_periodsByPayment.value(*receipt.paymentId);
        if (paid.isEmpty())
            continue;
        // A payment listed against several periods is recorded with the first one only, together
        // with its whole paid amount.
        const RentalPeriod &period = m_periods[paid.first()];
        LegacyReceiptSnapshot entry {*receipt.paymentId,
            {period.agreementId, period.dueDate, period.periodEnd, period.amountDue, period.months,
                period.terms, receipt.paidAmount.value_or(0)}};
        if (const auto found = entryById.constFind(entry.paymentId); found != entryById.cend()) {
            history.legacyReceipts[*found] = std::move(entry);
        } else {
            // The size is read before the append, so it is the index the new entry will get.
            entryById.insert(entry.paymentId, history.legacyReceipts.size());
            history.legacyReceipts.append(std::move(entry));
        }
    }
    return history.encode();
}

// An agreement that already has a history is returned unchanged, so freezing twice gives the same
// result as freezing once.
RentalResult<RentalAgreementRecord> RentalPaymentLedger::freezeHistoricalTerms() const
{
    if (m_agreement.termsHistoryJson)
        return m_agreement;
    auto history = writeHistory(preservedTerms());
    if (!history)
        return rentalFail(history.error());
    RentalAgreementRecord frozen = m_agreement;
    frozen.termsHistoryJson = std::move(*history);
    return frozen;
}

// The change date must be the due date of a period without payments. The result is the given
// agreement with its history replaced; that history is built from the ledger's own agreement,
// periods and payments.
RentalResult<RentalAgreementRecord> RentalPaymentLedger::changeTerms(
    const RentalAgreementRecord &agreement, const core::DateTime &changeDate) const
{
    // Refused here as the history reader would refuse them, so a change cannot make the schedule unreadable.
    const RentalTerms terms {
        agreement.rentPrice.value_or(0), int(std::clamp<qint64>(agreement.paymentCycle.value_or(1), 0, 121))};
    if (const auto minor = rentMinorUnits(terms.amount); !minor)
        return rentalFail(minor.error());
    // The clamp to 0..121 keeps bad values recognisable: -5 becomes 0 and 500 becomes 121, and
    // both are refused here.
    if (terms.months < 1 || terms.months > 120)
        return formatFail(QStringLiteral("Invalid payment frequency."));
    const auto period = std::ranges::find_if(m_periods, [&](const RentalPeriod &p) {
        return p.dueDate.isAtSameMomentAs(changeDate) && p.payments.isEmpty();
    });
    if (period == m_periods.end())
        return formatFail(QStringLiteral("Choose an untouched rental period for new terms."));
    // Versions starting on or after the change date are dropped. With versions from January and
    // June, a change in March leaves January and March.
    QList<RentalTermsVersion> versions;
    for (const RentalTermsVersion &version : preservedTerms()) {
        if (version.effectiveFrom.isBefore(changeDate))
            versions.append(version);
    }
    versions.append({changeDate, terms, period->terms});
    auto history = writeHistory(versions);
    if (!history)
        return rentalFail(history.error());
    RentalAgreementRecord changed = agreement;
    changed.termsHistoryJson = std::move(*history);
    return changed;
}

// The first period in list order that is not due before today and has no payments; its due date
// passes the period check in changeTerms.
std::optional<core::DateTime> RentalPaymentLedger::nextTermsEffectiveDate(const core::DateTime &now) const
{
    const core::DateTime today = core::DueDateUtils::localDay(now);
    for (const RentalPeriod &period : m_periods) {
        if (!period.dueDate.isBefore(today) && period.payments.isEmpty())
            return period.dueDate;
    }
    return std::nullopt;
}

} // namespace lease
