#pragma once

// The record lists kept on properties.
enum class PropertyRecordKind { owners, expenses, issues };

// "owners", "expenses" or "issues": the name of the kind's text and of its route.
inline const char *propertyRecordKindName(PropertyRecordKind kind)
{
    switch (kind) {
    case PropertyRecordKind::owners:
        return "owners";
    case PropertyRecordKind::expenses:
        return "expenses";
    case PropertyRecordKind::issues:
        break;
    }
    return "issues";
}
