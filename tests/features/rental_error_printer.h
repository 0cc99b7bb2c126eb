#pragma once

#include "features/lease/domain/rent_schedule_records.h"

#include <ostream>

namespace lease {
// Failures print as their text form.
inline void PrintTo(const RentalError &error, std::ostream *out)
{
    *out << error.text().toStdString();
}
} // namespace lease
