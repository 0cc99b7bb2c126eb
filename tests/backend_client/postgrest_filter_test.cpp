/*
 * Pins the exact text that PostgrestQuery and the store::postgrest functions produce for PostgREST
 * requests. The query tests build a filter through chained calls and compare toQueryString() as a
 * whole, so encoding, quoting and the order of the parts are checked together. Two tests feed
 * names and values that must end in std::invalid_argument. The last two share one set of sample
 * texts: percentEncode is held against Qt, and the length measurement is held against
 * percentEncode. No server or event loop is involved.
 */
#include "store/postgrest_filter.h"

#include "support/printers.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

using store::FilterValue;
using store::PostgrestQuery;

TEST(PostgrestFilter, EncodesComparisonValues)
{
    struct Case {
        const char *name;
        FilterValue value;
        QString expected;
    };
    // The operator prefix stays bare and the value after it is encoded, so a&b=c cannot end the
    // parameter early: it becomes a%26b%3Dc. Letters, digits and - _ . ~ pass through, and other
    // characters are written as their UTF-8 bytes, é as %C3%A9. An empty text still yields a
    // complete filter, "eq." with nothing behind it.
    const std::vector<Case> cases = {
        {"plain id", QStringLiteral("abc-123_x.y~z"), QStringLiteral("property_id=eq.abc-123_x.y~z")},
        {"comma and parentheses", QStringLiteral("a,b(c)"), QStringLiteral("property_id=eq.a%2Cb%28c%29")},
        {"quotes and backslash", QStringLiteral("say \"hi\"\\"),
            QStringLiteral("property_id=eq.say%20%22hi%22%5C")},
        {"space is %20, not +", QStringLiteral("two words"), QStringLiteral("property_id=eq.two%20words")},
        {"reserved query characters", QStringLiteral("a&b=c?d#e/f+g%h"),
            QStringLiteral("property_id=eq.a%26b%3Dc%3Fd%23e%2Ff%2Bg%25h")},
        {"unicode as UTF-8", QStringLiteral("ቤት é"),
            QStringLiteral("property_id=eq.%E1%89%A4%E1%89%B5%20%C3%A9")},
        {"empty text", QString(), QStringLiteral("property_id=eq.")},
        {"integer", qint64(-42), QStringLiteral("property_id=eq.-42")},
        {"floating number, shortest form", 0.1, QStringLiteral("property_id=eq.0.1")},
        {"floating number without fraction", 1500.0, QStringLiteral("property_id=eq.1500")},
        {"flag", true, QStringLiteral("property_id=eq.true")},
    };
    for (const Case &c : cases) {
        PostgrestQuery query;
        query.eq(QStringLiteral("property_id"), c.value);
        EXPECT_EQ(query.toQueryString(), c.expected) << c.name;
    }
}

TEST(PostgrestFilter, QuotesInListElementsThatPostgrestWouldSplit)
{
    struct Case {
        const char *name;
        std::vector<FilterValue> values;
        QString expected;
    };
    // Quoting comes before percent-encoding: a"b is first written "a\"b" and then %22a%5C%22b%22.
    // Without the quotes a,b would read as two elements. The comma between elements is encoded as
    // %2C as well, so what separates elements from content after decoding is the quotes. An empty
    // text needs them too, or (%22%22) could not be told from a list without values.
    const std::vector<Case> cases = {
        {"plain values stay bare", {QStringLiteral("a"), QStringLiteral("b-2")},
            QStringLiteral("id=in.%28a%2Cb-2%29")},
        {"comma", {QStringLiteral("a,b")}, QStringLiteral("id=in.%28%22a%2Cb%22%29")},
        {"parentheses", {QStringLiteral("(x)")}, QStringLiteral("id=in.%28%22%28x%29%22%29")},
        {"blank", {QStringLiteral("a b")}, QStringLiteral("id=in.%28%22a%20b%22%29")},
        {"quote escaped", {QStringLiteral("a\"b")}, QStringLiteral("id=in.%28%22a%5C%22b%22%29")},
        {"backslash escaped", {QStringLiteral("a\\b")}, QStringLiteral("id=in.%28%22a%5C%5Cb%22%29")},
        {"empty text is quoted", {QString()}, QStringLiteral("id=in.%28%22%22%29")},
        {"numbers never quoted", {1, 2.5, false}, QStringLiteral("id=in.%281%2C2.5%2Cfalse%29")},
        {"no values", {}, QStringLiteral("id=in.%28%29")},
        {"unicode bare", {QStringLiteral("ቤት")}, QStringLiteral("id=in.%28%E1%89%A4%E1%89%B5%29")},
        {"mixed elements keep their order and separators",
            {QStringLiteral("a"), QStringLiteral("b c"), 3, QString(), QStringLiteral("x+y%"),
                QStringLiteral("é,")},
            QStringLiteral("id=in.%28a%2C%22b%20c%22%2C3%2C%22%22%2Cx%2By%25%2C%22%C3%A9%2C%22%29")},
    };
    for (const Case &c : cases) {
        PostgrestQuery query;
        query.in(QStringLiteral("id"), c.values);
        EXPECT_EQ(query.toQueryString(), c.expected) << c.name;
    }
}

TEST(PostgrestFilter, WritesEveryOperatorAndModifierInCallOrder)
{
    // The filters keep their call order, while select, called first, is written behind them and
    // loses the blank after its comma. The two order calls merge into a single parameter in which
    // the earlier column sorts first; false gives desc and the default is asc.
    PostgrestQuery query;
    query.select(QStringLiteral("property_id, property_name"))
        .eq(QStringLiteral("user_id"), QStringLiteral("u1"))
        .neq(QStringLiteral("status"), QStringLiteral("gone"))
        .gt(QStringLiteral("floor"), 1)
        .gte(QStringLiteral("rent"), 100.5)
        .lt(QStringLiteral("rooms"), 9)
        .lte(QStringLiteral("size"), 20)
        .isNull(QStringLiteral("deleted_at"))
        .is(QStringLiteral("is_blocked"), false)
        .like(QStringLiteral("name"), QStringLiteral("A*"))
        .ilike(QStringLiteral("city"), QStringLiteral("%addis%"))
        .order(QStringLiteral("created_at"), false)
        .order(QStringLiteral("property_id"))
        .limit(50)
        .offset(100);
    EXPECT_EQ(query.toQueryString(),
        QStringLiteral("user_id=eq.u1&status=neq.gone&floor=gt.1&rent=gte.100.5&rooms=lt.9&size=lte.20"
                       "&deleted_at=is.null&is_blocked=is.false&name=like.A%2A&city=ilike.%25addis%25"
                       "&select=property_id%2Cproperty_name&order=created_at.desc%2Cproperty_id.asc"
                       "&limit=50&offset=100"));
}

TEST(PostgrestFilter, PutsOnConflictFirstAndSelectAfterTheFilters)
{
    // Here onConflict is called last and written first, the reverse of select.
    PostgrestQuery query;
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("id"), QStringLiteral("g1"))
        .onConflict(QStringLiteral("id"));
    EXPECT_EQ(query.toQueryString(), QStringLiteral("on_conflict=id&id=eq.g1&select=%2A"));
    // An untouched query adds no default parameters.
    EXPECT_EQ(PostgrestQuery().toQueryString(), QString());
}

TEST(PostgrestFilter, RefusesNamesThatAreNotPlainIdentifiers)
{
    // The last entry is one character over the 63 that PostgreSQL keeps of an identifier.
    const std::vector<QString> refused = {
        QString(),
        QStringLiteral("1col"),
        QStringLiteral("col name"),
        QStringLiteral("col;drop"),
        QStringLiteral("a.b"),
        QStringLiteral("a=b"),
        QStringLiteral("a&b"),
        QStringLiteral("name()"),
        QStringLiteral("ስም"),
        QStringLiteral("x").repeated(64),
    };
    for (const QString &name : refused) {
        PostgrestQuery query;
        EXPECT_THROW(query.eq(name, 1), std::invalid_argument) << name.toStdString();
        EXPECT_THROW(query.order(name), std::invalid_argument) << name.toStdString();
        // The bad name stands second, so the check has to reach past the first column. With the
        // empty name the text is "id,", which makes a trailing comma a refusal too.
        EXPECT_THROW(query.select(QStringLiteral("id,") + name), std::invalid_argument) << name.toStdString();
        // An empty list is legal in itself, so the exception here comes from the name.
        EXPECT_THROW(query.in(name, {}), std::invalid_argument) << name.toStdString();
        EXPECT_FALSE(store::postgrest::isPlainIdentifier(name)) << name.toStdString();
    }
    for (const QString &name :
        {QStringLiteral("_private"), QStringLiteral("property_id2"), QStringLiteral("Tenant")})
        EXPECT_TRUE(store::postgrest::isPlainIdentifier(name)) << name.toStdString();
    // Function and bucket names may carry hyphens, but nothing that changes the path.
    EXPECT_TRUE(store::postgrest::isPlainName(QStringLiteral("signup-with-otp")));
    // A hyphen is accepted inside a name but not as its first character.
    for (const QString &name :
        {QStringLiteral("../admin"), QStringLiteral("a/b"), QStringLiteral("-x"), QString()})
        EXPECT_FALSE(store::postgrest::isPlainName(name)) << name.toStdString();
}

TEST(PostgrestFilter, RefusesValuesThatCannotBeWritten)
{
    PostgrestQuery query;
    EXPECT_THROW(
        query.eq(QStringLiteral("rent"), std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(query.limit(-1), std::invalid_argument);
    EXPECT_THROW(query.offset(-5), std::invalid_argument);
    // The refused eq above must not leave a half-written filter in the query.
    EXPECT_FALSE(query.hasFilters());
}

namespace {

// Texts an encoding must handle: every ASCII character, UTF-8 of two, three and four bytes, lone
// surrogates and the empty text.
std::vector<QString> encodingSamples()
{
    // The single code units sit on the borders of the UTF-8 lengths: 0x80 is the first of two
    // bytes, 0x7FF the last of two and 0xFFFF the last of three. 0xD83D and 0xDE00 are halves of a
    // surrogate pair, put in without their partner.
    std::vector<QString> samples {QString(), QStringLiteral("plain-id_1.2~3"), QStringLiteral("ቤት é"),
        QStringLiteral("a,b(c)\"d\\e f"), QString::fromUtf8("emoji 😀 end"), QString(QChar(0xD83D)),
        QStringLiteral("x") + QChar(0xDE00) + QStringLiteral("y"), QString(QChar(0x80)),
        QString(QChar(0x7FF)), QString(QChar(0xFFFF))};
    QString ascii;
    // Starts at 0, so a NUL character is among the samples, alone and inside the joined text.
    for (char16_t c = 0; c < 0x80; ++c) {
        ascii += QChar(c);
        samples.emplace_back(QChar(c));
    }
    samples.push_back(ascii);
    return samples;
}

} // namespace

TEST(PostgrestFilter, PercentEncodesAsQtDoes)
{
    for (const QString &text : encodingSamples()) {
        // Qt returns bytes that are pure ASCII after encoding, so fromLatin1 loses nothing.
        EXPECT_EQ(store::postgrest::percentEncode(text), QString::fromLatin1(QUrl::toPercentEncoding(text)))
            << text.toStdString();
    }
}

TEST(PostgrestFilter, MeasuresTheEncodedListElement)
{
    for (const QString &text : encodingSamples()) {
        // The measured length has to count both the quotes and the escapes: for a b the element is
        // %22a%20b%22, which is 3+1+3+1+3 = 11.
        EXPECT_EQ(store::postgrest::encodedListElementLength(text),
            store::postgrest::percentEncode(store::postgrest::quoteListElement(text)).size())
            << text.toStdString();
        PostgrestQuery query;
        query.in(QStringLiteral("id"), {text});
        // "id=" + "in.(" + element + ")", encoded.
        EXPECT_EQ(query.toQueryString().size(), 3 + 6 + store::postgrest::encodedListElementLength(text) + 3)
            << text.toStdString();
    }
}
