#pragma once

#include "config/router/feature_module.h"

namespace notifications {

// The module of rent reminders: desktop notifications, the lease sources, the repository and the event
// handler.
class NotificationsModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("notifications"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace notifications
