// Helpers the document store's source files share: a row's lookup values and the SQL of a sort key.
#pragma once

#include "table_catalog.h"

#include <QString>

#include <optional>

namespace backend {

// The lookup values of a row besides its key and owner.
struct LookupValues {
    QString member;
    QString propertyId;
    QString link;
    QString updatedAt;
};

inline LookupValues lookupValues(const TableInfo &table, const Json &doc)
{
    LookupValues values;
    if (table.access == TableAccess::grants)
        values.member = cellText(doc, "user_id");
    else if (table.access == TableAccess::account)
        values.member = cellText(doc, "created_by");
    if (table.hasColumn("property_id"))
        values.propertyId = cellText(doc, "property_id");
    for (const ForeignKey &key : table.foreignKeys) {
        if (key.column != u"property_id") {
            values.link = cellText(doc, key.column);
            break;
        }
    }
    values.updatedAt = cellText(doc, "updated_at");
    return values;
}

// Text, or NULL for a null string, so empty and absent values stay apart.
inline std::optional<QString> orNull(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional(text);
}

// The sort key of a plain column of the documents (alias `r`), as the index of names spells it. A
// text that is not JSON (put in by hand) has only nulls.
inline QString sortKeySql(const QString &column, const QString &alias = QStringLiteral("r."))
{
    return QStringLiteral("tavenor_sort_key(CASE WHEN json_valid(%1doc) THEN %1doc -> '$.%2' END)")
        .arg(alias, column);
}

} // namespace backend
