#pragma once

#include "core/controller.h"
#include "core/run_end.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace lease {

// What the tenant management page shows: the rows of one request with their paging and loading
// flags and the counters of the whole scope.
struct TenantManagementReadState {
    pms::TenantReadRequest request;
    std::vector<pms::TenantManagementReadRow> items;
    std::optional<pms::TenantPageCursor> nextCursor;
    pms::TenantDashboardCounts counts;
    bool isInitialLoading = false;
    bool isRefreshing = false;
    bool isLoadingMore = false;
    bool hasMore = true;
    bool hasResolved = false;
    std::optional<QString> error;

    bool operator==(const TenantManagementReadState &) const = default;
};

// Whether two requests read the same workspace as the same viewer.
bool sameTenantScope(const pms::TenantReadRequest &a, const pms::TenantReadRequest &b);

// The held rows that `request` keeps (its status and its search over the names, phone and the
// place's chain), in their order: shown at once while the read model answers.
std::vector<pms::TenantManagementReadRow> previewTenantRows(
    const std::vector<pms::TenantManagementReadRow> &rows, const pms::TenantReadRequest &request);

// Reads the tenants of one request page by page. Every new request and every refresh takes a new
// generation; an answer of an older one, or one arriving after close, is dropped. One refresh runs
// at a time, and any number asked meanwhile give exactly one more pass. It only reads.
//
// The query must outlive the reader.
class TenantManagementReadCubit final : public core::Controller<TenantManagementReadState> {
    Q_OBJECT

public:
    TenantManagementReadCubit(
        pms::TenantReadRequest request, TenantListQuery &query, QObject *parent = nullptr);

    // Completes when this refresh's first page is read (not the follow-up it may start).
    QCoro::Task<> refresh();
    QCoro::Task<> setRequest(pms::TenantReadRequest request);
    QCoro::Task<> loadMore();
    // A first page or a further one is being read.
    bool isReading() const { return m_refreshing || m_reads > 0; }
    quint64 generation() const { return m_generation; }

private:
    void publish(TenantManagementReadState next);
    QCoro::Task<> runRefresh();
    QCoro::Task<> loadFirstPage(
        pms::TenantReadRequest request, bool keepRows, bool initial, std::optional<quint64> taken);

    TenantListQuery &m_query;
    quint64 m_generation = 0;
    bool m_refreshing = false;
    bool m_followUp = false;
    core::RunEnd m_refreshEnd;
    int m_reads = 0;
};

} // namespace lease
