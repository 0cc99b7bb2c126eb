/*
 * Reads one owner's properties, contracts, agreements, payments, tenants and property logs into a
 * snapshot for a set of requested properties. The repository call first tries a worker thread with
 * its own read-only connection; when the database has no file to reopen, the same reader runs on
 * the repository's connection and yields to the event loop. The reader settles which properties
 * are visible, then reads the tables in dependency order: contracts come before agreements and
 * tenants, and agreements before payments, because the ids found in one table widen the next read.
 * Rows are filtered, merged by id, sorted, and then turned into models.
 */
#include "read_model/pms_report_snapshot.h"

#include "core/database.h"
#include "core/statement.h"
#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/aggregate_query_worker.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/pms_store_rows.h"
#include "read_model/text_positions.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace pmsr = pms::read;

namespace {

// Positions sorted in one go before sortRecords yields; this is also the starting width of its
// merge passes.
constexpr qsizetype reportRunSize = 1024;
// Positions moved during merging between two yields, counted across all passes.
constexpr qsizetype reportMergeYield = 8192;
// Rows decoded between two yields in decodeProperties.
constexpr qsizetype reportDecodeBatch = 256;

void reportProgress(const pms::ReportProgress &onProgress, const QString &text)
{
    // The callback is optional; without one the text is dropped.
    if (onProgress)
        onProgress(text);
}

// Goes through sortText, as the visible ids in the reader do, so raw column texts and those ids
// can be compared with each other.
QString reportText(const core::Statement &statement, pms::ModelColumn column)
{
    return pms::sortText(pms::columnAt(statement, column));
}

// One row of a table as the snapshot keeps it: the texts of its id and sort columns, and its model,
// or the failure of its decoding, which counts only when the row is kept.
template<class Model>
struct ReportRecord {
    QString id;
    QString key;
    Model model;
    // Set when decoding threw; the model then holds no usable row, and id, property, link and key
    // are read from the raw columns instead.
    std::exception_ptr failure;
};

// Rows kept by the text of their id: empty ids dropped, a later row replacing the earlier one.
template<class Model>
class ReportRecords {
public:
    void keep(ReportRecord<Model> record)
    {
        if (record.id.isEmpty())
            return;
        // A new id gets the next position, which is also the index its record takes in m_records.
        // For ids a, b, a the third record overwrites index 0 and the order stays a, b.
        const auto [position, added] = m_ids.insert(record.id);
        if (added)
            m_records.push_back(std::move(record));
        else
            m_records[std::size_t(position)] = std::move(record);
    }
    // Hands over the rows but leaves m_ids in place, so ids() still answers for the later reads.
    // Nothing may be kept after this call: a repeated id would index into the emptied vector.
    std::vector<ReportRecord<Model>> take() { return std::move(m_records); }
    // The ids of the rows kept, which the reads that follow them look up.
    const pms::TextPositions &ids() const { return m_ids; }

private:
    // Position i here belongs to m_records[i]; the two must grow together.
    pms::TextPositions m_ids;
    std::vector<ReportRecord<Model>> m_records;
};

// How a table's rows are read: its schema and decoder, the fields of its id and sort columns, the
// field a whole-owner read follows besides the property, and the texts of those fields in a
// decoded model (the same as the columns' texts; a row that fails to decode is read raw). A sort
// column that holds a date is compared by its stored text, so it is always read raw.
template<class StoreModel, class Columns, class Model>
struct ReportTable {
    const char *idField;
    const char *keyField;
    // Null for a table that is kept by property alone; linkOf is null in the same tables.
    const char *linkField;
    QString (*idOf)(const Model &);
    QString (*propertyOf)(const Model &);
    QString (*linkOf)(const Model &);
    // Null when the sort key has to be the stored text, as for the date columns.
    QString (*keyOf)(const Model &);
};

// A whole-owner read keeps a row when its property is picked (there every property the user may
// see is) or its link field names a record already kept; a chunked read keeps every row.
struct ReportFilter {
    // Null switches the whole filter off, the links included, since links are consulted only after
    // the property check has failed.
    const pms::TextPositions *properties = nullptr;
    const pms::TextPositions *links = nullptr;
};

// Runs one statement and puts its surviving rows into records. Several calls may fill the same
// records, and a row met again replaces the earlier copy instead of doubling it.
template<class StoreModel, class Columns, class Model>
void reportRead(core::Database &db, pms::StoredDates &dates,
    const ReportTable<StoreModel, Columns, Model> &table, const QString &sql,
    const std::vector<core::SqlValue> &arguments, const ReportFilter &filter, ReportRecords<Model> &records)
{
    core::Statement statement = pms::aggregateStatement(db, sql, arguments);
    const pms::SchemaPositions<StoreModel> at(statement);
    const Columns columns(statement);
    const pms::ModelColumn id = at[table.idField];
    const pms::ModelColumn key = at[table.keyField];
    const pms::ModelColumn property = at["propertyId"];
    // The default column stands in when the table has no link field. It is not read, because the
    // filter below asks for linkOf before it touches the link.
    const pms::ModelColumn link = table.linkField ? at[table.linkField] : pms::ModelColumn {};
    while (statement.step()) {
        ReportRecord<Model> record;
        // A failure is stored rather than raised, because the row may still be filtered out or
        // replaced by a later row with the same id. A broken row of a property that was not picked
        // therefore does not stop the report.
        try {
            record.model = columns.decode(statement, dates);
        } catch (...) {
            record.failure = std::current_exception();
        }
        const bool decoded = !record.failure;
        // Skips a row when its property is not in the set and no link vouches for it. For example,
        // a payment under another property stays if its agreementId names an agreement already
        // kept.
        if (filter.properties
            && !filter.properties->contains(
                decoded ? table.propertyOf(record.model) : reportText(statement, property))
            && !(filter.links && table.linkOf
                && filter.links->contains(
                    decoded ? table.linkOf(record.model) : reportText(statement, link))))
            continue;
        record.id = decoded ? table.idOf(record.model) : reportText(statement, id);
        // Stops before the sort key is read for a row that keep would drop anyway.
        if (record.id.isEmpty())
            continue;
        // The key falls back to the stored text both for a row that failed to decode and for a
        // table without keyOf.
        record.key = decoded && table.keyOf ? table.keyOf(record.model) : reportText(statement, key);
        records.keep(std::move(record));
    }
}

// Each chunk of ids through the statement head, closed with ")".
template<class StoreModel, class Columns, class Model>
void reportReadChunks(core::Database &db, pms::StoredDates &dates,
    const ReportTable<StoreModel, Columns, Model> &table, const QString &head, const QString &ownerId,
    const QStringList &ids, ReportRecords<Model> &records)
{
    // The owner is bound first because the head tests user_id ahead of the IN list. A chunk of
    // three ids thus binds four values: the owner, then the three ids.
    for (const QStringList &chunk : pms::idChunks(ids)) {
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        // The empty filter keeps every row with an id, as the statement itself already limits the
        // rows to the chunk.
        reportRead(db, dates, table, head + pms::placeholders(chunk.size()) + QLatin1Char(')'), arguments, {},
            records);
    }
}

// The models in the records' order; the first failure among them is raised.
template<class Model>
std::vector<Model> reportModels(std::vector<ReportRecord<Model>> &records)
{
    std::vector<Model> models;
    models.reserve(records.size());
    for (ReportRecord<Model> &record : records) {
        // Raised only here, after filtering, replacement and sorting, so a broken row that was not
        // kept has no effect. With several broken rows, the sort order decides which failure the
        // caller sees.
        if (record.failure)
            std::rethrow_exception(record.failure);
        models.push_back(std::move(record.model));
    }
    return models;
}

// Reads only the id texts, which reportModels leaves in place when it moves the models out.
template<class Model>
QStringList reportIds(const std::vector<ReportRecord<Model>> &records)
{
    QStringList ids;
    ids.reserve(qsizetype(records.size()));
    for (const ReportRecord<Model> &record : records)
        ids << record.id;
    return ids;
}

// A missing id and an empty one become the same text, so reportRead drops both.
QString reportTextOf(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

// Contracts have no link: a whole-owner read keeps them by property alone. Their start date is
// compared as stored text, hence no keyOf.
const ReportTable<store::Contract, pms::ContractColumns, lease::ContractModel> reportContracts {"contractId",
    "contractStartDate", nullptr,
    [](const lease::ContractModel &model) { return reportTextOf(model.contractId); },
    [](const lease::ContractModel &model) { return reportTextOf(model.propertyId); }, nullptr, nullptr};
// Linked by contractId, so an agreement is kept through its contract even when its own property is
// not among those picked.
const ReportTable<store::Agreement, pms::AgreementColumns, lease::AgreementModel> reportAgreements {
    "agreementId", "updatedAt", "contractId",
    [](const lease::AgreementModel &model) { return reportTextOf(model.agreementId); },
    [](const lease::AgreementModel &model) { return reportTextOf(model.propertyId); },
    [](const lease::AgreementModel &model) { return reportTextOf(model.contractId); }, nullptr};
// Linked by agreementId in the same way, which is why the agreements have to be read before the
// payments.
const ReportTable<store::Payment, pms::PaymentColumns, lease::PaymentModel> reportPayments {"paymentId",
    "actualPayedDate", "agreementId",
    [](const lease::PaymentModel &model) { return reportTextOf(model.paymentId); },
    [](const lease::PaymentModel &model) { return reportTextOf(model.propertyId); },
    [](const lease::PaymentModel &model) { return reportTextOf(model.agreementId); }, nullptr};
// The link is the tenant's own id, because here the contracts point at the tenant and not the
// other way round. The set it is looked up in holds the tenant ids named by the kept contracts.
// The first name is plain text, so the sort key can come from the decoded model.
const ReportTable<store::Tenant, pms::TenantColumns, lease::TenantModel> reportTenants {"tenantId",
    "tenantFirstName", "tenantId",
    [](const lease::TenantModel &model) { return reportTextOf(model.tenantId); },
    [](const lease::TenantModel &model) { return reportTextOf(model.propertyId); },
    [](const lease::TenantModel &model) { return reportTextOf(model.tenantId); },
    [](const lease::TenantModel &model) { return model.tenantFirstName; }};
// Logs are kept by property alone and ordered by the stored text of createdAt.
const ReportTable<store::PropertyLog, pms::PropertyLogColumns, properties::PropertyLogModel> reportLogs {
    "logId", "createdAt", nullptr, [](const properties::PropertyLogModel &model) { return model.id; },
    [](const properties::PropertyLogModel &model) { return model.propertyId; }, nullptr, nullptr};

// Whether any id is left after trimming; stops at the first one.
bool hasReportPropertyId(const QStringList &ids)
{
    // Tests for a character that is not a space, which is the same condition as trimmed() leaving
    // something, but without building a new string for each id.
    return std::ranges::any_of(
        ids, [](const QString &id) { return std::ranges::any_of(id, [](QChar c) { return !c.isSpace(); }); });
}

// What the worker sends back: the snapshot or the error's text.
struct ReportWorkerResult {
    pms::PmsReportReadSnapshot snapshot;
    // Only the text is carried over; loadNativeReportSnapshot throws it again on the awaiting
    // thread.
    std::optional<std::string> error;
};

// Runs on the worker thread from opening the connection to the finished snapshot. It shares no
// connection with the caller, and errors derived from std::exception leave it as text in the
// result.
ReportWorkerResult readReportOnOwnConnection(const QString &path, bool isLandlord, const QString &ownerId,
    const QStringList &propertyIds, const QString &userId, const pms::ReportProgress &send)
{
    ReportWorkerResult result;
    try {
        core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
        // Waits up to 1000 ms for a lock held by another connection instead of failing at once.
        db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
        // One pass over every table of the owner: mapped pages rather than a read call per page.
        db.exec(QStringLiteral("PRAGMA mmap_size=268435456"));
        // One transaction spans all the statements, so they see the same state of the database.
        // Without it a write between two reads could, for example, give payments whose agreements
        // were not yet there when the agreements were read. DEFERRED takes no lock until the first
        // read.
        db.exec(QStringLiteral("BEGIN DEFERRED"));
        // No event loop needs to stay responsive on this thread, so the reader runs straight
        // through. That also makes the whole-owner reads available.
        pms::PmsReportSourceReader reader(db, false);
        QCoro::Task<pms::PmsReportReadSnapshot> task
            = reader.read(isLandlord, send, ownerId, propertyIds, userId);
        // Drives the coroutine to its end on this thread; an exception from the read surfaces
        // here, inside the try block.
        result.snapshot = QCoro::waitFor(task);
    } catch (const std::exception &error) {
        result.error = error.what();
    }
    return result;
}

} // namespace

namespace pms {

// The zero-length sleep suspends the coroutine until the event loop comes round again, so queued
// events get their turn. When the reader is not cooperative it returns without suspending.
QCoro::Task<> PmsReportSourceReader::yieldNow()
{
    if (m_cooperative)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Orders by key and then by id, both in the same direction. It works on the caller's vector by
// reference across suspensions, so the caller must await it and leave the vector alone until it is
// done.
template<class Record>
QCoro::Task<> PmsReportSourceReader::sortRecords(std::vector<Record> &records, bool descending)
{
    // The sort moves positions; the records are moved into place at the end.
    const auto less = [&records, descending](std::size_t leftAt, std::size_t rightAt) {
        const Record &left = records[leftAt];
        const Record &right = records[rightAt];
        // Ids are unique within ReportRecords, so the id settles equal keys and the result does
        // not depend on the table's order. With equal keys and ids 1 and 2, ascending gives 1, 2
        // and descending gives 2, 1.
        if (left.key != right.key)
            return descending ? right.key < left.key : left.key < right.key;
        return descending ? right.id < left.id : left.id < right.id;
    };
    // The rows come in the order of their table, which often is that of the sort already, or its
    // reverse (rows written as time goes by): either is seen in one pass.
    const auto inOrder = [&records, &less](bool reversed) {
        // Compares neighbours only. For keys 3, 2, 1 in an ascending sort the first check fails at
        // i = 1, the reversed check passes, and one reversal finishes the work. Empty and
        // single-row vectors count as in order.
        for (std::size_t i = 1; i < records.size(); ++i) {
            if (reversed ? !less(i, i - 1) : less(i, i - 1))
                return false;
        }
        return true;
    };
    if (inOrder(false))
        co_return;
    if (inOrder(true)) {
        std::reverse(records.begin(), records.end());
        co_return;
    }
    co_await yieldNow();
    // From here on less looks records up by position, so the records must not move until the order
    // is final.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const qsizetype count = qsizetype(order.size());
    // Sorts separate runs with a yield after each. With 2500 records the runs are 0–1023,
    // 1024–2047 and 2048–2499.
    for (qsizetype start = 0; start < count; start += reportRunSize) {
        std::sort(order.begin() + start, order.begin() + std::min(count, start + reportRunSize), less);
        co_await yieldNow();
    }
    if (count > reportRunSize) {
        std::vector<std::size_t> buffer(order.size());
        qsizetype moved = 0;
        // Merges neighbouring runs and doubles the width until one run covers everything. With
        // 2500 records, width 1024 joins the first two runs and copies the third, width 2048 joins
        // the remaining two, and 4096 ends the loop.
        for (qsizetype width = reportRunSize; width < count; width *= 2) {
            for (qsizetype start = 0; start < count; start += 2 * width) {
                // Both bounds are clamped to count, so a last run without a partner has an empty
                // right half and is simply copied.
                const qsizetype middle = std::min(count, start + width);
                const qsizetype end = std::min(count, start + 2 * width);
                // Left wins ties: take the right one only when it is strictly smaller.
                qsizetype left = start;
                qsizetype right = middle;
                qsizetype out = start;
                while (left < middle || right < end) {
                    if (right >= end
                        || (left < middle && !less(order[std::size_t(right)], order[std::size_t(left)])))
                        buffer[std::size_t(out++)] = order[std::size_t(left++)];
                    else
                        buffer[std::size_t(out++)] = order[std::size_t(right++)];
                    // The counter is not reset between passes. 2500 records take two passes, 5000
                    // moves in all, and so never yield here.
                    if (++moved % reportMergeYield == 0)
                        co_await yieldNow();
                }
            }
            // The output of this pass becomes the input of the next; the old order is overwritten
            // as the new buffer.
            order.swap(buffer);
        }
    }
    // Each position occurs once in order, so each record is moved out exactly once before the
    // vectors are swapped.
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    for (const std::size_t at : order)
        sorted.push_back(std::move(records[at]));
    records.swap(sorted);
}

// Holds the rows by reference across its yields, so they must live in the caller until the task
// has been awaited.
QCoro::Task<std::vector<properties::PropertyModel>> PmsReportSourceReader::decodeProperties(
    const std::vector<store::LocalRow> &rows)
{
    std::vector<properties::PropertyModel> models;
    models.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        models.push_back(pmsr::propertyFromRaw(rows[i]));
        // Yields after rows 256, 512 and so on; a shorter list is decoded in one go.
        if ((i + 1) % reportDecodeBatch == 0)
            co_await yieldNow();
    }
    co_return models;
}

// The parameters are taken by value so that the coroutine owns them across its suspensions. The
// steps build on each other: access, selection, contracts, agreements, payments, tenants,
// properties, logs. An empty selection ends the read before the first of those tables is queried.
QCoro::Task<PmsReportReadSnapshot> PmsReportSourceReader::read(
    bool isLandlord, ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId)
{
    if (ownerId.isEmpty() || userId.isEmpty() || !hasReportPropertyId(propertyIds))
        co_return PmsReportReadSnapshot::empty();

    reportProgress(onProgress, QStringLiteral("Checking property access…"));
    std::vector<core::SqlValue> accessArguments {ownerId};
    // A landlord sees every property of the owner. INDEXED BY makes SQLite reject the statement if
    // the named index does not exist, so the index names in these queries have to match the
    // schema.
    QString accessSql = pmsr::readSql(QStringLiteral(
        "SELECT property_id FROM {property} INDEXED BY idx_pms_source_property_id WHERE user_id = ?"));
    if (!isLandlord) {
        std::pair<std::vector<core::SqlValue>, QString> access
            = pmsr::sourceAccessCte(false, ownerId, userId);
        // The access query brings its own placeholders, so its arguments replace the owner-only
        // list instead of extending it.
        accessArguments = std::move(access.first);
        accessSql = access.second + QStringLiteral(" SELECT property_id FROM accessible_property");
    }
    TextPositions visible;
    // Counts rows, while visible counts distinct ids; the whole-owner test below relies on that
    // difference.
    qsizetype accessRows = 0;
    {
        // The inner block ends the statement before the yield, so no open cursor is held while
        // other work runs.
        core::Statement access = pms::aggregateStatement(m_db, accessSql, accessArguments);
        while (access.step()) {
            visible.insert(sortText(access.columnValue(0)));
            ++accessRows;
        }
    }
    co_await yieldNow();
    // The requested ids trimmed, in their order, each visible one once.
    QStringList selected;
    // Runs parallel to the positions in visible and marks the ids already picked. If only p1 is
    // visible, a request for " p1 ", "p1" and "p9" selects p1 once.
    std::vector<bool> taken(std::size_t(visible.size()), false);
    for (const QString &requested : propertyIds) {
        const QString id = requested.trimmed();
        if (id.isEmpty())
            continue;
        const qsizetype found = visible.find(id);
        if (found == TextPositions::absent || taken[std::size_t(found)])
            continue;
        taken[std::size_t(found)] = true;
        selected << id;
    }
    if (selected.isEmpty())
        co_return PmsReportReadSnapshot::empty();
    // True when every access row was picked. Five rows with five picked ids qualify; four picked
    // ids do not. If two rows shared an id, the selection would stay smaller than the row count
    // and the chunked reads would be used.
    const bool wholeOwner = !m_cooperative && isLandlord && accessRows == selected.size();
    const std::vector<core::SqlValue> ownerArgument {ownerId};
    // The braced table name is inserted first, so readSql receives it as part of the full
    // statement.
    const auto whole = [](const char *table) {
        return pmsr::readSql(QStringLiteral("SELECT * FROM %1 WHERE user_id = ?").arg(QLatin1String(table)));
    };

    // Contracts, newest start first.
    reportProgress(onProgress, QStringLiteral("Loading contracts…"));
    ReportRecords<lease::ContractModel> contractRecords;
    if (wholeOwner) {
        // Without a link set, the property alone decides. In a whole-owner read, visible and the
        // picked ids are the same set.
        reportRead(
            m_db, m_dates, reportContracts, whole("{contract}"), ownerArgument, {&visible}, contractRecords);
    } else {
        reportReadChunks(m_db, m_dates, reportContracts,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {contract} INDEXED BY idx_pms_source_contract_property\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, contractRecords);
    }
    std::vector<ReportRecord<lease::ContractModel>> contractRows = contractRecords.take();
    co_await sortRecords(contractRows, true);
    // The chunked reads follow the ids in the sorted order; a whole-owner read looks them up.
    const QStringList contractIds = wholeOwner ? QStringList() : reportIds(contractRows);
    std::vector<lease::ContractModel> contracts = reportModels(contractRows);
    // Tenant ids named by the contracts, as a list for the chunked read or a set for the
    // whole-owner read. Duplicates and empty entries do no harm, since the records merge by id and
    // drop rows whose id is empty.
    QStringList namedTenants;
    TextPositions namedTenantSet;
    for (const lease::ContractModel &contract : contracts) {
        const QString tenantId = contract.tenantId.value_or(QString());
        if (wholeOwner)
            namedTenantSet.insert(tenantId);
        else
            namedTenants << tenantId;
    }

    reportProgress(onProgress, QStringLiteral("Loading agreements…"));
    ReportRecords<lease::AgreementModel> agreementRecords;
    if (wholeOwner) {
        // The contract rows have been taken by now, but ids() still holds their ids.
        reportRead(m_db, m_dates, reportAgreements, whole("{agreement}"), ownerArgument,
            {&visible, &contractRecords.ids()}, agreementRecords);
    } else {
        // Two reads fill the same records: agreements of the picked properties, then agreements of
        // the kept contracts whatever their property. One that both reads find is kept once.
        reportReadChunks(m_db, m_dates, reportAgreements,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {agreement} INDEXED BY idx_agreement_user_property_contract\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, agreementRecords);
        reportReadChunks(m_db, m_dates, reportAgreements,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {agreement} INDEXED BY idx_pms_agreement_contract_history\n"
                               "           WHERE user_id = ? AND contract_id IN (")),
            ownerId, contractIds, agreementRecords);
    }
    std::vector<ReportRecord<lease::AgreementModel>> agreementRows = agreementRecords.take();
    // Ascending, so the agreement with the smallest updatedAt text comes first.
    co_await sortRecords(agreementRows, false);
    const QStringList agreementIds = wholeOwner ? QStringList() : reportIds(agreementRows);
    std::vector<lease::AgreementModel> agreements = reportModels(agreementRows);

    reportProgress(onProgress, QStringLiteral("Loading payments…"));
    ReportRecords<lease::PaymentModel> paymentRecords;
    if (wholeOwner) {
        reportRead(m_db, m_dates, reportPayments, whole("{payment}"), ownerArgument,
            {&visible, &agreementRecords.ids()}, paymentRecords);
    } else {
        // The same pair of reads as for agreements, this time through the property and through the
        // kept agreements.
        reportReadChunks(m_db, m_dates, reportPayments,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {payment} INDEXED BY idx_pms_payment_property_report\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, paymentRecords);
        reportReadChunks(m_db, m_dates, reportPayments,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {payment} INDEXED BY idx_pms_payment_agreement_history\n"
                               "           WHERE user_id = ? AND agreement_id IN (")),
            ownerId, agreementIds, paymentRecords);
    }
    std::vector<ReportRecord<lease::PaymentModel>> paymentRows = paymentRecords.take();
    reportProgress(onProgress, QStringLiteral("Sorting payments…"));
    co_await sortRecords(paymentRows, false);
    reportProgress(onProgress, QStringLiteral("Preparing payment values…"));
    std::vector<lease::PaymentModel> payments = reportModels(paymentRows);

    reportProgress(onProgress, QStringLiteral("Loading tenants…"));
    ReportRecords<lease::TenantModel> tenantRecords;
    if (wholeOwner) {
        reportRead(m_db, m_dates, reportTenants, whole("{tenant}"), ownerArgument,
            {&visible, &namedTenantSet}, tenantRecords);
    } else {
        // Adds the tenants named by contracts to those of the picked properties, so a contract's
        // tenant is found even when the tenant row carries another property.
        reportReadChunks(m_db, m_dates, reportTenants,
            pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} INDEXED BY idx_pms_source_tenant_property\n"
                                         "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, tenantRecords);
        reportReadChunks(m_db, m_dates, reportTenants,
            pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} INDEXED BY idx_pms_source_tenant_id\n"
                                         "           WHERE user_id = ? AND tenant_id IN (")),
            ownerId, namedTenants, tenantRecords);
    }
    std::vector<ReportRecord<lease::TenantModel>> tenantRows = tenantRecords.take();
    co_await sortRecords(tenantRows, false);
    std::vector<lease::TenantModel> tenants = reportModels(tenantRows);

    // The picked properties and all their ancestors, first seen first, a later row replacing the
    // earlier one. The owner's rows that a whole-owner read takes are the access rows of the same
    // read transaction, whose ids were all distinct (each one picked once), so they need no index.
    reportProgress(onProgress, QStringLiteral("Loading property details…"));
    std::vector<properties::PropertyModel> properties;
    TextPositions propertyPositions;
    properties.reserve(std::size_t(selected.size()));
    // Decodes rows straight into properties. Unlike reportRead it does not hold failures back: a
    // row that fails to decode ends the whole read at once.
    const auto readProperties = [&](const QString &sql, const std::vector<core::SqlValue> &arguments) {
        core::Statement statement = pms::aggregateStatement(m_db, sql, arguments);
        const PropertyColumns columns(statement);
        while (statement.step()) {
            properties::PropertyModel property = columns.decode(statement);
            if (wholeOwner) {
                properties.push_back(std::move(property));
                continue;
            }
            // The positions outlive a single chunk, because picked properties in different chunks
            // can share an ancestor. That ancestor is read twice but appears once.
            const auto [position, added] = propertyPositions.insert(property.propertyId.value_or(QString()));
            if (added)
                properties.push_back(std::move(property));
            else
                properties[std::size_t(position)] = std::move(property);
        }
    };
    if (wholeOwner) {
        readProperties(pmsr::readSql(QStringLiteral(
                           "SELECT property_id, user_id, property_name, property_type,\n"
                           "          parent_id, owners, property_area, bedroom_count, bathroom_count, "
                           "property_address\n"
                           "          FROM {property} WHERE user_id = ?")),
            ownerArgument);
    } else {
        for (const QStringList &chunk : idChunks(selected)) {
            std::vector<core::SqlValue> arguments {ownerId};
            append(arguments, chunk);
            // The order follows the placeholders: owner, chunk ids, owner for the recursive step,
            // owner for the final join. A chunk of three ids binds six values.
            arguments.insert(arguments.end(), {ownerId, ownerId});
            // Climbs from the picked properties to their parents. UNION drops rows already found,
            // so even a circular parent chain comes to an end; UNION ALL would not. CROSS JOIN
            // makes SQLite keep the written order, so the ancestors drive the index lookups.
            readProperties(
                pmsr::readSql(QStringLiteral("WITH RECURSIVE ancestors(property_id, parent_id) AS (\n"
                                             "             SELECT property_id, parent_id FROM {property}\n"
                                             "             WHERE user_id = ? AND property_id IN ("))
                    + placeholders(chunk.size())
                    + pmsr::readSql(QStringLiteral(
                        ")\n"
                        "             UNION\n"
                        "             SELECT p.property_id, p.parent_id\n"
                        "             FROM ancestors a\n"
                        "             CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id\n"
                        "               ON p.user_id = ? AND p.property_id = a.parent_id\n"
                        "           )\n"
                        "           SELECT p.property_id, p.user_id, p.property_name, p.property_type,\n"
                        "                  p.parent_id, p.owners, p.property_area, p.bedroom_count,\n"
                        "                  p.bathroom_count, p.property_address\n"
                        "           FROM ancestors a\n"
                        "           CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id\n"
                        "             ON p.user_id = ? AND p.property_id = a.property_id")),
                arguments);
            co_await yieldNow();
        }
    }

    reportProgress(onProgress, QStringLiteral("Loading expenses…"));
    ReportRecords<properties::PropertyLogModel> logRecords;
    if (wholeOwner) {
        reportRead(m_db, m_dates, reportLogs, whole("{log}"), ownerArgument, {&visible}, logRecords);
    } else {
        reportReadChunks(m_db, m_dates, reportLogs,
            pmsr::readSql(QStringLiteral("SELECT * FROM {log} INDEXED BY idx_pms_log_property_cursor\n"
                                         "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, logRecords);
    }
    std::vector<ReportRecord<properties::PropertyLogModel>> logRows = logRecords.take();
    // Descending, so the log with the greatest createdAt text comes first.
    co_await sortRecords(logRows, true);
    std::vector<properties::PropertyLogModel> logs = reportModels(logRows);

    PmsReportReadSnapshot snapshot;
    snapshot.slice.properties = std::move(properties);
    snapshot.slice.tenants = std::move(tenants);
    snapshot.slice.contracts = std::move(contracts);
    snapshot.slice.agreements = std::move(agreements);
    snapshot.slice.payments = std::move(payments);
    snapshot.logs = std::move(logs);
    co_return snapshot;
}

// Lists the properties the user may pick, with just five columns filled from the query. Properties
// without a parent come first, then the rest, each group by lowercased name and then by id so that
// equal names keep a fixed order.
QCoro::Task<std::vector<properties::PropertyModel>> PmsReportSourceReader::selectableProperties(
    bool isLandlord, QString ownerId, QString userId)
{
    std::pair<std::vector<core::SqlValue>, QString> access
        = pmsr::sourceAccessCte(isLandlord, ownerId, userId);
    std::vector<core::SqlValue> arguments = std::move(access.first);
    // The owner is appended last because its placeholder, in the final WHERE, comes after those of
    // the access query.
    arguments.emplace_back(ownerId);
    const std::vector<store::LocalRow> rows = lease::rawQueryOn(m_db)(access.second
            + pmsr::readSql(QStringLiteral(
                "\n"
                "         SELECT p.property_id, p.parent_id, p.property_type, "
                "p.property_name, p.user_id\n"
                "         FROM {property} p\n"
                "         JOIN accessible_property allowed\n"
                "           ON allowed.property_id = p.property_id\n"
                "         WHERE p.user_id = ?\n"
                "         ORDER BY\n"
                "           CASE WHEN p.parent_id IS NULL OR p.parent_id = '' THEN 0 ELSE 1 END,\n"
                "           LOWER(COALESCE(p.property_name, '')),\n"
                "           p.property_id")),
        arguments);
    co_return co_await decodeProperties(rows);
}

// Runs the read on a worker and resumes with its result. An empty optional means that no second
// connection can be opened, not that the report is empty.
QCoro::Task<std::optional<PmsReportReadSnapshot>> loadNativeReportSnapshot(QString path, bool isLandlord,
    ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId)
{
    // An in-memory or temporary database belongs to the connection that made it; a second one
    // would open an empty database of its own.
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        co_return std::nullopt;
    // The receiving side of the progress channel lives on this thread; texts posted to it arrive in
    // order, and those still queued when it is gone are dropped.
    auto receiver = std::make_shared<QObject>();
    // Turns null once the receiver is destroyed, which is how a text delivered late notices that
    // nobody is waiting.
    QPointer<QObject> port(receiver.get());
    // Called on the worker, but it only posts the text; the queued connection makes onProgress
    // itself run on the receiver's thread.
    const ReportProgress send = [port, onProgress](const QString &text) {
        QMetaObject::invokeMethod(
            port.data(),
            [port, onProgress, text] {
                if (port && onProgress)
                    onProgress(text);
            },
            Qt::QueuedConnection);
    };
    // The result comes back through a holder rather than as the future's value: awaiting a future
    // of a value hands out a copy, and copying and freeing a large snapshot here stalls the loop.
    const auto result = std::make_shared<ReportWorkerResult>();
    // Everything is captured by value, so the worker does not depend on this coroutine's frame;
    // the shared holder keeps the result alive for both sides.
    QFuture<void> worker = QtConcurrent::run([path, isLandlord, ownerId, propertyIds, userId, send, result] {
        *result = readReportOnOwnConnection(path, isLandlord, ownerId, propertyIds, userId, send);
    });
    // The holder is read only after this point, when the worker has finished writing it, so it
    // needs no lock.
    co_await worker;
    // Texts posted before the result are delivered before this point resumes; let them through.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    receiver.reset();
    // The failure returns as a runtime_error with the original text; its original type is not
    // kept.
    if (result->error)
        throw std::runtime_error(*result->error);
    co_return std::move(result->snapshot);
}

} // namespace pms

QCoro::Task<pms::PmsReportReadSnapshot> pms::PmsReadRepository::getReportSnapshot(bool isLandlord,
    std::function<void(const QString &)> onProgress, QString ownerId, QStringList propertyIds, QString userId)
{
    // The reader trims and de-duplicates the ids (on the worker, off this thread); here only a
    // request without one usable id ends early.
    if (ownerId.isEmpty() || userId.isEmpty() || !hasReportPropertyId(propertyIds))
        co_return pms::PmsReportReadSnapshot::empty();
    // The projection's tables have to be installed before its database is queried, here or by the
    // worker.
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    const QString path = db.fileName();
    std::optional<pms::PmsReportReadSnapshot> native
        = co_await pms::loadNativeReportSnapshot(path, isLandlord, onProgress, ownerId, propertyIds, userId);
    // Only a missing result leads to the fallback. An error raised by the worker passes to the
    // caller and is not retried on this connection.
    if (native)
        co_return std::move(*native);
    // This connection is used on the caller's thread, so the reader yields between steps and
    // sticks to the chunked reads.
    pms::PmsReportSourceReader reader(db, true);
    co_return co_await reader.read(isLandlord, onProgress, ownerId, propertyIds, userId);
}

// Reads on the repository's own connection without a worker, and yields while it decodes longer
// lists.
QCoro::Task<std::vector<properties::PropertyModel>> pms::PmsReadRepository::getReportSelectableProperties(
    bool isLandlord, QString ownerId, QString userId)
{
    if (ownerId.isEmpty() || userId.isEmpty())
        co_return std::vector<properties::PropertyModel> {};
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    pms::PmsReportSourceReader reader(db, true);
    co_return co_await reader.selectableProperties(isLandlord, ownerId, userId);
}
