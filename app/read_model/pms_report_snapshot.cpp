#include "read_model/pms_report_snapshot.h"

#include "core/database.h"
#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/pms_store_rows.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace pmsr = pms::read;

namespace {

constexpr qsizetype reportRunSize = 1024;
constexpr qsizetype reportMergeYield = 8192;
constexpr qsizetype reportDecodeBatch = 256;
constexpr qsizetype reportDateCacheLimit = 16383;

using ReportRows = std::vector<store::LocalRow>;

ReportRows reportQuery(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &arguments)
{
    return lease::rawQueryOn(db)(sql, arguments);
}

void reportProgress(const pms::ReportProgress &onProgress, const QString &text)
{
    if (onProgress)
        onProgress(text);
}

QString reportCellText(const store::LocalRow &row, const QString &column)
{
    return pms::sortText(pms::cell(row, column));
}

// Rows kept by the text of their id: empty ids dropped, a later row replacing the earlier one.
void reportKeep(std::map<QString, store::LocalRow> &kept, ReportRows rows, const QString &idColumn)
{
    for (store::LocalRow &row : rows) {
        const QString id = reportCellText(row, idColumn);
        if (!id.isEmpty())
            kept[id] = std::move(row);
    }
}

ReportRows reportValues(std::map<QString, store::LocalRow> &kept)
{
    ReportRows rows;
    rows.reserve(kept.size());
    for (auto &entry : kept)
        rows.push_back(std::move(entry.second));
    return rows;
}

// Each chunk of ids through the statement head, closed with ")".
void reportReadChunks(core::Database &db, std::map<QString, store::LocalRow> &kept, const QString &head,
    const QString &ownerId, const QStringList &ids, const QString &idColumn)
{
    for (const QStringList &chunk : pms::idChunks(ids)) {
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        reportKeep(kept,
            reportQuery(db, head + pms::placeholders(chunk.size()) + QLatin1Char(')'), arguments), idColumn);
    }
}

QStringList reportColumnTexts(const ReportRows &rows, const QString &column)
{
    QStringList texts;
    for (const store::LocalRow &row : rows)
        texts << reportCellText(row, column);
    return texts;
}

QString reportDateKey(const core::SqlValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return QLatin1Char('t') + *text;
    if (const auto *integer = std::get_if<qint64>(&value))
        return QLatin1Char('i') + QString::number(*integer);
    if (const auto *real = std::get_if<double>(&value))
        return QLatin1Char('r') + QString::number(*real, 'g', 17);
    return QStringLiteral("n");
}

// Whether any id is left after trimming; stops at the first one.
bool hasReportPropertyId(const QStringList &ids)
{
    return std::ranges::any_of(
        ids, [](const QString &id) { return std::ranges::any_of(id, [](QChar c) { return !c.isSpace(); }); });
}

// What the worker sends back: the snapshot or the error's text.
struct ReportWorkerResult {
    pms::PmsReportReadSnapshot snapshot;
    std::optional<std::string> error;
};

ReportWorkerResult readReportOnOwnConnection(const QString &path, bool isLandlord, const QString &ownerId,
    const QStringList &propertyIds, const QString &userId, const pms::ReportProgress &send)
{
    ReportWorkerResult result;
    try {
        core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
        db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
        db.exec(QStringLiteral("BEGIN DEFERRED"));
        pms::PmsReportSourceReader reader(db, false);
        QCoro::Task<pms::PmsReportReadSnapshot> task
            = reader.read(isLandlord, send, ownerId, propertyIds, userId);
        result.snapshot = QCoro::waitFor(task);
    } catch (const std::exception &error) {
        result.error = error.what();
    }
    return result;
}

} // namespace

namespace pms {

QCoro::Task<> PmsReportSourceReader::yieldNow()
{
    if (m_cooperative)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<> PmsReportSourceReader::sortRows(
    Rows &rows, const char *columnName, const char *idName, bool descending)
{
    // The sort works on each row's two key texts, read once, and moves the rows into place at the end.
    struct SortEntry {
        QString key;
        QString id;
        std::size_t row = 0;
    };
    const QString column = QString::fromLatin1(columnName);
    const QString idColumn = QString::fromLatin1(idName);
    std::vector<SortEntry> entries;
    entries.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        entries.push_back({reportCellText(rows[i], column), reportCellText(rows[i], idColumn), i});
    const auto less = [descending](const SortEntry &left, const SortEntry &right) {
        if (left.key != right.key)
            return descending ? right.key < left.key : left.key < right.key;
        return descending ? right.id < left.id : left.id < right.id;
    };
    const qsizetype count = qsizetype(entries.size());
    for (qsizetype start = 0; start < count; start += reportRunSize) {
        std::sort(entries.begin() + start, entries.begin() + std::min(count, start + reportRunSize), less);
        co_await yieldNow();
    }
    if (count > reportRunSize) {
        std::vector<SortEntry> buffer(entries.size());
        qsizetype moved = 0;
        for (qsizetype width = reportRunSize; width < count; width *= 2) {
            for (qsizetype start = 0; start < count; start += 2 * width) {
                const qsizetype middle = std::min(count, start + width);
                const qsizetype end = std::min(count, start + 2 * width);
                // Left wins ties: take the right one only when it is strictly smaller.
                qsizetype left = start;
                qsizetype right = middle;
                qsizetype out = start;
                while (left < middle || right < end) {
                    if (right >= end
                        || (left < middle && !less(entries[std::size_t(right)], entries[std::size_t(left)])))
                        buffer[std::size_t(out++)] = std::move(entries[std::size_t(left++)]);
                    else
                        buffer[std::size_t(out++)] = std::move(entries[std::size_t(right++)]);
                    if (++moved % reportMergeYield == 0)
                        co_await yieldNow();
                }
            }
            entries.swap(buffer);
        }
    }
    Rows sorted;
    sorted.reserve(rows.size());
    for (const SortEntry &entry : entries)
        sorted.push_back(std::move(rows[entry.row]));
    rows.swap(sorted);
}

std::pair<std::optional<core::DateTime>, std::optional<QString>> PmsReportSourceReader::date(
    const core::SqlValue &value)
{
    const QString key = reportDateKey(value);
    if (const auto found = m_dateCache.constFind(key); found != m_dateCache.constEnd())
        return *found;
    const std::optional<core::DateTime> moment = readDate(value);
    const std::optional<QString> iso = moment ? std::optional(moment->toIso8601String()) : std::nullopt;
    if (m_dateCache.size() > reportDateCacheLimit)
        m_dateCache.clear();
    const std::pair entry {moment, iso};
    m_dateCache.insert(key, entry);
    if (iso)
        m_dateCache.insert(reportDateKey(core::SqlValue(*iso)), entry);
    return entry;
}

core::DateTime PmsReportSourceReader::parseDate(const QString &text)
{
    if (const std::optional<core::DateTime> moment = date(core::SqlValue(text)).first)
        return *moment;
    if (const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text))
        return *parsed;
    throw std::runtime_error("Invalid date: " + text.toStdString());
}

core::OrderedJson PmsReportSourceReader::normalizeRow(const store::LocalRow &row)
{
    // Each distinct date value is decoded once, through the cache.
    return normalizeModelRow(row, [this](const core::SqlValue &value) -> std::optional<QString> {
        if (core::isSqlNull(value))
            return std::nullopt;
        return date(value).second;
    });
}

properties::PropertyLogModel PmsReportSourceReader::logFromRaw(const store::LocalRow &row)
{
    core::OrderedJson map = normalizeRow(row);
    if (const auto *text = std::get_if<QString>(&cell(row, QStringLiteral("metadata")))) {
        core::OrderedJson metadata(nullptr);
        if (!text->trimmed().isEmpty()) {
            const core::OrderedJson parsed = core::OrderedJson::parse(text->toStdString(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object())
                metadata = parsed;
        }
        map["metadata"] = metadata;
    }
    const core::DateReader reader = [this](const QString &text) { return parseDate(text); };
    return properties::PropertyLogModel::fromJson(map, reader);
}

template<class Model>
QCoro::Task<std::vector<Model>> PmsReportSourceReader::decodeRows(const Rows &rows)
{
    const core::DateReader reader = [this](const QString &text) { return parseDate(text); };
    std::vector<Model> models;
    models.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        models.push_back(Model::fromJson(normalizeRow(rows[i]), reader));
        if ((i + 1) % reportDecodeBatch == 0)
            co_await yieldNow();
    }
    co_return models;
}

QCoro::Task<std::vector<properties::PropertyModel>> PmsReportSourceReader::decodeProperties(const Rows &rows)
{
    std::vector<properties::PropertyModel> models;
    models.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        models.push_back(pmsr::propertyFromRaw(rows[i]));
        if ((i + 1) % reportDecodeBatch == 0)
            co_await yieldNow();
    }
    co_return models;
}

QCoro::Task<PmsReportReadSnapshot> PmsReportSourceReader::read(
    bool isLandlord, ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId)
{
    const QStringList requested = cleanIds(propertyIds, true);
    if (ownerId.isEmpty() || userId.isEmpty() || requested.isEmpty())
        co_return PmsReportReadSnapshot::empty();

    reportProgress(onProgress, QStringLiteral("Checking property access…"));
    std::vector<core::SqlValue> accessArguments {ownerId};
    QString accessSql = pmsr::readSql(QStringLiteral(
        "SELECT property_id FROM {property} INDEXED BY idx_pms_source_property_id WHERE user_id = ?"));
    if (!isLandlord) {
        std::pair<std::vector<core::SqlValue>, QString> access
            = pmsr::sourceAccessCte(false, ownerId, userId);
        accessArguments = std::move(access.first);
        accessSql = access.second + QStringLiteral(" SELECT property_id FROM accessible_property");
    }
    const ReportRows accessRows = reportQuery(m_db, accessSql, accessArguments);
    QSet<QString> visible;
    for (std::size_t i = 0; i < accessRows.size(); ++i) {
        visible.insert(reportCellText(accessRows[i], QStringLiteral("property_id")));
        if ((i + 1) % reportRunSize == 0)
            co_await yieldNow();
    }
    QStringList selected;
    for (const QString &id : requested) {
        if (visible.contains(id))
            selected << id;
    }
    if (selected.isEmpty())
        co_return PmsReportReadSnapshot::empty();
    const QSet<QString> selectedSet(selected.begin(), selected.end());
    const bool wholeOwner = !m_cooperative && isLandlord && qsizetype(accessRows.size()) == selected.size();
    const std::vector<core::SqlValue> ownerArgument {ownerId};
    const auto whole = [this, &ownerArgument](const char *table) {
        return reportQuery(m_db,
            pmsr::readSql(QStringLiteral("SELECT * FROM %1 WHERE user_id = ?").arg(QLatin1String(table))),
            ownerArgument);
    };
    const auto selectedBy = [&selectedSet](const store::LocalRow &row) {
        return selectedSet.contains(reportCellText(row, QStringLiteral("property_id")));
    };

    // Contracts, newest start first.
    reportProgress(onProgress, QStringLiteral("Loading contracts…"));
    std::map<QString, store::LocalRow> contractMap;
    if (wholeOwner) {
        ReportRows rows = whole("{contract}");
        std::erase_if(rows, [&selectedBy](const store::LocalRow &row) { return !selectedBy(row); });
        reportKeep(contractMap, std::move(rows), QStringLiteral("contract_id"));
    } else {
        reportReadChunks(m_db, contractMap,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {contract} INDEXED BY idx_pms_source_contract_property\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, QStringLiteral("contract_id"));
    }
    ReportRows contractRows = reportValues(contractMap);
    co_await sortRows(contractRows, "contract_start_date", "contract_id", true);
    const QStringList contractIds = reportColumnTexts(contractRows, QStringLiteral("contract_id"));
    const QSet<QString> contractSet(contractIds.begin(), contractIds.end());
    const QStringList namedTenants = reportColumnTexts(contractRows, QStringLiteral("tenant_id"));
    const QSet<QString> namedTenantSet(namedTenants.begin(), namedTenants.end());
    std::vector<lease::ContractModel> contracts = co_await decodeRows<lease::ContractModel>(contractRows);

    reportProgress(onProgress, QStringLiteral("Loading agreements…"));
    std::map<QString, store::LocalRow> agreementMap;
    if (wholeOwner) {
        ReportRows rows = whole("{agreement}");
        std::erase_if(rows, [&](const store::LocalRow &row) {
            return !selectedBy(row)
                && !contractSet.contains(reportCellText(row, QStringLiteral("contract_id")));
        });
        reportKeep(agreementMap, std::move(rows), QStringLiteral("agreement_id"));
    } else {
        reportReadChunks(m_db, agreementMap,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {agreement} INDEXED BY idx_agreement_user_property_contract\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, QStringLiteral("agreement_id"));
        reportReadChunks(m_db, agreementMap,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {agreement} INDEXED BY idx_pms_agreement_contract_history\n"
                               "           WHERE user_id = ? AND contract_id IN (")),
            ownerId, contractIds, QStringLiteral("agreement_id"));
    }
    ReportRows agreementRows = reportValues(agreementMap);
    co_await sortRows(agreementRows, "updated_at", "agreement_id", false);
    const QStringList agreementIds = reportColumnTexts(agreementRows, QStringLiteral("agreement_id"));
    const QSet<QString> agreementSet(agreementIds.begin(), agreementIds.end());
    std::vector<lease::AgreementModel> agreements = co_await decodeRows<lease::AgreementModel>(agreementRows);

    reportProgress(onProgress, QStringLiteral("Loading payments…"));
    std::map<QString, store::LocalRow> paymentMap;
    if (wholeOwner) {
        ReportRows rows = whole("{payment}");
        std::erase_if(rows, [&](const store::LocalRow &row) {
            return !selectedBy(row)
                && !agreementSet.contains(reportCellText(row, QStringLiteral("agreement_id")));
        });
        reportKeep(paymentMap, std::move(rows), QStringLiteral("payment_id"));
    } else {
        reportReadChunks(m_db, paymentMap,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {payment} INDEXED BY idx_pms_payment_property_report\n"
                               "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, QStringLiteral("payment_id"));
        reportReadChunks(m_db, paymentMap,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {payment} INDEXED BY idx_pms_payment_agreement_history\n"
                               "           WHERE user_id = ? AND agreement_id IN (")),
            ownerId, agreementIds, QStringLiteral("payment_id"));
    }
    ReportRows paymentRows = reportValues(paymentMap);
    reportProgress(onProgress, QStringLiteral("Sorting payments…"));
    co_await sortRows(paymentRows, "actual_payed_date", "payment_id", false);
    reportProgress(onProgress, QStringLiteral("Preparing payment values…"));
    std::vector<lease::PaymentModel> payments = co_await decodeRows<lease::PaymentModel>(paymentRows);

    reportProgress(onProgress, QStringLiteral("Loading tenants…"));
    std::map<QString, store::LocalRow> tenantMap;
    if (wholeOwner) {
        ReportRows rows = whole("{tenant}");
        std::erase_if(rows, [&](const store::LocalRow &row) {
            return !selectedBy(row)
                && !namedTenantSet.contains(reportCellText(row, QStringLiteral("tenant_id")));
        });
        reportKeep(tenantMap, std::move(rows), QStringLiteral("tenant_id"));
    } else {
        reportReadChunks(m_db, tenantMap,
            pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} INDEXED BY idx_pms_source_tenant_property\n"
                                         "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, QStringLiteral("tenant_id"));
        reportReadChunks(m_db, tenantMap,
            pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} INDEXED BY idx_pms_source_tenant_id\n"
                                         "           WHERE user_id = ? AND tenant_id IN (")),
            ownerId, namedTenants, QStringLiteral("tenant_id"));
    }
    ReportRows tenantRows = reportValues(tenantMap);
    co_await sortRows(tenantRows, "tenant_first_name", "tenant_id", false);
    std::vector<lease::TenantModel> tenants = co_await decodeRows<lease::TenantModel>(tenantRows);

    // The picked properties and all their ancestors, first seen first.
    reportProgress(onProgress, QStringLiteral("Loading property details…"));
    ReportRows propertyRows;
    if (wholeOwner) {
        propertyRows = reportQuery(m_db,
            pmsr::readSql(
                QStringLiteral("SELECT property_id, user_id, property_name, property_type,\n"
                               "          parent_id, owners, property_area, bedroom_count, bathroom_count, "
                               "property_address\n"
                               "          FROM {property} WHERE user_id = ?")),
            ownerArgument);
    } else {
        for (const QStringList &chunk : idChunks(selected)) {
            std::vector<core::SqlValue> arguments {ownerId};
            append(arguments, chunk);
            arguments.insert(arguments.end(), {ownerId, ownerId});
            ReportRows rows = reportQuery(m_db,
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
            propertyRows.insert(propertyRows.end(), std::make_move_iterator(rows.begin()),
                std::make_move_iterator(rows.end()));
        }
    }
    std::vector<properties::PropertyModel> decoded = co_await decodeProperties(propertyRows);
    std::vector<properties::PropertyModel> properties;
    properties.reserve(decoded.size());
    QHash<QString, std::size_t> propertyPositions;
    propertyPositions.reserve(qsizetype(decoded.size()));
    for (properties::PropertyModel &property : decoded) {
        const QString id = property.propertyId.value_or(QString());
        if (const auto found = propertyPositions.constFind(id); found != propertyPositions.constEnd()) {
            properties[*found] = std::move(property);
        } else {
            propertyPositions.insert(id, properties.size());
            properties.push_back(std::move(property));
        }
    }

    reportProgress(onProgress, QStringLiteral("Loading expenses…"));
    std::map<QString, store::LocalRow> logMap;
    if (wholeOwner) {
        ReportRows rows = whole("{log}");
        std::erase_if(rows, [&selectedBy](const store::LocalRow &row) { return !selectedBy(row); });
        reportKeep(logMap, std::move(rows), QStringLiteral("log_id"));
    } else {
        reportReadChunks(m_db, logMap,
            pmsr::readSql(QStringLiteral("SELECT * FROM {log} INDEXED BY idx_pms_log_property_cursor\n"
                                         "           WHERE user_id = ? AND property_id IN (")),
            ownerId, selected, QStringLiteral("log_id"));
    }
    ReportRows logRows = reportValues(logMap);
    co_await sortRows(logRows, "created_at", "log_id", true);
    std::vector<properties::PropertyLogModel> logs;
    logs.reserve(logRows.size());
    for (std::size_t i = 0; i < logRows.size(); ++i) {
        logs.push_back(logFromRaw(logRows[i]));
        if ((i + 1) % reportDecodeBatch == 0)
            co_await yieldNow();
    }

    PmsReportReadSnapshot snapshot;
    snapshot.slice.properties = std::move(properties);
    snapshot.slice.tenants = std::move(tenants);
    snapshot.slice.contracts = std::move(contracts);
    snapshot.slice.agreements = std::move(agreements);
    snapshot.slice.payments = std::move(payments);
    snapshot.logs = std::move(logs);
    co_return snapshot;
}

QCoro::Task<std::vector<properties::PropertyModel>> PmsReportSourceReader::selectableProperties(
    bool isLandlord, QString ownerId, QString userId)
{
    std::pair<std::vector<core::SqlValue>, QString> access
        = pmsr::sourceAccessCte(isLandlord, ownerId, userId);
    std::vector<core::SqlValue> arguments = std::move(access.first);
    arguments.emplace_back(ownerId);
    const ReportRows rows = reportQuery(m_db,
        access.second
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

QCoro::Task<std::optional<PmsReportReadSnapshot>> loadNativeReportSnapshot(QString path, bool isLandlord,
    ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId)
{
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        co_return std::nullopt;
    // The receiving side of the progress channel lives on this thread; texts posted to it arrive in
    // order, and those still queued when it is gone are dropped.
    auto receiver = std::make_shared<QObject>();
    QPointer<QObject> port(receiver.get());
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
    QFuture<void> worker = QtConcurrent::run([path, isLandlord, ownerId, propertyIds, userId, send, result] {
        *result = readReportOnOwnConnection(path, isLandlord, ownerId, propertyIds, userId, send);
    });
    co_await worker;
    // Texts posted before the result are delivered before this point resumes; let them through.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    receiver.reset();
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
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    const QString path = db.fileName();
    std::optional<pms::PmsReportReadSnapshot> native
        = co_await pms::loadNativeReportSnapshot(path, isLandlord, onProgress, ownerId, propertyIds, userId);
    if (native)
        co_return std::move(*native);
    pms::PmsReportSourceReader reader(db, true);
    co_return co_await reader.read(isLandlord, onProgress, ownerId, propertyIds, userId);
}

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
