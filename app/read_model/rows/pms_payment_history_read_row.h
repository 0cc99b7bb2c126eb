#pragma once

#include "core/date_time.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_model.h"
#include "read_model/rows/pms_sql.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace pms {

struct PaymentHistoryRequest {
    QString ownerId;
    QString userId;
    bool isLandlord = false;
    // [start, end): the chosen month or year.
    core::DateTime start;
    core::DateTime end;
    QString search;
    int limit = 120;

    bool operator==(const PaymentHistoryRequest &) const = default;
};

// The keyset position after a payment: its paid date as stored and its id.
struct PaymentHistoryCursor {
    QString paidDate;
    QString paymentId;

    bool operator==(const PaymentHistoryCursor &) const = default;
};

// A received payment with its lease, tenant and property, and the contract's months paid and length.
struct PaymentHistoryReadRow {
    lease::PaymentModel payment;
    lease::AgreementModel agreement;
    lease::ContractModel contract;
    lease::TenantModel tenant;
    properties::PropertyModel property;
    std::vector<properties::PropertyModel> hierarchy;
    qint64 totalDurationPaidFor = 0;
    qint64 contractDuration = 0;
    // The paid date as stored; pages continue after it.
    QString storedPaidDate;

    static PaymentHistoryReadRow fromMap(const pms::Row &row);
    [[nodiscard]] PaymentHistoryReadRow copyWithHierarchy(std::vector<properties::PropertyModel> chain) const;
    PaymentHistoryCursor cursor() const;
    QVariantMap toUiMap() const;

    bool operator==(const PaymentHistoryReadRow &) const = default;
};

} // namespace pms
