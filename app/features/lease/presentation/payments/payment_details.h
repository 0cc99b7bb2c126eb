#pragma once

#include "features/lease/domain/rental_finance_entry.h"
#include "features/lease/presentation/ledger/rental_labels.h"

#include <QWidget>

namespace lease {

enum class PaymentDetailsFocus { balance, terms };

struct PaymentDetailsRequest {
    QList<RentalPeriod> periods;
    std::optional<Payment> receipt;
    QList<RentalFinanceEntry> feeEntries;
    // A fee payment's row opens the fee's own sheet.
    std::optional<Payment> feePayment;
    PaymentDetailsFocus focus = PaymentDetailsFocus::balance;
};

// When the last receipt of a settled period came: paidInAdvance, paidOnTime or paymentWasLate;
// none while something is left or nothing dated paid it.
std::optional<QString> settlementTimingKey(const RentalPeriod &period);

// What was due for the periods, what came and when, the terms in force and the late fees with
// their funding.
class PaymentDetailsSheet : public QWidget {
    Q_OBJECT
public:
    PaymentDetailsSheet(RentalViewContext context, PaymentDetailsRequest request, QWidget *parent = nullptr);
};

void showPaymentDetails(QWidget *context, RentalViewContext texts, PaymentDetailsRequest request);

} // namespace lease
