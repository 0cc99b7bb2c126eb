#pragma once

#include "features/reminders/presentation/widgets/reminder_list.h"

#include <QList>
#include <QString>

namespace lease {

// One part of a card that a press reaches, named as a screen reader says it.
struct ReminderCardAction {
    ReminderCardPart part = ReminderCardPart::card;
    int step = -1; // the chain step of a path chip
    QString name;
    bool enabled = true;

    bool operator==(const ReminderCardAction &) const = default;
};

// A card's parts in the order Tab reaches them: Tenant Details, Edit Tenant, the path's places,
// Message and Call (with a phone), then Record Payment (or Action Required).
QList<ReminderCardAction> reminderCardActions(
    const pms::ReminderReadRow &row, const ReminderText &text, bool busy);

// Makes the reminder list (the CardGridView named "reminderList", its delegate a
// ReminderCardDelegate) browsable by assistive technology: each card a list item whose children are its
// parts, each a named button pressed by its action. Installed once; lists of other kinds keep Qt's own
// interface.
void installReminderListAccessibility();

} // namespace lease
