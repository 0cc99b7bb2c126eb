#pragma once

#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/payment.h"

#include <QList>
#include <QString>

namespace store {
class VadarRepository;
}

namespace lease {

// The local agreements of one contract and the payments of those agreements, of one owner.
struct ContractRows {
    static constexpr int idsPerQuery = 300;

    QList<Agreement> agreements;
    QList<Payment> payments;

    // Payments are read in chunks of idsPerQuery agreement ids. An empty owner raises instead of
    // reading the rows of no owner.
    static ContractRows read(
        store::VadarRepository &store, const QString &ownerId, const QString &contractId);
};

} // namespace lease
