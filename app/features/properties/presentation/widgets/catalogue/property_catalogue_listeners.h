#pragma once

#include "core/kit/crafted_toast.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace catalogue {

class PropertyCatalogueRefreshController;

// Turns the states of the app-wide controllers into the catalogue page's reactions: its loading
// bar, its toasts, the refresh that must follow a property write before its success is told, and a
// team member's access rights. Only the property states of the page's own scope count.
class PropertyCatalogueListeners final : public QObject {
    Q_OBJECT
public:
    static constexpr int toastDelayMs = 100;

    struct Reactions {
        std::function<void(bool)> setLoading;
        std::function<void(const QString &, const core::ToastOptions &)> toast;
        std::function<void()> dismissToast;
        std::function<QString(const QString &)> text;
        // The properties of the scope were read (from the store or the backend).
        std::function<void()> propertiesLoaded;
        std::function<void(QSet<QString>)> accessRightsLoaded;
        // Asks for the signed-in team member's rights.
        std::function<void()> askAccessRights;
        std::function<bool()> isTeamMember;
    };

    PropertyCatalogueListeners(PropertyBloc &properties, PropertyCatalogueRefreshController &refresh,
        QString scope, Reactions reactions, QObject *parent = nullptr);

    void setAskAccessRights(std::function<void()> ask) { m_reactions.askAccessRights = std::move(ask); }
    // Whether the page is shown; a sync is followed only when it started while the page was shown.
    void setVisible(bool visible);
    // The sync controller's states.
    void syncStarted();
    void syncEnded(bool succeeded);
    // The signed-in member's granted property ids.
    void accessRightsLoaded(QSet<QString> ids);
    // The leases were read or failed to be.
    void leasesSettled();
    // Another account signed in: its rights are not known yet.
    void sessionChanged();

private:
    void onPropertyState(const PropertyState &state);
    QCoro::Task<> finishMutation(core::OperationType operation);
    void later(std::function<void()> reaction);
    void toast(const QString &key, bool error, bool info = false);

    PropertyBloc &m_properties;
    PropertyCatalogueRefreshController &m_refresh;
    QString m_scope;
    Reactions m_reactions;
    bool m_visible = true;
    bool m_followingSync = false; // a sync began while the page was shown
    bool m_rightsLoaded = false;
};

} // namespace catalogue
