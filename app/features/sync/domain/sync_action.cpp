/*
 * Turns a finished sync command into its fixed English toast text; the switch has no default, so
 * none and a value outside the enum both end at the generic sentence.
 */
#include "features/sync/domain/sync_action.h"

QString syncSuccessMessage(SyncAction action)
{
    switch (action) {
    case SyncAction::sync:
        return QStringLiteral("Synced successfully");
    case SyncAction::fetch:
        return QStringLiteral("Fetched successfully");
    case SyncAction::clearQue:
        return QStringLiteral("Offline Queue cleared successfully");
    case SyncAction::rebuildQue:
        return QStringLiteral("Queue rebuilt successfully");
    case SyncAction::none:
        break;
    }
    return QStringLiteral("Operation completed");
}
