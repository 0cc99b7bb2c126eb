/*
 * Reads a landlord's or user's dated payments one page at a time, newest first, with the lease,
 * tenant and property around each. getPaymentHistoryPage selects the page, then looks up
 * per-contract totals and property chains for the whole page at once instead of row by row. The
 * totals are written into the raw rows before fromMap decodes them, and the chains are attached
 * afterwards through copyWithHierarchy. The cursor of a decoded row carries the two sort keys of
 * the query, and passing it back in continues the list from there.
 */
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/rows/pms_payment_history_read_row.h"

#include <QVariant>

namespace pms {

namespace pmsr = pms::read;

// Expects the page query's columns plus total_paid_months and contract_duration_months, which that
// query doesn't select and the caller inserts first. The hierarchy stays unset here.
PaymentHistoryReadRow PaymentHistoryReadRow::fromMap(const pms::Row &row)
{
    PaymentHistoryReadRow result;
    pmsr::LeaseRowParts parts = pmsr::leaseRowParts(row);
    result.property = std::move(parts.property);
    result.tenant = std::move(parts.tenant);
    result.contract = std::move(parts.contract);
    result.agreement = std::move(parts.agreement);
    // Read from result, not from parts, whose members have been moved out by now. The payment
    // repeats these ids so that it can be used apart from the rest of the row.
    const std::optional<QString> owner = result.property.userId;
    const std::optional<QString> propertyId = result.property.propertyId;
    const std::optional<QString> agreementId = result.agreement.agreementId;
    result.payment.paymentId = pmsr::text(row, QStringLiteral("payment_id"));
    result.payment.agreementId = agreementId;
    result.payment.actualPayedDate = pmsr::date(row, QStringLiteral("actual_payed_date"));
    result.payment.paidAmount = pmsr::asDouble(pmsr::column(row, QStringLiteral("paid_amount")));
    result.payment.paidForCycle = pmsr::asInt(pmsr::column(row, QStringLiteral("paid_for_cycle")));
    result.payment.userId = owner;
    result.payment.propertyId = propertyId;
    result.payment.allocationJson = pmsr::text(row, QStringLiteral("allocation_json"));

    result.totalDurationPaidFor = pmsr::intOrZero(pmsr::column(row, QStringLiteral("total_paid_months")));
    result.contractDuration = pmsr::intOrZero(pmsr::column(row, QStringLiteral("contract_duration_months")));
    // The same column as the payment's date above, kept here as text because cursor() hands it
    // back to the query; a null becomes an empty string.
    result.storedPaidDate
        = pms::readText(pmsr::column(row, QStringLiteral("actual_payed_date"))).value_or(QString());
    return result;
}

// Leaves this row as it is and replaces the chain only in the copy; the chain is taken by value so
// that it can be moved in.
PaymentHistoryReadRow PaymentHistoryReadRow::copyWithHierarchy(
    std::vector<properties::PropertyModel> chain) const
{
    PaymentHistoryReadRow copy = *this;
    copy.hierarchy = std::move(chain);
    return copy;
}

// The pair must stay in step with the ORDER BY of getPaymentHistoryPage: date first, payment id to
// break ties.
PaymentHistoryCursor PaymentHistoryReadRow::cursor() const
{
    // The stored text, so that the next page compares like with like whatever form the date has.
    return {storedPaidDate, payment.paymentId.value_or(QString())};
}

// A missing date or property id reaches the UI as an invalid QVariant, while a missing amount
// becomes 0.0, so the UI can't tell an absent amount from a zero one.
QVariantMap PaymentHistoryReadRow::toUiMap() const
{
    return {{QStringLiteral("paymentDate"),
                payment.actualPayedDate ? QVariant::fromValue(*payment.actualPayedDate) : QVariant()},
        {QStringLiteral("amount"), payment.paidAmount.value_or(0.0)},
        {QStringLiteral("payment"), QVariant::fromValue(payment)},
        {QStringLiteral("agreement"), QVariant::fromValue(agreement)},
        {QStringLiteral("contract"), QVariant::fromValue(contract)},
        {QStringLiteral("tenant"), QVariant::fromValue(tenant)},
        {QStringLiteral("propertyName"), property.propertyName},
        {QStringLiteral("propertyId"), property.propertyId ? QVariant(*property.propertyId) : QVariant()},
        {QStringLiteral("totalDurationPaidFor"), totalDurationPaidFor},
        {QStringLiteral("contractDuration"), contractDuration},
        {QStringLiteral("hierarchy"), QVariant::fromValue(hierarchy)}};
}

// Pages by key, not by offset, so payments added or removed ahead of the cursor don't shift the
// following page.
QCoro::Task<CursorPage<PaymentHistoryReadRow, PaymentHistoryCursor>> PmsReadRepository::getPaymentHistoryPage(
    PaymentHistoryRequest request, std::optional<PaymentHistoryCursor> after)
{
    // Must finish before the query, which reads the projected PmsPropertyRead and, further down,
    // PmsDueTerm.
    co_await m_projection.ensureOwnerReady(request.ownerId);
    core::Database &db = *co_await m_projection.database();
    const QString search = request.search.trimmed().toLower();
    // The second part is SQL text that goes in front of the SELECT, so its arguments have to come
    // first. Placeholders are positional: each condition added below must append its values at the
    // same moment, in the same order.
    std::pair<std::vector<core::SqlValue>, QString> scope = receiptSearchScope(request.ownerId, search);
    std::vector<core::SqlValue> arguments = std::move(scope.first);
    // Undated payments have no place in the date order, and a comparison with NULL in the cursor
    // condition would never hold for them.
    QStringList conditions {
        QStringLiteral("p.user_id = ?"), QStringLiteral("p.actual_payed_date IS NOT NULL")};
    arguments.emplace_back(request.ownerId);
    pmsr::appendStoredDateRange(
        conditions, arguments, QStringLiteral("p.actual_payed_date"), request.start, request.end);
    pmsr::appendAccessPredicate(conditions, arguments, request.isLandlord, QStringLiteral("p.user_id"),
        QStringLiteral("p.property_id"), request.userId);
    // Keeps only rows strictly after the cursor in the descending order. After ('2024-03-05',
    // 'b'), the row ('2024-03-05', 'a') and any row of 2024-03-04 qualify, while ('2024-03-05',
    // 'c') was already passed. The date is bound twice, once for each branch.
    if (after) {
        conditions << QStringLiteral("(\n"
                                     "        p.actual_payed_date < ? OR\n"
                                     "        (p.actual_payed_date = ? AND p.payment_id < ?)\n"
                                     "      )");
        arguments.insert(arguments.end(), {after->paidDate, after->paidDate, after->paymentId});
    }
    const pmsr::PageWindow window = pmsr::PageWindow::of(request.limit, 20, 250);
    // Bound last, because LIMIT holds the final placeholder.
    arguments.emplace_back(qint64(window.fetch));
    // In SQLite, CROSS JOIN fixes the join order, so payments drive the loop, and INDEXED BY makes
    // the statement fail if its index is absent. A payment without a matching agreement, contract,
    // tenant or property drops out; one without a PmsPropertyRead row stays and takes its name
    // from the property itself. The arg call fills only the SELECT head, so a percent sign in the
    // conditions is left alone.
    const QString sql = scope.second
        + pmsr::readSql(
            QStringLiteral(" SELECT\n"
                           "        p.*,\n"
                           "        a.contract_id, a.payment_cycle, a.rent_price,\n"
                           "        c.tenant_id, c.property_type, c.contract_start_date,\n"
                           "        c.is_duration_preferred AS duration_preferred,\n"
                           "        c.contract_end_date, c.contract_ended_on,\n"
                           "        c.government_contract_url,\n"
                           "        t.tenant_first_name, t.tenant_last_name, t.business_name,\n"
                           "        t.tenant_phone, t.tenant_picture_url, t.tenant_id_url,\n"
                           "        pr.parent_id, COALESCE(pr.property_name, property.property_name)\n"
                           "          AS property_name\n"
                           "      FROM %1\n"
                           "      CROSS JOIN {agreement} a INDEXED BY idx_pms_source_agreement_id\n"
                           "        ON a.agreement_id = p.agreement_id AND a.user_id = p.user_id\n"
                           "      CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_id\n"
                           "        ON c.contract_id = a.contract_id AND c.user_id = p.user_id\n"
                           "      CROSS JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id\n"
                           "        ON t.tenant_id = c.tenant_id AND t.user_id = p.user_id\n"
                           "      CROSS JOIN {property} property INDEXED BY idx_pms_source_property_id\n"
                           "        ON property.property_id = p.property_id AND property.user_id = "
                           "p.user_id\n"
                           "      LEFT JOIN PmsPropertyRead pr\n"
                           "        ON pr.owner_id = p.user_id AND pr.property_id = p.property_id\n"
                           "      WHERE "))
              .arg(search.isEmpty()
                      ? pmsr::readSql(QStringLiteral("{payment} p INDEXED BY idx_pms_payment_history_cursor"))
                      : QStringLiteral("receipt_search_payment p"))
        + conditions.join(QStringLiteral(" AND "))
        + QStringLiteral("\n      ORDER BY p.actual_payed_date DESC, p.payment_id DESC\n      LIMIT ?");

    // On the read model's worker where the store allows it, as the tenant and reminder pages.
    std::vector<pms::Row> rows = co_await aggregateQuery(db, sql, arguments);
    // Keeps one row beyond the page as the sign that more follow: with a size of 20, 25 rows are
    // cut to 21.
    if (qsizetype(rows.size()) > window.size)
        rows.resize(size_t(window.size) + 1);

    // Months paid over every dated payment of each contract, and each contract's length.
    QStringList contractIds;
    // Stops at the page size, so the extra row gets totals of 0 below unless it shares a contract
    // with the page.
    for (qsizetype i = 0; i < qsizetype(rows.size()) && i < window.size; ++i)
        contractIds << pms::readText(pmsr::column(rows[size_t(i)], QStringLiteral("contract_id")))
                           .value_or(QString());
    contractIds = pms::cleanIds(contractIds);
    QHash<QString, core::SqlValue> paidMonths;
    QHash<QString, core::SqlValue> durations;
    // Bounds the placeholders of each statement to 350 ids plus the owner. Grouping is by
    // contract, so each sum is complete within its own statement and nothing has to be added
    // across chunks.
    for (const QStringList &chunk : pms::chunked(contractIds, 350)) {
        std::vector<core::SqlValue> chunkArguments {request.ownerId};
        pms::append(chunkArguments, chunk);
        // Ignores the request's search, dates and cursor, so a contract's total doesn't depend on
        // the page it appears on. Cycles of 3, null and 2 give 5.
        for (const pms::Row &row : pms::selectRows(db,
                 pmsr::readSql(QStringLiteral("SELECT a.contract_id,\n"
                                              "                  SUM(COALESCE(paid.paid_for_cycle, 0)) AS "
                                              "total_paid_months\n"
                                              "           FROM {agreement} a\n"
                                              "           CROSS JOIN {payment} paid\n"
                                              "             ON paid.user_id = a.user_id\n"
                                              "            AND paid.agreement_id = a.agreement_id\n"
                                              "           WHERE a.user_id = ? AND a.contract_id IN (%1)\n"
                                              "             AND paid.actual_payed_date IS NOT NULL\n"
                                              "           GROUP BY a.contract_id"))
                     .arg(pms::placeholders(chunk.size())),
                 chunkArguments))
            paidMonths.insert(
                pms::readText(pmsr::column(row, QStringLiteral("contract_id"))).value_or(QString()),
                pmsr::column(row, QStringLiteral("total_paid_months")));
        // Takes the same arguments, owner then ids, so its placeholders must keep that order. MAX
        // folds a contract's many due terms into one length.
        for (const pms::Row &row : pms::selectRows(db,
                 QStringLiteral("SELECT contract_id, MAX(contract_duration_months) AS duration\n"
                                "           FROM PmsDueTerm INDEXED BY idx_pms_due_owner_contract\n"
                                "           WHERE owner_id = ? AND contract_id IN (%1)\n"
                                "           GROUP BY contract_id")
                     .arg(pms::placeholders(chunk.size())),
                 chunkArguments))
            durations.insert(
                pms::readText(pmsr::column(row, QStringLiteral("contract_id"))).value_or(QString()),
                pmsr::column(row, QStringLiteral("duration")));
    }

    std::vector<PaymentHistoryReadRow> decoded;
    QStringList propertyIds;
    for (pms::Row &row : rows) {
        const QString contractId
            = pms::readText(pmsr::column(row, QStringLiteral("contract_id"))).value_or(QString());
        // A contract with no row in the lookups gets 0. Both inserts must come before fromMap,
        // which reads these columns.
        row.insert(QStringLiteral("total_paid_months"), paidMonths.value(contractId, qint64(0)));
        row.insert(QStringLiteral("contract_duration_months"), durations.value(contractId, qint64(0)));
        decoded.push_back(PaymentHistoryReadRow::fromMap(row));
        propertyIds << decoded.back().property.propertyId.value_or(QString());
    }
    const QHash<QString, std::vector<properties::PropertyModel>> chains
        = co_await hierarchyMap(request.ownerId, propertyIds, false);
    // A property without an entry in the map gets an empty chain.
    for (PaymentHistoryReadRow &row : decoded)
        row = row.copyWithHierarchy(chains.value(row.property.propertyId.value_or(QString())));
    co_return pmsr::pageOf<PaymentHistoryReadRow, PaymentHistoryCursor>(
        std::move(decoded), window.size, [](const PaymentHistoryReadRow &row) { return row.cursor(); });
}

} // namespace pms
