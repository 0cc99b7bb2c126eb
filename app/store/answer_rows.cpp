/*
 * Turns a backend answer, a JSON array of objects, into rows that hold just the requested members.
 * AnswerRows::read first lets LeanReader scan the raw bytes, and if that gives up, parses the
 * whole body as a document instead. Both ways fill the rows through addRow, which keeps them in
 * one flat vector, m_width members to a row in the order of the names. They have to agree on what
 * a member looks like, so readMember and memberOf must be changed together.
 */
#include "store/answer_rows.h"

#include "store/backend_client.h"

#include <string_view>

namespace store {

namespace {

using Member = AnswerRows::Member;

// Deeper values are left to the document.
constexpr int maxLeanDepth = 16;

// What QByteArray::trimmed() takes away.
bool isBlank(const QByteArray &body)
{
    for (const char c : body) {
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    // An empty body counts as blank too.
    return true;
}

// One pass over the bytes that either reads every row or gives up, leaving the answer to the
// document: nothing it accepts is read differently there.
class LeanReader {
public:
    // Keeps pointers into the body and a reference to the names, so both must outlive the reader.
    LeanReader(const QByteArray &body, const std::vector<std::string> &names)
        : m_at(body.constData()), m_end(body.constData() + body.size()), m_names(names)
    {
    }

    // `addRow` hands out the members of the next row, all absent.
    template<class AddRow>
    bool readRows(AddRow addRow)
    {
        skipSpace();
        if (!take('['))
            return false;
        skipSpace();
        if (take(']'))
            return atEnd();
        for (;;) {
            // Only objects get a row; other items are checked and passed over, just as
            // fromDocument does. The row pointer is used up before the next addRow call, which may
            // move the storage.
            if (peek() == '{') {
                if (!readRow(addRow()))
                    return false;
            } else if (!skipValue(1)) {
                return false;
            }
            skipSpace();
            if (take(']'))
                return atEnd();
            if (!take(','))
                return false;
            skipSpace();
        }
    }

private:
    // The end of the input reads as '\0', which no caller looks for, so it fails like an
    // unexpected character.
    char peek() const { return m_at < m_end ? *m_at : '\0'; }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool atEnd()
    {
        skipSpace();
        // Anything but white space after the closing bracket makes the reader give up.
        return m_at == m_end;
    }

    // A text of printable ASCII without escapes, at its opening quote.
    bool readText(std::string_view *text)
    {
        if (!take('"'))
            return false;
        // The resulting view points into the body, without a copy.
        const char *start = m_at;
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                *text = std::string_view(start, size_t(m_at - start));
                ++m_at;
                return true;
            }
            // Without escapes and non-ASCII bytes, the raw bytes are the text and need no
            // decoding. The unsigned cast above matters here, as a plain char may be negative from
            // 0x80 on.
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++m_at;
        }
        return false;
    }

    bool takeWord(std::string_view word)
    {
        // The length is compared first, so that the view cannot reach past the end of the body.
        if (m_end - m_at < qsizetype(word.size()) || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // An object or an array whose items are read by `item`, at its opening bracket.
    template<class Item>
    bool readList(char open, char close, Item item)
    {
        if (!take(open))
            return false;
        skipSpace();
        if (take(close))
            return true;
        for (;;) {
            // After a comma another item has to follow, so a trailing comma as in ["a",] is turned
            // down.
            if (!item())
                return false;
            skipSpace();
            if (take(close))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }

    // `"name": ` of an object's member.
    bool readName(std::string_view *name)
    {
        if (!readText(name))
            return false;
        skipSpace();
        if (!take(':'))
            return false;
        skipSpace();
        return true;
    }

    // Moves past a value while checking its form. The depth counts from 1 for an item of the outer
    // array, so a row's members are at 2 and the items of a member array at 3; a list at depth 15
    // is still entered, one at 16 is not.
    bool skipValue(int depth)
    {
        std::string_view text;
        switch (peek()) {
        case '"':
            return readText(&text);
        case 'n':
            return takeWord("null");
        case 't':
            return takeWord("true");
        case 'f':
            return takeWord("false");
        case '[':
            return depth < maxLeanDepth && readList('[', ']', [&] { return skipValue(depth + 1); });
        case '{':
            return depth < maxLeanDepth && readList('{', '}', [&] {
                std::string_view name;
                return readName(&name) && skipValue(depth + 1);
            });
        default:
            // Numbers among them: their limits are the document's to check.
            return false;
        }
    }

    // Looks up each name of the object among the requested ones and fills the slot with the same
    // index. Slots whose name does not occur stay absent.
    bool readRow(Member *row)
    {
        return readList('{', '}', [&] {
            std::string_view name;
            if (!readName(&name))
                return false;
            Member *member = nullptr;
            for (size_t i = 0; i < m_names.size(); ++i) {
                if (m_names[i] != name)
                    continue;
                // The names may list the same one twice. The value's bytes can be consumed only
                // once, so the first match reads them and later matches copy the result.
                if (member)
                    row[i] = *member;
                else if (member = row + i; !readMember(*member))
                    return false;
            }
            return member || skipValue(2);
        });
    }

    bool readMember(Member &member)
    {
        // An object may repeat a name; clearing first lets the last value replace the earlier one
        // instead of adding to it.
        member.text.clear();
        member.texts.clear();
        std::string_view text;
        if (peek() == '"') {
            if (!readText(&text))
                return false;
            member.kind = Member::Kind::text;
            member.text = QString::fromLatin1(text.data(), qsizetype(text.size()));
            return true;
        }
        if (peek() == '[') {
            member.kind = Member::Kind::array;
            return readList('[', ']', [&] {
                // Items that are not texts are checked but dropped: ["a", null, "b"] gives the
                // texts a and b.
                if (peek() != '"')
                    return skipValue(3);
                if (!readText(&text))
                    return false;
                member.texts.append(QString::fromLatin1(text.data(), qsizetype(text.size())));
                return true;
            });
        }
        // For null, booleans and objects only the presence is recorded, not the value.
        member.kind = Member::Kind::other;
        return skipValue(2);
    }

    const char *m_at;
    const char *m_end;
    const std::vector<std::string> &m_names;
};

Member memberOf(const core::OrderedJson &value)
{
    Member member;
    if (value.is_string()) {
        member.kind = Member::Kind::text;
        member.text = core::fromStdString(value.get_ref<const std::string &>());
    } else if (value.is_array()) {
        member.kind = Member::Kind::array;
        for (const core::OrderedJson &item : value) {
            if (item.is_string())
                member.texts.append(core::fromStdString(item.get_ref<const std::string &>()));
        }
    } else {
        member.kind = Member::Kind::other;
    }
    return member;
}

} // namespace

Member *AnswerRows::addRow()
{
    // Counted separately because the vector's size says nothing about the rows when no names are
    // requested and the width is 0.
    ++m_rows;
    m_members.resize(m_members.size() + size_t(m_width));
    // Points at the new row's first member and is valid only until the next call, since growing
    // the vector may move it.
    return m_members.data() + m_members.size() - size_t(m_width);
}

AnswerRows AnswerRows::read(
    BackendService service, const HttpResponse &response, const std::vector<std::string> &names)
{
    if (isBlank(response.body))
        return AnswerRows(qsizetype(names.size()));
    if (std::optional<AnswerRows> rows = readLean(response.body, names))
        return std::move(*rows);
    return fromDocument(parseResponseJson(service, response), names);
}

AnswerRows AnswerRows::fromDocument(const core::OrderedJson &document, const std::vector<std::string> &names)
{
    AnswerRows rows(qsizetype(names.size()));
    // Iterating over a null document visits nothing, and a bare text or number is visited once and
    // then skipped as not an object.
    for (const core::OrderedJson &row : document) {
        if (!row.is_object())
            continue;
        Member *members = rows.addRow();
        for (size_t i = 0; i < names.size(); ++i) {
            if (const auto found = row.find(names[i]); found != row.end())
                members[i] = memberOf(*found);
        }
    }
    return rows;
}

std::optional<AnswerRows> AnswerRows::readLean(const QByteArray &body, const std::vector<std::string> &names)
{
    AnswerRows rows(qsizetype(names.size()));
    LeanReader reader(body, names);
    // Rows read before the reader gave up are discarded with the local object, so the fallback
    // starts from none.
    if (!reader.readRows([&rows] { return rows.addRow(); }))
        return std::nullopt;
    return rows;
}

} // namespace store
