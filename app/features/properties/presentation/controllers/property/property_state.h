#pragma once

#include "core/enums.h"
#include "features/properties/domain/entities/property.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The screens of the property catalogue; namespaced apart from the property domain, whose error
// type shares its name with the controller's error state.
namespace catalogue {

using properties::Property;

struct PropertyInitial {
    bool operator==(const PropertyInitial &) const = default;
};

struct PropertyLoading {
    std::optional<QString> message;
    core::OperationType operationType = core::OperationType::read;
    bool fromRemote = false;
    std::optional<QString> scope;
    bool operator==(const PropertyLoading &) const = default;
};

struct PropertyLoaded {
    std::vector<Property> properties;
    std::optional<QString> parentId;
    std::optional<QString> propertyType;
    QString message = QStringLiteral("Properties Loaded");
    core::OperationType operationType = core::OperationType::read;
    bool fromRemote = false;
    std::optional<QString> scope;
    bool operator==(const PropertyLoaded &) const = default;
};

struct PropertyOperationDone {
    core::OperationType operationType = core::OperationType::create;
    std::optional<QString> propertyId;
    std::optional<Property> createdProperty;
    std::optional<Property> updatedProperty;
    std::optional<QString> scope;
    bool operator==(const PropertyOperationDone &) const = default;
};

struct PropertyError {
    QString message;
    std::optional<QString> scope;
    // The failed request was a read from the backend (a Receive), not another request of the scope.
    bool fromRemote = false;
    bool operator==(const PropertyError &) const = default;
};

// Asks the shell to open the single-create sheet; requestId makes each request a new state.
struct NavigateToCreateProperty {
    std::optional<QString> parentId;
    core::PropertyType propertyType = core::PropertyType::site;
    int requestId = 0;
    bool operator==(const NavigateToCreateProperty &) const = default;
};

using PropertyState = std::variant<PropertyInitial, PropertyLoading, PropertyLoaded, PropertyOperationDone,
    PropertyError, NavigateToCreateProperty>;

// The scope of a state that answers a request; none for the others.
std::optional<QString> scopeOf(const PropertyState &state);

} // namespace catalogue
