#pragma once

#include "core/broadcast.h"
#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/summary/domain/usecases/summary_use_cases.h"

#include <QMetaObject>

#include <optional>
#include <variant>

namespace summary {

struct GetTotalSummaryCounts {
    core::CountType countType = core::CountType::assets;
    bool showLoading = false;
    // Only tells requests apart; no handler reads it.
    std::optional<qint64> generation;
    bool operator==(const GetTotalSummaryCounts &) const = default;
};
struct TotalSummaryClearCache {
    bool operator==(const TotalSummaryClearCache &) const = default;
};
using TotalSummaryEvent = std::variant<GetTotalSummaryCounts, TotalSummaryClearCache>;

struct TotalSummaryInitial {
    bool operator==(const TotalSummaryInitial &) const = default;
};
struct TotalSummaryLoading {
    bool operator==(const TotalSummaryLoading &) const = default;
};
struct TotalSummaryLoaded {
    SummaryCountTotalsEntity totals;
    bool operator==(const TotalSummaryLoaded &) const = default;
};
struct TotalSummaryError {
    QString message;
    bool operator==(const TotalSummaryError &) const = default;
};
using TotalSummaryState
    = std::variant<TotalSummaryInitial, TotalSummaryLoading, TotalSummaryLoaded, TotalSummaryError>;

// The portfolio totals of what the signed-in user may see. Requests run side by side; only the
// newest request emits, and a result that comes back under another account or workspace is dropped.
// After the first request every property, lease or tenant change reloads the totals quietly.
class TotalSummaryBloc final : public core::Controller<TotalSummaryState, TotalSummaryEvent> {
public:
    // The references must outlive the controller.
    TotalSummaryBloc(GetTotalSummaryCountsUseCase &getTotals, core::UserSession &session,
        core::DataChangeNotifier &notifier, QObject *parent = nullptr);
    ~TotalSummaryBloc() override;

    void close() override;

protected:
    QCoro::Task<> handle(TotalSummaryEvent event) override;

private:
    bool signedIn() const;
    QCoro::Task<> load(GetTotalSummaryCounts event);
    void onSessionChanged();

    GetTotalSummaryCountsUseCase &m_getTotals;
    core::UserSession &m_session;
    std::optional<core::CountType> m_requested;
    qint64 m_generation = 0;
    QString m_activeScope;
    core::Subscription m_dataChanges;
    QMetaObject::Connection m_sessionListener;
};

} // namespace summary
