/*
 * Measures nesting on the raw bytes first and builds a JSON value only when that scan passes, so
 * both kinds of refusal reach the caller as an empty optional.
 */
#include "json_body.h"

namespace backend {

bool jsonNestingWithin(const QByteArray &text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash also skips the byte after it, so the escaped quote in "a\"[" does not
            // end the string and the bracket stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[" passes and "[[[" fails at the third bracket.
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<Json> parseJson(const QByteArray &text, int maxDepth)
{
    if (!jsonNestingWithin(text, maxDepth))
        return std::nullopt;
    // The last argument turns exceptions off, so bad syntax gives a discarded value to test
    // instead of a throw.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace backend
