#pragma once

#include "core/broadcast.h"
#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "features/properties/domain/usecases/property_use_cases.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace catalogue {

struct LoadPropertyLogs {
    QString propertyId;
};
using PropertyLogsEvent = std::variant<LoadPropertyLogs>;

struct PropertyLogsInitial {
    bool operator==(const PropertyLogsInitial &) const = default;
};
struct PropertyLogsLoading {
    bool operator==(const PropertyLogsLoading &) const = default;
};
struct PropertyLogsLoaded {
    std::vector<properties::PropertyLog> logs;
    double total = 0.0;
    bool operator==(const PropertyLogsLoaded &) const = default;
};
// Two error states are equal whatever their messages.
struct PropertyLogsError {
    QString message;
    bool operator==(const PropertyLogsError &) const { return true; }
};
using PropertyLogsState
    = std::variant<PropertyLogsInitial, PropertyLogsLoading, PropertyLogsLoaded, PropertyLogsError>;

// The logs of one property with the sum of their amounts; reloads when logs change. Only the
// latest load answers: a slower read of a property asked for earlier never shows.
class PropertyLogsBloc final : public core::Controller<PropertyLogsState, PropertyLogsEvent> {
public:
    // The references must outlive the controller.
    PropertyLogsBloc(properties::GetPropertyLogsUseCase &getLogs, core::DataChangeNotifier &notifier,
        QObject *parent = nullptr);
    ~PropertyLogsBloc() override;

    void close() override;

    static double calculateTotal(const std::vector<properties::PropertyLog> &logs);

protected:
    QCoro::Task<> handle(PropertyLogsEvent event) override;

private:
    void emitState(PropertyLogsState next);

    properties::GetPropertyLogsUseCase &m_getLogs;
    std::optional<QString> m_propertyId;
    bool m_loadRequested = false;
    quint64 m_loads = 0;
    core::Subscription m_dataChanges;
};

} // namespace catalogue
