#pragma once

#include "core/json_utils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string_view>

namespace backup {

// The compact form of every backup file and checksum: no whitespace, members in insertion order,
// only '"', '\' and control characters escaped, other characters as UTF-8, reals in their shortest
// form with a fraction part or an exponent.
//
// Writes the compact form of json in pieces of at most 65,536 bytes to sink, never holding the
// whole text. Throws what sink throws, and nlohmann::json::type_error for invalid UTF-8.
void writeCompactBackupJson(const core::OrderedJson &json, const std::function<void(std::string_view)> &sink);

// SHA-256 of the compact form's UTF-8 bytes as 64 lower-case hexadecimal digits; the text is
// streamed into the digest, never built whole.
QString backupJsonChecksum(const core::OrderedJson &json);

} // namespace backup
