#pragma once

#include <QObject>

#include <map>
#include <optional>
#include <utility>

namespace core {

// The deletions running anywhere in the process, for the progress bar across the main shell: one
// entry (completed, total) per deleting owner, present only while it deletes.
class BulkDeletionActivity final : public QObject {
    Q_OBJECT
public:
    static BulkDeletionActivity &instance();

    // Sets or removes the owner's entry; notifies only when the entries change.
    void update(const void *owner, bool active, int completed, int total);
    bool busy() const { return !m_entries.empty(); }
    // Completed over total across all entries; absent (indeterminate) before the first record and
    // once every record is done.
    std::optional<double> fraction() const;
    int entryCount() const { return int(m_entries.size()); }

signals:
    void changed();

private:
    BulkDeletionActivity() = default;
    std::map<const void *, std::pair<int, int>> m_entries;
};

} // namespace core
