/*
 * Gives typed access to the members of one stored JSON object and turns a missing or mistyped
 * member into an error value. The typed readers all rest on find: text and optionalText check the
 * kind, and the funding and date readers parse what those two return. The reader keeps only a
 * reference, so the object must outlive it.
 */
#include "features/lease/domain/rental_record_reader.h"

namespace lease {

const core::OrderedJson *RentalRecordReader::recordOf(const properties::PropertyLog &log, std::string_view key)
{
    return log.metadata ? core::jsonObject(*log.metadata, key) : nullptr;
}

const core::OrderedJson *RentalRecordReader::find(std::string_view key) const
{
    // A member that is present but null comes back as a pointer to a null value, not as nullptr,
    // so callers still have to test its kind.
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

RentalError RentalRecordReader::typeError(std::string_view key, const char *expected)
{
    return rentalTypeError(key, expected);
}

bool RentalRecordReader::isVersionOne() const
{
    const core::OrderedJson *version = find("version");
    // The comparison is numeric: 1 and 1.0 pass, the text "1" does not.
    return version && version->is_number() && *version == 1;
}

RentalResult<QString> RentalRecordReader::text(std::string_view key) const
{
    const core::OrderedJson *value = find(key);
    if (!value || !value->is_string())
        return rentalFail(typeError(key, "a text"));
    return core::fromStdString(value->get_ref<const std::string &>());
}

RentalResult<std::optional<QString>> RentalRecordReader::optionalText(std::string_view key) const
{
    const core::OrderedJson *value = find(key);
    // Null is tested before the kind, otherwise it would be reported as a type error.
    if (!value || value->is_null())
        return std::optional<QString>();
    if (!value->is_string())
        return rentalFail(typeError(key, "a text"));
    return std::optional<QString>(core::fromStdString(value->get_ref<const std::string &>()));
}

RentalResult<QString> RentalRecordReader::textOrEmpty(std::string_view key) const
{
    const auto value = optionalText(key);
    if (!value)
        return rentalFail(value.error());
    return value->value_or(QString());
}

RentalResult<RentalFunding> RentalRecordReader::funding(std::string_view key) const
{
    const auto name = text(key);
    if (!name)
        return rentalFail(name.error());
    return rentalFundingFromName(*name);
}

RentalResult<double> RentalRecordReader::number(std::string_view key) const
{
    const core::OrderedJson *value = find(key);
    // Checks the kind only; sign and range are left to the caller.
    if (!value || !value->is_number())
        return rentalFail(typeError(key, "a number"));
    return value->get<double>();
}

RentalResult<core::DateTime> RentalRecordReader::date(std::string_view key) const
{
    const auto value = text(key);
    if (!value)
        return rentalFail(value.error());
    return parseRentalDate(*value);
}

RentalResult<std::optional<core::DateTime>> RentalRecordReader::optionalDate(std::string_view key) const
{
    const auto value = optionalText(key);
    if (!value)
        return rentalFail(value.error());
    // Only a missing or null member counts as no date. An empty text is still a text and goes on
    // to parseRentalDate.
    if (!*value)
        return std::optional<core::DateTime>();
    const auto parsed = parseRentalDate(**value);
    if (!parsed)
        return rentalFail(parsed.error());
    return std::optional<core::DateTime>(*parsed);
}

bool RentalRecordReader::isTrue(std::string_view key) const
{
    const core::OrderedJson *value = find(key);
    // The kind test must come first, because get<bool> throws on a value that is not a boolean.
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace lease
