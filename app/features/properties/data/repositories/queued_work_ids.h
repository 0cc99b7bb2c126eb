#pragma once

#include "store/http_jobs_queue.h"

#include <QSet>
#include <QString>

#include <vector>

namespace properties {

// The lower-cased ids that queued requests name: every UUID in a body or in the decoded address,
// and the value of every "<column>=eq.<value>" filter of the address whatever its shape. A remote
// refresh neither writes over nor purges a row whose id is among them, so no local change that has
// not been synced is lost.
struct QueuedWorkIds {
    QSet<QString> named;
    // The ids in the addresses of queued deletions.
    QSet<QString> deleted;

    bool names(const QString &id) const { return named.contains(id.toLower()); }
    // Whether a refresh must leave the local state of a row alone: a local row that queued work
    // names holds an edit not yet synced; a missing one whose deletion is queued was deleted here.
    // A missing row that queued work only refers to (a child naming its parent) is taken.
    bool keepsLocal(const QString &id, bool hasLocalRow) const
    {
        return hasLocalRow ? names(id) : deleted.contains(id.toLower());
    }
};

QueuedWorkIds queuedWorkIds(const std::vector<store::HttpJobRow> &requests);

// Adds every UUID in the text, lower-cased.
void addQueuedUuidsIn(const QString &text, QSet<QString> &into);

} // namespace properties
