#pragma once

#include "features/lease/domain/rental_finance_entry.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace lease {

class ContractFinanceQuery;

enum class PaymentDetailsFocus { balance, terms };

struct PaymentDetailsRequest {
    QList<RentalPeriod> periods;
    std::optional<Payment> receipt;
    QList<RentalFinanceEntry> feeEntries;
    // A fee payment's row opens the fee's own sheet.
    std::optional<Payment> feePayment;
    PaymentDetailsFocus focus = PaymentDetailsFocus::balance;
    // Offered on unpaid stored fees; none hides the settle buttons.
    std::function<void(RentalFinanceEntry)> onCollectLateFee;
    // The fee records could not be read again: the decisions shown are the receipt's.
    bool feeStatusUnavailable = false;
    // Why the last settlement was refused; the fee stays as it was.
    std::optional<QString> collectError;
    // Where the fee records are read and settled; none: the receipt's decisions only.
    std::shared_ptr<ContractFinanceQuery> finance;
};

// When the last receipt of a settled period came: paidInAdvance, paidOnTime or paymentWasLate;
// none while something is left or nothing dated paid it.
// The columns of a period's amount tiles at that width: up to 3 from 540, 2 from 300, else 1.
int paymentAmountColumns(int width, int tiles);
std::optional<QString> settlementTimingKey(const RentalPeriod &period);

// What was due for the periods, what came and when, the terms in force and the late fees with
// their funding.
class PaymentDetailsSheet : public QWidget {
    Q_OBJECT
public:
    PaymentDetailsSheet(RentalViewContext context, PaymentDetailsRequest request, QWidget *parent = nullptr);
};

// Opens the details; with a fee receipt among the periods and the finance store at hand, reads the
// fee records first and offers to settle unpaid ones.
QCoro::Task<> showPaymentDetails(QWidget *context, RentalViewContext texts, PaymentDetailsRequest request);

// Asks how the unpaid late fee was settled (the deposit only when it holds the fee, and then only
// as agreed) and records it. False when dismissed or the view went away; a refused settlement is
// raised with its reason.
QCoro::Task<bool> showCollectLateFee(QWidget *context, RentalViewContext texts, RentalFinanceEntry fee,
    QString propertyId, std::shared_ptr<ContractFinanceQuery> finance);

} // namespace lease
