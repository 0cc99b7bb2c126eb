#pragma once

#include "backend_context.h"
#include "rest_query.h"

#include <QHash>
#include <QSet>

namespace backend {

// What a caller may see and write, worked out once per request from the stored grants.
class RowRules {
public:
    RowRules(DocumentStore &store, const Caller &caller);

    bool canRead(const TableInfo &table, const Json &row) const;
    bool canWrite(const TableInfo &table, const Json &row) const;

private:
    Caller m_caller;
    QHash<QString, QString> m_grantedOwners; // property granted to the caller → its landlord
    QSet<QString> m_ownedProperties;
};

// /rest/v1/<table> and /rest/v1/rpc/<name>.
class RestService {
public:
    RestService(BackendContext &context, HandlerRegistry &registry) : m_context(context), m_registry(registry)
    {
    }

    HttpResponse handle(const HttpRequest &request, const QString &subPath);

private:
    HttpResponse select(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse insert(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse update(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse remove(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse procedure(const HttpRequest &request, const QString &name, const Caller &caller);
    Caller identify(const HttpRequest &request) const;
    void checkForeignKeys(const TableInfo &table, const Json &row);

    BackendContext &m_context;
    HandlerRegistry &m_registry;
};

} // namespace backend
