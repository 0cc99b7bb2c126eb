#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Every JSON document is an ordered_json: it keeps member order and tells 1500 from 1500.0.
using OrderedJson = nlohmann::ordered_json;

// UTF-8 both ways.
std::string toStdString(const QString &text);
QString fromStdString(std::string_view utf8);

// "Invalid JSON: ..." on malformed text, invalid UTF-8 or nesting too deep to handle safely.
[[nodiscard]] Result<OrderedJson> parseJson(const QString &text);
[[nodiscard]] Result<OrderedJson> parseJson(const QByteArray &utf8);

// Compact text with non-ASCII characters kept as they are (not \u-escaped).
QString dumpCompact(const OrderedJson &json);

// Member readers for stored and received documents. They give nothing when obj is not an object, the
// key is missing or the value has another type; they never throw.
std::optional<QString> jsonString(const OrderedJson &obj, std::string_view key);
// Integers, and floating numbers with an exact integer value in range.
std::optional<qint64> jsonInt64(const OrderedJson &obj, std::string_view key);
// Floating numbers and integers (the backend writes 1500 for 1500.0).
std::optional<double> jsonDouble(const OrderedJson &obj, std::string_view key);
// true/false, and the integers 1/0.
std::optional<bool> jsonBool(const OrderedJson &obj, std::string_view key);
// The member when it is an object (jsonObject) or an array (jsonArray), else nullptr.
const OrderedJson *jsonObject(const OrderedJson &obj, std::string_view key);
const OrderedJson *jsonArray(const OrderedJson &obj, std::string_view key);

OrderedJson toJson(const QString &text);
// null when absent.
OrderedJson toJson(const std::optional<QString> &text);

} // namespace core
