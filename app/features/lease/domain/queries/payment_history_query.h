#pragma once

#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_payment_history_read_row.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the payment history reads: keyset pages of a period's received payments, newest first.
class PaymentHistoryQuery {
public:
    virtual ~PaymentHistoryQuery() = default;

    virtual QCoro::Task<pms::CursorPage<pms::PaymentHistoryReadRow, pms::PaymentHistoryCursor>>
    getPaymentHistoryPage(
        pms::PaymentHistoryRequest request, std::optional<pms::PaymentHistoryCursor> after = std::nullopt)
        = 0;
};

} // namespace lease
