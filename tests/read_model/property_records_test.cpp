/*
 * Checks the reads of expense, issue and owner records, their summaries, the property picker and
 * the breadcrumbs against a small hand-made store. The fixture writes store rows through SQL and
 * settle() drains the projection queue; a test that adds rows of its own calls settle() again
 * before it reads. The repository returns tasks, which runTask finishes, and pages are reduced to
 * lists of ids so that a failure shows content and order at once. The last test reads the same
 * owner records with SQLite's JSON functions and then with failing ones in their place, and
 * expects equal results.
 */
#include "read_repository_fixture.h"

#include "core/sqlite_error.h"

#include <sqlite3.h>

using namespace readmodeltest;

namespace {

// Every property and log below belongs to this owner, who reads as the landlord. The manager owns
// nothing and sees records through a grant.
const QString recordOwner = QStringLiteral("owner-1");
const QString recordManager = QStringLiteral("manager-1");

// Keeps the page order. The log wins when it is set, and a row with neither log nor owner shows as
// "?" instead of being skipped, so the list is as long as the page.
QStringList recordLogIds(const pms::PropertyRecordPage &page)
{
    QStringList ids;
    for (const pms::PropertyRecordRow &row : page.rows)
        ids << (row.log ? row.log->id : row.owner ? row.owner->id : QStringLiteral("?"));
    return ids;
}

// Stands in for a SQLite built without its JSON functions: the functions the owner records use
// fail with the error such a build reports.
void recordsFailLikeMissingJson(sqlite3_context *context, int, sqlite3_value **)
{
    // The name comes from the user data given at registration, so one callback serves both
    // functions and still reports the right one.
    const auto *name = static_cast<const char *>(sqlite3_user_data(context));
    // SQLite copies the message before the call returns, so the temporary string may end here. The
    // -1 makes it read up to the terminating zero.
    sqlite3_result_error(context, (std::string("no such function: ") + name).c_str(), -1);
}

// Replaces the functions on this connection and does not put them back, so reads that need the
// real ones must come first. A failed ASSERT_EQ leaves this helper but not the calling test.
void recordsDropJsonFunctions(core::Database &db)
{
    // SQLite keeps these pointers as user data, so the names must outlive the registrations, as
    // string literals do.
    static const char *const names[] = {"json_valid", "json_extract"};
    for (const char *name : names) {
        // The -1 form takes any number of arguments, but SQLite prefers a function registered for
        // the exact count.
        ASSERT_EQ(sqlite3_create_function_v2(db.handle(), name, -1, SQLITE_UTF8, const_cast<char *>(name),
                      recordsFailLikeMissingJson, nullptr, nullptr, nullptr),
            SQLITE_OK);
        // json_valid('[]') has one argument. With the -1 form alone, SQLite would still choose its
        // built-in one-argument json_valid.
        ASSERT_EQ(sqlite3_create_function_v2(db.handle(), name, 1, SQLITE_UTF8, const_cast<char *>(name),
                      recordsFailLikeMissingJson, nullptr, nullptr, nullptr),
            SQLITE_OK);
        // The same for calls with two arguments, such as json_extract with a document and one
        // path.
        ASSERT_EQ(sqlite3_create_function_v2(db.handle(), name, 2, SQLITE_UTF8, const_cast<char *>(name),
                      recordsFailLikeMissingJson, nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
}

} // namespace

// Adds logs and owner lists to the repository fixture. SetUp creates a new store for each test, so
// every test calls buildRecords itself and cannot see the rows of another.
class PropertyRecordsTest : public ReadRepositoryTest {
protected:
    // A log is open while resolved_at is NULL; any fixed time makes it resolved. The metadata is
    // broken text in each log, so all log reads here also show that bad metadata does not cost a
    // row.
    void addRecordLog(const QString &id, const QString &property, const QString &type, const QString &created,
        double amount, const QString &title, bool resolved = false, const QString &description = {})
    {
        insert(QStringLiteral("PropertyLog"),
            {{QStringLiteral("log_id"), id}, {QStringLiteral("user_id"), recordOwner},
                {QStringLiteral("property_id"), property}, {QStringLiteral("log_type"), type},
                {QStringLiteral("amount"), amount}, {QStringLiteral("title"), title},
                {QStringLiteral("description"), description}, {QStringLiteral("created_at"), created},
                {QStringLiteral("resolved_at"),
                    resolved ? core::SqlValue(QStringLiteral("2024-03-01T00:00:00.000000"))
                             : core::SqlValue(nullptr)},
                {QStringLiteral("metadata"), QStringLiteral("{not json")}});
    }
    // Site S1 > building B1 > floor F1 > room R1; building B2 of S1 with owners.
    void buildRecords()
    {
        addProperty(recordOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(recordOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(recordOwner, QStringLiteral("F1"), QStringLiteral("Floor 1"), QStringLiteral("floor"),
            QStringLiteral("B1"));
        addProperty(recordOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("F1"));
        addProperty(recordOwner, QStringLiteral("B2"), QStringLiteral("Annex"), QStringLiteral("building"),
            QStringLiteral("S1"));
        // The array lists o2 before o1 while the tests expect o1 first, so a read that merely
        // keeps the array order fails.
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("B2"),
            QStringLiteral("owners"),
            QStringLiteral(
                "[{\"id\":\"o2\",\"name\":\"zelalem\",\"email\":\"z@x.et\",\"isPrimary\":false},"
                "{\"id\":\"o1\",\"name\":\"Almaz\",\"email\":\"almaz@bole.et\",\"isPrimary\":true}]"));
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("B2"),
            QStringLiteral("property_address"), QStringLiteral("Africa Avenue"));
        addRecordLog(QStringLiteral("e1"), QStringLiteral("R1"), QStringLiteral("expense"),
            QStringLiteral("2024-01-05T00:00:00.000000"), 150, QStringLiteral("Paint"));
        addRecordLog(QStringLiteral("e2"), QStringLiteral("R1"), QStringLiteral("expense"),
            QStringLiteral("2024-01-20T00:00:00.000000"), 75.5, QStringLiteral("Bulbs"), false,
            QStringLiteral("for the stairs"));
        addRecordLog(QStringLiteral("e3"), QStringLiteral("R1"), QStringLiteral("expense"),
            QStringLiteral("2024-02-01T00:00:00.000000"), 40, QStringLiteral("Lock"), true);
        addRecordLog(QStringLiteral("e4"), QStringLiteral("B2"), QStringLiteral("expense"),
            QStringLiteral("2023-12-31T23:00:00.000000"), 999, QStringLiteral("Roof"));
        // The open and the resolved issue have different amounts, 20 and 30, so a summary that
        // swaps the two states is noticed.
        addRecordLog(QStringLiteral("i1"), QStringLiteral("R1"), QStringLiteral("issue"),
            QStringLiteral("2024-01-10T00:00:00.000000"), 20, QStringLiteral("Leak"));
        addRecordLog(QStringLiteral("i2"), QStringLiteral("F1"), QStringLiteral("issue"),
            QStringLiteral("2024-01-11T00:00:00.000000"), 30, QStringLiteral("Door"), true);
        // The manager reaches R1 through the floor above it, while S1, B1 and B2 stay outside the
        // grant.
        grant(recordManager, QStringLiteral("F1"));
        // The rows reach the read tables through the projection queue; a read before this could
        // meet a half-built projection.
        settle();
    }
    // With landlord false only the reading user changes, to the manager; the workspace owner stays
    // the same. The filter is taken by value, so a test can go on changing its own copy between
    // calls.
    QCoro::Task<pms::PropertyRecordPage> records(
        PropertyRecordKind kind, pms::PropertyRecordFilter filter, bool landlord = true)
    {
        return m_repository->getPropertyRecords(
            landlord, kind, recordOwner, landlord ? recordOwner : recordManager, std::move(filter));
    }
};

TEST_F(PropertyRecordsTest, RecordPagesFilterSearchAndOrder)
{
    buildRecords();
    // A case starts from a default filter and changes only what it is about. An empty expected
    // list means that no row may match.
    struct Case {
        const char *name;
        PropertyRecordKind kind;
        std::function<void(pms::PropertyRecordFilter &)> set;
        QStringList expected;
    };
    // e4 is the oldest expense but comes first, because rows go by property before date and B2
    // (Annex) precedes R1 (Room 1). "tower" finds i2, whose floor has Tower as its direct parent,
    // but not i1, whose parent is Floor 1. Taken as a LIKE pattern, "p_int" would match "Paint",
    // so the search has to escape the underscore to find nothing.
    const Case cases[] = {
        {"expenses property by property, newest first", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &) {}, {"e4", "e3", "e2", "e1"}},
        {"unresolved of one property", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &f) {
                // R1 holds e1, e2 and e3; e3 is resolved and drops out.
                f.propertyId = QStringLiteral("R1");
                f.resolved = false;
            },
            {"e2", "e1"}},
        {"created in January", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &f) {
                // The upper bound is exclusive: e3, created at exactly 1 February 00:00, is left
                // out. e4 was created an hour before 1 January and falls below the lower bound.
                f.createdFrom = core::DateTime::local(2024, 1, 1);
                f.createdBefore = core::DateTime::local(2024, 2, 1);
            },
            {"e2", "e1"}},
        {"one record by its id", PropertyRecordKind::issues,
            [](pms::PropertyRecordFilter &f) { f.recordId = QStringLiteral("i2"); }, {"i2"}},
        {"search in the description", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("STAIRS"); }, {"e2"}},
        {"search in the amount", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("75.5"); }, {"e2"}},
        {"search in the parent's name", PropertyRecordKind::issues,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("tower"); }, {"i2"}},
        {"a typed underscore is no wildcard", PropertyRecordKind::expenses,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("p_int"); }, {}},
        {"owners by name", PropertyRecordKind::owners, [](pms::PropertyRecordFilter &) {}, {"o1", "o2"}},
        {"primary owners", PropertyRecordKind::owners,
            [](pms::PropertyRecordFilter &f) { f.primaryOwner = true; }, {"o1"}},
        {"an owner by part of the e-mail", PropertyRecordKind::owners,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("@bole"); }, {"o1"}},
        {"an owner by the address", PropertyRecordKind::owners,
            [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("africa"); }, {"o1", "o2"}},
        {"an owner by id", PropertyRecordKind::owners,
            [](pms::PropertyRecordFilter &f) { f.recordId = QStringLiteral("o2"); }, {"o2"}},
    };
    for (const Case &c : cases) {
        pms::PropertyRecordFilter filter;
        c.set(filter);
        EXPECT_EQ(recordLogIds(runTask(records(c.kind, filter))), c.expected) << c.name;
    }

    // A member sees the records of the granted floor and below.
    EXPECT_EQ(
        recordLogIds(runTask(records(PropertyRecordKind::issues, {}, false))), (QStringList {"i2", "i1"}));

    // Paging values out of range are corrected, not refused: a limit of 0 still gives one row, and
    // an offset of -5 starts at the first.
    pms::PropertyRecordFilter one;
    one.limit = 0;
    one.offset = -5;
    const pms::PropertyRecordPage first = runTask(records(PropertyRecordKind::expenses, one));
    EXPECT_EQ(recordLogIds(first), QStringList {"e4"});
    EXPECT_TRUE(first.hasMore);
    // The metadata that is no JSON reads as none, and the row is still listed.
    ASSERT_TRUE(first.rows.front().log);
    EXPECT_FALSE(first.rows.front().log->metadata);
    // The parent's name comes before the property's own: S1 is Bole and B2 is Annex.
    EXPECT_EQ(first.rows.front().propertyLabel(), QStringLiteral("Bole / Annex"));
    // Three of the four expenses are passed over, so one row is left however large the limit is.
    one.offset = 3;
    one.limit = 500;
    const pms::PropertyRecordPage last = runTask(records(PropertyRecordKind::expenses, one));
    EXPECT_EQ(recordLogIds(last), QStringList {"e1"});
    EXPECT_FALSE(last.hasMore);
}

TEST_F(PropertyRecordsTest, ALongListReportsMoreAndSummariesCountBothStates)
{
    buildRecords();
    // With e1 and e2 these 49 make 51 open expenses on R1, one more than the 50 rows a page holds
    // when the filter's limit is left alone. The resolved e3 does not count.
    for (int i = 0; i < 49; ++i)
        addRecordLog(QStringLiteral("x%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("R1"),
            QStringLiteral("expense"), QStringLiteral("2023-06-01T00:00:00.000000"), 1,
            QStringLiteral("Fix"));
    settle();
    pms::PropertyRecordFilter filter;
    filter.propertyId = QStringLiteral("R1");
    filter.resolved = false;
    const pms::PropertyRecordPage page = runTask(records(PropertyRecordKind::expenses, filter));
    EXPECT_EQ(page.rows.size(), 50u);
    EXPECT_TRUE(page.hasMore);

    pms::PropertyRecordFilter january;
    january.createdFrom = core::DateTime::local(2024, 1, 1);
    january.createdBefore = core::DateTime::local(2024, 2, 1);
    // i1 is open with 20 and i2 resolved with 30, both created in January: two records, one in
    // each state, with separate sums of 20 and 30.
    EXPECT_EQ(runTask(m_repository->getPropertyRecordSummary(
                  true, PropertyRecordKind::issues, recordOwner, recordOwner, january)),
        (pms::PropertyRecordSummary {2, 1, 1, 2, 0, 20, 30}));
    // Owners have no resolved state and no amount, so those numbers stay 0.
    EXPECT_EQ(runTask(m_repository->getPropertyRecordSummary(
                  true, PropertyRecordKind::owners, recordOwner, recordOwner, {})),
        (pms::PropertyRecordSummary {2, 0, 0, 1, 1, 0, 0}));
}

TEST_F(PropertyRecordsTest, ThePickerAndTheBreadcrumbsFollowTheGrants)
{
    buildRecords();
    // A property whose parent no longer exists counts as a top-level one for the landlord.
    addProperty(recordOwner, QStringLiteral("O1"), QStringLiteral("Orphan"), QStringLiteral("room"),
        QStringLiteral("missing"));
    settle();
    const auto names = [](const std::vector<pms::PropertyRecordRow> &rows) {
        QStringList list;
        for (const pms::PropertyRecordRow &row : rows)
            list << row.property.propertyName;
        return list;
    };
    // Without a parent or a search term the landlord gets the top level only; the buildings, the
    // floor and the room under Bole are left out.
    EXPECT_EQ(names(runTask(m_repository->getRecordProperties(
                  true, true, 51, 0, recordOwner, std::nullopt, QString(), recordOwner))),
        (QStringList {"Bole", "Orphan"}));
    // For the manager the top level begins at the grant: Floor 1 has a parent, but one the manager
    // has no access to. Room 1 stays below it.
    EXPECT_EQ(names(runTask(m_repository->getRecordProperties(
                  true, false, 51, 0, recordOwner, std::nullopt, QString(), recordManager))),
        QStringList {"Floor 1"});
    // A parent id gives its direct children by name, so Annex precedes Tower although Tower was
    // written first.
    EXPECT_EQ(names(runTask(m_repository->getRecordProperties(
                  true, true, 51, 0, recordOwner, QStringLiteral("S1"), QString(), recordOwner))),
        (QStringList {"Annex", "Tower"}));
    // A search is not held to one level. It finds Tower itself and Floor 1 through its parent's
    // name; Room 1 lies two levels below Tower and does not match.
    EXPECT_EQ(names(runTask(m_repository->getRecordProperties(
                  true, true, 51, 0, recordOwner, std::nullopt, QStringLiteral("tower"), recordOwner))),
        (QStringList {"Floor 1", "Tower"}));

    // A property outside the grants gets no entry at all, not an empty path. The null id in the
    // list must not keep R1 from being answered.
    const auto crumbs = runTask(m_repository->getRecordPropertyHierarchies(
        false, recordOwner, {QStringLiteral("R1"), QStringLiteral("B2"), QString()}, recordManager));
    ASSERT_TRUE(crumbs.contains(QStringLiteral("R1")));
    EXPECT_FALSE(crumbs.contains(QStringLiteral("B2")));
    QStringList path;
    // The path runs from the top down to the property itself. Bole and Tower lie above the grant,
    // so the manager sees their names but cannot navigate to them.
    for (const pms::PropertyRecordBreadcrumb &crumb : crumbs.value(QStringLiteral("R1")))
        path << crumb.property.propertyName + (crumb.canNavigate ? QStringLiteral("+") : QStringLiteral("-"));
    EXPECT_EQ(path, (QStringList {"Bole-", "Tower-", "Floor 1+", "Room 1+"}));
}

TEST_F(PropertyRecordsTest, WithoutSqlJsonOwnerRecordsAreReadInMemoryAlike)
{
    buildRecords();
    // More owners on other properties, one list that is no JSON and a member who sees only B2's.
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R1"),
        QStringLiteral("owners"),
        QStringLiteral("[{\"id\":\"o3\",\"name\":\"Almaz\",\"phone\":\"0911\",\"isPrimary\":true},"
                       "{\"id\":\"o4\",\"name\":\"bekele\",\"isPrimary\":false}]"));
    // The text breaks off after the first id. Neither way of reading may list an owner from it or
    // lose the other properties' owners over it.
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("F1"),
        QStringLiteral("owners"), QStringLiteral("[{\"id\":\"broken\""));
    const QString member = QStringLiteral("member-b2");
    grant(member, QStringLiteral("B2"));
    settle();

    struct Case {
        const char *name;
        std::function<void(pms::PropertyRecordFilter &)> set;
        bool landlord = true;
    };
    // The checks after the first run use front() and back(), so "all" must stay the first case and
    // "a member" the last.
    const Case cases[] = {
        {"all", [](pms::PropertyRecordFilter &) {}},
        {"primary", [](pms::PropertyRecordFilter &f) { f.primaryOwner = true; }},
        {"not primary", [](pms::PropertyRecordFilter &f) { f.primaryOwner = false; }},
        {"by e-mail", [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral(" @BOLE "); }},
        {"by phone", [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("0911"); }},
        {"by the parent's name", [](pms::PropertyRecordFilter &f) { f.search = QStringLiteral("tower"); }},
        {"by id", [](pms::PropertyRecordFilter &f) { f.recordId = QStringLiteral("o4"); }},
        {"one property", [](pms::PropertyRecordFilter &f) { f.propertyId = QStringLiteral("B2"); }},
        {"first of three", [](pms::PropertyRecordFilter &f) { f.limit = 1; }},
        {"second and third",
            [](pms::PropertyRecordFilter &f) {
                // Of o1, o2, o3, o4 this takes o2 and o3, a page that begins among B2's owners and
                // ends among R1's.
                f.limit = 2;
                f.offset = 1;
            }},
        {"past the end", [](pms::PropertyRecordFilter &f) { f.offset = 9; }},
        {"a member", [](pms::PropertyRecordFilter &) {}, false},
    };
    // Result i belongs to cases[i] in both runs, which the comparison at the end relies on.
    const auto readAll = [&] {
        std::vector<std::pair<pms::PropertyRecordPage, pms::PropertyRecordSummary>> results;
        for (const Case &c : cases) {
            pms::PropertyRecordFilter filter;
            c.set(filter);
            const QString user = c.landlord ? recordOwner : member;
            results.emplace_back(runTask(m_repository->getPropertyRecords(
                                     c.landlord, PropertyRecordKind::owners, recordOwner, user, filter)),
                runTask(m_repository->getPropertyRecordSummary(
                    c.landlord, PropertyRecordKind::owners, recordOwner, user, filter)));
        }
        return results;
    };
    const auto withJson = readAll();
    // B2's owners come before R1's, and within a property they go by name. These fixed lists also
    // keep the comparison below from passing on two empty results.
    EXPECT_EQ(recordLogIds(withJson.front().first), (QStringList {"o1", "o2", "o3", "o4"}));
    EXPECT_EQ(recordLogIds(withJson.back().first), (QStringList {"o1", "o2"}));

    recordsDropJsonFunctions(db());
    // Proves that the replacement took effect; otherwise the second run could use the built-in
    // functions and show nothing.
    EXPECT_THROW(exec(QStringLiteral("SELECT json_valid('[]')")), core::SqliteError);
    const auto withoutJson = readAll();
    ASSERT_EQ(withoutJson.size(), withJson.size());
    for (size_t i = 0; i < withJson.size(); ++i) {
        // The ids are compared first because a difference is easier to read there than in whole
        // pages.
        EXPECT_EQ(recordLogIds(withoutJson[i].first), recordLogIds(withJson[i].first)) << cases[i].name;
        EXPECT_EQ(withoutJson[i].first, withJson[i].first) << cases[i].name;
        EXPECT_EQ(withoutJson[i].second, withJson[i].second) << cases[i].name;
    }
}
