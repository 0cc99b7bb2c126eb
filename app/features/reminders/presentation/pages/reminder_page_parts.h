// The view chooser's entries, which the reminder page's files share.
#pragma once

#include "features/reminders/presentation/pages/reminder_page.h"

#include <array>

namespace lease {

// The view chooser's entries after its first, which is every term of the chosen month or year (the
// period chooser beside it says which).
constexpr std::array filterViews {ReminderViewType::allDue, ReminderViewType::overdue,
    ReminderViewType::dueToday, ReminderViewType::dueSoon, ReminderViewType::finished};

} // namespace lease
