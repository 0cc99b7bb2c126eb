// The backend reads of the lease refresh.

#include "core/error_text.h"
#include "core/logger.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "store/backend_client.h"
#include "store/backend_paged_read.h"
#include "store/receive_progress.h"

#include <algorithm>

namespace lease {

namespace {

// Every row of the table whose column is one of the keys: runs of keys, each paged to the end.
QCoro::Task<core::OrderedJson> leaseRowsWhereIn(store::BackendClient &client, QString table, QString column,
    QStringList keys, QString orderColumn, store::ReceiveProgress *progress)
{
    // Collects the pages of all runs in one array. orderColumn sorts the rows within one run only;
    // across runs the order follows the keys.
    core::OrderedJson rows = core::OrderedJson::array();
    for (const QStringList &run : store::keyRuns(keys)) {
        std::vector<store::FilterValue> values;
        values.reserve(run.size());
        for (const QString &key : run)
            values.emplace_back(key);
        const core::OrderedJson page = co_await store::fetchAllPages(
            client.from(table).select(QStringLiteral("*")).in(column, values).order(orderColumn), progress);
        for (const core::OrderedJson &row : page)
            rows.push_back(row);
    }
    co_return rows;
}

// Converts the rows one by one and keeps their order. If fromJson throws on one row, no list is
// returned at all.
template<class Model>
std::vector<Model> leaseModelsOf(const core::OrderedJson &rows)
{
    std::vector<Model> models;
    models.reserve(rows.size());
    for (const core::OrderedJson &row : rows)
        models.push_back(Model::fromJson(row));
    return models;
}

} // namespace

// Walks down from the owner: contracts by user id, agreements by the contract ids found, payments
// by the agreement ids found. Tenants are read by user id on their own, so those without a
// contract are included. Everything gathers in a local object, so a failure at any step discards
// what was already read.
QCoro::Task<LeaseLedgerData> LeaseRemoteDataSourceImpl::getLedgerData(QString ownerId)
{
    try {
        LeaseLedgerData data;
        const core::OrderedJson contractRows
            = co_await store::fetchAllPages(m_client.from(QStringLiteral("lease_contracts"))
                                                .select(QStringLiteral("*"))
                                                .eq(QStringLiteral("user_id"), ownerId)
                                                .order(QStringLiteral("contract_id")),
                m_progress);
        data.contracts = leaseModelsOf<ContractModel>(contractRows);
        // The request is ordered by contract_id for the paging; the order by end date is made
        // here, once all pages are in. Being stable, the sort leaves contracts with equal end
        // dates in contract_id order.
        std::stable_sort(
            data.contracts.begin(), data.contracts.end(), [](const ContractModel &a, const ContractModel &b) {
                // True only when a is undated and b is dated. Two undated contracts compare as
                // equal, which std::stable_sort needs for a consistent order. Ends of 3 May, none
                // and 1 May come out as none, 1 May, 3 May.
                if (!a.contractEndedOn || !b.contractEndedOn)
                    return !a.contractEndedOn && b.contractEndedOn;
                return a.contractEndedOn->isBefore(*b.contractEndedOn);
            });

        QStringList contractIds;
        for (const ContractModel &contract : data.contracts) {
            // A contract without an id stays in the data but cannot lead to agreements.
            if (contract.contractId)
                contractIds.append(*contract.contractId);
        }
        // Without ids the request is skipped and the agreements stay empty, which in turn leaves
        // the payments empty; the tenants are still read.
        if (!contractIds.isEmpty()) {
            const core::OrderedJson rows
                = co_await leaseRowsWhereIn(m_client, QStringLiteral("lease_agreements"),
                    QStringLiteral("contract_id"), contractIds, QStringLiteral("agreement_id"), m_progress);
            data.agreements = leaseModelsOf<AgreementModel>(rows);
        }

        QStringList agreementIds;
        for (const AgreementModel &agreement : data.agreements) {
            if (agreement.agreementId)
                agreementIds.append(*agreement.agreementId);
        }
        if (!agreementIds.isEmpty()) {
            const core::OrderedJson rows
                = co_await leaseRowsWhereIn(m_client, QStringLiteral("lease_payments"),
                    QStringLiteral("agreement_id"), agreementIds, QStringLiteral("payment_id"), m_progress);
            data.payments = leaseModelsOf<PaymentModel>(rows);
            // The rows arrive ordered by payment_id within each run of agreement ids, so one sort
            // over the whole list is needed to bring the runs together by date. Payments of equal
            // date keep their order of arrival.
            std::stable_sort(
                data.payments.begin(), data.payments.end(), [](const PaymentModel &a, const PaymentModel &b) {
                    if (!a.actualPayedDate || !b.actualPayedDate)
                        return !a.actualPayedDate && b.actualPayedDate;
                    return a.actualPayedDate->isBefore(*b.actualPayedDate);
                });
        }

        const core::OrderedJson tenantRows
            = co_await store::fetchAllPages(m_client.from(QStringLiteral("tenants"))
                                                .select(QStringLiteral("*"))
                                                .eq(QStringLiteral("user_id"), ownerId)
                                                .order(QStringLiteral("tenant_id")),
                m_progress);
        data.tenants = leaseModelsOf<TenantModel>(tenantRows);
        co_return data;
    } catch (...) {
        core::Logger::log(
            QStringLiteral("Error fetching ledger data: ") + core::errorText(std::current_exception()),
            core::LogLevel::error);
        throw;
    }
}

QCoro::Task<QByteArray> LeaseRemoteDataSourceImpl::downloadLeaseFile(QString bucket, QString objectPath)
{
    QByteArray bytes = co_await m_client.download(bucket, objectPath);
    // Counted after the await, so a download that throws is not counted. The progress is optional
    // and may be null.
    if (m_progress)
        m_progress->addFile();
    co_return bytes;
}

} // namespace lease
