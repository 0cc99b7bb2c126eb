#pragma once

#include "core/broadcast.h"
#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/session/user_session.h"
#include "features/summary/domain/usecases/summary_use_cases.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

namespace summary {

// Starts tracking the kind (without a property id: every property of that kind is re-read as a
// whole) or one property of the kind, and reads it at once.
struct GetPropertyCounts {
    core::PropertyType kind = core::PropertyType::site;
    std::optional<QString> propertyId;
    bool operator==(const GetPropertyCounts &) const = default;
};
struct RefreshPropertyCounts {
    // Only tells refreshes apart; no handler reads it.
    qint64 generation = 0;
    bool operator==(const RefreshPropertyCounts &) const = default;
};
struct ClearSummary {
    bool operator==(const ClearSummary &) const = default;
};
using SummaryEvent = std::variant<GetPropertyCounts, RefreshPropertyCounts, ClearSummary>;

struct SummaryLoaded {
    QMap<QString, SummaryCountEntity> counts;
    bool operator==(const SummaryLoaded &) const = default;
};
struct SummaryError {
    QString message;
    bool operator==(const SummaryError &) const = default;
};
using SummaryState = std::variant<SummaryLoaded, SummaryError>;

// The counts below tracked properties, keyed by property id. Refreshes run side by side; only the
// newest emits. A property, lease or tenant change refreshes what is tracked; sign-out and a change
// of account or workspace empty it.
class SummaryBloc final : public core::Controller<SummaryState, SummaryEvent> {
public:
    // The references must outlive the controller.
    SummaryBloc(GetSummaryCountsUseCase &getCounts, core::UserSession &session,
        core::DataChangeNotifier &notifier, core::EventBus &bus, QObject *parent = nullptr);
    ~SummaryBloc() override;

    void close() override;

protected:
    QCoro::Task<> handle(SummaryEvent event) override;

private:
    bool signedIn() const;
    bool tracksNothing() const;
    QCoro::Task<> refresh(qint64 generation);
    QCoro::Task<> track(GetPropertyCounts event, qint64 generation);
    // Whether the refresh of that generation may go on.
    QCoro::Task<bool> fetchAndEmit(
        core::PropertyType kind, qint64 generation, std::optional<QString> propertyId);
    void onSessionChanged();

    GetSummaryCountsUseCase &m_getCounts;
    core::UserSession &m_session;
    QList<core::PropertyType> m_trackedKinds;
    std::vector<std::pair<core::PropertyType, QStringList>> m_trackedIds;
    qint64 m_generation = 0;
    QString m_activeScope;
    core::Subscription m_dataChanges;
    core::Subscription m_logouts;
    QMetaObject::Connection m_sessionListener;
};

} // namespace summary
