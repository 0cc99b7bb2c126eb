/*
 * Derives index names and the reverse of a migration's commands; both creating and dropping an
 * index go through indexName, so the two sides agree on the name.
 */
#include "store/migration.h"

namespace store {

QString CreateIndex::name() const
{
    return indexName(table, columns);
}

QString indexName(const QString &table, const QStringList &columns)
{
    return QStringLiteral("index_") + table + QStringLiteral("_on_") + columns.join(QLatin1Char('_'));
}

std::vector<MigrationCommand> inverseCommands(const std::vector<MigrationCommand> &up)
{
    std::vector<MigrationCommand> down;
    // DropColumn and DropIndex match no branch, so the result can be shorter than the input. A
    // dropped table comes back as a CreateTable with its name alone.
    for (const MigrationCommand &command : up) {
        if (const auto *create = std::get_if<CreateTable>(&command))
            down.emplace_back(DropTable {create->table});
        else if (const auto *drop = std::get_if<DropTable>(&command))
            down.emplace_back(CreateTable {drop->table});
        else if (const auto *add = std::get_if<AddColumn>(&command))
            down.emplace_back(DropColumn {add->column, add->table});
        else if (const auto *index = std::get_if<CreateIndex>(&command))
            down.emplace_back(DropIndex {index->name()});
    }
    return down;
}

} // namespace store
