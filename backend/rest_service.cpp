/*
 * Answers REST requests on tables and named procedures out of a document store, with the answers
 * and error codes of a PostgREST server. The service first learns the caller from the bearer
 * token, then goes by path and method. RowRules gives the SQL condition for the rows a caller sees
 * and judges in code the rows they may write. Filters narrow the SQL where they can and are
 * checked again on the rows found. A write runs in one transaction, so a thrown error undoes the
 * whole request, and its row changes are published after the commit.
 */
#include "rest_service.h"

#include "account_rules.h"

#include "json_body.h"

#include <QUuid>

#include <algorithm>
#include <map>

namespace backend {

namespace {

// With this type in the accept header a client asks for one bare object in place of an array.
constexpr char objectMediaType[] = "application/vnd.pgrst.object+json";

// A substring test, so the type is also found among several accepted types or with parameters
// behind it.
bool wantsObject(const HttpRequest &request)
{
    return request.header("accept").contains(objectMediaType);
}

// "return=representation, resolution=merge-duplicates" gives two items without the blank, which
// callers compare as exact, case-sensitive texts.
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

// Serves both no row and several: the single object form has no way to express either.
HttpError notOneRow(std::size_t count)
{
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
        QStringLiteral("The result contains %1 rows").arg(count));
}

// The range header of an answer of `count` rows.
QPair<QByteArray, QByteArray> contentRange(qsizetype count)
{
    return {"Content-Range",
        count == 0 ? QByteArray("*/*") : QByteArray("0-") + QByteArray::number(count - 1) + "/*"};
}

// Throws when an object is wanted and the count is not one. Writers therefore call it before they
// commit, so that the refusal also undoes the write.
HttpResponse rowsResponse(const HttpRequest &request, int status, std::vector<Json> rows)
{
    if (wantsObject(request)) {
        if (rows.size() != 1)
            throw notOneRow(rows.size());
        HttpResponse response = HttpResponse::json(status, rows.front());
        response.contentType = QByteArray(objectMediaType) + "; charset=utf-8";
        return response;
    }
    // Counted before the move below, which takes the elements out of the vector.
    const qsizetype count = qsizetype(rows.size());
    Json array = Json::array();
    // Moves the whole vector into the JSON array in place of copying row by row.
    array.get_ref<Json::array_t &>() = std::move(rows);
    HttpResponse response = HttpResponse::json(status, array);
    response.headers.append(contentRange(count));
    return response;
}

// An anonymous caller gets 401, since signing in may help; a signed-in one gets 403. Both carry
// the same SQL state.
HttpError rowRuleError(const TableInfo &table, const Caller &caller)
{
    if (!caller.signedIn())
        return restError(401, "42501", QStringLiteral("permission denied for table %1").arg(table.name));
    return restError(403, "42501",
        QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table.name));
}

// Brings a single object and an array of objects into one form, a list of rows. An empty array
// gives an empty list. Rows may differ in their columns, but a name outside the table refuses the
// whole body.
std::vector<Json> bodyRows(const HttpRequest &request, const TableInfo &table)
{
    // A bare number, string or null is valid JSON but holds no rows, so it is refused like
    // unreadable text.
    auto parsed = parseJson(request.body);
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        throw restError(400, "PGRST102", "Empty or invalid json");
    Json &body = *parsed;
    std::vector<Json> rows;
    if (body.is_object()) {
        rows.push_back(std::move(body));
    } else {
        rows.reserve(body.size());
        for (Json &row : body)
            rows.push_back(std::move(row));
    }
    // The names found in the table so far; rows of one shape name them in the same order, so a name
    // is first looked for at its own place.
    std::vector<const std::string *> known;
    // The pointers in known refer to key strings inside rows, so rows must not be changed or moved
    // while this loop runs.
    for (const Json &row : rows) {
        if (!row.is_object())
            throw restError(400, "PGRST102", "All object keys must match");
        std::size_t place = 0;
        for (auto it = row.begin(); it != row.end(); ++it, ++place) {
            const std::string &name = it.key();
            const auto isName = [&name](const std::string *seen) { return *seen == name; };
            // With two rows of id and name, the second row finds id at place 0 and name at place 1
            // with one comparison each. A row with name alone misses at place 0 and is found by
            // the search through the list, still without asking the table.
            if ((place < known.size() && isName(known[place]))
                || std::any_of(known.begin(), known.end(), isName))
                continue;
            if (!table.hasColumn(fromStd(name)))
                throw restError(400, "PGRST204",
                    QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                        .arg(fromStd(name), table.name));
            known.push_back(&name);
        }
    }
    return rows;
}

// The detail quotes the value back, so a caller of this function first makes sure that the
// existing row is one the user may write.
HttpError duplicateKey(const TableInfo &table, const QString &column, const QString &value)
{
    return restError(409, "23505",
        QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"").arg(table.name),
        QStringLiteral("Key (%1)=(%2) already exists.").arg(column, value));
}

// Only filters count: a limit or an order alone still leaves the change unfiltered.
void refuseUnfiltered(const RestQuery &query, const char *verb)
{
    // As the hosted database does: a bulk change needs a filter.
    if (query.filters.empty())
        throw restError(400, "21000", QStringLiteral("%1 requires a WHERE clause").arg(verb));
}

// What a filter narrows the row query to, when its column is kept indexed beside the documents.
// The condition may let through more rows than the filter (they are checked again), never fewer.
std::optional<RowCondition> lookupCondition(const TableInfo &table, const Filter &filter)
{
    // None means that SQL cannot narrow by this filter, which costs speed but not correctness, as
    // rowMatches still decides. A negated filter is left to that check, since the conditions below
    // express only the plain form.
    const char *column = lookupColumn(table, filter.column);
    if (!column || filter.negated)
        return std::nullopt;
    // The alias r is the row table in the store's queries. The column name comes from
    // lookupColumn, not from the request, and filter values are bound to the question marks rather
    // than written into the SQL.
    const QString target = QStringLiteral("r.%1").arg(QLatin1String(column));
    switch (filter.op) {
    case FilterOp::eq:
        // A value such as 10 or true may compare by value and not by spelling, so equality of
        // texts could lose rows that the filter accepts.
        if (!comparesAsText(filter.value))
            return std::nullopt;
        return RowCondition {target + QStringLiteral(" = ?"), {filter.value}};
    case FilterOp::in: {
        // The items as a JSON array of strings.
        qsizetype size = 2;
        // Two brackets, and for each item two quotes and a comma. The items ab and c reserve 2 + 5
        // + 4 = 11 for the 10 characters of ["ab","c"]. Escapes may need more, and the string then
        // grows.
        for (const QString &item : filter.values)
            size += item.size() + 3;
        QString items;
        items.reserve(size);
        items += u'[';
        for (const QString &item : filter.values) {
            // One such item gives up the whole condition: a list without it would let through
            // fewer rows than the filter.
            if (!comparesAsText(item))
                return std::nullopt;
            if (items.size() > 1)
                items += u',';
            items += u'"';
            const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c != u'"' && c != u'\\'; };
            // An item with nothing to escape is appended whole, sparing the walk through its
            // characters.
            if (std::ranges::all_of(item, plain)) {
                items += item;
            } else {
                for (const QChar c : item) {
                    if (plain(c))
                        items += c;
                    else if (c == u'"' || c == u'\\')
                        items.append(u'\\').append(c);
                    else
                        items += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
                }
            }
            items += u'"';
        }
        items += u']';
        // The list is one bound value, so the SQL text stays the same for any number of items and
        // does not run into a limit on bound parameters.
        return RowCondition {target + QStringLiteral(" IN (SELECT value FROM json_each(?))"), {items}};
    }
    case FilterOp::gt:
    case FilterOp::gte:
    case FilterOp::lt:
    case FilterOp::lte: {
        // Stored text orders as UTF-8 bytes, the filter as UTF-16: the same for ASCII filter text.
        const bool ascii = std::ranges::all_of(filter.value, [](QChar c) { return c.unicode() < 0x80; });
        // The two orders differ above U+FFFF: such a character starts with a surrogate in UTF-16
        // and sorts below U+FFFD, while its UTF-8 bytes sort above. Against an ASCII character any
        // other character is greater in both, so the result agrees.
        if (!ascii || !comparesAsText(filter.value))
            return std::nullopt;
        static const std::map<FilterOp, const char *> signs
            = {{FilterOp::gt, ">"}, {FilterOp::gte, ">="}, {FilterOp::lt, "<"}, {FilterOp::lte, "<="}};
        return RowCondition {
            QStringLiteral("%1 %2 ?").arg(target, QLatin1String(signs.at(filter.op))), {filter.value}};
    }
    // null and unknown both ask for a missing value. Other words, such as true, are left to the
    // check on the parsed row.
    case FilterOp::is: {
        const QString what = filter.value.toLower();
        if (what == u"null" || what == u"unknown")
            return RowCondition {target + QStringLiteral(" IS NULL"), {}};
        if (what == u"not_null")
            return RowCondition {target + QStringLiteral(" IS NOT NULL"), {}};
        return std::nullopt;
    }
    // These are not narrowed in SQL; the rows are read and rowMatches tests them.
    case FilterOp::neq:
    case FilterOp::like:
    case FilterOp::ilike:
        break;
    }
    return std::nullopt;
}

// The owner kept beside a row: for a grant the property's owner who gives it, else its owner column.
QString storedOwner(const TableInfo &table, const Json &row, const Caller &caller)
{
    // For a grant this relies on canWrite having passed: it lets through only a landlord who owns
    // the property, so the caller is that owner. The standing grants in visibility compare this
    // stored owner with the property's present one.
    return table.access == TableAccess::grants ? caller.userId : cellText(row, table.ownerColumn);
}

} // namespace

// Meant for one request and one caller: whether they hold grants, their role and the owners looked
// up are remembered from first use and not read again.
RowRules::RowRules(DocumentStore &store, const Caller &caller) : m_store(store), m_caller(caller) { }

// The values stand in the order of the question marks in the text. Some conditions have an OR at
// their top level, so whoever joins them with others must put each in brackets.
RowCondition RowRules::visibility(const TableInfo &table) const
{
    if (table.access == TableAccess::publicRead)
        return {"1", {}};
    // Comes after the public tables, which need no sign-in. Elsewhere an anonymous reader gets no
    // rows rather than an error.
    if (!m_caller.signedIn())
        return {"0", {}};
    const QString &me = m_caller.userId;
    // The properties granted to the caller by a landlord who still owns them, with everything below
    // and above them among that landlord's properties (the client's rule of accessible ids).
    static const QString standingGrants = QStringLiteral(
        "WITH RECURSIVE granted(id, owner) AS (SELECT g.property_id, p.owner FROM rows g JOIN rows p ON "
        "p.tbl = 'properties' AND p.key = g.property_id AND p.owner = g.owner WHERE g.tbl = "
        "'user_property_access' AND g.member = ?), "
        "below(id, owner) AS (SELECT id, owner FROM granted UNION SELECT c.key, c.owner FROM below b JOIN "
        "rows c ON c.tbl = 'properties' AND c.link = b.id AND c.owner = b.owner), "
        "above(id, owner) AS (SELECT id, owner FROM granted UNION SELECT p.key, p.owner FROM above a JOIN "
        "rows c ON c.tbl = 'properties' AND c.key = a.id JOIN rows p ON p.tbl = 'properties' AND p.key = "
        "c.link AND p.owner = a.owner) "
        "SELECT id FROM below UNION SELECT id FROM above");
    // Made once: every read of a workspace table joins it into its query.
    static const QString workspace
        = QStringLiteral("r.owner = ? OR (r.property_id IN (%1) AND r.owner = (SELECT "
                         "p.owner FROM rows p WHERE p.tbl = 'properties' AND p.key = "
                         "r.property_id))")
              .arg(standingGrants);
    switch (table.access) {
    case TableAccess::workspace:
        // Asked of the store once per object and kept, as both reads and look-ups during a write
        // come here.
        if (!m_holdsGrants)
            m_holdsGrants = m_store.holdsGrants(me);
        // Without any grant the recursive part could add no row, so the short condition gives the
        // same result for less work.
        if (!*m_holdsGrants)
            return {"r.owner = ?", {me}};
        // The first value is compared with the row's owner, the second with the member of a grant.
        // If house H holds flats F1 and F2 and F1 is granted, the walk down gives F1 and the walk
        // up gives F1 and H, so rows of F2 stay hidden. UNION drops ids already found, which also
        // ends the walk when parent links form a ring. The owner comparison then keeps out rows
        // that someone else stored under a granted property.
        return {workspace, {me, me}};
    case TableAccess::grants:
        // The member sees a grant only while its giver still owns the property. The present owner
        // sees the grants on their properties whoever gave them.
        return {QStringLiteral("(r.member = ? AND r.owner = (SELECT p.owner FROM rows p WHERE p.tbl = "
                               "'properties' AND p.key = r.property_id)) OR r.property_id IN (SELECT p.key "
                               "FROM rows p WHERE p.tbl = 'properties' AND p.owner = ?)"),
            {me, me}};
    case TableAccess::account:
        return {"r.owner = ? OR r.member = ?", {me, me}};
    case TableAccess::personal:
        return {"r.owner = ?", {me}};
    case TableAccess::publicRead:
        break;
    }
    return {"1", {}};
}

// An empty result means that no grant covers the property. It is remembered too, so many rows of
// one property cost a single look-up.
QString RowRules::landlordOf(const QString &propertyId)
{
    if (propertyId.isEmpty() || !m_caller.signedIn())
        return {};
    const auto known = m_landlords.constFind(propertyId);
    if (known != m_landlords.constEnd())
        return *known;
    const QString landlord
        = m_store.grantingLandlordFromAbove(m_caller.userId, propertyId).value_or(QString());
    m_landlords.insert(propertyId, landlord);
    return landlord;
}

// The parent is asked only when property_id names no stored property. For a stored one the grant
// must cover the property itself; otherwise a row that merely names a granted parent would open a
// foreign property to the member.
QString RowRules::landlordOfRow(const TableInfo &table, const Json &row)
{
    const QString propertyId = cellText(row, "property_id");
    QString landlord = landlordOf(propertyId);
    // A new property below a granted one.
    if (landlord.isEmpty() && table.name == u"properties" && !m_store.propertyOwner(propertyId))
        landlord = landlordOf(cellText(row, "parent_id"));
    return landlord;
}

bool RowRules::ownsProperty(const QString &propertyId)
{
    if (propertyId.isEmpty() || !m_caller.signedIn())
        return false;
    const auto known = m_owned.constFind(propertyId);
    if (known != m_owned.constEnd())
        return *known;
    // An unknown property has no owner, and an empty optional never equals the user id, so the
    // answer is false.
    const bool owned = m_store.propertyOwner(propertyId) == m_caller.userId;
    m_owned.insert(propertyId, owned);
    return owned;
}

// Not the opposite of callerIsMember: both are false for an anonymous caller and for a user
// without a row in users.
bool RowRules::callerIsLandlord()
{
    if (!m_caller.signedIn())
        return false;
    readCallerRole();
    return *m_landlord;
}

bool RowRules::callerIsMember()
{
    if (!m_caller.signedIn())
        return false;
    readCallerRole();
    return *m_member;
}

// Expects a signed-in caller, since the user id is the key of the row read.
void RowRules::readCallerRole()
{
    // Both flags are set together below, so one of them tells whether the role was read.
    if (m_landlord)
        return;
    const std::optional<Json> row = m_store.row(QStringLiteral("users"), m_caller.userId);
    const QString role = row ? cellText(*row, "role") : QString();
    // A user row without a role counts as a landlord, and a role other than landlord makes a
    // member. Without a row neither flag becomes true.
    m_landlord = row && (role.isEmpty() || role == u"landlord");
    m_member = row && !*m_landlord;
}

// An empty result means that the row has no owner it can be stored under, and insert refuses it.
// Another name given in the row is returned unchecked; canWrite judges it afterwards.
QString RowRules::ownerOfNewRow(const TableInfo &table, const Json &row)
{
    const QString named = cellText(row, table.ownerColumn);
    // A team member has no workspace of their own: what they write is the landlord's.
    if (named.isEmpty()
        || (table.access == TableAccess::workspace && named == m_caller.userId && callerIsMember()))
        return defaultOwner(table, row);
    return named;
}

// Judges the row as handed in, by its own owner column, whether it is stored or only about to be.
// For a change, callers must ask for the old and the new form.
bool RowRules::canWrite(const TableInfo &table, const Json &row)
{
    if (!m_caller.signedIn())
        return false;
    const QString owner = cellText(row, table.ownerColumn);
    switch (table.access) {
    case TableAccess::workspace: {
        if (owner == m_caller.userId)
            return true;
        // A team member writes in the landlord's name, and only rows of the properties at or below a
        // grant.
        const QString landlord = landlordOfRow(table, row);
        // The test for empty comes first: without it a row without owner and without grant would
        // compare as equal and be let through.
        return !landlord.isEmpty() && landlord == owner;
    }
    case TableAccess::grants:
        // Only the landlord who owns the property grants or revokes on it.
        return callerIsLandlord() && ownsProperty(cellText(row, "property_id"));
    case TableAccess::account:
        // Whoever is named in created_by may write the record as well as its owner.
        return owner == m_caller.userId || cellText(row, "created_by") == m_caller.userId;
    case TableAccess::personal:
        return owner == m_caller.userId;
    case TableAccess::publicRead:
        // A public table without an owner column accepts no writes here, as nobody could be its
        // rows' owner.
        return !table.ownerColumn.isEmpty() && owner == m_caller.userId;
    }
    return false;
}

// A grant goes before the caller's own name: what landlord A adds to a property granted by
// landlord B belongs to B. Only where no grant applies does a caller who is not a member become
// the owner.
QString RowRules::defaultOwner(const TableInfo &table, const Json &row)
{
    if (table.access == TableAccess::workspace) {
        const QString landlord = landlordOfRow(table, row);
        if (!landlord.isEmpty())
            return landlord;
        // Outside every grant a member's row has no owner it may be stored under.
        if (callerIsMember())
            return QString();
    }
    return m_caller.userId;
}

// A bad token stops the request here, even for a public table. With the other statuses the caller
// is passed on and may still not be signed in; the rules of each table decide what that allows.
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

// The token is checked before the path, so an expired one gets 401 even when the table does not
// exist.
HttpResponse RestService::handle(const HttpRequest &request, const QString &subPath)
{
    const Caller caller = identify(request);
    // "rpc/name" passes on "name". This goes before the table look-up and regardless of the
    // method.
    if (subPath.startsWith(u"rpc/"))
        return procedure(request, subPath.mid(4), caller);
    const TableInfo *table = findTable(subPath);
    if (!table)
        throw restError(404, "42P01", QStringLiteral("relation \"public.%1\" does not exist").arg(subPath));
    if (request.method == u"GET" || request.method == u"HEAD")
        return select(request, *table, caller, m_context.store());
    if (request.method == u"POST")
        return insert(request, *table, caller);
    if (request.method == u"PATCH")
        return update(request, *table, caller);
    if (request.method == u"DELETE")
        return remove(request, *table, caller);
    throw restError(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(request.method));
}

namespace {

// The conditions of the row query: the caller's visibility and what the filters narrow it to.
std::vector<RowCondition> rowConditions(const TableInfo &table, const RestQuery &query, const RowRules &rules)
{
    // The visibility condition is added without any test and comes first; filters can only narrow
    // what it lets through.
    std::vector<RowCondition> conditions = {rules.visibility(table)};
    for (const Filter &filter : query.filters) {
        if (auto condition = lookupCondition(table, filter))
            conditions.push_back(std::move(*condition));
    }
    return conditions;
}

// The columns, with those the filters and the order read, each once; none when a name is not plain
// (letters, digits and underscores).
std::optional<QStringList> neededColumns(const RestQuery &query, const QStringList &columns)
{
    // A selection of id and name with a filter on name and an order by date gives id, name, date:
    // the first mention sets the place.
    QStringList needed = columns;
    for (const Filter &filter : query.filters)
        needed.append(filter.column);
    for (const OrderTerm &term : query.order)
        needed.append(term.column);
    needed.removeDuplicates();
    const bool plainNames = std::ranges::all_of(needed, [](const QString &name) {
        return !name.isEmpty() && std::ranges::all_of(name, [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_';
        });
    });
    // An empty column list without filters or order passes the test and gives an empty list, not
    // none. Callers must therefore ask separately whether columns were selected at all.
    return plainNames ? std::optional(needed) : std::nullopt;
}

} // namespace

// Rows come unsorted, and when there are filters or an order also without offset and limit, which
// are then left to the caller. Without a column list the documents are whole, as a write needs
// them to store them again.
std::vector<Json> RestService::visibleRows(
    const TableInfo &table, const RestQuery &query, const RowRules &rules, const QStringList &columns)
{
    const std::vector<RowCondition> conditions = rowConditions(table, query, rules);
    // Without filters or order the window is the query's own.
    const bool windowInQuery = query.filters.empty() && query.order.empty();
    // The SQL may let through rows that the filters drop later. With a limit of 10 applied there,
    // three such rows would leave a page of 7 although more rows match.
    const std::optional<qint64> limit = windowInQuery ? query.limit : std::nullopt;
    const qint64 offset = windowInQuery ? query.offset : 0;
    const std::optional<QStringList> needed = neededColumns(query, columns);
    // Names that are not plain make the store read whole documents in place of single columns.
    std::vector<Json> rows = !columns.isEmpty() && needed
        ? rules.store().findRowColumns(table, conditions, *needed, limit, offset)
        : rules.store().findRows(table, conditions, limit, offset);
    if (!query.filters.empty())
        std::erase_if(rows, [&](const Json &row) { return !rowMatches(row, query.filters); });
    return rows;
}

// Joins the answer's body from stored member texts, mostly without parsing a row. None means that
// nothing was decided and the caller must take another way; a wrong row count for a single object
// throws instead.
std::optional<HttpResponse> RestService::selectMemberTexts(
    const HttpRequest &request, const TableInfo &table, const RestQuery &query, const RowRules &rules)
{
    const std::optional<QStringList> needed = neededColumns(query, query.select);
    if (query.select.isEmpty() || !query.order.empty() || !needed)
        return std::nullopt;
    const bool windowInQuery = query.filters.empty();
    const std::optional<MemberTexts> texts
        = rules.store().findRowMemberTexts(table, rowConditions(table, query, rules), *needed,
            windowInQuery ? query.limit : std::nullopt, windowInQuery ? query.offset : 0);
    if (!texts)
        return std::nullopt;

    // Every filter is checked again, on the values of its column.
    std::vector<std::pair<std::string, qsizetype>> filtered;
    // Two filters on one column, such as gte and lt, give one entry here, so its text is parsed
    // once for a row.
    for (const Filter &filter : query.filters) {
        const std::string name = toStd(filter.column);
        if (std::ranges::find(filtered, name, &std::pair<std::string, qsizetype>::first) == filtered.end())
            filtered.emplace_back(name, needed->indexOf(filter.column));
    }
    // Each filter's column among the texts, for the check on the texts as they are.
    std::vector<std::size_t> filterColumns;
    for (const Filter &filter : query.filters)
        filterColumns.push_back(std::size_t(needed->indexOf(filter.column)));
    const MemberTextMatcher matcher(query.filters);
    // One slot per filter, in the filters' order as the matcher expects, and filled anew for each
    // row.
    std::vector<std::string_view> filterTexts(filterColumns.size());
    std::vector<std::size_t> kept;
    for (std::size_t row = 0; row < texts->rowCount(); ++row) {
        std::optional<bool> met;
        if (!filtered.empty()) {
            for (std::size_t f = 0; f < filterColumns.size(); ++f)
                filterTexts[f] = texts->member(row, filterColumns[f]);
            met = matcher.matches(filterTexts);
            // True only for a definite no. An undecided result is not equal to false and goes on
            // to the check on parsed values.
            if (met == false)
                continue;
        }
        if (!filtered.empty() && !met.has_value()) {
            Json values = Json::object();
            for (const auto &[name, column] : filtered) {
                const std::string_view text = texts->member(row, std::size_t(column));
                // An empty text is a missing member and stays out of the object. It is also not
                // valid JSON, and parsing it would throw.
                if (!text.empty())
                    values[name] = Json::parse(text.begin(), text.end());
            }
            if (!rowMatches(values, query.filters))
                continue;
        }
        kept.push_back(row);
    }
    if (!windowInQuery) {
        // Bounded by the count, so an offset past the end leaves nothing. Of 5 kept rows, offset 2
        // and limit 2 leave the third and fourth; offset 9 erases just the 5 there are.
        const std::size_t first = std::min(kept.size(), std::size_t(query.offset));
        kept.erase(kept.begin(), kept.begin() + qsizetype(first));
        if (query.limit && kept.size() > std::size_t(*query.limit))
            kept.resize(std::size_t(*query.limit));
    }
    // Checked after the window, so a limit of 1 can turn several matches into a valid single
    // object.
    if (wantsObject(request) && kept.size() != 1)
        throw notOneRow(kept.size());

    // Each selected column once, in the order named, null where a row has none.
    std::vector<std::pair<QByteArray, std::size_t>> members;
    QStringList named;
    for (const QString &column : query.select) {
        if (named.contains(column))
            continue;
        named.append(column);
        // The name needs no JSON escaping, as neededColumns has admitted only letters, digits and
        // underscores. Building the prefix here spares doing it for each row.
        members.emplace_back('"' + column.toUtf8() + "\":", std::size_t(needed->indexOf(column)));
    }
    HttpResponse response;
    QByteArray &body = response.body;
    // Only an estimate, with 16 bytes for each member's name and punctuation; longer names make
    // the array grow.
    body.reserve(qsizetype(texts->text.size() + kept.size() * (members.size() * 16 + 2)) + 2);
    if (!wantsObject(request))
        body += '[';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t row = kept[i];
        body += i == 0 ? "{" : ",{";
        for (std::size_t m = 0; m < members.size(); ++m) {
            const auto &[prefix, column] = members[m];
            if (m > 0)
                body += ',';
            body += prefix;
            // The stored text is JSON already and is copied as it stands, so strings keep their
            // quotes and escapes.
            const std::string_view text = texts->member(row, column);
            body += text.empty() ? QByteArrayView("null")
                                 : QByteArrayView(text.data(), qsizetype(text.size()));
        }
        body += '}';
    }
    if (wantsObject(request)) {
        response.contentType = QByteArray(objectMediaType) + "; charset=utf-8";
        return response;
    }
    body += ']';
    response.headers.append(contentRange(qsizetype(kept.size())));
    return response;
}

// Reads from the store passed in rather than the context's own, and leaves the choice of table and
// the check of the method to its caller.
HttpResponse RestService::read(const HttpRequest &request, const TableInfo &table, DocumentStore &store) const
{
    return select(request, table, identify(request), store);
}

// The store hands over rows one at a time in their final order, so neither sorting nor holding the
// whole result is needed. The callback returns true to go on and false to stop.
HttpResponse RestService::selectOrdered(
    const HttpRequest &request, const TableInfo &table, const RestQuery &query, const RowRules &rules)
{
    std::vector<RowOrder> order;
    for (const OrderTerm &term : query.order)
        order.push_back({term.column, term.descending, term.nullsFirst});
    // Without filters the window is the query's own; with them every row is checked on its values
    // first, and the reading stops once the window is full.
    const bool windowInQuery = query.filters.empty();
    const std::optional<QStringList> needed = neededColumns(query, query.select);
    // Zero when the query applies the offset itself; otherwise the rows would be skipped twice.
    qint64 skip = windowInQuery ? 0 : query.offset;
    std::vector<Json> window;
    const auto full = [&] { return query.limit && window.size() >= std::size_t(*query.limit); };
    // With a limit of 0 the window is full from the start. The callback asks only after adding a
    // row, so without this test one row would get in.
    if (!full()) {
        // An empty column list asks for whole documents, needed when nothing was selected or a
        // name is not plain.
        rules.store().scanOrdered(table, rowConditions(table, query, rules), order,
            needed && !query.select.isEmpty() ? *needed : QStringList(),
            windowInQuery ? query.limit : std::nullopt, windowInQuery ? query.offset : 0, [&](Json &&row) {
                if (!query.filters.empty() && !rowMatches(row, query.filters))
                    return true;
                // Only rows that met the filters count toward the offset. With offset 1, limit 2
                // and rows A to E of which B fails, A is skipped, B dropped, C and D are taken,
                // and E is never handed over.
                if (skip > 0) {
                    --skip;
                    return true;
                }
                // Cut to the selected columns only now, as the filters may read columns that are
                // not in the answer.
                window.push_back(projectRow(std::move(row), table, query.select));
                return !full();
            });
    }
    return rowsResponse(request, 200, std::move(window));
}

// Tries the cheapest way first: stored texts, then an ordered scan, then rows collected and sorted
// in memory.
HttpResponse RestService::select(
    const HttpRequest &request, const TableInfo &table, const Caller &caller, DocumentStore &store)
{
    const RestQuery query = parseRestQuery(table, request.query);
    // One snapshot of the file for the rules' look-ups and the rows (a read inside a transaction of
    // the caller's has it already).
    std::optional<core::Transaction> snapshot;
    // A transaction that is open already is used as it is, and a second one is not begun. The
    // snapshot is held until the function returns, so it covers each of the ways below.
    if (!store.database().inTransaction())
        snapshot.emplace(store.database(), core::Transaction::Mode::deferred);
    const RowRules rules(store, caller);
    // A column list without an order is answered from the stored texts of those columns.
    if (std::optional<HttpResponse> answer = selectMemberTexts(request, table, query, rules))
        return std::move(*answer);
    const std::optional<QStringList> needed = neededColumns(query, query.select);
    // An order by a name that is not plain is not given to the store; it falls through to the sort
    // in memory.
    if (!query.order.empty() && needed)
        return selectOrdered(request, table, query, rules);
    // A column list needs only those columns of each document.
    std::vector<Json> rows = visibleRows(table, query, rules, query.select);
    sortRows(rows, query.order);
    // Must be the same test as in visibleRows. If the two differed, the offset would be applied
    // twice or not at all.
    const bool windowDone = query.filters.empty() && query.order.empty();
    std::vector<Json> window;
    for (std::size_t i = windowDone ? 0 : std::size_t(query.offset); i < rows.size(); ++i) {
        if (query.limit && window.size() >= std::size_t(*query.limit))
            break;
        window.push_back(projectRow(std::move(rows[i]), table, query.select));
    }
    return rowsResponse(request, 200, std::move(window));
}

// An empty or missing reference passes, like a null in SQL. The look-up uses the store whose
// transaction is open, so a row may refer to one written earlier in the same request.
void RestService::checkForeignKeys(const TableInfo &table, const Json &row)
{
    for (const ForeignKey &key : table.foreignKeys) {
        const QString value = cellText(row, key.column);
        if (value.isEmpty() || m_context.store().hasRow(key.table, value))
            continue;
        throw restError(409, "23503",
            QStringLiteral("insert or update on table \"%1\" violates foreign key constraint \"%1_%2_fkey\"")
                .arg(table.name, key.column),
            QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".")
                .arg(key.column, value, key.table));
    }
}

// Returns normally only when the key is free. The rights check comes first, so a stranger's row
// gives a refusal and not the duplicate message.
void RestService::refuseTakenKey(
    const TableInfo &table, const QString &key, RowRules &rules, const Caller &caller)
{
    // Another owner's row is refused, one's own is a duplicate (quoting only the caller's own key).
    if (const auto taken = m_context.store().row(table.name, key)) {
        if (!rules.canWrite(table, *taken))
            throw rowRuleError(table, caller);
        throw duplicateKey(table, table.key, key);
    }
}

// Each row is given an owner, matched with an existing row, merged or taken as new, checked, and
// stored. A refusal at any row throws out of the loop and undoes the rows before it.
HttpResponse RestService::insert(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    if (!caller.signedIn())
        throw rowRuleError(table, caller);
    std::vector<Json> incoming = bodyRows(request, table);
    const QByteArrayList prefer = preferences(request);
    const bool merge = prefer.contains("resolution=merge-duplicates");
    const bool ignore = prefer.contains("resolution=ignore-duplicates");
    const bool representation = prefer.contains("return=representation");
    // Without on_conflict a row conflicts by the table's key.
    const QString conflictColumn = query.onConflict.value_or(table.key);

    DocumentStore &store = m_context.store();
    // Begun before the first look-up, so the checks and the writes see one state of the data.
    core::Transaction transaction(store.database());
    RowRules rules(store, caller);
    // A grant is left out because its owner follows from the property and not from a column of the
    // row.
    const bool ownerKept = !table.ownerColumn.isEmpty() && table.access != TableAccess::grants;
    // The row before the write is kept only for the published change and the check of a user's own row.
    const bool publishing = m_context.rowChangesWanted();
    const bool keepBefore = publishing || table.access == TableAccess::account;
    std::vector<Json> written;
    std::vector<RowChange> changes;
    for (Json &row : incoming) {
        // Owner and key defaults, as column defaults of the hosted tables would fill them.
        if (ownerKept) {
            const QString owner = rules.ownerOfNewRow(table, row);
            if (owner.isEmpty())
                throw rowRuleError(table, caller);
            // Written into the row itself, so canWrite and the stored document see the settled
            // owner and not the one sent.
            row[toStd(table.ownerColumn)] = toStd(owner);
        }
        // The row the insert conflicts with: by key any row, by another column only a row the caller
        // sees, so neither the answer nor its details tell of other owners' values.
        std::optional<Json> existing;
        // Without a value in the conflict column there is nothing to look for, and the row counts
        // as new.
        const QString conflictValue = cellText(row, conflictColumn);
        if (!conflictValue.isEmpty()) {
            if (conflictColumn == table.key) {
                existing = store.row(table.name, conflictValue);
            } else {
                RestQuery lookup;
                lookup.filters.push_back(Filter {conflictColumn, FilterOp::eq, false, conflictValue, {}, {}});
                for (Json &candidate : visibleRows(table, lookup, rules)) {
                    // The eq filter may accept a value that is spelled differently, while a
                    // conflict needs the same text.
                    if (cellText(candidate, conflictColumn) == conflictValue) {
                        existing = std::move(candidate);
                        break;
                    }
                }
            }
        }
        // Comes before the ignore option, so a conflict with a row the caller may not write is
        // refused even when duplicates are to be ignored.
        if (existing && !rules.canWrite(table, *existing))
            throw rowRuleError(table, caller);
        const bool found = existing.has_value();
        Json merged;
        std::optional<Json> before;
        QString oldKey;
        if (found) {
            // An ignored row is neither written nor returned: if all rows are ignored, the
            // representation is an empty array.
            if (ignore)
                continue;
            if (!merge)
                throw duplicateKey(table, conflictColumn, conflictValue);
            // Key and owner are read before the existing row is moved from below.
            oldKey = cellText(*existing, table.key);
            const QString oldOwner = ownerKept ? cellText(*existing, table.ownerColumn) : QString();
            if (keepBefore) {
                merged = *existing;
                before = std::move(existing);
            } else {
                merged = std::move(*existing);
            }
            // Columns in the body replace the stored ones; the others keep their values.
            merged.update(row);
            // A row keeps its owner, whoever writes it.
            if (ownerKept && cellText(merged, table.ownerColumn) != oldOwner)
                throw rowRuleError(table, caller);
        } else {
            merged = std::move(row);
        }
        // After the merge, so that only a row with no key from either side gets a new one.
        if (cellText(merged, table.key).isEmpty())
            merged[toStd(table.key)] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Judged again on the final row, as the body may have moved it to another property or
        // owner.
        if (!rules.canWrite(table, merged))
            throw rowRuleError(table, caller);
        if (before)
            refuseSelfAdministration(table, *before, merged, caller);
        const QString key = cellText(merged, table.key);
        // A key just looked up and not found needs no second look.
        const bool knownFree = !found && conflictColumn == table.key && key == conflictValue;
        // Skipped when a merge keeps its key, because the row found there is the one being
        // changed. If a conflict by another column finds row k1 and the body names key k2, then k2
        // must be free. A key generated above is looked up as well.
        if ((!found || key != oldKey) && !knownFree)
            refuseTakenKey(table, key, rules, caller);
        checkForeignKeys(table, merged);
        // putRow stores under the new key, so the old entry has to go or the row would exist
        // twice.
        if (found && key != oldKey)
            store.deleteRow(table.name, oldKey);
        const QString owner = storedOwner(table, merged, caller);
        store.putRow(table, key, merged, owner);
        if (representation)
            written.push_back(projectRow(merged, table, query.select));
        // Comes last, because merged and before are moved into the change and must not be read
        // afterwards.
        if (publishing)
            changes.push_back({table.name, found ? RowChange::Type::update : RowChange::Type::insert,
                std::move(merged), before ? std::move(*before) : Json::object(), owner});
    }
    if (!representation) {
        // Published only after the commit, so listeners do not hear of a change that was undone.
        transaction.commit();
        m_context.publishRowChanges(changes);
        return HttpResponse::empty(201);
    }
    HttpResponse response
        = rowsResponse(request, 201, std::move(written)); // a refused object shape rolls back
    transaction.commit();
    m_context.publishRowChanges(changes);
    return response;
}

// Applies one set of columns to each row that is visible and meets the filters. Rows the caller
// cannot see are passed over silently, but one that is visible and not writable refuses the whole
// request.
HttpResponse RestService::update(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    refuseUnfiltered(query, "UPDATE");
    if (!caller.signedIn())
        throw rowRuleError(table, caller);
    const std::vector<Json> body = bodyRows(request, table);
    // An array with exactly one object is accepted like the object itself.
    if (body.size() != 1)
        throw restError(400, "PGRST102", "Empty or invalid json");
    DocumentStore &store = m_context.store();
    core::Transaction transaction(store.database());
    RowRules rules(store, caller);
    const bool ownerKept = !table.ownerColumn.isEmpty() && table.access != TableAccess::grants;
    const bool representation = wantsRepresentation(request);
    const bool publishing = m_context.rowChangesWanted();
    std::vector<Json> written;
    std::vector<RowChange> changes;
    // The rows are all collected before the first write, so a changed row cannot enter or leave
    // the selection midway.
    for (const Json &row : visibleRows(table, query, rules)) {
        Json merged = row;
        merged.update(body.front());
        // Both forms must be writable: the old one, so that a foreign row cannot be taken over,
        // and the new one, so that a row cannot be moved where the caller has no right. The owner
        // must stay even if both pass.
        if (!rules.canWrite(table, row) || !rules.canWrite(table, merged)
            || (ownerKept && cellText(merged, table.ownerColumn) != cellText(row, table.ownerColumn)))
            throw rowRuleError(table, caller);
        refuseSelfAdministration(table, row, merged, caller);
        checkForeignKeys(table, merged);
        const QString oldKey = cellText(row, table.key);
        const QString newKey = cellText(merged, table.key);
        // If a patch gives two rows the same new key, the second finds it taken by the first, and
        // the whole request is undone.
        if (newKey != oldKey) {
            refuseTakenKey(table, newKey, rules, caller);
            store.deleteRow(table.name, oldKey);
        }
        const QString owner = storedOwner(table, merged, caller);
        store.putRow(table, newKey, merged, owner);
        if (representation)
            written.push_back(projectRow(merged, table, query.select));
        if (publishing)
            changes.push_back({table.name, RowChange::Type::update, std::move(merged), row, owner});
    }
    if (!representation) {
        transaction.commit();
        m_context.publishRowChanges(changes);
        return HttpResponse::empty(204);
    }
    // May throw over the object shape, hence before the commit.
    HttpResponse response = rowsResponse(request, 200, std::move(written));
    transaction.commit();
    m_context.publishRowChanges(changes);
    return response;
}

// Works like update, with the right checked on the stored row alone, as there is no new form.
// Deleting nothing is no error unless a single object was asked for.
HttpResponse RestService::remove(const HttpRequest &request, const TableInfo &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(table, request.query);
    refuseUnfiltered(query, "DELETE");
    if (!caller.signedIn())
        throw rowRuleError(table, caller);
    DocumentStore &store = m_context.store();
    core::Transaction transaction(store.database());
    RowRules rules(store, caller);
    const bool representation = wantsRepresentation(request);
    const bool publishing = m_context.rowChangesWanted();
    std::vector<Json> removed;
    std::vector<RowChange> changes;
    for (Json &row : visibleRows(table, query, rules)) {
        if (!rules.canWrite(table, row))
            throw rowRuleError(table, caller);
        store.deleteRow(table.name, cellText(row, table.key));
        // Taken before the row is moved into the change below.
        if (representation)
            removed.push_back(projectRow(row, table, query.select));
        if (publishing) {
            // Needs the row's owner column, so it is read before the move in the next statement.
            const QString owner = storedOwner(table, row, caller);
            changes.push_back({table.name, RowChange::Type::remove, Json::object(), std::move(row), owner});
        }
    }
    if (!representation) {
        transaction.commit();
        m_context.publishRowChanges(changes);
        return HttpResponse::empty(204);
    }
    HttpResponse response = rowsResponse(request, 200, std::move(removed));
    transaction.commit();
    m_context.publishRowChanges(changes);
    return response;
}

// The caller is passed on without a check of sign-in, and no transaction is opened here; both are
// up to the handler.
HttpResponse RestService::procedure(const HttpRequest &request, const QString &name, const Caller &caller)
{
    const auto handler = m_registry.procedures.find(name);
    if (handler == m_registry.procedures.end())
        throw restError(404, "PGRST202",
            QStringLiteral("Could not find the function public.%1 without parameters in the schema cache")
                .arg(name));
    // Stays an object even without arguments, so a handler can look up names in it at once.
    Json arguments = Json::object();
    // A body of nothing but white space counts as none, and the arguments then come from the
    // query, as for other methods.
    if (request.method == u"POST" && !request.body.trimmed().isEmpty()) {
        const auto parsed = parseJson(request.body);
        if (!parsed || !parsed->is_object())
            throw restError(400, "PGRST102", "Empty or invalid json");
        arguments = *parsed;
    } else {
        // Values from the query arrive as strings, so a 5 reaches the handler as "5" and not as a
        // number. Of a repeated name the last value stays.
        for (const auto &[key, value] : request.query) {
            if (key != u"apikey")
                arguments[toStd(key)] = toStd(value);
        }
    }
    const Json result = handler->second(CallContext {m_context, caller, request}, arguments);
    // An array is answered like table rows, with the range header and the rule for single objects;
    // another result is sent as it is.
    if (result.is_array())
        return rowsResponse(request, 200, std::vector<Json>(result.begin(), result.end()));
    return HttpResponse::json(200, result);
}

} // namespace backend
