#pragma once

// Picks an entry of a kit dropdown as a user does: opens it and clicks the row that reads `label`.

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"

#include <QListWidget>
#include <QTest>

inline bool pickDropdownEntry(core::CraftedDropdownField *field, const QString &label)
{
    if (!field)
        return false;
    field->requestOpen();
    if (!field->popup())
        return false;
    QListWidget *list = field->popup()->list();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() != label)
            continue;
        list->scrollToItem(list->item(row));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        return true;
    }
    field->closePopup();
    return false;
}
