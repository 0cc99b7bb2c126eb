#pragma once

#include "config/router/page_context.h"
#include "core/session/user.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"

#include <QSet>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SyncBloc;

namespace catalogue {
class PropertyBloc;
}

namespace access_control {

// Which properties one team member may open, at "/user-access": the landlord's property tree with
// a tick per property; ticking grants the property and everything below it, unticking revokes
// them; a collapsed property with granted properties below it shows a partial tick. Send pushes the
// local grants to the backend.
class UserAccessPage final : public QWidget {
    Q_OBJECT
public:
    // The sending toast shows a moment after Send; the outcome waits for the end of the sync.
    static constexpr int sendingToastDelay = 200;
    static constexpr int syncEndDelay = 500;
    static constexpr int outcomeToastDelay = 200;

    UserAccessPage(AccessControlBloc &access, catalogue::PropertyBloc &properties, SyncBloc &sync,
        core::User member, const routing::PageContext &context, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    // The properties whose access change is still being applied, and how many changes.
    const QSet<QString> &pendingPropertyIds() const { return m_pendingPropertyIds; }
    int pendingCount() const { return m_pendingCount; }

    // The content fades in once as the page opens.
    static constexpr int fadeInMs = 800;

private:
    void fadeIn();
    void renderAccess();
    void readProperties();
    void renderProperties();
    void refreshTicks();
    void toggle(QTreeWidgetItem *item);
    // Send asks first; the push starts once the user confirms.
    void onSync();
    void startSync();
    void onSyncState();
    void showPending();

    AccessControlBloc &m_access;
    catalogue::PropertyBloc &m_properties;
    SyncBloc &m_sync;
    core::User m_member;
    routing::PageContext m_context;
    QLabel *m_title = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_expand = nullptr;
    QLabel *m_banner = nullptr;
    QProgressBar *m_syncing = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_pending = nullptr;
    QTreeWidget *m_tree = nullptr;
    QSet<QString> m_granted;
    bool m_updating = false;
    bool m_allExpanded = false;
    bool m_isSyncing = false;
    // Send was pressed here and its sync has not ended.
    bool m_sendStarted = false;
    QSet<QString> m_pendingPropertyIds;
    int m_pendingCount = 0;
};

} // namespace access_control
