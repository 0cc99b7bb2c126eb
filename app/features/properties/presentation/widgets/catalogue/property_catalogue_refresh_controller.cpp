/*
 * Runs the registered level reads after a write and decides whether their outcome still matters. A
 * generation number is the shared state: beginning, cancelling and disposing each raise it, and a
 * completion remembers the value it started with. When the numbers differ after the reads, the
 * completion reports false and leaves the progress flag to whoever raised the number.
 */
#include "features/properties/presentation/widgets/catalogue/property_catalogue_refresh_controller.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace catalogue {

PropertyCatalogueRefreshController::PropertyCatalogueRefreshController(QObject *parent) : QObject(parent) { }

PropertyCatalogueRefreshController::~PropertyCatalogueRefreshController()
{
    m_disposed = true;
}

void PropertyCatalogueRefreshController::registerRefresher(const QObject *owner, Refresher refresher)
{
    const auto found
        = std::ranges::find_if(m_refreshers, [owner](const auto &entry) { return entry.first == owner; });
    if (found != m_refreshers.end())
        found->second = std::move(refresher);
    else
        m_refreshers.emplace_back(owner, std::move(refresher));
}

void PropertyCatalogueRefreshController::unregisterRefresher(const QObject *owner)
{
    std::erase_if(m_refreshers, [owner](const auto &entry) { return entry.first == owner; });
}

void PropertyCatalogueRefreshController::beginMutation()
{
    if (m_disposed)
        return;
    // A completion started at generation 4 finds 5 here after its reads, so it no longer owns the
    // result.
    ++m_generation;
    m_inProgress = true;
    emit changed();
}

void PropertyCatalogueRefreshController::cancelMutation()
{
    if (m_disposed)
        return;
    ++m_generation;
    m_inProgress = false;
    emit changed();
}

void PropertyCatalogueRefreshController::dispose()
{
    m_disposed = true;
    ++m_generation;
    m_refreshers.clear();
}

QCoro::Task<std::expected<bool, QString>> PropertyCatalogueRefreshController::completeMutation()
{
    QPointer<PropertyCatalogueRefreshController> self(this);
    // Taken before the first wait; read later, it would already include a newer write and hide it.
    const quint64 generation = m_generation;
    // Every refresher starts before the first is awaited; later registrations do not take part.
    std::vector<Refresher> refreshers;
    // The functions are copied so that an owner that unregisters during the reads does not destroy
    // one still in use.
    for (const auto &entry : m_refreshers)
        refreshers.push_back(entry.second);
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    for (const Refresher &refresher : refreshers)
        reads.push_back(refresher());
    std::optional<QString> failure;
    for (auto &read : reads) {
        std::optional<QString> result = co_await std::move(read);
        // The first failure in registration order is kept, and the remaining reads are still
        // awaited.
        if (result && !failure)
            failure = std::move(result);
    }
    // The rows read are laid out before anyone is told.
    if (!failure)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The pointer is tested first because owns reads members of this object.
    if (!self || !owns(generation))
        co_return false;
    m_inProgress = false;
    emit changed();
    if (failure)
        co_return std::unexpected(*failure);
    co_return true;
}

} // namespace catalogue
