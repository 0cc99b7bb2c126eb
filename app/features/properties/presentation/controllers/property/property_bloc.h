#pragma once

#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/properties/domain/usecases/property_use_cases.h"
#include "features/properties/presentation/controllers/property/property_event.h"
#include "features/properties/presentation/controllers/property/property_state.h"

#include <QMetaObject>

namespace catalogue {

// The one controller through which screens write properties. Each answer carries the scope of
// the request, so screens sharing the controller see only their own results. Handlers run side by
// side; a change of account or workspace resets the state to PropertyInitial.
class PropertyBloc final : public core::Controller<PropertyState, PropertyEvent> {
public:
    // The references must outlive the controller.
    PropertyBloc(properties::PropertyRepository &repository, core::UserSession &session,
        core::DataChangeNotifier &notifier, QObject *parent = nullptr);
    ~PropertyBloc() override;

    void close() override;

    // One property of a bulk deletion, with no state of its own: the run announces the change once.
    // Nobody signed in deletes nothing; the repository checks workspace, grant and scope.
    QCoro::Task<core::Result<void>> deleteWithoutStates(QString propertyId, bool preserveTenants);

    // The text shown for a failure's or an error's text.
    static QString userFacingPropertyError(const QString &text);

protected:
    QCoro::Task<> handle(PropertyEvent event) override;

private:
    void emitState(PropertyState next);
    void emitFailure(
        const core::Failure &failure, const std::optional<QString> &scope, bool fromRemote = false);
    void emitUnexpectedError(
        const QString &text, const std::optional<QString> &scope, bool fromRemote = false);
    void handleSessionScopeChanged();

    QCoro::Task<> onCreate(PropertyCreate event);
    QCoro::Task<> onEdit(PropertyEdit event);
    QCoro::Task<> onDelete(PropertyDelete event);
    QCoro::Task<> onGetByUserId(PropertyGetByUserId event);
    QCoro::Task<> onOwnerChange(
        std::optional<QString> scope, QCoro::Task<core::Result<properties::Property>> change);
    QCoro::Task<> onBulkCreate(PropertyEvent event);

    properties::PropertyRepository &m_repository;
    core::UserSession &m_session;
    core::DataChangeNotifier &m_notifier;
    properties::CreatePropertyUseCase m_create;
    properties::EditPropertyUseCase m_edit;
    properties::DeletePropertyUseCase m_delete;
    properties::GetPropertiesByUserIdUseCase m_getByUserId;
    properties::BulkCreatePropertiesUseCase m_bulkCreate;
    properties::AddOwnerToPropertyUseCase m_addOwner;
    properties::UpdateOwnerInPropertyUseCase m_updateOwner;
    properties::RemoveOwnerFromPropertyUseCase m_removeOwner;
    QString m_activeScopeSignature;
    int m_navigationRequests = 0;
    QMetaObject::Connection m_sessionListener;
};

} // namespace catalogue
