/*
 * Gathers one contract's rows from the local store in two dependent steps. The agreements are read
 * first, and the ids found on them then select the payments. Both queries also filter by owner, so
 * a matching id under another owner is not returned.
 */
#include "features/lease/data/contract_rows.h"

#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "store/vadar_repository.h"

#include <algorithm>
#include <vector>

namespace lease {

ContractRows ContractRows::read(
    store::VadarRepository &store, const QString &ownerId, const QString &contractId)
{
    if (ownerId.trimmed().isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    ContractRows rows;
    std::vector<core::SqlValue> agreementIds;
    for (const store::Agreement &row :
        store.get<store::Agreement>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                        .andEquals(QStringLiteral("contractId"), contractId))) {
        rows.agreements.append(StoreAgreementMapper::toModel(row));
        // An agreement without an id stays in the result, but no payments can be looked up for it.
        if (row.agreementId)
            agreementIds.emplace_back(*row.agreementId);
    }
    // 650 ids give the ranges 0-300, 300-600 and 600-650. Without ids the loop does not run and
    // the payments stay empty.
    for (std::size_t start = 0; start < agreementIds.size(); start += idsPerQuery) {
        const auto end = std::min(agreementIds.size(), start + idsPerQuery);
        const std::vector<core::SqlValue> chunk(
            agreementIds.begin() + qsizetype(start), agreementIds.begin() + qsizetype(end));
        for (const store::Payment &row :
            store.get<store::Payment>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                          .andIn(QStringLiteral("agreementId"), chunk)))
            rows.payments.append(StorePaymentMapper::toModel(row));
    }
    return rows;
}

} // namespace lease
