#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace core {
class Database;
}

namespace store {

// The hierarchy summary of new properties inserted with the connection's triggers off (a bulk
// creation, parents before children), worked out from the batch itself: the rows and counts the
// insert triggers of PropertyHierarchySummaryInstaller would have written, one at a time. Only
// the parts whose triggers are installed are written. The members' ids are new (random), so none
// of them was counted before.
class InsertedPropertyCounts {
public:
    struct Member {
        QString id;
        std::optional<QString> parent;
        std::optional<QString> type;
        QString owner;
    };

    // Reads the parents of the stored properties the members hang under.
    InsertedPropertyCounts(core::Database &db, std::vector<Member> members);

    // The summary rows of members [start, end), with the counts of the members below them.
    void writeRows(std::size_t start, std::size_t end);
    // What the members add to the rows of stored properties above them, and to their owners'
    // totals; once every member is written.
    void writeAbove();

private:
    // A summary's counts in the order of its JSON members.
    using Counts = std::vector<std::pair<QString, qint64>>;

    std::optional<QString> parentOf(const std::optional<QString> &id);
    static void raise(Counts &counts, const QString &member);

    core::Database &m_db;
    std::vector<Member> m_members;
    bool m_summaries = false;
    bool m_totals = false;
    bool m_hierarchyType = false;
    bool m_tenants = false;
    QHash<QString, std::size_t> m_index;
    std::vector<Counts> m_counts;
    // Stored properties above members, in the order the members first reached them.
    std::vector<std::pair<QString, Counts>> m_above;
    QHash<QString, std::optional<QString>> m_storedParents;
};

} // namespace store
