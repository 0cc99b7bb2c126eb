// Upsert path of the sync: every queued insert or update is uploaded as the entity's current local
// row in its backend form, table by table, in adaptive batches (properties parent first).

#include "features/sync/data/sync_upsert_path.h"

#include "features/sync/data/adaptive_batch.h"
#include "features/sync/data/sync_media.h"
#include "features/sync/data/sync_run.h"

#include "features/sync/data/sync_internal.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/access_control/data/models/user_property_access_model.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "store/backend_client.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

using namespace std::chrono_literals;

namespace store {

namespace {

using sync_internal::existsLocally;
using sync_internal::findLocal;
using sync_internal::report;
using sync_internal::whileAlive;

constexpr int maxBatchSize = 50;
constexpr int minBatchSize = 5;
// Operations left after the failures that are still tried one by one.
constexpr std::size_t maxIndividualLeftovers = 4;
// Rows of the property passes read ahead at a time.
constexpr std::size_t rowsPerPrefetch = 100;
// A hierarchy pass goes up in one request while its rows' JSON text stays within this size (a quarter
// of the stand-in backend's default body limit); a wider level is split into requests of about it.
constexpr std::size_t propertyBytesPerRequest = 2 * 1024 * 1024;
// The waits before the second and the third look for a parent written a moment later.
constexpr std::array<std::chrono::milliseconds, 2> parentRetryPauses {50ms, 100ms};

const QString checkMark = QStringLiteral("✅");
const QString crossMark = QStringLiteral("❌");
const QString warningSign = QStringLiteral("⚠️");
const QString pauseSign = QStringLiteral("⏸️");

using sync_internal::breadcrumb;

QString payloadKeys(const core::OrderedJson &payload)
{
    std::string keys;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!keys.empty())
            keys += ", ";
        keys += it.key();
    }
    return core::fromStdString(keys);
}

// A reference to another entity, when it holds a non-empty text.
std::optional<QString> reference(const core::OrderedJson &payload, std::string_view key)
{
    std::optional<QString> id = core::jsonString(payload, key);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

// About the length of the value's JSON text: strings counted as they are, each value with its
// punctuation.
std::size_t approximateJsonSize(const core::OrderedJson &value)
{
    switch (value.type()) {
    case core::OrderedJson::value_t::object: {
        std::size_t size = 2;
        for (auto it = value.begin(); it != value.end(); ++it)
            size += it.key().size() + 4 + approximateJsonSize(it.value());
        return size;
    }
    case core::OrderedJson::value_t::array: {
        std::size_t size = 2;
        for (const core::OrderedJson &item : value)
            size += 1 + approximateJsonSize(item);
        return size;
    }
    case core::OrderedJson::value_t::string:
        return value.get_ref<const std::string &>().size() + 2;
    default:
        return 24;
    }
}

// The ids in order, cut into runs whose payloads are about `bytes` long at most (one id per run at
// least).
std::vector<QStringList> payloadRuns(
    const QStringList &ids, const std::map<QString, core::OrderedJson> &payloads, std::size_t bytes)
{
    std::vector<QStringList> runs;
    std::size_t size = 0;
    for (const QString &id : ids) {
        const std::size_t rowSize = approximateJsonSize(payloads.at(id)) + 1;
        if (runs.empty() || (size + rowSize > bytes && !runs.back().isEmpty())) {
            runs.emplace_back();
            size = 0;
        }
        runs.back().append(id);
        size += rowSize;
    }
    return runs;
}

using Gap = SyncUpsertPass::LocalPayload::Gap;

SyncUpsertPass::LocalPayload unreadablePayload(
    const QString &table, const QString &entityId, const std::exception_ptr &failure)
{
    const QString error = syncErrorText(failure);
    const QString message = QStringLiteral("Error retrieving local model for ") + table + QLatin1Char('/')
        + entityId + QStringLiteral(": ") + error;
    core::Logger::log(message, core::LogLevel::error, error);
    return {std::nullopt, Gap::unreadable, message};
}

SyncUpsertPass::LocalPayload withPayload(core::OrderedJson payload)
{
    return {std::move(payload), Gap::none, {}};
}

SyncUpsertPass::LocalPayload withoutPayload(Gap gap, QString reason)
{
    return {std::nullopt, gap, std::move(reason)};
}

// What happens to a payload whose parent is not stored locally.
enum class WhenAbsent {
    // Reported; no payload.
    report,
    // DeferSyncException: the operation waits for the parent.
    defer,
};

// A reference of a payload to a parent that must be stored locally before the payload goes up.
struct ParentRule {
    std::string_view column;
    // The parent's entity type.
    QString parentType;
    bool (*isStored)(StatementCache &, const QString &);
    WhenAbsent whenAbsent;
    QString (*message)(const QString &entityId, const QString &parentId);
    // The parent may be written a moment after the row: it is looked for again after each pause.
    bool waits = false;
};

// How the payload of one table is built from the local row.
struct PayloadRecipe {
    // The backend form of the stored row; none without a row.
    std::optional<core::OrderedJson> (*read)(VadarRepository &, const core::Clock &, const QString &entityId);
    // The same for several ids in one read, by id; an id without a row, or whose row does not
    // convert, is left out (its own read then tells why).
    std::map<QString, core::OrderedJson> (*readMany)(
        VadarRepository &, const core::Clock &, const QStringList &ids);
    // Checked in order, before the files are uploaded.
    std::vector<ParentRule> parents;
    // Logged with the payload's keys once it is complete; nothing when empty.
    QString retrievedText;
};

template<class M, core::OrderedJson (*toPayload)(const M &, const core::Clock &)>
std::optional<core::OrderedJson> storedPayload(VadarRepository &repository, const core::Clock &clock, const QString &id)
{
    const std::optional<M> row = findLocal<M>(repository, id);
    if (!row)
        return std::nullopt;
    return toPayload(*row, clock);
}

template<class M, core::OrderedJson (*toPayload)(const M &, const core::Clock &)>
std::map<QString, core::OrderedJson> storedPayloads(
    VadarRepository &repository, const core::Clock &clock, const QStringList &ids)
{
    std::map<QString, core::OrderedJson> payloads;
    if (ids.isEmpty())
        return payloads;
    const std::vector<core::SqlValue> keys(ids.begin(), ids.end());
    // Rows come in store order: the first of a key is the one findLocal takes.
    for (const M &row : repository.get<M>(StoreQuery::whereIn(sync_internal::localKeyField<M>(), keys))) {
        const core::SqlValue key = schemaOf<M>().keyValue(row);
        const QString *id = std::get_if<QString>(&key);
        if (!id || payloads.contains(*id))
            continue;
        try {
            payloads.emplace(*id, toPayload(row, clock));
        } catch (...) {
            // Read again on its own, which reports the error.
        }
    }
    return payloads;
}

core::OrderedJson propertyPayload(const Property &row, const core::Clock &)
{
    return properties::PropertyModelMapper::toSupabaseJson(properties::StorePropertyMapper::toModel(row));
}

core::OrderedJson propertyLogPayload(const PropertyLog &row, const core::Clock &clock)
{
    return properties::PropertyLogModelMapper::toSupabaseJson(
        properties::StorePropertyLogMapper::toModel(row, clock));
}

core::OrderedJson tenantPayload(const Tenant &row, const core::Clock &)
{
    return lease::TenantModelMapper::toSupabaseJson(lease::StoreTenantMapper::toModel(row));
}

core::OrderedJson contractPayload(const Contract &row, const core::Clock &clock)
{
    return lease::ContractModelMapper::toSupabaseJson(lease::StoreContractMapper::toModel(row, clock));
}

core::OrderedJson agreementPayload(const Agreement &row, const core::Clock &)
{
    return lease::AgreementModelMapper::toSupabaseJson(lease::StoreAgreementMapper::toModel(row));
}

core::OrderedJson paymentPayload(const Payment &row, const core::Clock &)
{
    return lease::PaymentModelMapper::toSupabaseJson(lease::StorePaymentMapper::toModel(row));
}

core::OrderedJson accessPayload(const UserPropertyAccess &row, const core::Clock &)
{
    return access_control::UserPropertyAccessModelMapper::toSupabaseJson(
        access_control::VadarUserPropertyAccessMapper::toModel(row));
}

// "<entity> <id> references non-existent <parent> <parent id>, will retry later"
template<const char *entity, const char *parent>
QString retryLater(const QString &entityId, const QString &parentId)
{
    return QLatin1String(entity) + QLatin1Char(' ') + entityId + QStringLiteral(" references non-existent ")
        + QLatin1String(parent) + QLatin1Char(' ') + parentId + QStringLiteral(", will retry later");
}

constexpr char contractNoun[] = "Contract";
constexpr char agreementNoun[] = "Agreement";
constexpr char accessNoun[] = "Access grant";
constexpr char tenantParent[] = "tenant";
constexpr char propertyParent[] = "property";
constexpr char contractParent[] = "contract";

// The debug log of a complete payload, with its keys.
void logRetrieved(const PayloadRecipe &recipe, const core::OrderedJson &payload)
{
    if (!recipe.retrievedText.isEmpty())
        core::Logger::log(recipe.retrievedText + payloadKeys(payload), core::LogLevel::debug);
}

const std::map<QString, PayloadRecipe> &payloadRecipes()
{
    const QString property = QStringLiteral("Property");
    static const std::map<QString, PayloadRecipe> recipes {
        {QStringLiteral("properties"),
            {&storedPayload<Property, propertyPayload>, &storedPayloads<Property, propertyPayload>,
                {{"parent_id", property, &existsLocally<Property>, WhenAbsent::report,
                    [](const QString &id, const QString &parent) {
                        return QStringLiteral("Property ") + id
                            + QStringLiteral(" references non-existent parent ") + parent
                            + QStringLiteral(". Deferring sync.");
                    }}},
                QStringLiteral("Retrieved complete property model with transformed URLs: ")}},
        {QStringLiteral("property_logs"),
            {&storedPayload<PropertyLog, propertyLogPayload>,
                &storedPayloads<PropertyLog, propertyLogPayload>,
                {{"property_id", property, &existsLocally<Property>, WhenAbsent::defer,
                    [](const QString &id, const QString &parent) {
                        return QStringLiteral("Property ") + parent + QStringLiteral(" not ready for Log ")
                            + id;
                    }}},
                {}}},
        {QStringLiteral("tenants"),
            {&storedPayload<Tenant, tenantPayload>, &storedPayloads<Tenant, tenantPayload>, {},
                QStringLiteral("Retrieved complete tenant model with transformed URLs: ")}},
        {QStringLiteral("lease_contracts"),
            {&storedPayload<Contract, contractPayload>, &storedPayloads<Contract, contractPayload>,
                {{"tenant_id", QStringLiteral("Tenant"), &existsLocally<Tenant>, WhenAbsent::report,
                     &retryLater<contractNoun, tenantParent>},
                    {"property_id", property, &existsLocally<Property>, WhenAbsent::report,
                        &retryLater<contractNoun, propertyParent>}},
                QStringLiteral("Retrieved complete contract model with transformed URLs: ")}},
        {QStringLiteral("lease_agreements"),
            {&storedPayload<Agreement, agreementPayload>, &storedPayloads<Agreement, agreementPayload>,
                {{"contract_id", QStringLiteral("Contract"), &existsLocally<Contract>, WhenAbsent::report,
                    &retryLater<agreementNoun, contractParent>}},
                QStringLiteral("Retrieved complete agreement model: ")}},
        {QStringLiteral("lease_payments"),
            {&storedPayload<Payment, paymentPayload>, &storedPayloads<Payment, paymentPayload>,
                {{"agreement_id", QStringLiteral("Agreement"), &existsLocally<Agreement>, WhenAbsent::defer,
                     [](const QString &, const QString &parent) {
                         return QStringLiteral("Agreement ") + parent + QStringLiteral(" not ready");
                     },
                     true},
                    {"property_id", property, &existsLocally<Property>, WhenAbsent::defer,
                        [](const QString &, const QString &parent) {
                            return QStringLiteral("Property ") + parent + QStringLiteral(" not ready");
                        }}},
                {}}},
        {QStringLiteral("user_property_access"),
            {&storedPayload<UserPropertyAccess, accessPayload>,
                &storedPayloads<UserPropertyAccess, accessPayload>,
                {{"property_id", property, &existsLocally<Property>, WhenAbsent::report,
                    &retryLater<accessNoun, propertyParent>}},
                QStringLiteral("Retrieved complete access model: ")}},
    };
    return recipes;
}

// A list built here rather than from braces: GCC 12 miscompiles initializer lists in coroutines.
std::vector<SyncOperation> onlyOperation(const SyncOperation &operation)
{
    return std::vector<SyncOperation>(1, operation);
}

QStringList entityIdsOf(const std::vector<SyncOperation> &operations, std::size_t from = 0,
    std::size_t count = std::numeric_limits<std::size_t>::max())
{
    QStringList ids;
    for (std::size_t i = from; i < operations.size() && i - from < count; ++i)
        ids.append(operations[i].entityId);
    return ids;
}

void eraseByQueueId(std::deque<SyncOperation> &pending, qint64 queueId)
{
    const auto found = std::ranges::find(pending, queueId, &SyncOperation::queueId);
    if (found != pending.end())
        pending.erase(found);
}

} // namespace

void SyncUpsertPass::prefetchLocalRows(const QString &table, const QStringList &ids)
{
    clearPrefetchedRows();
    const auto recipe = payloadRecipes().find(table);
    if (recipe == payloadRecipes().end() || ids.isEmpty())
        return;
    try {
        core::Database &db = m_run.repository().database();
        sync_internal::LocalReadSnapshot snapshot(db);
        std::map<QString, core::OrderedJson> payloads
            = recipe->second.readMany(m_run.repository(), m_run.clock(), ids);
        const std::vector<ParentRule> &rules = recipe->second.parents;
        // Per rule, the parents looked up so far; a parent of the table's own entity type that is
        // among the rows just read is stored.
        std::vector<std::map<QString, bool>> storedParents(rules.size());
        const auto synced = std::ranges::find(syncedTables(), table, &SyncedTable::table);
        const QString ownType = synced == syncedTables().end() ? QString() : synced->entityType;
        const auto parentStored = [&](std::size_t ruleIndex, const QString &parentId) {
            const ParentRule &rule = rules[ruleIndex];
            if (rule.parentType == ownType && payloads.contains(parentId))
                return true;
            const auto [known, added] = storedParents[ruleIndex].try_emplace(parentId, false);
            if (added)
                known->second = rule.isStored(m_run.statements(), parentId);
            return known->second;
        };
        for (auto &[id, payload] : payloads) {
            PrefetchedRow row;
            row.parentStored.reserve(rules.size());
            for (std::size_t ruleIndex = 0; ruleIndex < rules.size(); ++ruleIndex) {
                const std::optional<QString> parentId = reference(payload, rules[ruleIndex].column);
                row.parentStored.push_back(
                    parentId ? std::optional<bool>(parentStored(ruleIndex, *parentId)) : std::nullopt);
            }
            row.payload = std::move(payload);
            m_prefetchedRows.emplace(id, std::move(row));
        }
        snapshot.commit();
        m_prefetchedTable = table;
        m_prefetchedAt = db.totalChanges();
    } catch (...) {
        clearPrefetchedRows();
    }
}

SyncUpsertPass::PrefetchedRow *SyncUpsertPass::prefetchedRow(const QString &table, const QString &entityId)
{
    if (m_prefetchedRows.empty())
        return nullptr;
    if (table != m_prefetchedTable || m_run.repository().database().totalChanges() != m_prefetchedAt) {
        clearPrefetchedRows();
        return nullptr;
    }
    const auto found = m_prefetchedRows.find(entityId);
    return found == m_prefetchedRows.end() ? nullptr : &found->second;
}

std::optional<SyncUpsertPass::PrefetchedRow> SyncUpsertPass::takePrefetchedRow(
    const QString &table, const QString &entityId)
{
    PrefetchedRow *found = prefetchedRow(table, entityId);
    if (!found)
        return std::nullopt;
    PrefetchedRow row = std::move(*found);
    m_prefetchedRows.erase(entityId);
    return row;
}

void SyncUpsertPass::clearPrefetchedRows()
{
    m_prefetchedRows.clear();
    m_prefetchedTable.clear();
    m_prefetchedAt = -1;
}

QCoro::Task<> SyncUpsertPass::processUpsertBatch(QString table, std::vector<SyncOperation> operations)
{
    if (operations.empty())
        co_return;
    std::exception_ptr failure;
    try {
        if (table == QLatin1String("properties"))
            co_await processHierarchicalUpsertBatch(std::move(operations));
        else
            co_await processStandardUpsertBatchAdaptive(std::move(table), std::move(operations));
    } catch (...) {
        failure = std::current_exception();
    }
    clearPrefetchedRows();
    // What went up leaves the queue, also when the table's run ended early.
    if (!failure) {
        m_run.flushCompletions();
        co_return;
    }
    try {
        m_run.flushCompletions();
    } catch (...) {
        // The rows stay queued and go up again at the next sync; the run's own error is the one told.
    }
    std::rethrow_exception(failure);
}

SyncUpsertPass::SyncUpsertPass(SyncRun &run, SyncMedia &media) : m_run(run), m_media(media) { }

std::vector<SyncOperation> SyncUpsertPass::dedupeUpserts(const std::vector<SyncOperation> &operations)
{
    std::vector<SyncOperation> kept;
    std::unordered_map<QString, std::size_t> indexOfEntity;
    indexOfEntity.reserve(operations.size());
    for (const SyncOperation &operation : operations) {
        const auto [found, added] = indexOfEntity.try_emplace(operation.entityId, kept.size());
        if (added)
            kept.push_back(operation);
        else if (operation.queueId > kept[found->second].queueId)
            kept[found->second] = operation;
    }
    return kept;
}

QCoro::Task<> SyncUpsertPass::upsertRows(QString table, const core::OrderedJson &rows)
{
    // Building the payloads awaited lookups and uploads: the run may have stopped meanwhile.
    m_run.ensureMayContinue();
    TableQuery query = m_run.mainClient().from(table);
    query.timeout(m_run.settings().requestTimeout);
    QCoro::Task<> upload = m_run.step(query.upsertMergingColumns(rows));
    co_await std::move(upload);
}

QCoro::Task<> SyncUpsertPass::processStandardUpsertBatchAdaptive(
    QString table, std::vector<SyncOperation> operations)
{
    core::Logger::log(QStringLiteral("Executing adaptive UPSERT batch for %1 with %2 items.")
                    .arg(table)
                    .arg(operations.size()),
        core::LogLevel::debug);
    const std::vector<SyncOperation> work = dedupeUpserts(operations);
    const QStringList entityIds = entityIdsOf(work);
    co_await m_media.prefetchRemoteFileState(table, entityIds);

    std::deque<SyncOperation> pending(work.begin(), work.end());
    AdaptiveBatch batch(maxBatchSize, minBatchSize);
    QString lastFailure;
    while (!pending.empty()) {
        m_run.ensureMayContinue();
        const std::vector<SyncOperation> chunk(
            pending.begin(), pending.begin() + std::min<std::ptrdiff_t>(batch.size(), pending.size()));
        core::OrderedJson payloads = core::OrderedJson::array();
        std::vector<SyncOperation> uploads;
        std::vector<SyncOperation> vanished;
        prefetchLocalRows(table, entityIdsOf(chunk));
        for (const SyncOperation &operation : chunk) {
            LocalPayload built;
            std::optional<DeferSyncException> deferral;
            if (std::optional<LocalPayload> ready = readyLocalPayload(table, operation.entityId)) {
                built = std::move(*ready);
            } else {
                try {
                    built = co_await getCompleteLocalModelAsPayload(table, operation.entityId);
                } catch (const DeferSyncException &exception) {
                    deferral = exception;
                }
            }
            if (deferral) {
                breadcrumb(pauseSign + QStringLiteral(" Deferring ") + operation.entityType + QLatin1Char('/')
                        + operation.entityId + QStringLiteral(": ") + deferral->message(),
                    core::LogLevel::info);
                m_run.noteUnsynced(operation, deferral->message());
                eraseByQueueId(pending, operation.queueId);
            } else if (built.payload) {
                payloads.push_back(std::move(*built.payload));
                uploads.push_back(operation);
            } else {
                eraseByQueueId(pending, operation.queueId);
                // Only an entity that is gone leaves the queue; a payment always stays.
                if (built.gap == Gap::entityMissing && table != QLatin1String("lease_payments"))
                    vanished.push_back(operation);
                else
                    m_run.noteUnsynced(operation, built.reason);
            }
        }

        if (!vanished.empty())
            m_run.completeLater(vanished);
        if (payloads.empty())
            continue;

        std::exception_ptr failure;
        try {
            co_await upsertRows(table, payloads);
            for (std::size_t i = 0; i < uploads.size(); ++i) {
                if (m_media.needsFinalizing(table, uploads[i].entityId, payloads[i]))
                    co_await m_media.finalizeMediaSync(table, uploads[i].entityId, payloads[i]);
            }
            m_run.completeLater(uploads);
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }

        if (!failure) {
            for (const SyncOperation &operation : uploads)
                eraseByQueueId(pending, operation.queueId);
            breadcrumb(QStringLiteral("Batch of %1 items synced for %2").arg(uploads.size()).arg(table),
                core::LogLevel::info);
            batch.succeeded();
            continue;
        }

        const QString errorText = syncErrorText(failure);
        if (SyncErrorAnalyzer::analyzeError(failure) == SyncErrorType::permanent) {
            // One bad row must not drop the others: each goes up alone, and one that still fails
            // stays queued.
            for (const SyncOperation &operation : uploads) {
                eraseByQueueId(pending, operation.queueId);
                co_await processSingleEntityIndividually(table, operation.entityId, operation);
            }
            continue;
        }
        lastFailure = errorText;
        const bool goOn = batch.failed();
        report(QStringLiteral("Batch sync failed (%1): %2").arg(batch.failures()).arg(errorText));
        if (!goOn)
            break;
    }

    if (pending.empty())
        co_return;
    if (pending.size() <= maxIndividualLeftovers) {
        const std::vector<SyncOperation> leftovers(pending.begin(), pending.end());
        for (const SyncOperation &operation : leftovers)
            co_await processSingleEntityIndividually(table, operation.entityId, operation);
        co_return;
    }
    for (const SyncOperation &operation : pending)
        m_run.noteUnsynced(operation,
            QStringLiteral("Batch sync failed %1 times: %2")
                .arg(AdaptiveBatch::failuresThatEndTheLoop)
                .arg(lastFailure));
}

QCoro::Task<> SyncUpsertPass::processHierarchicalUpsertBatch(std::vector<SyncOperation> operations)
{
    const QString table = QStringLiteral("properties");
    core::Logger::log(
        QStringLiteral("Executing hierarchical UPSERT for properties with %1 items.").arg(operations.size()),
        core::LogLevel::debug);
    const std::vector<SyncOperation> work = dedupeUpserts(operations);
    const QStringList entityIds = entityIdsOf(work);
    co_await m_media.prefetchRemoteFileState(table, entityIds);
    core::Logger::log(checkMark + QStringLiteral(" Prefetched file state for %1 properties").arg(entityIds.size()));

    // Insertion order of the payloads is the order of the passes.
    QStringList payloadIds;
    std::map<QString, core::OrderedJson> payloads;
    // Into `work`, which outlives the passes.
    std::map<QString, const SyncOperation *> operationOf;
    QStringList parents;
    QSet<QString> parentSet;
    for (std::size_t index = 0; index < work.size(); ++index) {
        const SyncOperation &operation = work[index];
        m_run.ensureMayContinue();
        const QString &id = operation.entityId;
        if (index % rowsPerPrefetch == 0)
            prefetchLocalRows(table, entityIdsOf(work, index, rowsPerPrefetch));
        LocalPayload built;
        std::optional<DeferSyncException> deferral;
        if (std::optional<LocalPayload> ready = readyLocalPayload(table, id)) {
            built = std::move(*ready);
        } else {
            try {
                built = co_await getCompleteLocalModelAsPayload(table, id);
            } catch (const DeferSyncException &exception) {
                deferral = exception;
            }
        }
        if (deferral) {
            breadcrumb(pauseSign + QStringLiteral(" Deferring property ") + id + QStringLiteral(": ")
                    + deferral->message(),
                core::LogLevel::info);
            m_run.noteUnsynced(operation, deferral->message());
            continue;
        }
        if (!built.payload) {
            if (built.gap == Gap::entityMissing) {
                report(warningSign + QStringLiteral(" Local property model not found for ") + id
                    + QStringLiteral(", removing from queue"));
                m_run.completeLater(onlyOperation(operation));
            } else {
                // The user's write waits until its parent is stored (or the row reads again).
                m_run.noteUnsynced(operation, built.reason);
            }
            continue;
        }
        if (!payloads.contains(id))
            payloadIds.append(id);
        if (const std::optional<QString> parent = core::jsonString(*built.payload, "parent_id");
            parent && !parentSet.contains(*parent)) {
            parentSet.insert(*parent);
            parents.append(*parent);
        }
        payloads[id] = std::move(*built.payload);
        operationOf.insert_or_assign(id, &operation);
        breadcrumb(checkMark + QStringLiteral(" Prepared payload for property ") + id, core::LogLevel::debug);
    }

    if (payloads.empty()) {
        core::Logger::log(
            QStringLiteral("No valid local property models found for hierarchical sync"), core::LogLevel::warning);
        co_return;
    }

    std::set<QString> synced;
    if (!parents.isEmpty()) {
        std::exception_ptr failure;
        try {
            for (const QStringList &run : keyRuns(parents)) {
                std::vector<FilterValue> ids(run.begin(), run.end());
                TableQuery query = m_run.mainClient().from(table);
                query.select(QStringLiteral("property_id")).in(QStringLiteral("property_id"), ids);
                query.timeout(m_run.settings().requestTimeout);
                QCoro::Task<core::OrderedJson> read = m_run.step(query.fetch());
                const core::OrderedJson rows = co_await std::move(read);
                for (const core::OrderedJson &row : rows) {
                    if (const std::optional<QString> id = core::jsonString(row, "property_id"))
                        synced.insert(*id);
                }
            }
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            core::Logger::log(QStringLiteral("Could not pre-fetch parent statuses: ") + syncErrorText(failure),
                core::LogLevel::warning);
    }

    QStringList remaining = payloadIds;
    int pass = 1;
    while (!remaining.isEmpty()) {
        m_run.ensureMayContinue();
        QStringList ready;
        QStringList waiting;
        for (const QString &id : remaining) {
            const std::optional<QString> parent = core::jsonString(payloads.at(id), "parent_id");
            if (!parent || synced.contains(*parent))
                ready.append(id);
            else
                waiting.append(id);
        }
        if (ready.isEmpty())
            break;

        breadcrumb(
            QStringLiteral("Pass %1: Syncing %2 properties...").arg(pass).arg(ready.size()), core::LogLevel::debug);
        // A wide level goes up in several requests, each small enough for the backend to take.
        for (const QStringList &part : payloadRuns(ready, payloads, propertyBytesPerRequest)) {
            m_run.ensureMayContinue();
            core::OrderedJson rows = core::OrderedJson::array();
            std::vector<SyncOperation> partOperations;
            for (const QString &id : part) {
                // Only the waiting ids' payloads are read in later passes.
                rows.push_back(std::move(payloads.at(id)));
                partOperations.push_back(*operationOf.at(id));
            }
            std::exception_ptr failure;
            try {
                co_await upsertRows(table, rows);
                for (qsizetype i = 0; i < part.size(); ++i) {
                    if (m_media.needsFinalizing(table, part[i], rows[std::size_t(i)]))
                        co_await m_media.finalizeMediaSync(table, part[i], rows[std::size_t(i)]);
                }
                m_run.completeLater(partOperations);
            } catch (const SyncStoppedException &) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                synced.insert(part.begin(), part.end());
                breadcrumb(checkMark
                        + QStringLiteral(" Pass %1 successful (%2 properties)").arg(pass).arg(part.size()),
                    core::LogLevel::info);
            } else {
                report(crossMark
                    + QStringLiteral(" Pass %1 batch failed: %2. Falling back to individual processing.")
                          .arg(pass)
                          .arg(syncErrorText(failure)));
                for (const QString &id : part) {
                    co_await processSingleEntityIndividually(table, id, *operationOf.at(id));
                    synced.insert(id);
                }
            }
        }
        remaining = waiting;
        ++pass;
    }

    if (remaining.isEmpty())
        co_return;
    const QString circular = QStringLiteral(" Circular dependency or missing parent detected.")
        + QStringLiteral(" Processing remaining %1 items individually.").arg(remaining.size());
    core::Logger::log(warningSign + circular, core::LogLevel::warning);
    for (const QString &id : remaining)
        co_await processSingleEntityIndividually(table, id, *operationOf.at(id));
}

QCoro::Task<> SyncUpsertPass::processSingleEntityIndividually(
    QString table, QString entityId, SyncOperation operation)
{
    // A run stopped by its time-out or a change of account sends nothing more.
    m_run.ensureMayContinue();
    std::exception_ptr failure;
    try {
        LocalPayload built = co_await getCompleteLocalModelAsPayload(table, entityId);
        if (!built.payload) {
            m_run.noteUnsynced(operation, built.reason);
            co_return;
        }
        core::OrderedJson rows = core::OrderedJson::array();
        rows.push_back(*built.payload);
        co_await upsertRows(table, rows);
        co_await m_media.finalizeMediaSync(table, entityId, *built.payload);
        m_run.completeLater(onlyOperation(operation));
        core::Logger::log(checkMark + QStringLiteral(" Individual sync for ") + table + QLatin1Char('/') + entityId
            + QStringLiteral(" succeeded"));
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString error = syncErrorText(failure);
    core::Logger::log(crossMark + QStringLiteral(" Individual sync failed for ") + table + QLatin1Char('/')
            + entityId + QStringLiteral(": ") + error,
        core::LogLevel::error, error);
    QString reason = error;
    try {
        std::rethrow_exception(failure);
    } catch (const DeferSyncException &deferral) {
        reason = deferral.message();
    } catch (...) {
    }
    m_run.noteUnsynced(operation, reason);
}

QCoro::Task<SyncUpsertPass::LocalPayload> SyncUpsertPass::getCompleteLocalModelAsPayload(
    QString table, QString entityId)
{
    std::exception_ptr failure;
    try {
        const auto recipe = payloadRecipes().find(table);
        if (recipe == payloadRecipes().end()) {
            const QString message = QStringLiteral("Unknown table name for local model retrieval: ") + table;
            core::Logger::log(message, core::LogLevel::error);
            co_return withoutPayload(Gap::unreadable, message);
        }
        std::optional<core::OrderedJson> payload;
        std::vector<std::optional<bool>> parentStored;
        if (std::optional<PrefetchedRow> prefetched = takePrefetchedRow(table, entityId)) {
            payload = std::move(prefetched->payload);
            parentStored = std::move(prefetched->parentStored);
        } else {
            payload = recipe->second.read(m_run.repository(), m_run.clock(), entityId);
        }
        if (!payload) {
            const QString message
                = QStringLiteral("Local model not found for ") + table + QLatin1Char('/') + entityId;
            report(message);
            co_return withoutPayload(Gap::entityMissing, message);
        }
        for (std::size_t ruleIndex = 0; ruleIndex < recipe->second.parents.size(); ++ruleIndex) {
            const ParentRule &rule = recipe->second.parents[ruleIndex];
            const std::optional<QString> parentId = reference(*payload, rule.column);
            if (!parentId)
                continue;
            const bool known = ruleIndex < parentStored.size() && parentStored[ruleIndex];
            bool stored = known ? *parentStored[ruleIndex] : rule.isStored(m_run.statements(), *parentId);
            for (std::size_t attempt = 0; !stored && rule.waits && attempt < parentRetryPauses.size();
                 ++attempt) {
                QCoro::Task<> pause = m_run.step(m_run.clock().sleep(parentRetryPauses[attempt]));
                co_await std::move(pause);
                stored = rule.isStored(m_run.statements(), *parentId);
            }
            if (stored)
                continue;
            const QString message = rule.message(entityId, *parentId);
            if (rule.whenAbsent == WhenAbsent::defer)
                throw DeferSyncException(message, rule.parentType + QLatin1Char('/') + *parentId);
            report(message);
            co_return withoutPayload(Gap::parentMissing, message);
        }
        QCoro::Task<core::OrderedJson> transformed
            = m_media.transformFileUrls(table, std::move(*payload), entityId);
        payload = co_await std::move(transformed);
        logRetrieved(recipe->second, *payload);
        co_return withPayload(std::move(*payload));
    } catch (const DeferSyncException &) {
        throw;
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return unreadablePayload(table, entityId, failure);
}

std::optional<SyncUpsertPass::LocalPayload> SyncUpsertPass::readyLocalPayload(
    const QString &table, const QString &entityId)
{
    std::exception_ptr failure;
    try {
        const auto recipe = payloadRecipes().find(table);
        if (recipe == payloadRecipes().end())
            return std::nullopt;
        PrefetchedRow *row = prefetchedRow(table, entityId);
        if (!row)
            return std::nullopt;
        for (std::size_t ruleIndex = 0; ruleIndex < recipe->second.parents.size(); ++ruleIndex) {
            if (!reference(row->payload, recipe->second.parents[ruleIndex].column))
                continue;
            if (ruleIndex >= row->parentStored.size() || row->parentStored[ruleIndex] != true)
                return std::nullopt;
        }
        if (!m_media.leavesFilesAsTheyAre(table, entityId, row->payload))
            return std::nullopt;
        core::OrderedJson payload = std::move(row->payload);
        m_prefetchedRows.erase(entityId);
        m_media.keepFilesAsTheyAre(table, entityId);
        logRetrieved(recipe->second, payload);
        return withPayload(std::move(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    return unreadablePayload(table, entityId, failure);
}

} // namespace store
