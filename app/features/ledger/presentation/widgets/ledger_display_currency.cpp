/*
 * Keeps the currency pair that a ledger shows and reads its rate asynchronously. A new pair is
 * announced at once, and again when its read ends, well or not, unless a newer pair took over.
 */
#include "features/ledger/presentation/widgets/ledger_display_currency.h"

#include "core/service/currency_exchange_service.h"

#include <QPointer>

namespace lease {

LedgerDisplayCurrency::LedgerDisplayCurrency(
    std::shared_ptr<core::CurrencyExchangeService> exchange, QObject *parent)
    : QObject(parent), m_exchange(std::move(exchange))
{
    follow(nullptr);
}

void LedgerDisplayCurrency::follow(const settings::AppSettings *settings)
{
    const RentalDisplayCurrency pair = RentalDisplayCurrency::of(settings, m_exchange != nullptr);
    if (pair.baseCode == m_current.baseCode && pair.code == m_current.code)
        return;
    const int ticket = ++m_ticket;
    m_current = pair;
    emit changed();
    if (pair.reading())
        std::ignore = read(ticket, pair);
}

void LedgerDisplayCurrency::setExchange(
    std::shared_ptr<core::CurrencyExchangeService> exchange, const settings::AppSettings *settings)
{
    m_exchange = std::move(exchange);
    // Emptied codes differ from those of a real pair, so follow() reads the rate again even for an
    // unchanged pair.
    m_current.baseCode.clear();
    m_current.code.clear();
    follow(settings);
}

QCoro::Task<> LedgerDisplayCurrency::read(int ticket, RentalDisplayCurrency pair)
{
    QPointer<LedgerDisplayCurrency> self(this);
    ++m_reads;
    RentalDisplayCurrency known = pair;
    // Stays set if the read throws.
    known.failed = true;
    try {
        auto reading = readRentalDisplayRate(m_exchange, pair);
        known = co_await std::move(reading);
    } catch (const std::exception &) {
        // Shown as an amount that cannot be converted.
    }
    // A newer pair raised the ticket during the wait, or the object is gone: this result is
    // dropped.
    if (!self || ticket != self->m_ticket)
        co_return;
    self->m_current = known;
    emit self->changed();
}

} // namespace lease
