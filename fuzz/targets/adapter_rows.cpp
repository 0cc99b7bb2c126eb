// Every store adapter reading a backend row (JSON) and a local row (columns) built from the input.

#include "core/sql_value.h"
#include "fuzz_input.h"
#include "store/store_registry.h"

#include <exception>
#include <tuple>

namespace {

// The JSON object's members as SQLite columns.
store::LocalRow localRow(const nlohmann::ordered_json &object)
{
    store::LocalRow row;
    for (const auto &[name, value] : object.items()) {
        core::SqlValue column = nullptr;
        if (value.is_string())
            column = QString::fromStdString(value.get<std::string>());
        else if (value.is_number_integer() || value.is_boolean())
            column = value.is_boolean() ? qint64(value.get<bool>()) : value.get<qint64>();
        else if (value.is_number_float())
            column = value.get<double>();
        else if (value.is_array())
            column = QByteArray::fromStdString(value.dump());
        else if (!value.is_null())
            column = QString::fromStdString(value.dump());
        row.emplace_back(QString::fromStdString(name), std::move(column));
    }
    return row;
}

template<class Adapter>
void readRows(const Adapter &adapter, const nlohmann::ordered_json &remote, const store::LocalRow &local)
{
    // A row that cannot become a model throws; the store skips it, so that is no finding.
    try {
        const auto model = adapter.fromSupabase(remote);
        (void)adapter.toSupabase(model);
        (void)adapter.toSqlite(model);
    } catch (const std::exception &) {
    }
    try {
        const auto model = adapter.fromSqlite(local);
        (void)adapter.toSupabase(model);
        (void)adapter.toSqlite(model);
    } catch (const std::exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<nlohmann::ordered_json> remote = fuzz::json(data, size);
    if (!remote)
        return 0;
    const store::LocalRow local = remote->is_object() ? localRow(*remote) : store::LocalRow();
    static const store::StoreMappings::Adapters adapters;
    std::apply([&](const auto &...adapter) { (readRows(adapter, *remote, local), ...); }, adapters);
    return 0;
}
