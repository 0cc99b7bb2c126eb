// Removal of local property rows that a remote refresh no longer returns. Local only, except that a
// team member's removed grant rows queue the backend deletion of the grant.

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "core/statement.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/data/repositories/queued_work_ids.h"
#include "store/backend_table_query.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

namespace properties {

namespace {

// Rows removed before the event loop gets a pause. With 120 rows the loops below take 50, 50 and
// 20, and pause after the first two.
constexpr qsizetype purgeRowsPerChunk = 50;
// Bounds the number of placeholders, and so of bound values, in one IN list.
constexpr qsizetype purgeIdsPerStatement = 100;

// Compiled once, on first use. The pattern is not anchored, so it also matches a UUID inside a
// longer text, in upper or lower case.
const QRegularExpression &pendingUuidPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A structured candidate: text is added whole when it holds a UUID, absence is skipped, anything
// else makes the structured read fail.
void addPendingCandidate(const core::OrderedJson &object, const char *key, QSet<QString> &into)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return;
    // The exception is caught in extractPropertyIdsFromRequests, which then searches the raw body,
    // so an id in an unexpected shape can still protect its row.
    if (!found->is_string())
        throw std::invalid_argument("candidate is not text");
    // Stored in lower case. Whoever looks an id up in the pending set must lower it first, or a
    // match could be missed and a row with unsent changes removed.
    const QString text = QString::fromStdString(found->get<std::string>());
    if (pendingUuidPattern().match(text).hasMatch())
        into.insert(text.toLower());
}

void reportPurgeException(const QString &text)
{
    core::OrderedJson hint = core::OrderedJson::object();
    hint["log_message"] = text.toStdString();
    core::CrashReporter::instance().captureException(text, {}, hint);
}

// Three values give "?,?,?". The ids themselves are bound afterwards and never become part of the
// SQL text.
QString purgePlaceholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

// The text values of `selected` in the rows of `table` whose `column` is one of the ids, chunked.
// nullopt when a chunk failed.
std::optional<QStringList> purgeIdsWhereIn(core::Database &db, const QString &table, const QString &selected,
    const QString &column, const QStringList &ids, const QString &failureText)
{
    // Table and column names cannot be bound, so they are put into the statement as text. They
    // have to be fixed names from the code, never data.
    QStringList found;
    bool complete = true;
    for (const QStringList &chunk : store::keyRuns(ids, purgeIdsPerStatement)) {
        try {
            core::Statement query = db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                                             .arg(selected, table, column, purgePlaceholders(chunk.size())));
            // Parameters are numbered from 1, while the list counts from 0.
            for (qsizetype i = 0; i < chunk.size(); ++i)
                query.bind(int(i + 1), chunk[i]);
            while (query.step()) {
                if (!query.isNull(0))
                    found.append(query.columnText(0));
            }
        } catch (const std::exception &error) {
            reportPurgeException(failureText + QString::fromUtf8(error.what()));
            // The loop goes on, so a failure in a later chunk is reported too. The partial list is
            // still withheld, because a caller could take a missing id for one that does not
            // exist.
            complete = false;
        }
    }
    if (!complete)
        return std::nullopt;
    return found;
}

} // namespace

// Deletes by the local key with plain SQL instead of the store's remove, as the row is already
// gone remotely and no deletion should be sent to the backend for it.
void PropertyRepositoryImpl::removeLocalPropertyRow(const store::Property &row)
{
    // The caller catches this for each row, so a row without a key is reported and the others are
    // still removed.
    if (!row.primaryKey)
        throw std::runtime_error("the row has no local key");
    core::Statement remove
        = m_store.database().prepare(QStringLiteral("DELETE FROM \"%1\" WHERE \"_vadar_id\" = ?")
                                         .arg(store::localAdapterFor<store::Property>().localTableName()));
    remove.bindAll(*row.primaryKey);
    remove.exec();
}

// Collects the property ids that queued requests mention, reading known JSON fields first and
// searching the body text where that does not work. Finding too many ids only keeps rows longer,
// while missing one could lose unsent work.
QSet<QString> PropertyRepositoryImpl::extractPropertyIdsFromRequests(
    const std::vector<store::HttpJobRow> &requests)
{
    QSet<QString> result;
    for (const store::HttpJobRow &request : requests) {
        const QString &body = request.body;
        if (body.isEmpty())
            continue;
        bool scanRaw = false;
        const core::Result<core::OrderedJson> decoded = core::parseJson(body);
        // A body that is not JSON, or whose top level is not an object, for example an array, has
        // no fields to look up and is searched as text.
        if (!decoded || !decoded->is_object()) {
            scanRaw = true;
        } else {
            try {
                const core::OrderedJson &object = *decoded;
                for (const char *key : {"property_id", "propertyId", "parent_id", "parentId"})
                    addPendingCandidate(object, key, result);
                if (const auto list = object.find("properties"); list != object.end() && list->is_array()) {
                    for (const core::OrderedJson &element : *list) {
                        if (!element.is_object())
                            continue;
                        addPendingCandidate(element, "propertyId", result);
                        addPendingCandidate(element, "property_id", result);
                    }
                }
                if (const auto data = object.find("data"); data != object.end() && data->is_object()) {
                    for (const char *key : {"property_id", "propertyId", "parent_id"})
                        addPendingCandidate(*data, key, result);
                }
                // The set is shared by all requests, so this is true only while none has given an
                // id. If the first body names a property and the second only a tenant, the second
                // is not searched here, and pendingWorkIds gets its ids from queuedWorkIds.
                scanRaw = result.isEmpty();
            } catch (const std::exception &) {
                // Ids added before the exception stay in the set, and the raw search adds to them.
                scanRaw = true;
            }
        }
        if (scanRaw)
            addQueuedUuidsIn(body, result);
    }
    return result;
}

QSet<QString> PropertyRepositoryImpl::pendingWorkIds()
{
    // Every id queued work names, in a body or in the request's address: the structured read alone
    // misses the ids of rows other than properties and of bodies after the first that named one.
    const std::vector<store::HttpJobRow> requests = m_store.queue().rows();
    return extractPropertyIdsFromRequests(requests) + queuedWorkIds(requests).named;
}

// Removes local rows that are neither in the remote list nor named by queued work. With five local
// rows, three of them returned and one of the others pending, one row is removed. Only property
// rows go; nothing below them is touched here.
QCoro::Task<> PropertyRepositoryImpl::purgeDeletedProperties(
    QString dataOwnerId, std::vector<PropertyModel> remote)
{
    const auto local
        = m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("userId"), dataOwnerId));
    // An empty answer cannot be told from a fetch that went wrong, so it never clears a filled
    // cache. When both sides are empty the method goes on and ends at the check for candidates.
    if (remote.empty() && !local.empty()) {
        core::Logger::log(QStringLiteral("Remote fetch for properties returned empty, but local data exists. "
                                   "Aborting purge to prevent data loss."),
            core::LogLevel::warning);
        co_return;
    }
    QSet<QString> remoteIds;
    for (const PropertyModel &model : remote) {
        if (model.propertyId)
            remoteIds.insert(*model.propertyId);
    }
    std::vector<store::Property> candidates;
    for (const store::Property &row : local) {
        // A row without an id cannot be compared and stays. This check is also what allows
        // propertyId to be dereferenced without a test in the loops below.
        if (row.propertyId && !remoteIds.contains(*row.propertyId))
            candidates.push_back(row);
    }
    if (candidates.empty()) {
        core::Logger::log(QStringLiteral("No properties to purge"), core::LogLevel::debug);
        co_return;
    }
    core::Logger::log(QStringLiteral("Found %1 properties to potentially purge").arg(candidates.size()));
    const QSet<QString> pending = pendingWorkIds();
    core::Logger::log(QStringLiteral("Found %1 properties with pending sync operations").arg(pending.size()),
        core::LogLevel::debug);
    std::vector<store::Property> purge;
    qsizetype skipped = 0;
    for (const store::Property &row : candidates) {
        // A row missing remotely may just not have been sent yet. The pending ids are in lower
        // case, hence the conversion.
        if (pending.contains(row.propertyId->toLower()))
            ++skipped;
        else
            purge.push_back(row);
    }
    if (purge.empty()) {
        core::Logger::log(QStringLiteral("No properties to purge (all have pending sync)"));
        co_return;
    }
    core::Logger::log(QStringLiteral("Purging %1 properties, skipping %2").arg(purge.size()).arg(skipped));
    qsizetype removed = 0;
    for (size_t start = 0; start < purge.size(); start += purgeRowsPerChunk) {
        const size_t end = std::min(purge.size(), start + size_t(purgeRowsPerChunk));
        for (size_t i = start; i < end; ++i) {
            // Each row has its own try, so one failure does not keep the rest, and only rows
            // really removed are counted.
            try {
                removeLocalPropertyRow(purge[i]);
                ++removed;
            } catch (const std::exception &error) {
                reportPurgeException(QStringLiteral("Error purging property ") + *purge[i].propertyId
                    + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
        }
        // Pauses between chunks only, not after the last one, so a short purge ends without delay.
        if (end < purge.size())
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    core::Logger::log(QStringLiteral("Successfully purged %1 properties from local cache").arg(removed));
    if (skipped > 0)
        core::Logger::log(
            QStringLiteral("Skipped %1 properties due to pending sync").arg(skipped), core::LogLevel::debug);
}

// Starts from the user's local grants, not from a remote answer. Granted properties without queued
// work in their subtree are deleted with everything below them, followed by their grant rows.
QCoro::Task<> PropertyRepositoryImpl::purgeLocalAccessiblePropertiesForInvitedUser(QString userId)
{
    const auto grants
        = m_store.get<store::UserPropertyAccess>(store::StoreQuery::where(QStringLiteral("userId"), userId));
    if (grants.empty()) {
        core::Logger::log(QStringLiteral("No access grants found for user ") + userId, core::LogLevel::debug);
        co_return;
    }
    QStringList ids;
    for (const store::UserPropertyAccess &grant : grants) {
        // Several grants can name the same property. Listing it once keeps the counts right and
        // avoids walking its subtree twice.
        if (!grant.propertyId.isEmpty() && !ids.contains(grant.propertyId))
            ids.append(grant.propertyId);
    }
    if (ids.isEmpty()) {
        core::Logger::log(QStringLiteral("No property IDs to remove for user ") + userId, core::LogLevel::debug);
        co_return;
    }
    core::Logger::log(QStringLiteral("Processing %1 properties for purge...").arg(ids.size()));
    const QSet<QString> pending = pendingWorkIds();
    core::Logger::log(QStringLiteral("Found %1 properties with pending sync operations").arg(pending.size()),
        core::LogLevel::debug);
    QStringList toDelete;
    qsizetype skipped = 0;
    for (const QString &id : ids) {
        // The cheap test comes first: the subtree check reads the property table and may query
        // five more tables.
        if (pending.contains(id.toLower()) || subtreeHasPendingWork(id, pending))
            ++skipped;
        else
            toDelete.append(id);
    }
    if (toDelete.isEmpty()) {
        core::Logger::log(QStringLiteral("No properties to delete (all %1 have pending sync)").arg(skipped));
        co_return;
    }
    core::Logger::log(QStringLiteral("Deleting %1 properties, skipping %2").arg(toDelete.size()).arg(skipped));
    co_await batchCascadeDeleteProperties(toDelete);

    std::vector<store::UserPropertyAccess> accessRows;
    for (const store::UserPropertyAccess &grant : grants) {
        // Grants of skipped properties are kept, so a later purge finds these properties again
        // once their queued work has been sent.
        if (toDelete.contains(grant.propertyId))
            accessRows.push_back(grant);
    }
    qsizetype removedGrants = 0;
    for (size_t start = 0; start < accessRows.size(); start += purgeRowsPerChunk) {
        const size_t end = std::min(accessRows.size(), start + size_t(purgeRowsPerChunk));
        for (size_t i = start; i < end; ++i) {
            try {
                // Goes through the store, unlike the property rows, because the backend has to
                // learn of the removed grant.
                m_store.remove(accessRows[i]);
                ++removedGrants;
            } catch (const std::exception &error) {
                reportPurgeException(QStringLiteral("Error deleting access grant for ")
                    + accessRows[i].propertyId + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
        }
        if (end < accessRows.size())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    // The first number counts the granted properties handed to the cascade, without the
    // descendants that went with them.
    core::Logger::log(QStringLiteral("Purge complete for user ") + userId
        + QStringLiteral(": %1 properties deleted, %2 access grants removed, %3 properties skipped")
              .arg(toDelete.size())
              .arg(removedGrants)
              .arg(skipped));
}

// Looks for queued work anywhere below a root, level by level, and stops at the first hit. One
// queued payment for a room's lease is enough to keep the whole building, since deleting the
// building would take that payment with it.
bool PropertyRepositoryImpl::subtreeHasPendingWork(const QString &rootId, const QSet<QString> &pending)
{
    // With nothing pending no id can match, so the table reads are saved.
    if (pending.isEmpty())
        return false;
    // The list contains the root itself as well as its descendants.
    const QStringList subtree = collectAllDescendants({rootId});
    const auto named = [&](const QStringList &ids) {
        for (const QString &id : ids) {
            if (pending.contains(id.toLower()))
                return true;
        }
        return false;
    };
    if (named(subtree))
        return true;
    core::Database &db = m_store.database();
    const QString failure = QStringLiteral("Error reading the rows below a property: ");
    // A lookup that fails counts as named, so nothing is removed on a guess.
    const auto logs = purgeIdsWhereIn(db, QStringLiteral("PropertyLog"), QStringLiteral("log_id"),
        QStringLiteral("property_id"), subtree, failure);
    const auto tenants = purgeIdsWhereIn(db, QStringLiteral("Tenant"), QStringLiteral("tenant_id"),
        QStringLiteral("property_id"), subtree, failure);
    const auto contracts = purgeIdsWhereIn(db, QStringLiteral("Contract"), QStringLiteral("contract_id"),
        QStringLiteral("property_id"), subtree, failure);
    // The tests for failed lookups come first, so the lists are dereferenced only when present.
    // That also holds for contracts in the next query.
    if (!logs || !tenants || !contracts || named(*logs) || named(*tenants) || named(*contracts))
        return true;
    const auto agreements = purgeIdsWhereIn(db, QStringLiteral("Agreement"), QStringLiteral("agreement_id"),
        QStringLiteral("contract_id"), *contracts, failure);
    if (!agreements || named(*agreements))
        return true;
    const auto payments = purgeIdsWhereIn(db, QStringLiteral("Payment"), QStringLiteral("payment_id"),
        QStringLiteral("agreement_id"), *agreements, failure);
    return !payments || named(*payments);
}

// Deletes the roots and everything below them locally with SQL. It opens no transaction and pauses
// between tables, so finished deletions stay if a later one fails. The order from dependants to
// properties is what keeps such a partial result usable.
QCoro::Task<> PropertyRepositoryImpl::batchCascadeDeleteProperties(QStringList rootIds)
{
    if (rootIds.isEmpty())
        co_return;
    QElapsedTimer timer;
    timer.start();
    core::Logger::log(QStringLiteral("Starting cascade delete for %1 root properties...").arg(rootIds.size()));
    const QStringList all = collectAllDescendants(rootIds);
    if (all.isEmpty()) {
        core::Logger::log(QStringLiteral("No properties found to delete"), core::LogLevel::debug);
        co_return;
    }
    core::Logger::log(
        QStringLiteral("Cascade deleting %1 total properties (including descendants)...").arg(all.size()));

    // Every id is looked up before anything is deleted: a failed lookup stops the cascade, so no
    // dependant is left behind without its parent or deleted while its rows stay.
    const std::optional<QStringList> contracts = co_await getContractIdsForProperties(all);
    if (!contracts) {
        core::Logger::log(
            QStringLiteral("Cascade delete stopped: the contracts of the properties could not be read"),
            core::LogLevel::error);
        co_return;
    }
    // Starts as an empty list, not as nullopt, which stands for a failed lookup.
    std::optional<QStringList> agreements = QStringList();
    if (!contracts->isEmpty()) {
        agreements
            = purgeIdsWhereIn(m_store.database(), QStringLiteral("Agreement"), QStringLiteral("agreement_id"),
                QStringLiteral("contract_id"), *contracts, QStringLiteral("Error fetching agreement IDs: "));
        if (!agreements) {
            core::Logger::log(
                QStringLiteral("Cascade delete stopped: the agreements of the contracts could not be read"),
                core::LogLevel::error);
            co_return;
        }
    }

    bool complete = batchDeleteViaSql(QStringLiteral("PropertyLog"), all, QStringLiteral("property_id"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!contracts->isEmpty()) {
        core::Logger::log(QStringLiteral("Processing %1 contracts...").arg(contracts->size()), core::LogLevel::debug);
        // The deletion stands to the left of && so that it runs even when an earlier one failed;
        // the other way round, a false flag would skip it. Payments are deleted by the agreement
        // ids read above, so they do not depend on agreement rows that go next.
        complete = batchDeleteViaSql(QStringLiteral("Payment"), *agreements, QStringLiteral("agreement_id"))
            && complete;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        complete = batchDeleteViaSql(QStringLiteral("Agreement"), *contracts, QStringLiteral("contract_id"))
            && complete;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        complete
            = batchDeleteViaSql(QStringLiteral("Contract"), all, QStringLiteral("property_id")) && complete;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    // Outside the block for contracts, because a tenant can be assigned to a property that has no
    // lease.
    complete = batchDeleteViaSql(QStringLiteral("Tenant"), all, QStringLiteral("property_id")) && complete;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!complete) {
        // The properties stay while rows below them remain, so none is left without its parent.
        core::Logger::log(
            QStringLiteral("Cascade delete kept the properties: rows below them could not be deleted"),
            core::LogLevel::error);
        co_return;
    }
    // The walk lists a child after the parent it was reached through, so reading it backwards
    // turns building, floor, room into room, floor, building.
    QStringList deepestFirst(all.crbegin(), all.crend());
    batchDeleteViaSql(QStringLiteral("Property"), deepestFirst, QStringLiteral("property_id"));
    core::Logger::log(QStringLiteral("Successfully cascade deleted %1 properties in %2ms")
                    .arg(all.size())
                    .arg(timer.elapsed()));
}

// Reads the property table once and walks it in memory, breadth first, instead of querying for
// each level. If A has children B and C, and C has D, the result is A, B, C, D. Roots are returned
// even when they have no row.
QStringList PropertyRepositoryImpl::collectAllDescendants(const QStringList &rootIds)
{
    QHash<QString, QStringList> children;
    for (const store::Property &row : m_store.get<store::Property>()) {
        if (row.parentId && row.propertyId)
            children[*row.parentId].append(*row.propertyId);
    }
    QStringList result;
    QSet<QString> seen;
    QStringList queue = rootIds;
    // Walks by index because the body appends to the list, which would invalidate the iterators of
    // a range loop. The id is copied for the same reason: appending can move the elements.
    for (qsizetype at = 0; at < queue.size(); ++at) {
        const QString id = queue[at];
        // Covers a root given twice, a root that also lies below another one, and parent cycles,
        // so the walk always ends.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        result.append(id);
        for (const QString &child : children.value(id)) {
            if (!seen.contains(child))
                queue.append(child);
        }
    }
    return result;
}

// An empty list means that there are no contracts, nullopt that they could not be read. The
// cascade goes on after the first and stops after the second.
QCoro::Task<std::optional<QStringList>> PropertyRepositoryImpl::getContractIdsForProperties(
    QStringList propertyIds)
{
    if (propertyIds.isEmpty())
        co_return QStringList();
    co_return purgeIdsWhereIn(m_store.database(), QStringLiteral("Contract"), QStringLiteral("contract_id"),
        QStringLiteral("property_id"), propertyIds, QStringLiteral("Error fetching contract IDs: "));
}

// Deletes the rows whose column holds one of the ids, chunk by chunk, without the store's remove.
// A failed chunk is logged and the next still runs; the result is true only if every chunk
// succeeded, which decides whether the cascade may delete the properties.
bool PropertyRepositoryImpl::batchDeleteViaSql(
    const QString &table, const QStringList &ids, const QString &column)
{
    bool complete = true;
    for (const QStringList &chunk : store::keyRuns(ids, purgeIdsPerStatement)) {
        try {
            core::Statement remove
                = m_store.database().prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                                                 .arg(table, column, purgePlaceholders(chunk.size())));
            for (qsizetype i = 0; i < chunk.size(); ++i)
                remove.bind(int(i + 1), chunk[i]);
            remove.exec();
            // The number is that of the ids in the chunk, not of the rows deleted: one property id
            // can match many logs or none.
            core::Logger::log(
                QStringLiteral("Deleted %1 %2 records").arg(chunk.size()).arg(table), core::LogLevel::debug);
        } catch (const std::exception &error) {
            core::Logger::log(QStringLiteral("Error batch deleting ") + table + QStringLiteral(": ")
                    + QString::fromUtf8(error.what()),
                core::LogLevel::error);
            complete = false;
        }
    }
    return complete;
}

} // namespace properties
