#pragma once

#include "core/json_utils.h"

#include <string>

namespace core {

// dumpCompact's text in UTF-8: the bytes of nlohmann's compact dump with invalid UTF-8 replaced,
// written without its character-by-character decoder where a string needs no replacing.
std::string dumpCompactUtf8(const OrderedJson &json);
// Appends dumpCompactUtf8(json) to out.
void appendCompactJson(std::string &out, const OrderedJson &json);

} // namespace core
