#pragma once

#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/settings/domain/app_settings.h"

#include <QObject>

#include <memory>

namespace core {
class CurrencyExchangeService;
}

namespace lease {

// The display currency of a ledger's amounts, its rate read once per currency pair through the
// exchange service; without one the amounts stay in the base currency.
class LedgerDisplayCurrency : public QObject {
    Q_OBJECT
public:
    explicit LedgerDisplayCurrency(
        std::shared_ptr<core::CurrencyExchangeService> exchange, QObject *parent = nullptr);

    // The pair of `settings`: another pair reads its rate, and is told by changed() once read.
    void follow(const settings::AppSettings *settings);
    // Converts through `exchange` from now on, the pair of `settings` read anew.
    void setExchange(
        std::shared_ptr<core::CurrencyExchangeService> exchange, const settings::AppSettings *settings);
    // Stays at the same place while the object lives, for the views that show it.
    const RentalDisplayCurrency &current() const { return m_current; }
    int ratesRead() const { return m_reads; }

signals:
    void changed();

private:
    QCoro::Task<> read(int ticket, RentalDisplayCurrency pair);

    std::shared_ptr<core::CurrencyExchangeService> m_exchange;
    RentalDisplayCurrency m_current;
    int m_ticket = 0;
    int m_reads = 0;
};

} // namespace lease
