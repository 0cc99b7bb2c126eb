/*
 * Checks how one contract's ledger turns into report rows and into the two corrections that net
 * income needs. The helpers build property logs whose metadata carries finance entries or expense
 * settlements, and ledger() passes them with a fixed time to ContractFinancialLedger::build. Each
 * test hands the resulting ledger to the report functions and compares amounts in minor units, a
 * hundred to the Birr.
 */
#include "features/reports/data/contract_finance_report.h"

#include <gtest/gtest.h>

using namespace lease;
using properties::PropertyLog;

namespace {

// Falls inside the lease and after every log date below, and is passed to the ledger in place of
// the clock.
const core::DateTime now = core::DateTime::local(2024, 6, 15, 10);

// Stands in for the translator: the key comes back in brackets, so an expectation names the label
// that was looked up and not its wording in some language.
QString text(const QString &key)
{
    return QStringLiteral("[%1]").arg(key);
}

Contract contract()
{
    Contract value;
    value.contractId = QStringLiteral("c1");
    value.userId = QStringLiteral("owner");
    value.tenantId = QStringLiteral("t1");
    value.propertyId = QStringLiteral("room-1");
    value.contractStartDate = core::DateTime::local(2024, 1, 1);
    value.contractEndDate = core::DateTime::local(2025, 1, 1);
    return value;
}

PropertyLog log(const char *id, core::LogType type, core::DateTime created,
    std::optional<core::OrderedJson> metadata = {})
{
    PropertyLog value;
    value.id = QString::fromLatin1(id);
    value.propertyId = QStringLiteral("room-1");
    value.userId = QStringLiteral("owner");
    value.logType = type;
    value.title = QString::fromLatin1(id);
    value.createdAt = created;
    value.metadata = std::move(metadata);
    return value;
}

// The entry travels as JSON under rental_finance in an ordinary note, dated 1 February 2024
// whatever its kind. Only a late fee gets a period key.
PropertyLog finance(const char *id, RentalFinanceKind kind, double amount, RentalFunding funding,
    const char *currency = "ETB", std::optional<QString> paymentId = std::nullopt)
{
    RentalFinanceEntry entry;
    entry.contractId = QStringLiteral("c1");
    entry.tenantId = QStringLiteral("t1");
    entry.kind = kind;
    entry.amount = amount;
    entry.currency = QString::fromLatin1(currency);
    entry.date = core::DateTime::local(2024, 2, 1);
    entry.funding = funding;
    entry.paymentId = paymentId;
    if (kind == RentalFinanceKind::lateFee)
        entry.periodKey = QStringLiteral("2024-02-01");
    return log(id, core::LogType::note, entry.date, core::OrderedJson {{"rental_finance", entry.toJson()}});
}

// Without a resolved date the expense is still open. The settlement is written only when given, so
// a resolved expense with no settlement can be tested too.
PropertyLog financeExpense(const char *id, double amount, std::optional<core::DateTime> resolved,
    std::optional<RentalExpenseSettlement> settled = std::nullopt)
{
    PropertyLog value = log(id, core::LogType::expense, core::DateTime::local(2024, 3, 1));
    value.amount = amount;
    value.resolvedAt = resolved;
    if (settled)
        value.metadata = core::OrderedJson {{"rental_settlement", settled->toJson()}};
    return value;
}

RentalExpenseSettlement settlement(RentalFunding funding, double amount, const char *currency = "ETB")
{
    return {
        QStringLiteral("c1"), QStringLiteral("t1"), funding, amount, QString::fromLatin1(currency), true, {}};
}

ContractFinancialLedger ledger(const QList<PropertyLog> &logs)
{
    // A gtest ASSERT returns without a value, so a helper that returns one has to use EXPECT.
    auto built = ContractFinancialLedger::build(contract(), {contract()}, QStringLiteral("ETB"), logs, now);
    EXPECT_TRUE(built.has_value());
    return *built;
}

} // namespace

TEST(ContractFinanceReport, RowsInTheirThreeGroups)
{
    const QList<PropertyLog> logs {
        finance("dep", RentalFinanceKind::depositReceived, 5000, RentalFunding::tenant),
        finance("fee", RentalFinanceKind::lateFee, 200, RentalFunding::deposit),
        financeExpense("open", 70, std::nullopt, settlement(RentalFunding::tenant, 70)),
        financeExpense("plain", 30, core::DateTime::local(2024, 3, 5))};
    const auto rows = reports::contractFinanceReportRows(text, ledger(logs));
    ASSERT_TRUE(rows.has_value());
    // Five deposit rows, then the two finance entries at indexes 5 and 6, then the two expenses
    // from index 7.
    ASSERT_EQ(rows->size(), 5 + 2 + 2);
    EXPECT_EQ(rows->at(0).description, QStringLiteral("[depositRequired]"));
    EXPECT_EQ(rows->at(1).amountMinor, 500000);
    EXPECT_TRUE(rows->at(1).date.isEmpty());
    EXPECT_EQ(rows->at(6).description, QStringLiteral("[rentalLateFee]"));
    EXPECT_EQ(rows->at(6).funding, QStringLiteral("[fromSecurityDeposit]"));
    EXPECT_EQ(rows->at(6).notes, QStringLiteral("Feb 1, 2024"));
    // An open financeExpense reads as pending whatever its settlement says; a resolved one without a
    // settlement has no recorded funding.
    QStringList fundings;
    for (qsizetype i = 7; i < rows->size(); ++i)
        fundings.append(rows->at(i).funding);
    EXPECT_TRUE(fundings.contains(QStringLiteral("[pending]")));
    EXPECT_TRUE(fundings.contains(QStringLiteral("[unrecordedFunding]")));
}

TEST(ContractFinanceReport, NetIncomeCorrectionsCountTheLedgersCurrencyOnly)
{
    const QList<PropertyLog> logs {finance("kept", RentalFinanceKind::lateFee, 200, RentalFunding::deposit),
        finance("cash", RentalFinanceKind::lateFee, 300, RentalFunding::deposit, "ETB", QStringLiteral("p1")),
        finance("usd", RentalFinanceKind::lateFee, 40, RentalFunding::deposit, "USD"),
        financeExpense(
            "landlord", 120.5, core::DateTime::local(2024, 3, 5), settlement(RentalFunding::landlord, 120.5)),
        financeExpense("unsettled", 30, core::DateTime::local(2024, 3, 6)),
        financeExpense(
            "dollars", 99, core::DateTime::local(2024, 3, 7), settlement(RentalFunding::landlord, 99, "USD")),
        financeExpense(
            "tenant", 50, core::DateTime::local(2024, 3, 8), settlement(RentalFunding::tenant, 50)),
        financeExpense("open", 10, std::nullopt)};
    const ContractFinancialLedger book = ledger(logs);
    // Only "kept" counts, 200 × 100. The fee "cash" was paid through payment p1, and "usd" is in
    // another currency.
    EXPECT_EQ(reports::depositFeeIncomeMinor(book), 20000);
    const auto landlord = reports::landlordExpenseMinor(book);
    ASSERT_TRUE(landlord.has_value());
    // 120.50 from "landlord" plus 30 from "unsettled", since a resolved expense without a
    // settlement falls to the landlord. The dollar, tenant and open ones add nothing.
    EXPECT_EQ(*landlord, 15050);
}
