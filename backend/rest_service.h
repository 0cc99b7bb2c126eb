#pragma once

#include "backend_context.h"
#include "rest_query.h"

#include <QHash>

#include <optional>

namespace backend {

// What a caller may see and write. Reads are a condition of the row query itself; writes are checked
// row by row, with the grants looked up once per property and request.
class RowRules {
public:
    RowRules(DocumentStore &store, const Caller &caller);

    // The store the rules look up in, which is the one the request reads.
    DocumentStore &store() const { return m_store; }

    // The condition on the stored rows (alias `r`) that leaves only the rows the caller may read.
    // Of a workspace table, for a caller that holds no grant, only the owner's: an index of the
    // owner's rows then serves the read (and its order).
    RowCondition visibility(const TableInfo &table) const;
    bool canWrite(const TableInfo &table, const Json &row);
    // The owner a new row without one gets: the landlord for a row of a property granted to the caller.
    QString defaultOwner(const TableInfo &table, const Json &row);
    // The owner a row to insert is stored under: the one it names, else defaultOwner; a team
    // member's row naming the member is the landlord's. Empty when it may not be stored at all.
    QString ownerOfNewRow(const TableInfo &table, const Json &row);

private:
    // The landlord whose standing grant of the property, or of one of its ancestors, the caller
    // holds; empty when none.
    QString landlordOf(const QString &propertyId);
    // landlordOf the row's property; for a property not stored yet, of the parent it names.
    QString landlordOfRow(const TableInfo &table, const Json &row);
    bool ownsProperty(const QString &propertyId);
    // Whether the caller's users row names a landlord (a row without a role is a landlord's).
    bool callerIsLandlord();
    // Whether the caller's users row names a team member (a role other than landlord).
    bool callerIsMember();
    void readCallerRole();

    DocumentStore &m_store;
    Caller m_caller;
    QHash<QString, QString> m_landlords;
    QHash<QString, bool> m_owned;
    std::optional<bool> m_landlord;
    std::optional<bool> m_member;
    mutable std::optional<bool> m_holdsGrants;
};

// /rest/v1/<table> and /rest/v1/rpc/<name>.
class RestService {
public:
    RestService(BackendContext &context, HandlerRegistry &registry) : m_context(context), m_registry(registry)
    {
    }

    HttpResponse handle(const HttpRequest &request, const QString &subPath);
    // A GET or HEAD of a table's rows read through `store` (a reader of the file of its own, on a
    // worker thread: it touches nothing else of the service's).
    HttpResponse read(const HttpRequest &request, const TableInfo &table, DocumentStore &store) const;

private:
    static HttpResponse select(
        const HttpRequest &request, const TableInfo &table, const Caller &caller, DocumentStore &store);
    HttpResponse insert(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse update(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse remove(const HttpRequest &request, const TableInfo &table, const Caller &caller);
    HttpResponse procedure(const HttpRequest &request, const QString &name, const Caller &caller);
    Caller identify(const HttpRequest &request) const;
    void checkForeignKeys(const TableInfo &table, const Json &row);
    // Refuses a write onto a key that another row already holds.
    void refuseTakenKey(const TableInfo &table, const QString &key, RowRules &rules, const Caller &caller);
    // The rows the caller sees that meet the filters: indexed columns narrow the query, and every
    // filter is checked again on the documents.
    // The rows the caller sees that meet the query's filters; with `columns`, each with those columns
    // only (besides the filtered ones).
    static std::vector<Json> visibleRows(const TableInfo &table, const RestQuery &query,
        const RowRules &rules, const QStringList &columns = {});
    // The answer to a read of a column list without an order, built from the columns' stored texts;
    // none when the stored rows need to be read as documents.
    static std::optional<HttpResponse> selectMemberTexts(
        const HttpRequest &request, const TableInfo &table, const RestQuery &query, const RowRules &rules);
    // The window of an ordered read, in the order SQLite works out, reading no further than it needs.
    static HttpResponse selectOrdered(
        const HttpRequest &request, const TableInfo &table, const RestQuery &query, const RowRules &rules);

    BackendContext &m_context;
    HandlerRegistry &m_registry;
};

} // namespace backend
