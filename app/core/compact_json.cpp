#include "core/compact_json.h"

#include <cstdint>
#include <string_view>

namespace core {

namespace {

// nlohmann's own compact dump. Replacing invalid UTF-8 instead of throwing: a string set from raw
// bytes must not abort a dump.
void appendNlohmannDump(std::string &out, const OrderedJson &json)
{
    out += json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The length of the well-formed UTF-8 sequence of two or more bytes at text[i], or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t at) -> unsigned char {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };
    const auto within = [](unsigned char value, unsigned char low, unsigned char high) {
        return value >= low && value <= high;
    };
    const unsigned char lead = byte(i);
    if (within(lead, 0xC2, 0xDF))
        return within(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
    if (within(lead, 0xE0, 0xEF)) {
        // No overlong forms (E0 A0..) and no surrogates (ED ..9F).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return within(byte(i + 1), low, high) && within(byte(i + 2), 0x80, 0xBF) ? 3 : 0;
    }
    if (within(lead, 0xF0, 0xF4)) {
        // No overlong forms (F0 90..) and nothing above U+10FFFF (F4 ..8F).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(byte(i + 1), low, high) && within(byte(i + 2), 0x80, 0xBF)
                && within(byte(i + 3), 0x80, 0xBF)
            ? 4
            : 0;
    }
    return 0;
}

// The string as nlohmann writes it: quoted, with the same escapes; well-formed non-ASCII text is
// copied as it is. A string with invalid UTF-8 is left to nlohmann's replacing.
void appendJsonString(std::string &out, const std::string &text)
{
    const std::size_t start = out.size();
    out += '"';
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text, plain, i - plain);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out.resize(start);
                appendNlohmannDump(out, OrderedJson(text));
                return;
            }
            out.append(text, i, length);
            i += length;
        } else {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
                break;
            }
            }
            ++i;
        }
        plain = i;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

} // namespace

void appendCompactJson(std::string &out, const OrderedJson &json)
{
    switch (json.type()) {
    case OrderedJson::value_t::object: {
        const auto &members = json.get_ref<const OrderedJson::object_t &>();
        out += '{';
        bool first = true;
        for (const auto &[name, value] : members) {
            if (!first)
                out += ',';
            first = false;
            appendJsonString(out, name);
            out += ':';
            appendCompactJson(out, value);
        }
        out += '}';
        return;
    }
    case OrderedJson::value_t::array: {
        out += '[';
        bool first = true;
        for (const OrderedJson &element : json) {
            if (!first)
                out += ',';
            first = false;
            appendCompactJson(out, element);
        }
        out += ']';
        return;
    }
    case OrderedJson::value_t::string:
        appendJsonString(out, json.get_ref<const std::string &>());
        return;
    case OrderedJson::value_t::null:
        out += "null";
        return;
    case OrderedJson::value_t::boolean:
        out += json.get<bool>() ? "true" : "false";
        return;
    case OrderedJson::value_t::number_integer:
        out += std::to_string(json.get<std::int64_t>());
        return;
    case OrderedJson::value_t::number_unsigned:
        out += std::to_string(json.get<std::uint64_t>());
        return;
    default:
        // Floating numbers, binary values and discarded ones, as nlohmann writes them.
        appendNlohmannDump(out, json);
        return;
    }
}

std::string dumpCompactUtf8(const OrderedJson &json)
{
    std::string text;
    appendCompactJson(text, json);
    return text;
}

} // namespace core
