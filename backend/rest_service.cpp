#include "rest_service.h"

#include <QUuid>

namespace backend {

namespace {

constexpr char objectMediaType[] = "application/vnd.pgrst.object+json";

QString textOf(const Json &row, const QString &column)
{
    const auto found = row.find(toStd(column));
    if (found == row.end() || found->is_null())
        return {};
    return found->is_string() ? fromStd(found->get<std::string>()) : fromStd(found->dump());
}

bool wantsObject(const HttpRequest &request)
{
    return request.header("accept").contains(objectMediaType);
}

QByteArrayList preferences(const HttpRequest &request)
{
    QByteArrayList result;
    for (const QByteArray &part : request.header("prefer").split(','))
        result << part.trimmed();
    return result;
}

bool wantsRepresentation(const HttpRequest &request)
{
    return preferences(request).contains("return=representation");
}

HttpError notOneRow(std::size_t count)
{
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
        QStringLiteral("The result contains %1 rows").arg(count));
}

HttpResponse rowsResponse(const HttpRequest &request, int status, const std::vector<Json> &rows)
{
    if (wantsObject(request)) {
        if (rows.size() != 1)
            throw notOneRow(rows.size());
        HttpResponse response = HttpResponse::json(status, rows.front());
        response.contentType = QByteArray(objectMediaType) + "; charset=utf-8";
        return response;
    }
    HttpResponse response = HttpResponse::json(status, Json(rows));
    response.headers.append({"Content-Range",
        rows.empty() ? QByteArray("*/*")
                     : QByteArray("0-") + QByteArray::number(qsizetype(rows.size()) - 1) + "/*"});
    return response;
}

HttpError rowRuleError(const TableInfo &table, const Caller &caller)
{
    if (!caller.signedIn())
        return restError(401, "42501", QStringLiteral("permission denied for table %1").arg(table.name));
    return restError(403, "42501",
        QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table.name));
}

std::vector<Json> bodyRows(const HttpRequest &request, const TableInfo &table)
{
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (body.is_discarded() || !(body.is_object() || body.is_array()))
        throw restError(400, "PGRST102", "Empty or invalid json");
    std::vector<Json> rows;
    if (body.is_object())
        rows.push_back(body);
    else
        rows.assign(body.begin(), body.end());
    for (const Json &row : rows) {
        if (!row.is_object())
            throw restError(400, "PGRST102", "All object keys must match");
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (!table.hasColumn(fromStd(it.key())))
                throw restError(400, "PGRST204",
                    QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                        .arg(fromStd(it.key()), table.name));
        }
    }
    return rows;
}

void refuseUnfiltered(const RestQuery &query, const char *verb)
{
    // As the hosted database does: a bulk change needs a filter.
    if (query.filters.empty())
        throw restError(400, "21000", QStringLiteral("%1 requires a WHERE clause").arg(verb));
}

} // namespace

RowRules::RowRules(DocumentStore &store, const Caller &caller) : m_caller(caller)
{
    if (!caller.signedIn())
        return;
    for (const Json &property : store.rows("properties")) {
        if (textOf(property, "user_id") == caller.userId)
            m_ownedProperties.insert(textOf(property, "property_id"));
    }
    for (const Json &grant : store.rows("user_property_access")) {
        if (textOf(grant, "user_id") != caller.userId)
            continue;
        const QString propertyId = textOf(grant, "property_id");
        if (const auto property = store.row("properties", propertyId))
            m_grantedOwners.insert(propertyId, textOf(*property, "user_id"));
    }
}

bool RowRules::canRead(const TableInfo &table, const Json &row) const
{
    if (table.access == TableAccess::publicRead)
        return true;
    if (!m_caller.signedIn())
        return false;
    const QString owner = textOf(row, table.ownerColumn);
    switch (table.access) {
    case TableAccess::workspace:
        return owner == m_caller.userId || m_grantedOwners.contains(textOf(row, "property_id"));
    case TableAccess::grants:
        return owner == m_caller.userId || m_ownedProperties.contains(textOf(row, "property_id"));
    case TableAccess::account:
        return owner == m_caller.userId || textOf(row, "created_by") == m_caller.userId;
    case TableAccess::personal:
        return owner == m_caller.userId;
    case TableAccess::publicRead:
        break;
    }
    return true;
}

bool RowRules::canWrite(const TableInfo &table, const Json &row) const
{
    if (!m_caller.signedIn())
        return false;
    const QString owner = textOf(row, table.ownerColumn);
    switch (table.access) {
    case TableAccess::workspace: {
        if (owner == m_caller.userId)
            return true;
        // A team member writes in the landlord's name, and only rows of the granted properties.
        const QString propertyId = textOf(row, "property_id");
        return m_grantedOwners.contains(propertyId) && m_grantedOwners.value(propertyId) == owner;
    }
    case TableAccess::grants:
        return m_ownedProperties.contains(textOf(row, "property_id"));
    case TableAccess::account:
        return owner == m_caller.userId || textOf(row, "created_by") == m_caller.userId;
    case TableAccess::personal:
        return owner == m_caller.userId;
    case TableAccess::publicRead:
        return !table.ownerColumn.isEmpty() && owner == m_caller.userId;
    }
    return false;
}

Caller RestService::identify(const HttpRequest &request) const
{
    const TokenResult token = m_context.readBearer(request);
    switch (token.status) {
    case TokenStatus::expired:
        throw restError(401, "PGRST301", "JWT expired");
    case TokenStatus::invalid:
        throw restError(
            401, "PGRST301", "JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts)");
    default:
        return token.caller;
    }
}

HttpResponse RestService::handle(const HttpRequest &request, const QString &subPath)
{
    const Caller caller = identify(request);
    if (subPath.startsWith(u"rpc/"))
        return procedure(request, subPath.mid(4), caller);
    const TableInfo *table = findTable(subPath);
    if (!table)
        throw restError(404, "42P01", QStringLiteral("relation \"public.%1\" does not exist").arg(subPath));
    if (request.method == u"GET")
        return select(request, *table, caller);
    if (request.method == u"POST")
        return insert(request, *table, caller);
    if (request.method == u"PATCH")
        return update(request, *table, caller);
    if (request.method == u"DELETE")
        return remove(request, *table, caller);
    throw restError(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(request.method));
}

HttpResponse RestService::select(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    const RowRules rules(m_context.store(), caller);
    std::vector<Json> rows;
    for (Json &row : m_context.store().rows(table.name)) {
        if (rules.canRead(table, row) && rowMatches(row, query.filters))
            rows.push_back(std::move(row));
    }
    sortRows(rows, query.order);
    std::vector<Json> window;
    for (std::size_t i = std::size_t(query.offset); i < rows.size(); ++i) {
        if (query.limit && window.size() >= std::size_t(*query.limit))
            break;
        window.push_back(projectRow(rows[i], table, query.select));
    }
    return rowsResponse(request, 200, window);
}

void RestService::checkForeignKeys(const TableInfo &table, const Json &row)
{
    for (const ForeignKey &key : table.foreignKeys) {
        const QString value = textOf(row, key.column);
        if (value.isEmpty() || m_context.store().row(key.table, value))
            continue;
        throw restError(409, "23503",
            QStringLiteral("insert or update on table \"%1\" violates foreign key constraint \"%1_%2_fkey\"")
                .arg(table.name, key.column),
            QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".")
                .arg(key.column, value, key.table));
    }
}

HttpResponse RestService::insert(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    const std::vector<Json> incoming = bodyRows(request, table);
    const QByteArrayList prefer = preferences(request);
    const bool merge = prefer.contains("resolution=merge-duplicates");
    const bool ignore = prefer.contains("resolution=ignore-duplicates");
    const QString conflictColumn = query.onConflict.value_or(table.key);
    if (!caller.signedIn())
        throw rowRuleError(table, caller);

    DocumentStore &store = m_context.store();
    Transaction transaction(store.database());
    const RowRules rules(store, caller);
    std::vector<Json> written;
    for (Json row : incoming) {
        // Owner and key defaults, as column defaults of the hosted tables would fill them.
        if (!table.ownerColumn.isEmpty() && table.access != TableAccess::grants
            && textOf(row, table.ownerColumn).isEmpty())
            row[toStd(table.ownerColumn)] = toStd(caller.userId);
        std::optional<Json> existing;
        const QString conflictValue = textOf(row, conflictColumn);
        if (!conflictValue.isEmpty()) {
            if (conflictColumn == table.key) {
                existing = store.row(table.name, conflictValue);
            } else {
                for (Json &candidate : store.rows(table.name)) {
                    if (textOf(candidate, conflictColumn) == conflictValue) {
                        existing = std::move(candidate);
                        break;
                    }
                }
            }
        }
        Json merged = row;
        if (existing) {
            if (ignore)
                continue;
            if (!merge)
                throw restError(409, "23505",
                    QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"")
                        .arg(table.name),
                    QStringLiteral("Key (%1)=(%2) already exists.").arg(conflictColumn, conflictValue));
            if (!rules.canWrite(table, *existing))
                throw rowRuleError(table, caller);
            merged = *existing;
            merged.update(row);
        }
        if (textOf(merged, table.key).isEmpty())
            merged[toStd(table.key)] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!rules.canWrite(table, merged))
            throw rowRuleError(table, caller);
        checkForeignKeys(table, merged);
        if (existing && textOf(*existing, table.key) != textOf(merged, table.key))
            store.deleteRow(table.name, textOf(*existing, table.key));
        store.putRow(table.name, textOf(merged, table.key), merged);
        written.push_back(projectRow(merged, table, query.select));
    }
    if (!wantsRepresentation(request)) {
        transaction.commit();
        return HttpResponse::empty(201);
    }
    HttpResponse response = rowsResponse(request, 201, written); // a refused object shape rolls back
    transaction.commit();
    return response;
}

HttpResponse RestService::update(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    refuseUnfiltered(query, "UPDATE");
    const std::vector<Json> body = bodyRows(request, table);
    if (body.size() != 1)
        throw restError(400, "PGRST102", "Empty or invalid json");
    DocumentStore &store = m_context.store();
    Transaction transaction(store.database());
    const RowRules rules(store, caller);
    std::vector<Json> written;
    for (const Json &row : store.rows(table.name)) {
        if (!rowMatches(row, query.filters))
            continue;
        Json merged = row;
        merged.update(body.front());
        if (!rules.canWrite(table, row) || !rules.canWrite(table, merged))
            throw rowRuleError(table, caller);
        checkForeignKeys(table, merged);
        const QString oldKey = textOf(row, table.key);
        const QString newKey = textOf(merged, table.key);
        if (newKey != oldKey) {
            if (store.row(table.name, newKey))
                throw restError(409, "23505",
                    QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"")
                        .arg(table.name),
                    QStringLiteral("Key (%1)=(%2) already exists.").arg(table.key, newKey));
            store.deleteRow(table.name, oldKey);
        }
        store.putRow(table.name, newKey, merged);
        written.push_back(projectRow(merged, table, query.select));
    }
    if (!wantsRepresentation(request)) {
        transaction.commit();
        return HttpResponse::empty(204);
    }
    HttpResponse response = rowsResponse(request, 200, written);
    transaction.commit();
    return response;
}

HttpResponse RestService::remove(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    refuseUnfiltered(query, "DELETE");
    DocumentStore &store = m_context.store();
    Transaction transaction(store.database());
    const RowRules rules(store, caller);
    std::vector<Json> removed;
    for (const Json &row : store.rows(table.name)) {
        if (!rowMatches(row, query.filters))
            continue;
        if (!rules.canWrite(table, row))
            throw rowRuleError(table, caller);
        store.deleteRow(table.name, textOf(row, table.key));
        removed.push_back(projectRow(row, table, query.select));
    }
    if (!wantsRepresentation(request)) {
        transaction.commit();
        return HttpResponse::empty(204);
    }
    HttpResponse response = rowsResponse(request, 200, removed);
    transaction.commit();
    return response;
}

HttpResponse RestService::procedure(const HttpRequest &request, const QString &name, const Caller &caller)
{
    const auto handler = m_registry.procedures.find(name);
    if (handler == m_registry.procedures.end())
        throw restError(404, "PGRST202",
            QStringLiteral("Could not find the function public.%1 without parameters in the schema cache")
                .arg(name));
    Json arguments = Json::object();
    if (request.method == u"POST" && !request.body.trimmed().isEmpty()) {
        arguments = Json::parse(request.body.toStdString(), nullptr, false);
        if (arguments.is_discarded() || !arguments.is_object())
            throw restError(400, "PGRST102", "Empty or invalid json");
    } else {
        for (const auto &[key, value] : request.query)
            arguments[toStd(key)] = toStd(value);
    }
    const Json result = handler->second(CallContext {m_context, caller, request}, arguments);
    if (result.is_array())
        return rowsResponse(request, 200, std::vector<Json>(result.begin(), result.end()));
    return HttpResponse::json(200, result);
}

} // namespace backend
