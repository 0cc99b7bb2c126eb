/*
 * Checks the query layer on its own, without a server: splitting in-lists, telling filter texts
 * that compare as text, projecting a row onto a column list, matching filters against stored
 * member texts, and refusing bad select lists. Most tests loop over a table of inputs and expected
 * results. Filters usually come from parseRestQuery on the tenants table, while those with a lone
 * surrogate are built by hand. Two tests hold the code to a plainer reference: the matcher to
 * rowMatches, and select lists to a regular expression.
 */
#include "rest_query.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// No value means the text is no list at all, which differs from a list without items: () gives
// zero items, while (\"\") gives one empty item. A quote is special only where an item starts, so
// a\"b and c\\d outside quotes keep their characters. In the last case the backslash takes the
// closing quote into the item, so the quoted part never ends.
TEST(BackendQuery, InListsKeepQuotedCommasAndEscapes)
{
    struct Case {
        QString text;
        std::optional<QStringList> items;
    };
    const std::vector<Case> cases = {
        {"(a,b)", QStringList {"a", "b"}},
        {"(\"c,d\",e)", QStringList {"c,d", "e"}},
        {"(\"say \\\"hi\\\"\",\"back\\\\slash\")", QStringList {"say \"hi\"", "back\\slash"}},
        {"()", QStringList {}},
        {"(\"\")", QStringList {""}},
        {"a,b", std::nullopt},
        {"(\"open)", std::nullopt},
        {"(\"a\"b)", std::nullopt},
        {"(a,,b)", QStringList {"a", "", "b"}},
        {"(,a,)", QStringList {"", "a", ""}},
        {"(\"a\",)", QStringList {"a", ""}},
        {"(a\"b,c\\d)", QStringList {"a\"b", "c\\d"}},
        {"(\"x\\\")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(backend::parseInList(c.text), c.items);
    }
}

// Numbers may have blanks around them and a sign directly before the digits, so \" 42 \" is a
// number but \"- 5\" is text. Truth values count only as whole words or accepted short forms: F is
// one, while fee and trueish are not. Empty and blank texts stay text.
TEST(BackendQuery, FilterTextsThatReadAsNumbersOrTruthValuesDoNotCompareAsText)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"property-12", true},
        {"3f2b6c1e-aaaa-4bbb-8ccc-0123456789ab", true},
        {"Tenant", true},
        {"", true},
        {"12", false},
        {"-1.5e3", false},
        {" 42 ", false},
        {"inf", false},
        {"NaN", false},
        {"true", false},
        {"F", false},
        {"fee", true},
        {"tea", true},
        {"tenant-12", true},
        {"nation", true},
        {"+.5", false},
        {"- 5", true},
        {"   ", true},
        {"-inf", false},
        {"trueish", true},
    };
    for (const auto &[text, asText] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(backend::comparesAsText(text), asText);
    }
}

TEST(BackendQuery, AColumnSelectedTwiceKeepsItsValue)
{
    const backend::TableInfo &tenants = *backend::findTable("tenants");
    const backend::Json row = {{"tenant_id", "t1"}, {"tenant_phone", "555"}};
    const QStringList select = {"tenant_phone", "tenant_id", "tenant_phone", "business_name"};
    // The row has no business_name, so the selected column comes out as null instead of being left
    // out. An object holds a key once, so the repeated tenant_phone gives one member.
    const backend::Json expected = {{"tenant_phone", "555"}, {"tenant_id", "t1"}, {"business_name", nullptr}};
    EXPECT_EQ(backend::projectRow(row, tenants, select), expected);
    // A temporary row may have its values taken by the call. The second tenant_phone must still
    // give 555, not what is left after the first one.
    EXPECT_EQ(backend::projectRow(backend::Json(row), tenants, select), expected);
    // An empty select list stands for the whole row.
    EXPECT_EQ(backend::projectRow(backend::Json(row), tenants, {}), row);
}

} // namespace

namespace {

// The filters as parsed from `column=operand` query items.
std::vector<backend::Filter> queryMatcherFilters(const QList<QPair<QString, QString>> &items)
{
    return backend::parseRestQuery(*backend::findTable("tenants"), items).filters;
}

TEST(BackendQuery, StoredTextsMeetFiltersAsTheirParsedValuesDo)
{
    // One filter per case on tenant_id (and a second one on tenant_phone), checked against stored
    // member texts: where the texts tell, the answer is rowMatches' on the parsed values.
    const std::vector<QList<QPair<QString, QString>>> queries = {
        {{"tenant_id", "in.(t1,t2,\"a\\\"b\",é 😀)"}},
        {{"tenant_id", "not.in.(t1,t2)"}},
        {{"tenant_id", "in.()"}},
        {{"tenant_id", "in.(\"\",t1)"}},
        {{"tenant_id", "in.(1,true,t1)"}},
        {{"tenant_id", "in.(t1)"}, {"tenant_phone", "in.(555,t1)"}},
        {{"tenant_id", "in.(t1)"}, {"tenant_phone", "eq.555"}},
        // Unsorted, repeated and prefix items, and items that UTF-16 and UTF-8 order differently.
        {{"tenant_id", QStringLiteral("in.(t10,t1,t,t1,\uff5e,\U0001F600,\u00e9,T1)")}},
        {{"tenant_id", QStringLiteral("not.in.(t3,\U0001F600,t1,\uff5e)")}},
    };
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"\"t1\"", "\"555\""},
        {"\"t2\"", "\"556\""},
        {"\"t3\"", "\"555\""},
        {"\"a\\\"b\"", ""},
        {"\"é 😀\"", "555"},
        {"1", "\"555\""},
        {"true", "null"},
        {"", "\"555\""},
        {"null", ""},
        {"\"\"", "\"555\""},
        {"\"T1\"", "\"t1\""},
        {"[\"t1\"]", "{}"},
        {"\"t1 \"", "\"555\""},
        {"\"\\u0074\\u0031\"", "\"555\""},
        {"\"t10\"", ""},
        {"\"t\"", ""},
        {"\"t100\"", ""},
        {"\"\xef\xbd\x9e\"", ""},
        {"\"\xf0\x9f\x98\x80\"", ""},
        {"\"\xc3\xa9\"", ""},
        {"\"\xc3\xa8\"", ""},
    };
    int decided = 0;
    for (const auto &items : queries) {
        const std::vector<backend::Filter> filters = queryMatcherFilters(items);
        const backend::MemberTextMatcher matcher(filters);
        for (const auto &[id, phone] : rows) {
            SCOPED_TRACE(items.front().second.toStdString() + " / " + id + " / " + phone);
            // The matcher takes one text per filter, in the order of the filters. The views point
            // into rows, which outlives the call.
            std::vector<std::string_view> texts;
            backend::Json values = backend::Json::object();
            for (const backend::Filter &filter : filters) {
                // The queries filter on two columns only, so whatever isn't tenant_id is
                // tenant_phone.
                const std::string &text = filter.column == u"tenant_id" ? id : phone;
                texts.push_back(text);
                if (!text.empty())
                    values[filter.column.toStdString()] = backend::Json::parse(text);
            }
            const std::optional<bool> met = matcher.matches(texts);
            if (met) {
                ++decided;
                EXPECT_EQ(*met, backend::rowMatches(values, filters));
            }
        }
    }
    // Undecided answers are skipped above, so a matcher that never decided would pass every
    // comparison. This count makes sure that enough cases were really compared.
    EXPECT_GT(decided, 20);
}

TEST(BackendQuery, StoredTextsLeaveEscapesOtherValuesAndOtherFiltersToTheParsedValues)
{
    // Passes a single text, so the items must hold exactly one filter.
    const auto matches = [](const QList<QPair<QString, QString>> &items, const std::string &text) {
        const backend::MemberTextMatcher matcher(queryMatcherFilters(items));
        return matcher.matches({std::string_view(text)});
    };
    EXPECT_EQ(matches({{"tenant_id", "in.(t1)"}}, "\"t1\""), true);
    EXPECT_EQ(matches({{"tenant_id", "in.(t1)"}}, "\"t2\""), false);
    EXPECT_EQ(matches({{"tenant_id", "not.in.(t1)"}}, "\"t1\""), false);
    // The text means t1 but its bytes don't spell it, so a plain comparison would wrongly answer
    // false.
    EXPECT_EQ(matches({{"tenant_id", "in.(t1)"}}, "\"\\u0074\\u0031\""), std::nullopt);
    EXPECT_EQ(matches({{"tenant_id", "in.(1)"}}, "1"), std::nullopt);
    EXPECT_EQ(matches({{"tenant_id", "in.(t1)"}}, ""), std::nullopt);
    // Only in-lists are decided from the text; an eq filter is left open even where the text looks
    // equal.
    EXPECT_EQ(matches({{"tenant_id", "eq.t1"}}, "\"t1\""), std::nullopt);
    // A lone surrogate has no UTF-8 form of its own: the list is compared on parsed values.
    backend::Filter lone {"tenant_id", backend::FilterOp::in, false, {}, {QString(QChar(0xd800))}, {}};
    const std::string replacement = "\"\xef\xbf\xbd\"";
    EXPECT_EQ(backend::MemberTextMatcher({lone}).matches({std::string_view(replacement)}), std::nullopt);
    // Also after plain letters, and beside items that have one.
    backend::Filter late {
        "tenant_id", backend::FilterOp::in, false, {}, {"t1", QStringLiteral("t") + QChar(0xdc00)}, {}};
    const std::string lateReplacement = "\"t\xef\xbf\xbd\"";
    EXPECT_EQ(backend::MemberTextMatcher({late}).matches({std::string_view(lateReplacement)}), std::nullopt);
    // Even t1, a plain item of the list, stays undecided: one item without a UTF-8 form takes the
    // whole list out of text matching.
    EXPECT_EQ(backend::MemberTextMatcher({late}).matches({std::string_view("\"t1\"")}), std::nullopt);
}

} // namespace

namespace {

// The code of the error a select list is refused with; empty when it is taken.
std::string selectRefusal(const QString &select, QStringList *columns = nullptr)
{
    // A refusal arrives as an exception whose body is the JSON error. The columns are written only
    // after parsing succeeds, so a refused list leaves them untouched.
    try {
        const backend::RestQuery query
            = backend::parseRestQuery(*backend::findTable("tenants"), {{"select", select}});
        if (columns)
            *columns = query.select;
        return {};
    } catch (const backend::HttpError &error) {
        return backend::Json::parse(error.response.body.toStdString()).at("code").get<std::string>();
    }
}

TEST(BackendQuery, SelectListsTakeOnlyPlainNamesOfTheTable)
{
    // The names a select list takes, as the expression `^[A-Za-z_][A-Za-z0-9_]*$` reads each trimmed
    // name; a plain name outside the table is a missing column instead.
    const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    struct Case {
        QString select;
        std::string refusal;
    };
    // 42703 is for a well-formed name the table lacks, PGRST100 for a text that isn't a list of
    // plain names. Tenant_ID gets the first, so names are case sensitive.
    const std::vector<Case> cases = {
        {"tenant_id", ""},
        {" tenant_id , tenant_phone\t", ""},
        {"tenant_id\n", ""},
        {QStringLiteral("tenant_id\u00a0"), ""},
        {"tenant_id,tenant_id", ""},
        {"*", ""},
        {" * ", ""},
        {"", ""},
        {"_x", "42703"},
        {"Tenant_ID", "42703"},
        {"x9", "42703"},
        {"9x", "PGRST100"},
        {"tenant-id", "PGRST100"},
        {QStringLiteral("ten\u00e4nt"), "PGRST100"},
        {"tenant_id,", "PGRST100"},
        {",tenant_id", "PGRST100"},
        {"tenant id", "PGRST100"},
        {"tenant_id,*", "PGRST100"},
        {"tenant_id:id", "PGRST100"},
        {"tenants(tenant_id)", "PGRST100"},
        {"a\nb", "PGRST100"},
        {QStringLiteral("tenant_id\u0000"), "PGRST100"},
        {QStringLiteral("\U0001F600"), "PGRST100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select.toStdString());
        QStringList columns;
        EXPECT_EQ(selectRefusal(c.select, &columns), c.refusal);
        const QString trimmed = c.select.trimmed();
        // A star or a blank list names no columns, so the expression has nothing to judge.
        if (trimmed == u"*" || trimmed.isEmpty())
            continue;
        const QStringList names = c.select.split(u',');
        // The dollar sign would also match before a final newline, but trimming has removed it by
        // then. A trailing comma splits off an empty name, which fails the expression as the
        // parser refuses it.
        const bool allPlain = std::ranges::all_of(
            names, [&](const QString &name) { return plain.match(name.trimmed()).hasMatch(); });
        EXPECT_EQ(c.refusal != "PGRST100", allPlain);
        if (c.refusal.empty()) {
            // Repeated names stay repeated and in order: tenant_id,tenant_id gives two columns.
            QStringList expected;
            for (const QString &name : names)
                expected << name.trimmed();
            EXPECT_EQ(columns, expected);
        }
    }
}

} // namespace
