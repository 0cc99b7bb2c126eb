#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/properties/domain/entities/property_log.h"

#include <QString>

#include <optional>
#include <string_view>

namespace lease {

// Member readers for the finance objects stored in property-log metadata. A missing or mistyped
// required member is a type error, an unparsable date a format error.
class RentalRecordReader {
public:
    explicit RentalRecordReader(const core::OrderedJson &object) : m_object(object) { }

    // The object under the key of the log's metadata; nullptr when there is none.
    static const core::OrderedJson *recordOf(const properties::PropertyLog &log, std::string_view key);

    // True when "version" is the number 1.
    bool isVersionOne() const;

    [[nodiscard]] RentalResult<QString> text(std::string_view key) const;
    // Missing or null gives nothing; another kind than a text is a type error.
    [[nodiscard]] RentalResult<std::optional<QString>> optionalText(std::string_view key) const;
    // As optionalText, with an empty text for nothing.
    [[nodiscard]] RentalResult<QString> textOrEmpty(std::string_view key) const;
    // A text naming an enumerator; another name is an argument error.
    template<core::NamedEnum E>
    [[nodiscard]] RentalResult<E> enumerator(std::string_view key) const
    {
        const auto name = text(key);
        if (!name)
            return rentalFail(name.error());
        return rentalEnumFromName<E>(*name);
    }
    [[nodiscard]] RentalResult<RentalFunding> funding(std::string_view key) const;
    [[nodiscard]] RentalResult<double> number(std::string_view key) const;
    [[nodiscard]] RentalResult<core::DateTime> date(std::string_view key) const;
    [[nodiscard]] RentalResult<std::optional<core::DateTime>> optionalDate(std::string_view key) const;
    // Only the boolean true is true.
    bool isTrue(std::string_view key) const;
    // nullptr when the member is missing.
    const core::OrderedJson *find(std::string_view key) const;

    static RentalError typeError(std::string_view key, const char *expected);

private:
    const core::OrderedJson &m_object;
};

} // namespace lease
