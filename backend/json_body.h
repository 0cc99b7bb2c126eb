#pragma once

#include "http_message.h"

#include <QByteArray>

#include <optional>

namespace backend {

// Deeper JSON is refused before it is built: documents are copied and freed recursively.
inline constexpr int maxJsonDepth = 64;

// Whether the arrays and objects of the text nest no deeper than `maxDepth` (strings are skipped).
bool jsonNestingWithin(const QByteArray &text, int maxDepth = maxJsonDepth);
// The JSON value of the text; none when it is not JSON or nests too deeply.
std::optional<Json> parseJson(const QByteArray &text, int maxDepth = maxJsonDepth);

} // namespace backend
