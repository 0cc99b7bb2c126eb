#pragma once

#include "http_message.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace backend {

enum class TableAccess {
    workspace, // rows of a landlord's workspace, shared with granted team members
    grants, // user_property_access: written by the property's owner, read by the grantee too
    account, // users: one's own row and the rows of the members one invited
    personal, // rows only their user_id sees
    publicRead, // readable without a session; writable only by their owner column
};

struct ForeignKey {
    QString column;
    QString table;
};

struct TableInfo {
    QString name;
    QString key;
    QString ownerColumn;
    TableAccess access;
    QStringList columns;
    std::vector<ForeignKey> foreignKeys;

    bool hasColumn(const QString &column) const { return columns.contains(column); }
};

// A column of a stored row as text: strings as they are, other values as JSON; null when absent or null.
QString cellText(const Json &row, const QString &column);

// The fixed allow-list of tables and their columns; nothing else reaches a query.
const TableInfo *findTable(const QString &name);
const std::vector<TableInfo> &allTables();

} // namespace backend
