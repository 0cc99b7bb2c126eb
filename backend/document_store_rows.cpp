// The document store's single rows: reading, testing, writing and deleting one, and the grants they hold.
#include "document_store.h"
#include "document_store_detail.h"

namespace backend {

namespace {

// Rows of this table are found below by `member`, which lookupValues fills from user_id only for a
// table with TableAccess::grants.
constexpr char grantsTable[] = "user_property_access";

} // namespace

// Names the column of `rows` that holds a copy of a document's member, or nullptr when the value
// is only in the document. It must agree with lookupValues, which fills those columns: a name
// returned here for a value stored elsewhere would make conditions compare the wrong data.
const char *lookupColumn(const TableInfo &table, const QString &column)
{
    if (column == table.key)
        return "key";
    if (column == table.ownerColumn && table.access != TableAccess::grants)
        return "owner";
    if ((table.access == TableAccess::grants && column == u"user_id")
        || (table.access == TableAccess::account && column == u"created_by"))
        return "member";
    if (column == u"property_id")
        return "property_id";
    if (column == u"updated_at")
        return "updated_at";
    // There is one `link` column, and it belongs to the first foreign key other than property_id.
    // With the keys property_id, tenant_id and unit_id, tenant_id gives "link" and unit_id gives
    // nullptr.
    for (const ForeignKey &key : table.foreignKeys) {
        if (key.column != u"property_id")
            return key.column == column ? "link" : nullptr;
    }
    return nullptr;
}

std::optional<Json> DocumentStore::row(const QString &table, const QString &key)
{
    core::Statement &query = statement(QStringLiteral("SELECT doc FROM rows WHERE tbl = ?1 AND key = ?2"));
    query.bindAll(table, key);
    std::optional<Json> result;
    if (query.step()) {
        // The stored UTF-8 text as it is, without a round trip through UTF-16.
        const QByteArray doc = query.columnBlob(0);
        result = Json::parse(doc.begin(), doc.end());
    }
    // The statement outlives this call, so it is reset to end its read and be ready for the next
    // use. That is why the result waits in a variable instead of being returned from inside the
    // block.
    query.reset();
    return result;
}

bool DocumentStore::hasRow(const QString &table, const QString &key)
{
    core::Statement &query = statement(QStringLiteral("SELECT 1 FROM rows WHERE tbl = ?1 AND key = ?2"));
    query.bindAll(table, key);
    const bool found = query.step();
    query.reset();
    return found;
}

// Tests a document against conditions without storing it. The values are presented as a one-row
// table named r with the column names of `rows`, so the conditions written for rowQuery work here
// unchanged. This r has no rowid, so a condition must not use one.
bool DocumentStore::rowMeets(const TableInfo &table, const QString &key, const Json &doc,
    const QString &owner, const std::vector<RowCondition> &conditions)
{
    // WHERE 1 lets each condition be appended with AND; with no conditions the row is met.
    QString sql
        = QStringLiteral("SELECT 1 FROM (SELECT ? AS tbl, ? AS key, ? AS doc, ? AS owner, ? AS member, "
                         "? AS property_id, ? AS link, ? AS updated_at) r WHERE 1");
    for (const RowCondition &condition : conditions)
        sql += QStringLiteral(" AND (") + condition.sql + QLatin1Char(')');
    core::Statement &query = statement(sql);
    const LookupValues values = lookupValues(table, doc);
    int index = 0;
    // The order must be that of the eight placeholders in the SELECT above. Null strings become
    // NULL as in putRow, so a condition sees what it would see in the stored row.
    for (const std::optional<QString> &value :
        {std::optional(table.name), std::optional(key), std::optional(fromStd(doc.dump())), orNull(owner),
            orNull(values.member), orNull(values.propertyId), orNull(values.link), orNull(values.updatedAt)})
        query.bind(++index, value);
    // Bare placeholders count on in the order the conditions were appended: two conditions with
    // one and two values take 9, then 10 and 11.
    for (const RowCondition &condition : conditions) {
        for (const QString &value : condition.values)
            query.bind(++index, value);
    }
    const bool met = query.step();
    query.reset();
    return met;
}

void DocumentStore::putRow(const TableInfo &table, const QString &key, const Json &doc, const QString &owner)
{
    // Derived from the document at each write, so the lookup columns keep in step with its text.
    // The owner alone is given by the caller.
    const LookupValues values = lookupValues(table, doc);
    const std::string text = doc.dump();
    const auto bindRow = [&](core::Statement &write) {
        write.bind(1, table.name).bind(2, key).bindUtf8Text(3, text);
        int index = 3;
        for (const QString *value :
            {&owner, &values.member, &values.propertyId, &values.link, &values.updatedAt})
            write.bind(++index, orNull(*value));
    };
    // A stored row whose owner, member, property and link stay: only its text and time are set, so
    // the indexes of those columns are not rewritten (nor their pages written out at each commit).
    core::Statement &kept = statement(QStringLiteral(
        "UPDATE rows SET doc = ?3, updated_at = ?8 WHERE tbl = ?1 AND key = ?2 AND owner IS ?4 AND "
        "member IS ?5 AND property_id IS ?6 AND link IS ?7"));
    // The comparisons use IS because two NULLs are equal to it; with = a row lacking, say, a link
    // would never take this short way.
    bindRow(kept);
    kept.exec();
    // No change means that the row is new or that one of the four columns differs. A new title
    // alone ends here; a property_id moved from P1 to P2 goes on to the full write. The count must
    // be read before another statement writes.
    if (m_db.changes() > 0)
        return;
    // An update keeps the row's place (rowid), so unordered reads stay in insertion order.
    core::Statement &write = statement(QStringLiteral(
        "INSERT INTO rows (tbl, key, doc, owner, member, property_id, link, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (tbl, key) DO UPDATE SET doc = excluded.doc, "
        "owner = excluded.owner, member = excluded.member, property_id = excluded.property_id, "
        "link = excluded.link, updated_at = excluded.updated_at"));
    bindRow(write);
    write.exec();
}

// Grants that name a deleted property are not removed here, but they no longer yield a landlord,
// since grantingLandlord joins the property's own row.
void DocumentStore::deleteRow(const QString &table, const QString &key)
{
    core::Statement &remove = statement(QStringLiteral("DELETE FROM rows WHERE tbl = ?1 AND key = ?2"));
    remove.bindAll(table, key);
    remove.exec();
}

// Asks only whether a grant row names the user; unlike grantingLandlord, it does not look at the
// property or its owner.
bool DocumentStore::holdsGrants(const QString &userId)
{
    core::Statement &query
        = statement(QStringLiteral("SELECT 1 FROM rows WHERE tbl = ?1 AND member = ?2 LIMIT 1"));
    query.bindAll(QString::fromLatin1(grantsTable), userId);
    const bool found = query.step();
    query.reset();
    return found;
}

std::optional<QString> DocumentStore::propertyOwner(const QString &propertyId)
{
    return singleText(
        QStringLiteral("SELECT owner FROM rows WHERE tbl = 'properties' AND key = ?1"), {propertyId});
}

// A grant counts only while its owner is also the property's owner. If L1 granted access to P and
// P now belongs to L2, the join finds nothing.
std::optional<QString> DocumentStore::grantingLandlord(const QString &userId, const QString &propertyId)
{
    return singleText(
        QStringLiteral(
            "SELECT p.owner FROM rows g JOIN rows p ON p.tbl = 'properties' AND p.key = g.property_id "
            "AND p.owner = g.owner WHERE g.tbl = ?1 AND g.member = ?2 AND g.property_id = ?3 LIMIT 1"),
        {grantsTable, userId, propertyId});
}

// Walks from the property up through `link`, starting with the property itself at depth 0, so a
// direct grant counts too. Each step must keep the same owner: with R linked to F and F to H, all
// owned by L, a grant from L on H gives L for R, but if F had another owner the walk would end at
// R. The depth limit is what ends a cycle, because UNION drops only identical rows and the depth
// makes each round differ.
std::optional<QString> DocumentStore::grantingLandlordFromAbove(
    const QString &userId, const QString &propertyId)
{
    return singleText(
        QStringLiteral(
            "WITH RECURSIVE up(id, owner, depth) AS (SELECT key, owner, 0 FROM rows WHERE tbl = 'properties' "
            "AND key = ?3 UNION SELECT p.key, p.owner, u.depth + 1 FROM up u JOIN rows c ON c.tbl = "
            "'properties' "
            "AND c.key = u.id JOIN rows p ON p.tbl = 'properties' AND p.key = c.link AND p.owner = u.owner "
            "WHERE u.depth < 64) "
            "SELECT u.owner FROM up u JOIN rows g ON g.tbl = ?1 AND g.member = ?2 AND g.property_id = u.id "
            "AND g.owner = u.owner LIMIT 1"),
        {grantsTable, userId, propertyId});
}

} // namespace backend
