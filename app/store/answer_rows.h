#pragma once

#include "core/json_utils.h"
#include "store/backend_error.h"
#include "store/http_request.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace store {

// The few members a read takes from each row of a REST answer, read straight from the answer's
// UTF-8 bytes instead of through a whole document. Rows are what iterating the answer's document
// gives: the items of an array (the values of an object, the value itself otherwise); rows that are
// not objects are passed over. Of a member named twice in a row the last one counts, as in the
// document.
class AnswerRows {
public:
    struct Member {
        enum class Kind : quint8 {
            absent,
            text,
            array,
            // null, a flag, a number or an object.
            other,
        };

        Kind kind = Kind::absent;
        // For a text.
        QString text;
        // For an array: its text items in order, other items passed over.
        QStringList texts;

        bool operator==(const Member &) const = default;
    };

    explicit AnswerRows(qsizetype width = 0) : m_width(width) { }

    // The rows of a received answer: none for an empty body; throws BackendError
    // ("invalid_response") for a body that is not JSON, as parseResponseJson does.
    static AnswerRows read(
        BackendService service, const HttpResponse &response, const std::vector<std::string> &names);
    // The same rows from the parsed document.
    static AnswerRows fromDocument(const core::OrderedJson &document, const std::vector<std::string> &names);
    // The lean reader alone: an array of rows whose texts are plain ASCII without escapes and whose
    // other values are null, flags, arrays or objects, at most a few levels deep. Nothing for
    // anything else (numbers, escapes, other UTF-8, other answers, text that is not JSON), which
    // read() hands to the document.
    static std::optional<AnswerRows> readLean(const QByteArray &body, const std::vector<std::string> &names);

    qsizetype size() const { return m_rows; }
    // The row's member by its place among the names.
    const Member &member(qsizetype row, qsizetype name) const
    {
        return m_members[size_t(row * m_width + name)];
    }

    bool operator==(const AnswerRows &) const = default;

private:
    // A row of absent members, to fill.
    Member *addRow();

    qsizetype m_width = 0;
    qsizetype m_rows = 0;
    std::vector<Member> m_members;
};

} // namespace store
