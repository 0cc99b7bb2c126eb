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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(backend::parseInList(c.text), c.items);
    }
}

} // namespace
