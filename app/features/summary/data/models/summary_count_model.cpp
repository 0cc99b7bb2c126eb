/*
 * Converts the portfolio totals to JSON and back, reading missing counts as 0 and refusing values
 * of the wrong type.
 */
#include "features/summary/data/models/summary_count_model.h"

#include <stdexcept>

namespace summary {

namespace {

qint64 summaryWholeNumber(const core::OrderedJson &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return 0;
    if (!found->is_number_integer())
        throw std::invalid_argument(std::string(key) + ": expected a whole number");
    return found->get<qint64>();
}

} // namespace

core::OrderedJson SummaryCountTotalsModel::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["total_sites"] = totalSites;
    json["total_buildings"] = totalBuildings;
    json["total_floors"] = totalFloors;
    json["total_rooms"] = totalRooms;
    json["total_tenants"] = totalTenants;
    json["total_count_type"] = "ASSETS";
    return json;
}

SummaryCountTotalsModel SummaryCountTotalsModel::fromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        throw std::invalid_argument("summary totals: expected an object");
    SummaryCountTotalsModel model;
    model.totalSites = summaryWholeNumber(json, "total_sites");
    model.totalBuildings = summaryWholeNumber(json, "total_buildings");
    model.totalFloors = summaryWholeNumber(json, "total_floors");
    model.totalRooms = summaryWholeNumber(json, "total_rooms");
    model.totalTenants = summaryWholeNumber(json, "total_tenants");
    // The stored total_count_type is not read back: whatever the JSON holds there, the model is
    // marked as assets, matching what toJson() writes.
    model.countType = core::CountType::assets;
    return model;
}

} // namespace summary
