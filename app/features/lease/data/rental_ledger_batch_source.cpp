/*
 * Computes payment ledgers for many contracts with few queries, instead of several per contract.
 * For each chunk of contract ids it selects those with stored history, loads their agreements,
 * then the payments of these agreements, and finally the contracts, from which the ledgers are
 * built. All SQL runs through a query function handed in by the caller, so the loading does not
 * depend on a database object. The column check tells whether a database has the columns this
 * loading relies on.
 */
#include "features/lease/data/rental_ledger_batch_source.h"

#include "core/database.h"
#include "core/statement.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "store/store_registry.h"
#include "store/vadar_repository.h"

#include <algorithm>

namespace lease {

namespace {

// With the owner in front, a query binds at most 301 values.
constexpr qsizetype idsPerQuery = 300;

// "?, ?, ?" for n ids.
QString placeholders(qsizetype n)
{
    QString text;
    text.reserve(int(n * 3));
    for (qsizetype i = 0; i < n; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// The owner comes first because each statement here has user_id = ? ahead of the IN list; the
// binding goes by position.
std::vector<core::SqlValue> ownerThen(const QString &ownerId, const QStringList &ids)
{
    std::vector<core::SqlValue> args;
    args.reserve(std::size_t(ids.size()) + 1);
    args.emplace_back(ownerId);
    for (const QString &id : ids)
        args.emplace_back(id);
    return args;
}

// Calls onChunk for consecutive slices of at most idsPerQuery ids.
void forEachChunk(const QStringList &ids, const std::function<void(const QStringList &)> &onChunk)
{
    // mid stops at the end of the list, so 650 ids give 300, 300 and 50; an empty list gives no
    // call at all.
    for (qsizetype start = 0; start < ids.size(); start += idsPerQuery)
        onChunk(ids.mid(start, idsPerQuery));
}

// A missing column and a value that is not text both give an empty string, so callers cannot tell
// them apart.
QString textOf(const store::LocalRow &row, const QString &column)
{
    for (const auto &[name, value] : row) {
        if (name == column)
            return std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString();
    }
    return {};
}

} // namespace

// Steps the statement to its end, so parameters must be bound before the call.
std::vector<store::LocalRow> statementRows(core::Statement &statement)
{
    std::vector<store::LocalRow> rows;
    const int columns = statement.columnCount();
    // Every row shares the statement's column names.
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(statement.columnName(c));
    while (statement.step()) {
        store::LocalRow row;
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c)
            row.emplace_back(names[c], statement.columnValue(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The returned function holds a reference to db, which must outlive it. Each call prepares its own
// statement, so no bindings carry over from one call to the next.
RawQuery rawQueryOn(core::Database &db)
{
    return [&db](const QString &sql, const std::vector<core::SqlValue> &args) {
        core::Statement statement = db.prepare(sql);
        // SQLite numbers parameters from 1, while args starts at 0.
        for (std::size_t i = 0; i < args.size(); ++i)
            statement.bind(int(i) + 1, args[i]);
        return statementRows(statement);
    };
}

// Contracts with neither a terms history on an agreement nor an allocation on a payment are
// missing from the result, so a caller must expect absent keys.
QHash<QString, RentalPaymentLedger> loadRentalPaymentLedgers(const QStringList &contractIds,
    const QString &ownerId, const RawQuery &query, const RentalScheduleContext &context)
{
    const auto &agreementAdapter = store::localAdapterFor<store::Agreement>();
    const auto &paymentAdapter = store::localAdapterFor<store::Payment>();
    const auto &contractAdapter = store::localAdapterFor<store::Contract>();
    QHash<QString, RentalPaymentLedger> ledgers;
    forEachChunk(contractIds, [&](const QStringList &chunk) {
        QStringList selected;
        // DISTINCT names a contract once however many of its agreements match. INDEXED BY makes
        // SQLite refuse the statement if that index is missing or unusable, rather than scan the
        // table.
        for (const store::LocalRow &row :
            query(QStringLiteral(
                      "SELECT DISTINCT a.contract_id AS contract_id FROM \"Agreement\" a WHERE a.user_id = ? "
                      "AND a.contract_id IN (%1) AND (a.terms_history_json IS NOT NULL OR EXISTS (SELECT 1 "
                      "FROM \"Payment\" p INDEXED BY idx_pms_payment_agreement_history WHERE p.user_id = "
                      "a.user_id AND p.agreement_id = a.agreement_id AND p.allocation_json IS NOT NULL))")
                      .arg(placeholders(chunk.size())),
                ownerThen(ownerId, chunk)))
            selected << textOf(row, QStringLiteral("contract_id"));
        if (selected.isEmpty())
            return;

        QHash<QString, QList<Agreement>> agreementsByContract;
        QHash<QString, QString> contractOfAgreement;
        QStringList agreementIds;
        for (const store::LocalRow &row :
            query(QStringLiteral("SELECT * FROM \"Agreement\" WHERE user_id = ? AND contract_id IN (%1)")
                      .arg(placeholders(selected.size())),
                ownerThen(ownerId, selected))) {
            const AgreementModel agreement = StoreAgreementMapper::toModel(agreementAdapter.fromSqlite(row));
            const QString contractId = agreement.contractId.value_or(QString());
            agreementsByContract[contractId].append(agreement);
            // The first agreement with a given id decides its contract. Listing each id once also
            // matters for the payments: a repeated id falling into two chunks would load its
            // payments twice.
            if (agreement.agreementId && !contractOfAgreement.contains(*agreement.agreementId)) {
                contractOfAgreement.insert(*agreement.agreementId, contractId);
                agreementIds << *agreement.agreementId;
            }
        }

        QHash<QString, QList<Payment>> paymentsByContract;
        // Chunked again because 300 contracts can have more than 300 agreements.
        forEachChunk(agreementIds, [&](const QStringList &ids) {
            for (const store::LocalRow &row :
                query(QStringLiteral(
                          "SELECT * FROM \"Payment\" INDEXED BY idx_pms_payment_agreement_history WHERE "
                          "user_id = ? AND agreement_id IN (%1)")
                          .arg(placeholders(ids.size())),
                    ownerThen(ownerId, ids))) {
                const PaymentModel payment = StorePaymentMapper::toModel(paymentAdapter.fromSqlite(row));
                // Payments carry an agreement id but no contract id in this code, so the map built
                // above leads them to their contract.
                paymentsByContract[contractOfAgreement.value(payment.agreementId.value_or(QString()))].append(
                    payment);
            }
        });

        // Contracts come last because calculate needs the grouped agreements and payments. A
        // ledger arises only for a contract row that is found; one without payments gets an empty
        // list from value().
        for (const store::LocalRow &row :
            query(QStringLiteral("SELECT * FROM \"Contract\" WHERE user_id = ? AND contract_id IN (%1)")
                      .arg(placeholders(selected.size())),
                ownerThen(ownerId, selected))) {
            const ContractModel contract = StoreContractMapper::toModel(contractAdapter.fromSqlite(row));
            const QString contractId = contract.contractId.value_or(QString());
            ledgers.insert(contractId,
                valueOrRaise(RentalPaymentLedger::calculate(agreementsByContract.value(contractId), contract,
                    paymentsByContract.value(contractId), context)));
        }
    });
    return ledgers;
}

bool supportsRentalAllocationColumns(const RawQuery &query)
{
    const auto hasColumn = [&](const QString &table, const QString &column) {
        const auto rows = query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table), {});
        return std::ranges::any_of(
            rows, [&](const store::LocalRow &row) { return textOf(row, QStringLiteral("name")) == column; });
    };
    return hasColumn(QStringLiteral("Payment"), QStringLiteral("allocation_json"))
        && hasColumn(QStringLiteral("Agreement"), QStringLiteral("terms_history_json"));
}

} // namespace lease
