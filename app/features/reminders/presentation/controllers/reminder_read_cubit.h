#pragma once

#include "core/controller.h"
#include "core/run_end.h"
#include "features/lease/domain/queries/reminder_query.h"
#include "read_model/rows/pms_reminder_read_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lease {

// What the reminder page shows: the rows of one request with their paging and loading flags, and
// the request's money figures and counters.
struct ReminderReadState {
    pms::ReminderReadRequest request;
    std::vector<pms::ReminderReadRow> items;
    std::optional<pms::ReminderPageCursor> nextCursor;
    pms::FinancialAggregate aggregate;
    pms::ReminderDashboardCounts dashboard;
    bool isInitialLoading = false;
    bool isLoadingMore = false;
    bool isRefreshing = false;
    bool hasMore = true;
    bool hasResolved = false;
    std::optional<QString> error;

    // The page size of the request does not tell two states apart.
    bool operator==(const ReminderReadState &other) const;
};

// The due-term rows of `rows` that the query of `request` would return for the views it filters
// the same way, in their order: an instant preview while the first page of the request loads.
// Days are local calendar days; `now` is the current time unless given.
std::vector<pms::ReminderReadRow> previewReminderRows(const std::vector<pms::ReminderReadRow> &rows,
    const pms::ReminderReadRequest &request, std::optional<core::DateTime> now = std::nullopt);

// Reads the due terms of one request page by page. Every new request and first-page load takes a
// new generation; an answer of an older generation, or one arriving after close, is dropped. One
// refresh runs at a time, and refreshes asked meanwhile give one more pass. The aggregate and the
// counters are read after each first page, latest request wins.
//
// The query must outlive the reader.
class ReminderReadCubit final : public core::Controller<ReminderReadState> {
    Q_OBJECT

public:
    ReminderReadCubit(pms::ReminderReadRequest request, ReminderQuery &query, QObject *parent = nullptr);

    QCoro::Task<> loadInitial();
    QCoro::Task<> refresh();
    QCoro::Task<> setRequest(pms::ReminderReadRequest request);
    QCoro::Task<> loadMore();
    void close() override;
    // A first page, an aggregate or counters read is still running.
    bool isReading() const { return m_refreshing || m_summaryRunning || m_dashboardRunning; }

private:
    struct Pending {
        quint64 generation = 0;
        pms::ReminderReadRequest request;
    };

    void publish(ReminderReadState next);
    QCoro::Task<> drainRefreshes();
    QCoro::Task<> loadFirstPage(bool refreshing, pms::ReminderReadRequest request, bool initial);
    void scheduleSummaries(pms::ReminderReadRequest request, quint64 generation);
    void scheduleDashboard(pms::ReminderReadRequest request, quint64 generation);
    QCoro::Task<> runSummaries();
    QCoro::Task<> runDashboard();
    // Serves the newest pending entry of the current generation until none is left.
    template<class Value>
    QCoro::Task<> drainLatest(std::optional<Pending> &pending, bool &running,
        std::function<QCoro::Task<Value>(const pms::ReminderReadRequest &)> read,
        std::function<void(ReminderReadState &, Value)> apply);

    ReminderQuery &m_query;
    quint64 m_generation = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    core::RunEnd m_refreshEnd;
    std::optional<Pending> m_pendingSummary;
    bool m_summaryRunning = false;
    std::optional<Pending> m_pendingDashboard;
    bool m_dashboardRunning = false;
    std::optional<quint64> m_summaryGeneration;
};

} // namespace lease
