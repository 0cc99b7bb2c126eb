#include "rest_query.h"

#include <gtest/gtest.h>

namespace {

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

TEST(BackendQuery, FilterTextsThatReadAsNumbersOrTruthValuesDoNotCompareAsText)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"property-12", true}, {"3f2b6c1e-aaaa-4bbb-8ccc-0123456789ab", true}, {"Tenant", true}, {"", true},
        {"12", false}, {"-1.5e3", false}, {" 42 ", false}, {"inf", false}, {"NaN", false}, {"true", false},
        {"F", false}, {"fee", true}, {"tea", true}, {"tenant-12", true}, {"nation", true}, {"+.5", false},
        {"- 5", true}, {"   ", true}, {"-inf", false}, {"trueish", true},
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
    const backend::Json expected = {{"tenant_phone", "555"}, {"tenant_id", "t1"}, {"business_name", nullptr}};
    EXPECT_EQ(backend::projectRow(row, tenants, select), expected);
    EXPECT_EQ(backend::projectRow(backend::Json(row), tenants, select), expected);
    EXPECT_EQ(backend::projectRow(backend::Json(row), tenants, {}), row);
}

} // namespace
