/*
 * Converts the counts of one property to JSON and back. toJson writes the level in upper case and
 * fromJson maps it back through the stored-value parser, refusing a document whose level it does
 * not know.
 */
#include "features/properties/models/summary_count_model.h"

#include <stdexcept>

namespace properties {

core::OrderedJson SummaryCountModel::toJson() const
{
    core::OrderedJson counts = core::OrderedJson::object();
    for (auto it = propertyCounts.cbegin(); it != propertyCounts.cend(); ++it)
        counts[core::toStdString(it.key())] = it.value();
    core::OrderedJson json = core::OrderedJson::object();
    json["property_id"] = core::toStdString(propertyId);
    json["property_type"] = core::toStdString(core::enumName(propertyType).toUpper());
    json["property_counts"] = counts;
    // The key is written even without a parent, as null; fromJson takes a parent only from a text,
    // so null comes back as no parent.
    json["parent_id"] = parentId ? core::OrderedJson(core::toStdString(*parentId)) : core::OrderedJson(nullptr);
    return json;
}

SummaryCountModel SummaryCountModel::fromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        throw std::invalid_argument("summary count: expected an object");
    SummaryCountModel model;
    model.propertyId = core::fromStdString(json.value("property_id", std::string()));
    const std::optional<core::PropertyType> kind
        = core::propertyTypeFromStoredValue(core::fromStdString(json.value("property_type", std::string())));
    if (!kind)
        throw std::invalid_argument("property_type: unknown hierarchy kind");
    model.propertyType = *kind;
    if (const auto parent = json.find("parent_id"); parent != json.end() && parent->is_string())
        model.parentId = core::fromStdString(parent->get<std::string>());
    // A missing map, or one that is not an object, leaves the counts empty and is no error.
    if (const auto counts = json.find("property_counts"); counts != json.end() && counts->is_object()) {
        for (const auto &[key, value] : counts->items()) {
            // The JSON library holds 3.0 as a floating number, so it is refused just like a text;
            // no count is ever rounded.
            if (!value.is_number_integer())
                throw std::invalid_argument("property_counts: expected whole numbers");
            model.propertyCounts.insert(core::fromStdString(key), value.get<qint64>());
        }
    }
    return model;
}

} // namespace properties
