// Payloads of the upsert path: each table's recipe for the backend form of a stored row, the rows
// read ahead for a batch with their parents' presence, and the build of one entity's payload.

#include "features/sync/data/sync_upsert_path.h"

#include "features/sync/data/sync_internal.h"
#include "features/sync/data/sync_media.h"
#include "features/sync/data/sync_run.h"

#include "core/clock.h"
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

#include <array>
#include <map>

using namespace std::chrono_literals;

namespace store {

namespace {

using sync_internal::existsLocally;
using sync_internal::findLocal;
using sync_internal::report;

// The waits before the second and the third look for a parent written a moment later.
constexpr std::array<std::chrono::milliseconds, 2> parentRetryPauses {50ms, 100ms};

// Joins the payload's keys with ", " in the order the payload holds them: an object with id and
// then name gives "id, name", an empty object gives an empty text.
QString payloadKeys(const core::OrderedJson &payload)
{
    std::string keys;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        // True from the second key on, so the text neither starts nor ends with a separator.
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
    // An empty text counts as no reference, so the parent rules skip it instead of looking for a
    // parent with an empty id.
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

using Gap = SyncUpsertPass::LocalPayload::Gap;

// Turns a caught exception into a result: the message is logged as an error and also becomes the
// payload's reason. For row t1 of tenants it reads "Error retrieving local model for tenants/t1: "
// followed by the error text.
SyncUpsertPass::LocalPayload unreadablePayload(
    const QString &table, const QString &entityId, const std::exception_ptr &failure)
{
    const QString error = syncErrorText(failure);
    const QString message = QStringLiteral("Error retrieving local model for ") + table + QLatin1Char('/')
        + entityId + QStringLiteral(": ") + error;
    core::Logger::log(message, core::LogLevel::error, error);
    return {std::nullopt, Gap::unreadable, message};
}

// The one result with gap none. The reason stays empty because it only explains an absent payload.
SyncUpsertPass::LocalPayload withPayload(core::OrderedJson payload)
{
    return {std::move(payload), Gap::none, {}};
}

// Logs nothing itself. Its callers log or report the message first and then hand the same text
// over as the reason.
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
    // The key in the backend form of the row, since the rules are checked against the converted
    // payload and not against the stored row. The view does not own its text, so it must point at
    // something that lives as long as the recipes, such as a literal.
    std::string_view column;
    // The parent's entity type.
    QString parentType;
    // A plain function pointer, so a lambda put here must not capture anything. The statement
    // cache comes from the run at each call.
    bool (*isStored)(StatementCache &, const QString &);
    // Read only once the parent is known to be absent and, where the rule waits, after the last
    // look.
    WhenAbsent whenAbsent;
    // Takes the entity's id first and the parent's id second, whatever order the text puts them
    // in. Both are QString, so the compiler does not notice a swap.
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

// The converter is a template argument, so each instantiation is an ordinary function whose
// address fits PayloadRecipe::read. An exception from the query or the conversion goes through to
// the caller; an empty result therefore means only that there is no row.
template<class M, core::OrderedJson (*toPayload)(const M &, const core::Clock &)>
std::optional<core::OrderedJson> storedPayload(
    VadarRepository &repository, const core::Clock &clock, const QString &id)
{
    const std::optional<M> row = findLocal<M>(repository, id);
    if (!row)
        return std::nullopt;
    return toPayload(*row, clock);
}

// The batch form of storedPayload, with the same converter, so a row gives the same payload
// whichever way it is read. A failed query throws for the whole batch, whereas a failed conversion
// costs only its own row.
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
        // The key is a variant. A row whose key is not text cannot be matched to a queued entity
        // id and is skipped.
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

// The clock goes unused here but must stay in the signature, which has to match the toPayload
// template parameter. The same holds for the other converters that leave it unnamed.
core::OrderedJson propertyPayload(const Property &row, const core::Clock &)
{
    return properties::PropertyModelMapper::toSupabaseJson(properties::StorePropertyMapper::toModel(row));
}

// The clock is passed on because the mapping from the stored row to the model asks for it, as it
// does for contracts.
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
    // With contractNoun and tenantParent, entity c1 and parent t1 this gives "Contract c1
    // references non-existent tenant t1, will retry later".
    return QLatin1String(entity) + QLatin1Char(' ') + entityId + QStringLiteral(" references non-existent ")
        + QLatin1String(parent) + QLatin1Char(' ') + parentId + QStringLiteral(", will retry later");
}

// Named arrays rather than literals at the point of use: a string literal cannot be a template
// argument, while the address of an array with static storage can.
constexpr char contractNoun[] = "Contract";
constexpr char agreementNoun[] = "Agreement";
constexpr char accessNoun[] = "Access grant";
constexpr char tenantParent[] = "tenant";
constexpr char propertyParent[] = "property";
constexpr char contractParent[] = "contract";

// The debug log of a complete payload, with its keys.
void logRetrieved(const PayloadRecipe &recipe, const core::OrderedJson &payload)
{
    // Tables whose recipe has no text, property_logs and lease_payments, leave here before any
    // keys are compared.
    if (recipe.retrievedText.isEmpty())
        return;
    // The payloads of a table have the same keys one after the other: the text of the last one is
    // used again while they match.
    struct LastText {
        // Compared by address, which works because the recipes sit in a static map that is never
        // changed. Null at first, so the first payload never matches.
        const PayloadRecipe *recipe = nullptr;
        std::vector<std::string> keys;
        QString message;
    };
    // One cache per thread, so it needs no lock. It holds only the last text: payloads of two
    // tables taking turns rebuild it each time.
    thread_local LastText last;
    // The equal size is what keeps last.keys[index] in range in the loop below.
    bool same = last.recipe == &recipe && payload.is_object() && payload.size() == last.keys.size();
    if (same) {
        std::size_t index = 0;
        // Compared position by position, so the same keys in another order count as different and
        // the logged text keeps the real order.
        for (auto it = payload.begin(); same && it != payload.end(); ++it, ++index)
            same = it.key() == last.keys[index];
    }
    if (!same) {
        std::vector<std::string> keys;
        for (auto it = payload.begin(); it != payload.end(); ++it)
            keys.push_back(it.key());
        // The recipe, the keys and the text are replaced together; a text kept with the keys of
        // another payload would be logged for the wrong table or columns.
        last = {&recipe, std::move(keys), recipe.retrievedText + payloadKeys(payload)};
    }
    core::Logger::log(last.message, core::LogLevel::debug);
}

// The table of recipes by table name, built on the first call and constant from then on.
// References and pointers into it stay valid for the life of the program, which the payload build
// relies on when it holds a recipe across a suspension. A table without an entry has no payload:
// the build reports it as unreadable and the read-ahead skips it.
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
                        // The parent comes first in this text, although the entity's id is the
                        // first argument.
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
                         // This rule alone sets waits, with the true after the lambda. A payment
                         // saved just before its agreement thus gets two more looks before it is
                         // deferred, while its property is looked for once.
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

} // namespace

// Holds one table's rows at a time: each call drops what the previous one read. It does not
// suspend, so no other coroutine of this thread runs between the reads and the change count noted
// at the end.
void SyncUpsertPass::prefetchLocalRows(const QString &table, const QStringList &ids)
{
    // Comes before the early return, so an unknown table or an empty list also leaves nothing held
    // from before.
    clearPrefetchedRows();
    const auto recipe = payloadRecipes().find(table);
    if (recipe == payloadRecipes().end() || ids.isEmpty())
        return;
    try {
        core::Database &db = m_run.repository().database();
        // Opened before the rows are read and committed after the last parent lookup, so a row and
        // the presence of its parents come from the same state of the store.
        sync_internal::LocalReadSnapshot snapshot(db);
        std::map<QString, core::OrderedJson> payloads
            = recipe->second.readMany(m_run.repository(), m_run.clock(), ids);
        const std::vector<ParentRule> &rules = recipe->second.parents;
        // Per rule, the parents looked up so far; a parent of the table's own entity type that is
        // among the rows just read is stored.
        std::vector<std::map<QString, bool>> storedParents(rules.size());
        const auto synced = std::ranges::find(syncedTables(), table, &SyncedTable::table);
        // Stays empty for a table that is not among the synced ones. No rule has an empty parent
        // type, so the shortcut below then never applies and each parent is looked up.
        const QString ownType = synced == syncedTables().end() ? QString() : synced->entityType;
        const auto parentStored = [&](std::size_t ruleIndex, const QString &parentId) {
            const ParentRule &rule = rules[ruleIndex];
            // Matters for properties: when p2 names p1 as its parent and both were just read, no
            // query is needed. It still works after p1's payload was moved out below, because the
            // move empties the value and leaves the key in the map.
            if (rule.parentType == ownType && payloads.contains(parentId))
                return true;
            // The false is only a placeholder until the lookup below. Forty logs of one property
            // cost one query, as the other thirty-nine find the id already entered.
            const auto [known, added] = storedParents[ruleIndex].try_emplace(parentId, false);
            if (added)
                known->second = rule.isStored(m_run.statements(), parentId);
            return known->second;
        };
        for (auto &[id, payload] : payloads) {
            PrefetchedRow row;
            row.parentStored.reserve(rules.size());
            for (std::size_t ruleIndex = 0; ruleIndex < rules.size(); ++ruleIndex) {
                // Must be read before the payload is moved into the row further down.
                const std::optional<QString> parentId = reference(payload, rules[ruleIndex].column);
                // An entry is added even where the row names no parent, so that position n always
                // belongs to rule n.
                row.parentStored.push_back(
                    parentId ? std::optional<bool>(parentStored(ruleIndex, *parentId)) : std::nullopt);
            }
            row.payload = std::move(payload);
            m_prefetchedRows.emplace(id, std::move(row));
        }
        snapshot.commit();
        // The table and the change count are set last, once all the reads have succeeded. They are
        // what later calls compare to decide whether the rows still hold.
        m_prefetchedTable = table;
        m_prefetchedAt = db.totalChanges();
    } catch (...) {
        // Drops the rows already added before the failure, so a half-read batch is not used. The
        // error is not passed on: each build then reads its own row and reports what goes wrong
        // there.
        clearPrefetchedRows();
    }
}

// The pointer leads into the map and lasts only until the row is taken or the rows are cleared,
// which a later call of this method may do as well. Use it before anything else touches the rows
// or suspends.
SyncUpsertPass::PrefetchedRow *SyncUpsertPass::prefetchedRow(const QString &table, const QString &entityId)
{
    // Saves asking for the change count when nothing is held.
    if (m_prefetchedRows.empty())
        return nullptr;
    // One write to any table drops all the rows: read at count 120, they are gone at 121. A write
    // elsewhere may have removed a parent whose presence was noted, so keeping the rows of an
    // untouched table would not be enough. Asking for another table drops them too.
    if (table != m_prefetchedTable || m_run.repository().database().totalChanges() != m_prefetchedAt) {
        clearPrefetchedRows();
        return nullptr;
    }
    const auto found = m_prefetchedRows.find(entityId);
    return found == m_prefetchedRows.end() ? nullptr : &found->second;
}

bool SyncUpsertPass::holdsPrefetchedRows(const QString &table, const QStringList &ids)
{
    // The check for an empty list is needed because all_of is true for no elements. Each look goes
    // through prefetchedRow, so a stale set is also cleared here.
    return !ids.isEmpty()
        && std::ranges::all_of(ids, [&](const QString &id) { return prefetchedRow(table, id) != nullptr; });
}

std::optional<SyncUpsertPass::PrefetchedRow> SyncUpsertPass::takePrefetchedRow(
    const QString &table, const QString &entityId)
{
    PrefetchedRow *found = prefetchedRow(table, entityId);
    if (!found)
        return std::nullopt;
    // Moved out before the erase, which destroys what found points to. A second build of the same
    // entity finds nothing and reads the store itself.
    PrefetchedRow row = std::move(*found);
    m_prefetchedRows.erase(entityId);
    return row;
}

void SyncUpsertPass::clearPrefetchedRows()
{
    m_prefetchedRows.clear();
    m_prefetchedTable.clear();
    // No change count is negative, so -1 cannot pass for a real one.
    m_prefetchedAt = -1;
}

// Takes the row, read ahead or read now, checks its parents and only then has its files handled,
// so no file is uploaded for a payload that cannot go up. A gap is returned as a result; a wait
// for a parent and a stop leave as exceptions. The parameters are copies because the coroutine
// uses them after suspending.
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
        // Stays empty when the row is read here, which makes every rule below do its own lookup.
        std::vector<std::optional<bool>> parentStored;
        if (std::optional<PrefetchedRow> prefetched = takePrefetchedRow(table, entityId)) {
            payload = std::move(prefetched->payload);
            parentStored = std::move(prefetched->parentStored);
        } else {
            payload = recipe->second.read(m_run.repository(), m_run.clock(), entityId);
        }
        // Only a missing row gets here. One that cannot be converted throws from the read and ends
        // up as unreadable, which keeps the two gaps apart.
        if (!payload) {
            const QString message
                = QStringLiteral("Local model not found for ") + table + QLatin1Char('/') + entityId;
            report(message);
            co_return withoutPayload(Gap::entityMissing, message);
        }
        // The first absent parent decides: a contract lacking both its tenant and its property is
        // reported for the tenant only.
        for (std::size_t ruleIndex = 0; ruleIndex < recipe->second.parents.size(); ++ruleIndex) {
            const ParentRule &rule = recipe->second.parents[ruleIndex];
            const std::optional<QString> parentId = reference(*payload, rule.column);
            // A rule binds only a row that names a parent; a property without a parent_id passes.
            if (!parentId)
                continue;
            // False both when the row was not read ahead and when no presence was noted for this
            // rule.
            const bool known = ruleIndex < parentStored.size() && parentStored[ruleIndex];
            bool stored = known ? *parentStored[ruleIndex] : rule.isStored(m_run.statements(), *parentId);
            // For a rule that waits, the looks come at once, after 50 ms and after another 100 ms,
            // so an absent agreement is given up after about 150 ms. Other rules skip the loop.
            for (std::size_t attempt = 0; !stored && rule.waits && attempt < parentRetryPauses.size();
                 ++attempt) {
                QCoro::Task<> pause = m_run.step(m_run.clock().sleep(parentRetryPauses[attempt]));
                co_await std::move(pause);
                // Asks the store again and not the noted presence, which dates from before the
                // pause.
                stored = rule.isStored(m_run.statements(), *parentId);
            }
            if (stored)
                continue;
            const QString message = rule.message(entityId, *parentId);
            // The second argument names the awaited parent by type and id, such as Agreement/a1.
            if (rule.whenAbsent == WhenAbsent::defer)
                throw DeferSyncException(message, rule.parentType + QLatin1Char('/') + *parentId);
            report(message);
            co_return withoutPayload(Gap::parentMissing, message);
        }
        // The payload is moved into the call and assigned again from its result; in between it is
        // moved-from and must not be read.
        QCoro::Task<core::OrderedJson> transformed
            = m_media.transformFileUrls(table, std::move(*payload), entityId);
        payload = co_await std::move(transformed);
        logRetrieved(recipe->second, *payload);
        co_return withPayload(std::move(*payload));
    } catch (const DeferSyncException &) {
        // This handler and the next must stand before the catch-all, which would turn a wait or a
        // stop into an unreadable row and keep it from the caller.
        throw;
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return unreadablePayload(table, entityId, failure);
}

// Runs to its end without suspending. All the checks come before the row is taken, so after an
// empty result the row is still there for getCompleteLocalModelAsPayload, unless the lookup found
// it stale and cleared it.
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
            // Comparing the optional with true rejects both a parent noted as absent and one with
            // nothing noted. The full build then does the waiting, deferring or reporting.
            if (ruleIndex >= row->parentStored.size() || row->parentStored[ruleIndex] != true)
                return std::nullopt;
        }
        // Needs the payload still in place, so it comes before the move below.
        if (!m_media.leavesFilesAsTheyAre(table, entityId, row->payload))
            return std::nullopt;
        // From here on the row is taken. The move comes before the erase because row points into
        // the map.
        core::OrderedJson payload = std::move(row->payload);
        m_prefetchedRows.erase(entityId);
        m_media.keepFilesAsTheyAre(table, entityId);
        logRetrieved(recipe->second, payload);
        return withPayload(std::move(payload));
    } catch (...) {
        // An error gives an unreadable payload and not an empty result, so the caller can tell it
        // from a row that merely needs the full build.
        failure = std::current_exception();
    }
    return unreadablePayload(table, entityId, failure);
}

} // namespace store
