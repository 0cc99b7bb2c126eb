#pragma once

#include "core/controller.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/controllers/catalogue_read/property_catalogue_read_state.h"

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace catalogue {

// The rows of one catalogue level, read page by page with a keyset cursor, with the hierarchy of
// every listed property. One first load runs at a time (later callers share it); refreshes run
// one at a time with at most one coalesced further pass; a read overtaken by a newer request or
// reload publishes nothing.
class PropertyCatalogueReadCubit final : public core::Controller<PropertyCatalogueReadState> {
public:
    // The query must outlive the controller.
    PropertyCatalogueReadCubit(pms::PropertyPageRequest request, properties::PropertyCatalogueQuery &query,
        QObject *parent = nullptr);

    // Completes once the new request's first load finished; nothing for an equal request.
    QCoro::Task<> setRequest(pms::PropertyPageRequest request);
    QCoro::Task<> loadInitial();
    QCoro::Task<> loadMore();
    // Throws when re-projecting the visible rows failed.
    QCoro::Task<> refresh(bool reprojectVisibleRows = true);

private:
    void publish(PropertyCatalogueReadState next);
    // A running operation that any number of callers wait for; its error reaches each of them.
    struct Shared {
        quint64 id = 0;
        QFuture<void> future;
        std::shared_ptr<std::exception_ptr> error;
    };
    static QCoro::Task<> wait(Shared shared);
    Shared startShared(std::function<QCoro::Task<>()> work, std::optional<Shared> &slot);
    QCoro::Task<> runInitialLoad();
    QCoro::Task<> runRefreshLoop();
    QCoro::Task<> refreshVisibleRowsThenReload(bool reproject);
    QCoro::Task<QHash<QString, std::vector<properties::PropertyModel>>> loadHierarchies(
        const std::vector<pms::PropertyCatalogueReadRow> &rows, const QString &ownerId);

    properties::PropertyCatalogueQuery &m_query;
    quint64 m_generation = 0;
    std::optional<Shared> m_initialLoad;
    std::optional<Shared> m_refreshOperation;
    quint64 m_sharedIds = 0;
    bool m_refreshQueued = false;
    bool m_reprojectQueued = false;
};

} // namespace catalogue
