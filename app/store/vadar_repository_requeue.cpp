#include "store/queue_log.h"
#include "store/queued_request_url.h"
#include "store/vadar_repository.h"

#include "core/app_exception.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/event_loop_turn.h"
#include "core/logger.h"
#include "core/statement.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/stored_field_slice.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace store {

using namespace queue_log;

namespace {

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

template<class P>
bool hasId(const P &property)
{
    return property.propertyId && !property.propertyId->isEmpty();
}

// Orders properties so that each comes after its parent when the parent is among them, a slice at a
// time: the ids are indexed, then the parents found, then the roots added and then all the others,
// each after its chain of parents (a cycle ends where it meets itself). A later property with the
// same id stands for that id. P has the property's `propertyId` and `parentId`.
template<class P>
class ParentsFirstSort {
public:
    explicit ParentsFirstSort(std::vector<P> properties) : m_properties(std::move(properties)) { }

    // Does the work of at most `budget` properties; whether any is left.
    bool step(std::size_t budget)
    {
        const std::size_t size = m_properties.size();
        while (budget > 0 && m_phase != Phase::done) {
            if (m_next == size) {
                m_phase = Phase(int(m_phase) + 1);
                m_next = 0;
                if (m_phase == Phase::parents) {
                    m_canonical.assign(size, noPosition);
                    m_parent.assign(size, noPosition);
                    m_state.assign(size, State::none);
                    m_order.reserve(m_index.size());
                } else if (m_phase == Phase::roots) {
                    m_idCount = m_index.size();
                    m_index = {};
                }
                continue;
            }
            const std::size_t end = m_next + std::min(budget, size - m_next);
            budget -= end - m_next;
            for (; m_next < end; ++m_next)
                visit(m_next);
        }
        return m_phase != Phase::done;
    }

    // The number of distinct ids.
    std::size_t idCount() const { return m_phase >= Phase::roots ? m_idCount : m_index.size(); }
    std::size_t sortedCount() const { return m_order.size(); }
    // The properties in their order, once no step is left.
    template<class F>
    void forEachSorted(F &&f) const
    {
        for (const std::size_t position : m_order)
            f(m_properties[position]);
    }

private:
    enum class Phase { index, parents, roots, all, done };
    enum class State : unsigned char { none, adding, added };
    static constexpr std::size_t noPosition = std::numeric_limits<std::size_t>::max();

    void visit(std::size_t i)
    {
        const P &property = m_properties[i];
        if (!hasId(property))
            return;
        switch (m_phase) {
        case Phase::index:
            m_index.insert_or_assign(*property.propertyId, i);
            break;
        case Phase::parents:
            m_canonical[i] = m_index.at(*property.propertyId);
            if (property.parentId && !property.parentId->isEmpty()) {
                if (const auto parent = m_index.find(*property.parentId); parent != m_index.end())
                    m_parent[i] = parent->second;
            }
            break;
        case Phase::roots:
            if (m_parent[i] == noPosition)
                add(i);
            break;
        case Phase::all:
            add(i);
            break;
        case Phase::done:
            break;
        }
    }

    // The property after its parents: up the chain to one added or being added, then down again.
    void add(std::size_t i)
    {
        m_chain.clear();
        for (std::size_t at = i; at != noPosition && m_state[m_canonical[at]] == State::none;
             at = m_parent[at]) {
            m_state[m_canonical[at]] = State::adding;
            m_chain.push_back(at);
        }
        for (auto at = m_chain.rbegin(); at != m_chain.rend(); ++at) {
            m_state[m_canonical[*at]] = State::added;
            m_order.push_back(*at);
        }
    }

    std::vector<P> m_properties;
    Phase m_phase = Phase::index;
    std::size_t m_next = 0;
    // Id → the position of the last property with it.
    std::unordered_map<QString, std::size_t> m_index;
    std::size_t m_idCount = 0;
    // Per position: that of its id's property, that of its parent's (or none) and the id's state.
    std::vector<std::size_t> m_canonical;
    std::vector<std::size_t> m_parent;
    std::vector<State> m_state;
    std::vector<std::size_t> m_order;
    std::vector<std::size_t> m_chain;
};

template<class P>
void logSorted(const ParentsFirstSort<P> &sort)
{
    const std::size_t sortedCount = sort.sortedCount();
    if (sortedCount == sort.idCount())
        core::Logger::log(QStringLiteral("Hierarchical sort completed: %1 properties").arg(sortedCount),
            core::LogLevel::debug);
    else
        report(QStringLiteral("Hierarchical sort: %1 valid properties -> %2 sorted")
                   .arg(sort.idCount())
                   .arg(sortedCount));
}

template<class P>
std::vector<P> sortedParentsFirst(const std::vector<P> &properties)
{
    if (properties.empty())
        return properties;
    ParentsFirstSort<P> sort(properties);
    while (sort.step(std::numeric_limits<std::size_t>::max())) { }
    logSorted(sort);
    std::vector<P> sorted;
    sorted.reserve(sort.sortedCount());
    sort.forEachSorted([&sorted](const P &property) { sorted.push_back(property); });
    return sorted;
}

// What the requeue needs of a stored property: its key and its parent.
struct PropertyLink {
    std::optional<QString> propertyId;
    std::optional<QString> parentId;
};

} // namespace

// The records a requeue queues again, kind by kind in writing order, and the upserts that were
// queued for them before it began. The plan's reading gathers the records' keys slice by slice.
struct VadarRepository::Requeue {
    struct Kind {
        // Logged as the kind's first chunk starts and after its last; none: nothing is.
        QString startLine;
        QString endLine;
        // The records' keys, in writing order.
        QStringList ids;
        // Reads the records of the keys as they are stored now and queues their upserts together,
        // removing the upserts queued for them before; returns how many were queued.
        std::function<std::size_t(const QStringList &ids)> write;
    };
    QString userId;
    std::vector<Kind> kinds;
    std::map<QueuedEntity, std::vector<qint64>> queuedUpserts;
    std::size_t kind = 0;
    qsizetype next = 0;
    std::size_t processed = 0;
    // The records dealt with of all in scope.
    qsizetype done = 0;
    qsizetype total = 0;

    // The reading: each step reads one slice and answers whether it has more.
    std::vector<std::function<bool()>> steps;
    std::size_t step = 0;
    QSet<QString> grantedIds;
    QSet<QString> ownedIds;
    // Owned or granted: the properties whose records are in scope.
    bool isAccessible(const QString &propertyId) const
    {
        return ownedIds.contains(propertyId) || grantedIds.contains(propertyId);
    }
    QSet<QString> contractIds;
    QSet<QString> agreementIds;
    QStringList grantKeys;
    std::vector<PropertyLink> properties;
    std::unique_ptr<ParentsFirstSort<PropertyLink>> sort;
    qsizetype propertiesFound = 0;
    QStringList sortedPropertyKeys;
    QStringList logKeys;
    QStringList tenantKeys;
    QStringList contractKeys;
    QStringList agreementKeys;
    QStringList paymentKeys;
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

// A step reading the fields of M's stored rows slice by slice.
template<class M>
std::function<bool()> sliceStep(
    core::Database &db, int slice, QStringList fields, std::function<void(const QStringList &values)> onRow)
{
    auto after = std::make_shared<qint64>(std::numeric_limits<qint64>::min());
    return [&db, slice, fields = std::move(fields), onRow = std::move(onRow), after] {
        const std::optional<qint64> next = readFieldSlice<M>(db, fields, *after, slice, onRow);
        if (next)
            *after = *next;
        return next.has_value();
    };
}

template<class M>
QString keyFieldOf()
{
    return schemaOf<M>().facts().keyField;
}

void appendKey(QStringList &keys, const QString &key)
{
    if (!key.isEmpty())
        keys.append(key);
}

} // namespace

QCoro::Task<VadarRepository::RequeueEnd> VadarRepository::requeueAllLocalData(RequeueControl control)
{
    core::AsyncLock::Awaiter acquire = syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);

    const AuthUser *user = m_mainClient ? m_mainClient->currentSessionUser() : nullptr;
    if (!user || user->id.isEmpty()) {
        report(QStringLiteral("No user is currently logged in. Aborting re-queue operation."));
        co_return RequeueEnd {};
    }
    const QString userId = user->id;
    report(QStringLiteral("🔄 Starting USER-SPECIFIC re-queue for user: ") + userId + QStringLiteral("..."));

    const auto stopAsked = [&control] { return control.stopRequested && control.stopRequested(); };
    std::exception_ptr failure;
    std::unique_ptr<Requeue> requeue;
    bool stopped = false;
    try {
        requeue = requeuePlanOf(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The records' keys slice by slice, then the records chunk by chunk, the event loop turning
    // between them; the sync lock keeps a sync run out.
    bool reading = true;
    while (!failure) {
        bool more = false;
        try {
            if (reading) {
                more = requeuePlanNextSlice(*requeue);
            } else {
                QCoro::Task<bool> chunk = requeueNextChunk(*requeue);
                more = co_await std::move(chunk);
            }
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!reading && more && control.onProgress)
            control.onProgress(requeue->done, requeue->total);
        if (!more && reading) {
            reading = false;
            if (control.onProgress)
                control.onProgress(0, requeue->total);
        } else if (!more) {
            break;
        }
        if (stopAsked() && (reading || requeue->done < requeue->total)) {
            stopped = true;
            break;
        }
        QCoro::Task<> turn = core::letEventLoopTurn();
        co_await std::move(turn);
    }
    if (failure) {
        const QString error = describe(failure);
        core::Logger::log(
            QStringLiteral("❌ Error during user-specific re-queue: ") + error, core::LogLevel::error, error);
        throw core::AppException(QStringLiteral("Failed to re-queue local data for current user: ") + error);
    }
    if (stopped) {
        info(QStringLiteral("⏹️ Re-queue stopped after %1 of %2 records; those stay queued")
                 .arg(requeue->done)
                 .arg(requeue->total));
        co_return RequeueEnd {true, requeue->done, requeue->total};
    }
    report(QStringLiteral("✅ User-specific re-queue completed successfully for ") + userId
        + QStringLiteral("!"));
    info(QStringLiteral("📊 Summary: %1 entities processed, %2 operations queued")
             .arg(requeue->processed)
             .arg(m_queue.count()));
    co_return RequeueEnd {false, requeue->done, requeue->total};
}

std::unique_ptr<VadarRepository::Requeue> VadarRepository::requeuePlanOf(const QString &userId)
{
    // Kept rows (deletes, records out of scope) would be uploaded under this user's session.
    if (const std::optional<QString> owner = m_queue.ownerId(); owner && *owner != userId)
        throw core::AppException(anotherUsersQueue());

    auto requeue = std::make_unique<Requeue>();
    requeue->userId = userId;
    Requeue *plan = requeue.get();
    const QString userIdField = QStringLiteral("userId");
    const QString propertyIdField = QStringLiteral("propertyId");
    std::vector<std::function<bool()>> &steps = plan->steps;

    // The scope is read first, so that only the queued upserts of records queued again are removed.
    steps.push_back(sliceStep<UserPropertyAccess>(m_db, requeueReadSlice,
        {keyFieldOf<UserPropertyAccess>(), userIdField, propertyIdField}, [plan](const QStringList &row) {
            if (row[1] != plan->userId)
                return;
            appendKey(plan->grantKeys, row[0]);
            if (!row[2].isEmpty())
                plan->grantedIds.insert(row[2]);
        }));
    steps.push_back(sliceStep<Property>(m_db, requeueReadSlice,
        {QStringLiteral("propertyId"), QStringLiteral("parentId"), userIdField},
        [plan](const QStringList &row) {
            const bool own = row[2] == plan->userId;
            if (!own && !plan->grantedIds.contains(row[0]))
                return;
            ++plan->propertiesFound;
            if (row[0].isEmpty())
                return;
            plan->properties.push_back({row[0], row[1].isEmpty() ? std::nullopt : std::optional(row[1])});
            if (own)
                plan->ownedIds.insert(row[0]);
        }));
    // Parents first, a slice at a time: on a large portfolio the sort alone holds the event loop
    // for several frames.
    steps.push_back([plan] {
        if (!plan->sort)
            plan->sort
                = std::make_unique<ParentsFirstSort<PropertyLink>>(std::exchange(plan->properties, {}));
        if (plan->sort->step(requeueReadSlice))
            return true;
        logSorted(*plan->sort);
        plan->sortedPropertyKeys.reserve(qsizetype(plan->sort->sortedCount()));
        plan->sort->forEachSorted(
            [plan](const PropertyLink &link) { plan->sortedPropertyKeys.append(*link.propertyId); });
        plan->sort.reset();
        return false;
    });
    steps.push_back(sliceStep<PropertyLog>(
        m_db, requeueReadSlice, {keyFieldOf<PropertyLog>(), propertyIdField}, [plan](const QStringList &row) {
            if (plan->grantedIds.contains(row[1]))
                appendKey(plan->logKeys, row[0]);
        }));
    const auto ownedOrAccessible = [plan](QStringList *keys, QSet<QString> *keySet) {
        return [plan, keys, keySet](const QStringList &row) {
            if (row[1] != plan->userId && !plan->isAccessible(row[2]))
                return;
            appendKey(*keys, row[0]);
            if (keySet && !row[0].isEmpty())
                keySet->insert(row[0]);
        };
    };
    steps.push_back(sliceStep<Tenant>(m_db, requeueReadSlice,
        {keyFieldOf<Tenant>(), userIdField, propertyIdField}, ownedOrAccessible(&plan->tenantKeys, nullptr)));
    steps.push_back(
        sliceStep<Contract>(m_db, requeueReadSlice, {keyFieldOf<Contract>(), userIdField, propertyIdField},
            ownedOrAccessible(&plan->contractKeys, &plan->contractIds)));
    steps.push_back(sliceStep<Agreement>(m_db, requeueReadSlice,
        {keyFieldOf<Agreement>(), QStringLiteral("contractId")}, [plan](const QStringList &row) {
            if (!plan->contractIds.contains(row[1]))
                return;
            appendKey(plan->agreementKeys, row[0]);
            if (!row[0].isEmpty())
                plan->agreementIds.insert(row[0]);
        }));
    steps.push_back(sliceStep<Payment>(m_db, requeueReadSlice,
        {keyFieldOf<Payment>(), QStringLiteral("agreementId"), propertyIdField},
        [plan](const QStringList &row) {
            if (plan->agreementIds.contains(row[1]) || plan->isAccessible(row[2]))
                appendKey(plan->paymentKeys, row[0]);
        }));
    // Queued deletes have no local row left to requeue, and upserts of records outside this
    // user's scope would not come back: both stay.
    steps.push_back([this, plan] {
        for (const HttpJobRow &row : m_queue.rowsWithoutBodies()) {
            if (row.requestMethod.toUpper() == QLatin1String("DELETE"))
                continue;
            if (std::optional<QueuedEntity> entity = queuedEntity(row.url))
                plan->queuedUpserts[*entity].push_back(row.id);
        }
        return false;
    });
    steps.push_back([this, plan] {
        info(QStringLiteral("🔍 User has access to %1 properties via grants").arg(plan->grantedIds.size()));
        info(QStringLiteral("🔍 Found %1 accessible properties").arg(plan->propertiesFound));
        info(QStringLiteral("🔍 User has %1 owned properties and %2 accessible properties")
                 .arg(plan->ownedIds.size())
                 .arg(plan->grantedIds.size()));
        const auto kind = [this, plan]<class M>(QStringList ids, QString startLine, QString endLine) {
            Requeue::Kind step;
            step.startLine = std::move(startLine);
            step.endLine = std::move(endLine);
            step.ids = std::move(ids);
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
                // The stored row is what goes up; writing it again would change nothing.
                queueUpsertsOf(stored);
                return stored.size();
            };
            plan->total += step.ids.size();
            plan->kinds.push_back(std::move(step));
        };
        const QString &userId = plan->userId;
        const auto counted = [&userId](const char *line, qsizetype count, const QString &what) {
            QString text = QString::fromUtf8(line).arg(count).arg(what);
            return text.contains(QLatin1String("%3")) ? text.arg(userId) : text;
        };
        const auto leaseKind = [&]<class M>(QStringList ids, const QString &name) {
            info(QStringLiteral("🔍 Found %1 accessible %2").arg(ids.size()).arg(name));
            const qsizetype count = ids.size();
            kind.template operator()<M>(std::move(ids),
                counted("📦 Re-queuing %1 %2 for user %3", count, name),
                counted("✅ Re-queued %1 %2", count, name));
        };
        // Parents first: every property after its parent, then what stands on them.
        const qsizetype properties = plan->sortedPropertyKeys.size();
        kind.template operator()<Property>(std::move(plan->sortedPropertyKeys),
            counted("📦 Re-queuing %1 %2 for user %3", properties, QStringLiteral("properties")),
            counted("✅ Re-queued %1 %2", properties, QStringLiteral("properties")));
        const qsizetype logs = plan->logKeys.size();
        kind.template operator()<PropertyLog>(
            std::move(plan->logKeys), QStringLiteral("📦 Re-queuing %1 logs...").arg(logs), QString());
        leaseKind.template operator()<Tenant>(std::move(plan->tenantKeys), QStringLiteral("tenants"));
        const qsizetype grants = plan->grantKeys.size();
        kind.template operator()<UserPropertyAccess>(std::move(plan->grantKeys),
            counted("📦 Re-queuing %1 %2 for user %3", grants, QStringLiteral("user access records")),
            counted("✅ Re-queued %1 %2", grants, QStringLiteral("user access records")));
        leaseKind.template operator()<Contract>(std::move(plan->contractKeys), QStringLiteral("contracts"));
        leaseKind.template operator()<Agreement>(
            std::move(plan->agreementKeys), QStringLiteral("agreements"));
        leaseKind.template operator()<Payment>(std::move(plan->paymentKeys), QStringLiteral("payments"));
        info(QStringLiteral("✅ Cleared existing pending operations"));
        return false;
    });
    return requeue;
}

bool VadarRepository::requeuePlanNextSlice(Requeue &plan)
{
    if (plan.step >= plan.steps.size())
        return false;
    if (!plan.steps[plan.step]())
        ++plan.step;
    if (plan.step < plan.steps.size())
        return true;
    plan.steps = {};
    return false;
}

QCoro::Task<bool> VadarRepository::requeueNextChunk(Requeue &plan)
{
    while (plan.kind < plan.kinds.size() && plan.next >= plan.kinds[plan.kind].ids.size()) {
        ++plan.kind;
        plan.next = 0;
    }
    if (plan.kind >= plan.kinds.size()) {
        m_queue.setOwnerId(plan.userId);
        co_return false;
    }
    Requeue::Kind &kind = plan.kinds[plan.kind];
    if (plan.next == 0 && !kind.startLine.isEmpty())
        info(kind.startLine);
    const QStringList ids = kind.ids.mid(plan.next, requeueChunk);
    // One transaction a chunk: each record keeps its earlier upserts or has them replaced by one.
    // Its commit syncs both files, longer than a frame on a busy disk: on a worker, the event loop
    // turning meanwhile.
    std::size_t written = 0;
    QCoro::Task<> chunk = inOneTransactionCommittedOnWorker([&] {
        m_queue.setOwnerId(plan.userId);
        written = kind.write(ids);
    });
    co_await std::move(chunk);
    plan.processed += written;
    plan.next += ids.size();
    plan.done += ids.size();
    if (plan.next >= kind.ids.size() && !kind.endLine.isEmpty())
        info(kind.endLine);
    co_return true;
}

std::vector<Property> VadarRepository::sortPropertiesHierarchically(const std::vector<Property> &properties)
{
    return sortedParentsFirst(properties);
}

} // namespace store
