#pragma once

#include "config/router/page_context.h"
#include "features/properties/presentation/controllers/property/property_state.h"
#include "features/sync/domain/sync_action.h"

#include <QPointer>
#include <QWidget>

#include <functional>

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

    Handlers m_handlers;
    routing::PageContext m_context;
    QToolButton *m_send = nullptr;
    QToolButton *m_receive = nullptr;
    QToolButton *m_team = nullptr;
    QPointer<core::CraftedMenu> m_menu;
    QPointer<QWidget> m_watched;
    bool m_busy = false;
    bool m_teamOffered = false;
    bool m_waiting = false; // a transfer of this page is under way
    bool m_receiving = false; // the remote read of a Receive runs
};

} // namespace catalogue
