/*
 * Loads the logs of one property and publishes them with their total, then reloads when a change
 * batch touches logs. Loads may overlap, so each takes a number from a shared counter and only the
 * latest may publish its answer. The property of the last request is remembered for the reloads.
 */
#include "features/properties/presentation/controllers/property_logs/property_log_bloc.h"

#include <QPointer>

namespace catalogue {

PropertyLogsBloc::PropertyLogsBloc(
    properties::GetPropertyLogsUseCase &getLogs, core::DataChangeNotifier &notifier, QObject *parent)
    : Controller(PropertyLogsInitial {}, parent), m_getLogs(getLogs)
{
    handleEventsConcurrently();
    m_dataChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        // Reloads only refresh a list already shown; after an error, a change of data starts no
        // new load.
        if (batch.affects(core::DataType::log) && m_loadRequested && m_propertyId
            && std::holds_alternative<PropertyLogsLoaded>(state()))
            add(LoadPropertyLogs {*m_propertyId});
    });
}

PropertyLogsBloc::~PropertyLogsBloc()
{
    close();
}

void PropertyLogsBloc::close()
{
    m_dataChanges.cancel();
    Controller::close();
}

double PropertyLogsBloc::calculateTotal(const std::vector<properties::PropertyLog> &logs)
{
    double total = 0.0;
    // A log without an amount adds nothing to the total.
    for (const auto &log : logs)
        total += log.amount.value_or(0.0);
    return total;
}

void PropertyLogsBloc::emitState(PropertyLogsState next)
{
    if (!isClosed() && !(next == state()))
        setState(std::move(next));
}

QCoro::Task<> PropertyLogsBloc::handle(PropertyLogsEvent event)
{
    const QString propertyId = std::get<LoadPropertyLogs>(event).propertyId;
    m_propertyId = propertyId;
    m_loadRequested = true;
    const quint64 load = ++m_loads;
    // Logs already loaded stay in place until the new answer arrives, so a reload shows no loading
    // state.
    if (!std::holds_alternative<PropertyLogsLoaded>(state()))
        emitState(PropertyLogsLoading {});
    QPointer<PropertyLogsBloc> self(this);
    std::optional<core::Result<std::vector<properties::PropertyLog>>> result;
    QString thrown;
    try {
        result = co_await m_getLogs.call(propertyId);
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    // A newer load (of this or another property) answers instead.
    if (!self || load != m_loads)
        co_return;
    // An empty optional means the call threw; a present one may still hold a failure, handled
    // next.
    if (!result) {
        emitState(PropertyLogsError {thrown});
        co_return;
    }
    if (!*result) {
        emitState(PropertyLogsError {result->error().customErrorMessage});
        co_return;
    }
    emitState(PropertyLogsLoaded {**result, calculateTotal(**result)});
}

} // namespace catalogue
