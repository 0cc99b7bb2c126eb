#pragma once

#include "config/router/feature_module.h"
#include "core/enums.h"

#include <functional>
#include <optional>

class QWidget;

namespace properties {

// Opens the add-property choices over a widget for a level under a parent. The module registers one
// under this name for the shell's add buttons.
using AddPropertyOpener = std::function<void(QWidget *, const std::optional<QString> &, core::PropertyType)>;
inline const QString addPropertyOpenerName = QStringLiteral("addPropertyOpener");

// The module of properties: the remote source, the property and property-log repositories and their use
// cases; the property, filter and logs controllers; the catalogue page.
class PropertiesModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("properties"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    // The catalogue on the shell's properties branch.
    void registerRoutes(routing::Router &router) override;
};

} // namespace properties
