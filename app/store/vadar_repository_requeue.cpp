#include "store/queue_log.h"
#include "store/queued_request_url.h"
#include "store/vadar_repository.h"

#include "core/app_exception.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/event_loop_turn.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/store_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace store {

using namespace queue_log;

namespace {

// Upserts the models in their order as one batch: one savepoint and one set of prepared statements
// for the whole set. A savepoint a row costs more the larger the enclosing transaction grows.
template<class M>
void upsertTogether(VadarRepository &repository, const std::vector<M> &models)
{
    (void)repository.upsertBatch(models);
}

// The non-empty keys the models hold in the field.
template<class M>
QSet<QString> keysOf(const std::vector<M> &models, std::optional<QString> M::*field)
{
    QSet<QString> keys;
    for (const M &model : models) {
        if (const std::optional<QString> &key = model.*field; key && !key->isEmpty())
            keys.insert(*key);
    }
    return keys;
}

std::vector<core::SqlValue> sqlValues(const QSet<QString> &ids)
{
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return std::vector<core::SqlValue>(sorted.begin(), sorted.end());
}

// A queued request's remote table and entity id, read as the sync reads them.
using QueuedEntity = std::pair<QString, QString>;

std::optional<QueuedEntity> queuedEntity(const QString &url)
{
    const std::optional<QString> table = requestTableName(url);
    if (!table)
        return std::nullopt;
    const std::optional<QString> id = requestKeyValue(QUrl(url), keyColumnForTable(*table));
    if (!id || id->isEmpty())
        return std::nullopt;
    return QueuedEntity {*table, *id};
}

// Adds the entity of each model's upsert request.
template<class M>
void addUpsertEntities(std::set<QueuedEntity> &entities, const QString &baseUrl, const std::vector<M> &models)
{
    const StoreAdapter<M> &remote = remoteAdapterFor<M>();
    for (const M &model : models) {
        const HttpRequest request = VadarRepository::upsertRequest(baseUrl, remote, remote.toSupabase(model));
        if (std::optional<QueuedEntity> entity = queuedEntity(request.url.toString(QUrl::FullyEncoded)))
            entities.insert(std::move(*entity));
    }
}

// Appends each property after its parent (when indexed); the marks end a cycle.
class HierarchySorter {
public:
    explicit HierarchySorter(const std::map<QString, const Property *> &index) : m_index(index) { }

    void add(const Property &property)
    {
        const QString id = *property.propertyId;
        if (m_added.contains(id) || m_adding.contains(id))
            return;
        m_adding.insert(id);
        if (property.parentId && !property.parentId->isEmpty() && !m_added.contains(*property.parentId)) {
            const auto parent = m_index.find(*property.parentId);
            if (parent != m_index.end())
                add(*parent->second);
        }
        m_adding.remove(id);
        m_added.insert(id);
        m_sorted.push_back(property);
    }

    std::vector<Property> &sorted() { return m_sorted; }

private:
    const std::map<QString, const Property *> &m_index;
    QSet<QString> m_added;
    QSet<QString> m_adding;
    std::vector<Property> m_sorted;
};

bool hasId(const Property &property)
{
    return property.propertyId && !property.propertyId->isEmpty();
}

} // namespace

// The records a requeue queues again, kind by kind in writing order, and the upserts that were
// queued for them before it began.
struct VadarRepository::Requeue {
    struct Kind {
        // Logged as the kind's first chunk starts and after its last; none: nothing is.
        QString startLine;
        QString endLine;
        // The records' keys, in writing order.
        QStringList ids;
        // Reads the records of the keys as they are stored now and upserts them together, removing
        // the upserts queued for them before; returns how many were written.
        std::function<std::size_t(const QStringList &ids)> write;
    };
    QString userId;
    std::vector<Kind> kinds;
    std::map<QueuedEntity, std::vector<qint64>> queuedUpserts;
    std::size_t kind = 0;
    qsizetype next = 0;
    std::size_t processed = 0;
};

namespace {

// The records of the keys as they are stored now, in the keys' order; records gone meanwhile are
// left out.
template<class M>
std::vector<M> storedInOrder(VadarRepository &repository, const QStringList &ids)
{
    const QString &field = schemaOf<M>().facts().keyField;
    std::vector<core::SqlValue> values(ids.begin(), ids.end());
    std::vector<M> found = repository.get<M>(StoreQuery::whereIn(field, std::move(values)));
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < ids.size(); ++i)
        position.insert(ids[i], i);
    const auto keyOf = [](const M &model) {
        const core::SqlValue key = schemaOf<M>().keyValue(model);
        const QString *text = std::get_if<QString>(&key);
        return text ? *text : QString();
    };
    std::ranges::stable_sort(found, {}, [&](const M &model) { return position.value(keyOf(model), -1); });
    return found;
}

template<class M>
QStringList keysInOrder(const std::vector<M> &models)
{
    QStringList keys;
    for (const M &model : models) {
        const core::SqlValue key = schemaOf<M>().keyValue(model);
        if (const QString *text = std::get_if<QString>(&key); text && !text->isEmpty())
            keys.append(*text);
    }
    return keys;
}

} // namespace

QCoro::Task<> VadarRepository::requeueAllLocalData()
{
    core::AsyncLock::Awaiter acquire = syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);

    const AuthUser *user = m_mainClient ? m_mainClient->currentSessionUser() : nullptr;
    if (!user || user->id.isEmpty()) {
        report(QStringLiteral("No user is currently logged in. Aborting re-queue operation."));
        co_return;
    }
    const QString userId = user->id;
    report(QStringLiteral("🔄 Starting USER-SPECIFIC re-queue for user: ") + userId + QStringLiteral("..."));

    std::exception_ptr failure;
    std::unique_ptr<Requeue> requeue;
    try {
        requeue = requeuePlanOf(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Chunk by chunk, the event loop turning between them; the sync lock keeps a sync run out.
    while (!failure) {
        bool more = false;
        try {
            more = requeueNextChunk(*requeue);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!more)
            break;
        QCoro::Task<> turn = core::letEventLoopTurn();
        co_await std::move(turn);
    }
    if (failure) {
        const QString error = describe(failure);
        core::Logger::log(
            QStringLiteral("❌ Error during user-specific re-queue: ") + error, core::LogLevel::error, error);
        throw core::AppException(QStringLiteral("Failed to re-queue local data for current user: ") + error);
    }
    report(QStringLiteral("✅ User-specific re-queue completed successfully for ") + userId
        + QStringLiteral("!"));
    info(QStringLiteral("📊 Summary: %1 entities processed, %2 operations queued")
             .arg(requeue->processed)
             .arg(m_queue.count()));
}

std::unique_ptr<VadarRepository::Requeue> VadarRepository::requeuePlanOf(const QString &userId)
{
    // Kept rows (deletes, records out of scope) would be uploaded under this user's session.
    if (const std::optional<QString> owner = m_queue.ownerId(); owner && *owner != userId)
        throw core::AppException(anotherUsersQueue());

    const QString userIdField = QStringLiteral("userId");
    const QString propertyIdField = QStringLiteral("propertyId");

    // The scope is read first, so that only the queued upserts of records queued again are removed.
    const std::vector<UserPropertyAccess> grants
        = get<UserPropertyAccess>(StoreQuery::where(userIdField, userId));
    QSet<QString> grantedIds;
    for (const UserPropertyAccess &grant : grants) {
        if (!grant.propertyId.isEmpty())
            grantedIds.insert(grant.propertyId);
    }
    const std::vector<Property> properties = grantedIds.isEmpty()
        ? get<Property>(StoreQuery::where(userIdField, userId))
        : get<Property>(StoreQuery::where(userIdField, userId)
                            .andIn(propertyIdField, sqlValues(grantedIds))
                            .matchingAny());
    const std::vector<Property> sorted = sortPropertiesHierarchically(properties);
    const std::vector<PropertyLog> logs
        = get<PropertyLog>(StoreQuery::whereIn(propertyIdField, sqlValues(grantedIds)));
    QSet<QString> ownedIds;
    for (const Property &property : properties) {
        if (property.userId == userId && hasId(property))
            ownedIds.insert(*property.propertyId);
    }
    const std::vector<core::SqlValue> accessibleIds = sqlValues(ownedIds | grantedIds);
    const std::vector<Tenant> tenants = get<Tenant>(
        StoreQuery::where(userIdField, userId).andIn(propertyIdField, accessibleIds).matchingAny());
    const std::vector<Contract> contracts = get<Contract>(
        StoreQuery::where(userIdField, userId).andIn(propertyIdField, accessibleIds).matchingAny());
    const std::vector<Agreement> agreements = get<Agreement>(StoreQuery::whereIn(
        QStringLiteral("contractId"), sqlValues(keysOf(contracts, &Contract::contractId))));
    const std::vector<Payment> payments = get<Payment>(StoreQuery::whereIn(
        QStringLiteral("agreementId"), sqlValues(keysOf(agreements, &Agreement::agreementId)))
                                                           .andIn(propertyIdField, accessibleIds)
                                                           .matchingAny());
    info(QStringLiteral("🔍 User has access to %1 properties via grants").arg(grantedIds.size()));
    info(QStringLiteral("🔍 Found %1 accessible properties").arg(properties.size()));
    info(QStringLiteral("🔍 User has %1 owned properties and %2 accessible properties")
             .arg(ownedIds.size())
             .arg(grantedIds.size()));

    auto requeue = std::make_unique<Requeue>();
    requeue->userId = userId;
    // Queued deletes have no local row left to requeue, and upserts of records outside this
    // user's scope would not come back: both stay.
    for (const HttpJobRow &row : m_queue.rows()) {
        if (row.requestMethod.toUpper() == QLatin1String("DELETE"))
            continue;
        if (std::optional<QueuedEntity> entity = queuedEntity(row.url))
            requeue->queuedUpserts[*entity].push_back(row.id);
    }
    Requeue *plan = requeue.get();
    const auto kind
        = [this, plan]<class M>(const std::vector<M> &models, QString startLine, QString endLine) {
              Requeue::Kind step;
              step.startLine = std::move(startLine);
              step.endLine = std::move(endLine);
              step.ids = keysInOrder(models);
              step.write = [this, plan](const QStringList &ids) {
                  const std::vector<M> stored = storedInOrder<M>(*this, ids);
                  // The upserts queued before for these records give way to the ones queued now (a
                  // queue that was sent is empty, and then no request needs to be made for nothing).
                  if (!plan->queuedUpserts.empty()) {
                      std::set<QueuedEntity> entities;
                      addUpsertEntities(entities, m_baseUrl, stored);
                      std::vector<qint64> replaced;
                      for (const QueuedEntity &entity : entities) {
                          if (const auto found = plan->queuedUpserts.find(entity);
                              found != plan->queuedUpserts.end()) {
                              replaced.insert(replaced.end(), found->second.begin(), found->second.end());
                              plan->queuedUpserts.erase(found);
                          }
                      }
                      (void)m_queue.removeAll(replaced);
                  }
                  upsertTogether(*this, stored);
                  return stored.size();
              };
              plan->kinds.push_back(std::move(step));
          };
    const auto counted = [&userId](const char *line, std::size_t count, const QString &what) {
        QString text = QString::fromUtf8(line).arg(count).arg(what);
        return text.contains(QLatin1String("%3")) ? text.arg(userId) : text;
    };
    const auto leaseKind = [&]<class M>(const std::vector<M> &models, const QString &name) {
        info(QStringLiteral("🔍 Found %1 accessible %2").arg(models.size()).arg(name));
        kind(models, counted("📦 Re-queuing %1 %2 for user %3", models.size(), name),
            counted("✅ Re-queued %1 %2", models.size(), name));
    };
    // Parents first: every property after its parent, then what stands on them.
    kind(sorted, counted("📦 Re-queuing %1 %2 for user %3", sorted.size(), QStringLiteral("properties")),
        counted("✅ Re-queued %1 %2", sorted.size(), QStringLiteral("properties")));
    kind(logs, QStringLiteral("📦 Re-queuing %1 logs...").arg(logs.size()), QString());
    leaseKind(tenants, QStringLiteral("tenants"));
    kind(grants,
        counted("📦 Re-queuing %1 %2 for user %3", grants.size(), QStringLiteral("user access records")),
        counted("✅ Re-queued %1 %2", grants.size(), QStringLiteral("user access records")));
    leaseKind(contracts, QStringLiteral("contracts"));
    leaseKind(agreements, QStringLiteral("agreements"));
    leaseKind(payments, QStringLiteral("payments"));
    info(QStringLiteral("✅ Cleared existing pending operations"));
    return requeue;
}

bool VadarRepository::requeueNextChunk(Requeue &plan)
{
    while (plan.kind < plan.kinds.size() && plan.next >= plan.kinds[plan.kind].ids.size()) {
        ++plan.kind;
        plan.next = 0;
    }
    if (plan.kind >= plan.kinds.size()) {
        m_queue.setOwnerId(plan.userId);
        return false;
    }
    Requeue::Kind &kind = plan.kinds[plan.kind];
    if (plan.next == 0 && !kind.startLine.isEmpty())
        info(kind.startLine);
    const QStringList ids = kind.ids.mid(plan.next, requeueChunk);
    // One transaction a chunk: each record keeps its earlier upserts or has them replaced by one.
    inOneTransaction([&] {
        m_queue.setOwnerId(plan.userId);
        plan.processed += kind.write(ids);
    });
    plan.next += ids.size();
    if (plan.next >= kind.ids.size() && !kind.endLine.isEmpty())
        info(kind.endLine);
    return true;
}

std::vector<Property> VadarRepository::sortPropertiesHierarchically(const std::vector<Property> &properties)
{
    if (properties.empty())
        return properties;

    std::map<QString, const Property *> index;
    for (const Property &property : properties) {
        if (hasId(property))
            index[*property.propertyId] = &property;
    }
    const std::size_t count = index.size();

    HierarchySorter sorter(index);
    for (const Property &property : properties) {
        if (hasId(property)
            && (!property.parentId || property.parentId->isEmpty() || !index.contains(*property.parentId)))
            sorter.add(property);
    }
    for (const Property &property : properties) {
        if (hasId(property))
            sorter.add(property);
    }

    std::vector<Property> sorted = std::move(sorter.sorted());
    if (sorted.size() == count)
        core::Logger::log(QStringLiteral("Hierarchical sort completed: %1 properties").arg(sorted.size()),
            core::LogLevel::debug);
    else
        report(QStringLiteral("Hierarchical sort: %1 valid properties -> %2 sorted")
                   .arg(count)
                   .arg(sorted.size()));
    return sorted;
}

} // namespace store
