#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"
#include "features/lease/domain/rent_schedule_records.h"

#include <QString>

#include <optional>
#include <string_view>

namespace lease {

// Member readers for the finance objects stored in property-log metadata. A missing or mistyped
// required member is a type error, an unparsable date a format error.
class RentalRecordReader {
public:
    explicit RentalRecordReader(const OrderedJson &object) : m_object(object) { }

    // True when "version" is the number 1.
    bool isVersionOne() const;

    [[nodiscard]] RentalResult<QString> text(std::string_view key) const;
    // Missing or null gives nothing; another kind than a text is a type error.
    [[nodiscard]] RentalResult<std::optional<QString>> optionalText(std::string_view key) const;
    [[nodiscard]] RentalResult<double> number(std::string_view key) const;
    [[nodiscard]] RentalResult<DateTime> date(std::string_view key) const;
    [[nodiscard]] RentalResult<std::optional<DateTime>> optionalDate(std::string_view key) const;
    // Only the boolean true is true.
    bool isTrue(std::string_view key) const;
    // nullptr when the member is missing.
    const OrderedJson *find(std::string_view key) const;

    static RentalError typeError(std::string_view key, const char *expected);

private:
    const OrderedJson &m_object;
};

} // namespace lease
