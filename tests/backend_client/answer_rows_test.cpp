// The lean read of a key read's answer gives what the whole document gave: the same rows, members
// and errors.

#include "store/answer_rows.h"
#include "store/backend_client.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using store::AnswerRows;
using store::BackendError;
using store::BackendService;
using store::HttpResponse;

namespace {

// The position of a name is the column number passed to member(): 0 for the key, 1 for the time
// and 2 for the pictures. Changing the order here means changing throughAnswerRows() too.
const std::vector<std::string> readNames {"property_id", "updated_at", "property_picture_urls"};

// The status is fixed at 200, so an error raised by a read comes from the body and not from the
// HTTP status.
HttpResponse okAnswer(const QByteArray &body)
{
    HttpResponse response;
    response.status = 200;
    response.body = body;
    return response;
}

// What a key read took from one row.
struct Picked {
    QString key;
    // Empty when the member is missing, null or not a text; both reads treat these alike.
    std::optional<QString> updatedAt;
    QStringList pictures;

    bool operator==(const Picked &) const = default;
};

// Lets GoogleTest print readable rows when two lists differ.
std::ostream &operator<<(std::ostream &out, const Picked &picked)
{
    return out << picked.key.toStdString() << " / "
               << picked.updatedAt.value_or(QStringLiteral("<none>")).toStdString() << " / "
               << picked.pictures.join(QLatin1Char('|')).toStdString();
}

// The reads as they were: the whole document, then its members.
std::vector<Picked> throughDocument(const QByteArray &body)
{
    // A body of "null" is valid JSON, and it counts here as an answer without rows.
    core::OrderedJson rows = store::parseResponseJson(BackendService::rest, okAnswer(body));
    if (rows.is_null())
        rows = core::OrderedJson::array();
    std::vector<Picked> picked;
    // Going over a JSON object visits its values, so {"a":{...},"c":{...}} yields rows just as an
    // array does. The lean side has to match this.
    for (const core::OrderedJson &row : rows) {
        const std::optional<QString> key = core::jsonString(row, "property_id");
        // A row whose key is missing or not a text is left out altogether, even if its other
        // members are usable.
        if (!key)
            continue;
        QStringList pictures;
        if (const core::OrderedJson *array = core::jsonArray(row, "property_picture_urls")) {
            for (const core::OrderedJson &entry : *array) {
                if (entry.is_string())
                    pictures.append(core::fromStdString(entry.get_ref<const std::string &>()));
            }
        }
        picked.push_back({*key, core::jsonString(row, "updated_at"), pictures});
    }
    return picked;
}

// Builds the same list as throughDocument() from the columns of AnswerRows, so the two can be
// compared directly. The rules must stay in step: rows without a text key are skipped, a time that
// is not a text becomes empty, and pictures that are not an array become an empty list.
std::vector<Picked> throughAnswerRows(const QByteArray &body)
{
    using Kind = AnswerRows::Member::Kind;
    const AnswerRows rows = AnswerRows::read(BackendService::rest, okAnswer(body), readNames);
    std::vector<Picked> picked;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const AnswerRows::Member &key = rows.member(row, 0);
        if (key.kind != Kind::text)
            continue;
        const AnswerRows::Member &updated = rows.member(row, 1);
        const AnswerRows::Member &pictures = rows.member(row, 2);
        picked.push_back({key.text, updated.kind == Kind::text ? std::optional(updated.text) : std::nullopt,
            pictures.kind == Kind::array ? pictures.texts : QStringList()});
    }
    return picked;
}

// The error of a read, or nothing.
std::optional<std::string> errorOf(const std::function<void()> &read)
{
    // Status, code and message are joined into one text, so two reads agree only if all three
    // match. An exception of another type is not caught and fails the test. Code and message are
    // filled in by one arg() call, so a "%3" inside the code is not taken for a placeholder.
    try {
        read();
    } catch (const BackendError &error) {
        return QStringLiteral("%1 %2 %3")
            .arg(error.status())
            .arg(error.code(), error.message())
            .toStdString();
    }
    return std::nullopt;
}

// A false lean flag does not mean that the body is bad: it may be valid JSON that the lean reader
// leaves to the full parser.
struct AnswerCase {
    const char *name;
    QByteArray body;
    // Read by the lean reader itself rather than left to the document.
    bool lean;
};

// Wraps the inner text in as many brackets as depth says, so nested(2, "x") gives [[x]].
QByteArray nested(int depth, const QByteArray &inner)
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

TEST(AnswerRows, ReadsWhatTheWholeDocumentGave)
{
    // The quotes are part of this value, so it can be put into the bodies below as a finished JSON
    // text.
    const QByteArray time = R"("2026-03-01T10:00:00.123456+00:00")";
    // Valid bodies that are still left to the document include those with escapes, non-ASCII bytes
    // or numbers, a top level that is not an array, and a member nested 40 deep. Malformed bodies
    // are left to it as well, so their errors come from the full parser. For members named twice
    // the last one counts: "a" then "b" gives key b, "c" then null drops the row, and for row d
    // the text "y" replaces the array, so its pictures are empty.
    const std::vector<AnswerCase> cases {
        {"empty array", "[]", true},
        {"empty array with blanks", " \r\n\t[ \n ] \n", true},
        {"empty body", "", false},
        {"blank body", " \n\v\f ", false},
        {"null", "null", false},
        {"plain rows",
            R"([{"property_id":"p1","updated_at":)" + time + R"(},{"property_id":"p2","updated_at":null}])",
            true},
        {"members in any order",
            R"([{"updated_at":)" + time + R"(,"property_picture_urls":["http://a"],"property_id":"p1"}])",
            true},
        {"extra members",
            R"([{"x":"y","property_id":"p1","nested":{"property_id":"inner","updated_at":"no"},)"
            R"("list":[{"property_id":"deep"}],"flag":true,"none":null}])",
            true},
        {"missing members", R"([{"updated_at":)" + time + R"(},{"property_id":"p2"},{}])", true},
        {"key null, a flag, an object, an array",
            R"([{"property_id":null},{"property_id":false},{"property_id":{}},{"property_id":["p"]}])", true},
        {"updated_at not a text",
            R"([{"property_id":"p1","updated_at":true},{"property_id":"p2","updated_at":{}}])", true},
        {"member named twice, the last counts",
            R"([{"property_id":"a","property_id":"b"},{"property_id":"c","property_id":null},)"
            R"({"property_picture_urls":["x"],"property_id":"d","property_picture_urls":"y"}])",
            true},
        {"rows that are not objects", R"([null,"p",true,[{"property_id":"inner"}],{"property_id":"p1"},[]])",
            true},
        {"arrays of pictures with other items",
            R"([{"property_id":"p1","property_picture_urls":["http://a",null,["http://nested"],{"u":"x"},"",)"
            R"(false,"http://b"]},{"property_id":"p2","property_picture_urls":[]},)"
            R"({"property_id":"p3","property_picture_urls":"http://c"},{"property_id":"p4","property_picture_urls":null}])",
            true},
        {"blanks everywhere",
            "\n[ {\t\"property_id\" :\r\n \"p1\" , \"property_picture_urls\" : [ \"a\" , \"b\" ] } ,\n{ } "
            "]\n",
            true},
        {"escaped texts",
            R"([{"property_id":"p\"1\\ \/ \n\t\u00e9","updated_at":"2026-03-01T10:00:00\u002B00:00"},)"
            R"({"property_id":"\ud83d\ude00","property_picture_urls":["a\u0000b","\\"]}])",
            false},
        {"text with DEL", "[{\"property_id\":\"p\x7f\"}]", true},
        {"non-ASCII texts and keys",
            "[{\"ключ\":\"x\",\"property_id\":\"ቤት-1\",\"updated_at\":" + time
                + "},{\"property_id\":\"pé\",\"property_picture_urls\":[\"http://h/ü.jpg\"]}]",
            false},
        {"non-ASCII member name only", "[{\"property_idé\":\"p0\",\"property_id\":\"p1\"}]", false},
        {"numbers", R"([{"property_id":"p1","n":-0.5e3,"m":12345678901234567890},{"property_id":7}])", false},
        {"a number row", R"([1,{"property_id":"p1"}])", false},
        {"an object of rows",
            R"({"a":{"property_id":"p1","updated_at":"t"},"b":"x","c":{"property_id":"p2"}})", false},
        {"an object naming a row twice", R"({"a":{"property_id":"p1"},"a":{"property_id":"p2"}})", false},
        {"an object that is one row", R"({"property_id":"p1"})", false},
        {"a text", R"("p1")", false},
        {"a number", "42", false},
        {"byte order mark", "\xEF\xBB\xBF[{\"property_id\":\"p1\"}]", false},
        {"deep extra member", "[{\"property_id\":\"p1\",\"deep\":" + nested(40, "\"x\"") + "}]", false},
        {"not JSON", "<html>", false},
        {"trailing comma", R"([{"property_id":"p1"},])", false},
        {"unclosed array", R"([{"property_id":"p1"})", false},
        {"unclosed text", R"([{"property_id":"p1)", false},
        {"text after the array", R"([{"property_id":"p1"}] x)", false},
        {"two arrays", "[][]", false},
        {"missing colon", R"([{"property_id" "p1"}])", false},
        {"empty member", "[{,}]", false},
        {"broken literal", "[tru]", false},
        {"number too large", R"([{"property_id":"p1","n":1e400}])", false},
        {"invalid UTF-8", "[{\"property_id\":\"p\xff\"}]", false},
        {"overlong UTF-8", "[{\"property_id\":\"p\xC0\xAF\"}]", false},
        {"control character in a text", "[{\"property_id\":\"p\x01\"}]", false},
        {"bad escape", R"([{"property_id":"p\x"}])", false},
        {"lone surrogate escape", R"([{"property_id":"\ud83d"}])", false},
        {"form feed before the array", "\f[]", false},
        {"nested too deep", nested(600, ""), false},
        {"single quotes", "[{'property_id':'p1'}]", false},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both reads run once just for their errors. Two empty results mean that both succeeded,
        // so this comparison also catches a body that one read accepts and the other rejects.
        const std::optional<std::string> documentError = errorOf([&] { (void)throughDocument(c.body); });
        const std::optional<std::string> leanError = errorOf([&] { (void)throughAnswerRows(c.body); });
        EXPECT_EQ(leanError, documentError);
        // If the document read fails there are no rows to compare, and calling it again outside
        // errorOf() would throw out of the test.
        if (!documentError) {
            EXPECT_EQ(throughAnswerRows(c.body), throughDocument(c.body));
        }

        const std::optional<AnswerRows> lean = AnswerRows::readLean(c.body, readNames);
        // Pins which reader did the work. Without this a lean reader that declined every body
        // would pass, because read() would still give the right rows by way of the document.
        EXPECT_EQ(lean.has_value(), c.lean);
        // The comparison of picked rows hides some differences: pictures that are null and
        // pictures that are a text both end as an empty list there. Comparing with fromDocument()
        // tells such kinds apart.
        if (lean) {
            // Member by member, kinds included.
            EXPECT_EQ(
                *lean, AnswerRows::fromDocument(core::OrderedJson::parse(c.body.toStdString()), readNames));
        }
    }
}

// The list of names may hold the same name twice, and both columns must then be filled. A search
// that stopped at the first match would leave column 2 empty.
TEST(AnswerRows, ASameNameTwiceFillsBoth)
{
    const QByteArray body = R"([{"a":"x","b":["y"]}])";
    const std::vector<std::string> twice {"a", "b", "a"};
    const std::optional<AnswerRows> lean = AnswerRows::readLean(body, twice);
    ASSERT_TRUE(lean);
    EXPECT_EQ(*lean, AnswerRows::fromDocument(core::OrderedJson::parse(body.toStdString()), twice));
    // Column 2 is the second "a", so it must hold "x" like column 0. This states the value
    // outright, since the comparison above would also pass if both readers left the column empty.
    EXPECT_EQ(lean->member(0, 2).text, QStringLiteral("x"));
}
