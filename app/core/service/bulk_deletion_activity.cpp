/*
 * Collects the progress of all running deletions in one map keyed by the owner's address, which is
 * only compared, never dereferenced. Owners report through update(), and listeners read the
 * combined figures after changed().
 */
#include "core/service/bulk_deletion_activity.h"

namespace core {

BulkDeletionActivity &BulkDeletionActivity::instance()
{
    // Never deleted, so it stays usable by owners that are destroyed late at exit.
    static auto *activity = new BulkDeletionActivity;
    return *activity;
}

void BulkDeletionActivity::update(const void *owner, bool active, int completed, int total)
{
    const auto found = m_entries.find(owner);
    if (active) {
        const std::pair<int, int> entry {completed, total};
        if (found != m_entries.end() && found->second == entry)
            return;
        m_entries[owner] = entry;
    } else {
        if (found == m_entries.end())
            return;
        m_entries.erase(found);
    }
    emit changed();
}

std::optional<double> BulkDeletionActivity::fraction() const
{
    qint64 completed = 0, total = 0;
    for (const auto &[owner, entry] : m_entries) {
        completed += entry.first;
        total += entry.second;
    }
    // This also covers no entries and a zero total, so the division is never by zero. Entries of 3
    // of 10 and 1 of 10 give 4 / 20 = 0.2.
    if (completed == 0 || completed >= total)
        return std::nullopt;
    return double(completed) / double(total);
}

} // namespace core
