#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

namespace store {

struct CreateTable {
    QString table;

    bool operator==(const CreateTable &) const = default;
};

struct DropTable {
    QString table;

    bool operator==(const DropTable &) const = default;
};

struct AddColumn {
    QString column;
    // VARCHAR, TEXT, INTEGER, DOUBLE, DATETIME or BOOLEAN.
    QString type;
    QString table;
    bool nullable = true;
    // SQL text of the default expression, spliced as it is; only our own constants go here.
    std::optional<QString> defaultValue;
    bool autoincrement = false;
    // Rebuilds the table afterwards so that the new column carries UNIQUE.
    bool unique = false;

    bool operator==(const AddColumn &) const = default;
};

struct DropColumn {
    QString column;
    QString table;

    bool operator==(const DropColumn &) const = default;
};

struct CreateIndex {
    QStringList columns;
    QString table;
    bool unique = false;

    QString name() const;
    bool operator==(const CreateIndex &) const = default;
};

struct DropIndex {
    QString name;

    bool operator==(const DropIndex &) const = default;
};

using MigrationCommand = std::variant<CreateTable, DropTable, AddColumn, DropColumn, CreateIndex, DropIndex>;

// One schema step. Versions are 14-digit time stamps (yyyyMMddhhmmss) and only ever grow.
struct Migration {
    qint64 version = 0;
    std::vector<MigrationCommand> up;
    // Kept for completeness; the store never runs it.
    std::vector<MigrationCommand> down;

    bool operator==(const Migration &) const = default;
};

// "index_" + table + "_on_" + the columns joined by "_".
QString indexName(const QString &table, const QStringList &columns);

// The inverse of each command, in the same order; a dropped column or index has none.
std::vector<MigrationCommand> inverseCommands(const std::vector<MigrationCommand> &up);

} // namespace store
