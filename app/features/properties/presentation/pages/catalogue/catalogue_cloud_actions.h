#pragma once

#include "config/router/page_context.h"
#include "features/properties/presentation/controllers/property/property_state.h"
#include "features/sync/domain/sync_action.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QToolButton;

namespace core {
class CraftedMenu;
}

namespace catalogue {

// The catalogue's Send and Receive: the local changes pushed to the backend, or the workspace read
// again from it, each after its confirmation. Both wait while either runs.
class CatalogueCloudActions final : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> send;
        // Stops the Send under way before its next batch.
        std::function<void()> stopSend;
        std::function<void()> receive;
        // A landlord's team management, offered while offersTeam answers yes.
        std::function<void()> team;
        std::function<bool()> offersTeam;
    };
    CatalogueCloudActions(Handlers handlers, const routing::PageContext &context, QWidget *parent = nullptr);

    // A transfer started (from here or elsewhere) or ended; an ended one says how it went: the
    // failure's words, or the success of the action (a send syncs, a receive fetches).
    void setBusy(bool busy);
    void finished(SyncAction action, const std::optional<QString> &failure);
    // A Send under way: what it sent of what it is to send (0: not known yet), with its Cancel;
    // `stopping` once asked to stop.
    void showSendProgress(int sent, int toSend, bool stopping);
    // The user stopped the Send: the message says what went and what stays queued.
    void sendStopped(const QString &message);
    // A Receive under way: the rows read of each backend table (in the order they came) and the
    // files fetched, shown where a Send shows its counts, with the tables in the tooltip. Nothing
    // when no Receive of this page runs.
    void showReceiveProgress(const std::vector<std::pair<QString, qsizetype>> &rowsByTable, int files);
    // The counts shown (of a Send or a Receive), empty when none.
    QString sendProgressText() const;
    // The property controller's states: a Receive is the remote read of `scope`, and only its own
    // answer ends it (another screen's read or refusal does not).
    void followProperties(const PropertyState &state, const QString &scope);
    // The account changed: team management is offered to a landlord only.
    void refreshTeam();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ask(bool send);
    void buildMenu();
    // Below 600 the two buttons fold into one menu.
    void fitWidth();
    void hideProgress();
    void updateSendProgressText();
    void updateReceiveProgressText();

    Handlers m_handlers;
    routing::PageContext m_context;
    QToolButton *m_send = nullptr;
    QToolButton *m_receive = nullptr;
    QToolButton *m_team = nullptr;
    QLabel *m_sendProgress = nullptr;
    QToolButton *m_stopSend = nullptr;
    int m_sent = 0;
    int m_toSend = 0;
    bool m_stopping = false;
    std::vector<std::pair<QString, qsizetype>> m_received;
    int m_receivedFiles = 0;
    bool m_receiveAsked = false; // the transfer this page waits for is a Receive
    QPointer<core::CraftedMenu> m_menu;
    QPointer<QWidget> m_watched;
    bool m_busy = false;
    bool m_teamOffered = false;
    bool m_waiting = false; // a transfer of this page is under way
    bool m_receiving = false; // the remote read of a Receive runs
};

} // namespace catalogue
