#pragma once

#include "core/clock.h"
#include "core/safe_call.h"
#include "core/session/user_session.h"
#include "features/properties/data/repositories/property_write_guard.h"
#include "features/properties/domain/repositories/property_log_repository.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace store {
class VadarRepository;
}

namespace properties {

// The property logs in the local store. Reads and writes stay inside the session's workspace and, for
// a team member, the properties they may edit. The lease finance records inside a log's metadata
// belong to the finance store: an update keeps them as stored.
class PropertyLogRepositoryImpl final : public PropertyLogRepository {
public:
    PropertyLogRepositoryImpl(
        store::VadarRepository &store, core::UserSession &session, const core::Clock &clock = core::Clock::system());

    // The metadata keys only the lease finance store writes.
    static QStringList financeRecordKeys();

    QCoro::Task<core::Result<std::vector<PropertyLog>>> getLogs(std::optional<QString> propertyId) override;
    QCoro::Task<core::Result<PropertyLog>> createLog(PropertyLog log) override;
    QCoro::Task<core::Result<PropertyLog>> updateLog(PropertyLog log) override;
    QCoro::Task<core::Result<void>> deleteLog(QString logId) override;

private:
    // The action's value; any error logged and returned as a ServerFailure with the error's text.
    template<class T>
    static core::Result<T> safeCall(const std::function<T()> &action)
    {
        return core::safeCall<T>(action, &failureFor);
    }
    static core::Failure failureFor(const std::exception_ptr &error);

    // The workspace owner after the log's property is checked as writable.
    QString requireWritableProperty(const QString &propertyId) const;

    store::VadarRepository &m_store;
    core::UserSession &m_session;
    const core::Clock &m_clock;
    PropertyWriteGuard m_guard;
};

} // namespace properties
