#pragma once

#include "core/app_exception.h"
#include "core/service_registry.h"
#include "core/type_name.h"

#include <QString>

#include <memory>

namespace core {

// A shared pointer to the object that also keeps alive what it was built from: the object goes first,
// then its dependencies, so no reference it holds dangles while it is destroyed.
template<class T, class... Kept>
std::shared_ptr<T> keepingDependencies(std::unique_ptr<T> object, std::shared_ptr<Kept>... kept)
{
    T *raw = object.release();
    return std::shared_ptr<T>(raw, [... kept = std::move(kept)](T *made) mutable {
        delete made;
        (kept.reset(), ...);
    });
}

template<class T, class Source>
std::shared_ptr<T> registeredAs(const std::shared_ptr<Source> &source)
{
    std::shared_ptr<T> cast = std::dynamic_pointer_cast<T>(source);
    if (!cast)
        throw AppException(
            QStringLiteral("ServiceRegistry: %1 is not a %2").arg(typeNameOf<Source>(), typeNameOf<T>()));
    return cast;
}

// The name of the one instance of a factory-made controller that every screen of the application
// shares (a page that wants its own asks for the unnamed factory).
inline QString sharedInstance()
{
    return QStringLiteral("shared");
}

// A controller made by a factory that the whole application shares: closed when the last holder
// lets it go (the registry, at the end).
template<class T>
std::shared_ptr<T> closingWhenReleased(std::shared_ptr<T> controller)
{
    T *raw = controller.get();
    return std::shared_ptr<T>(raw, [controller = std::move(controller)](T *made) mutable {
        made->close();
        controller.reset();
    });
}

// Registers the shared instance of the factory-made controller T.
template<class T>
void registerSharedInstance(ServiceRegistry &registry)
{
    ServiceRegistry *r = &registry;
    registry.registerLazySingleton<T>([r] { return closingWhenReleased(r->get<T>()); }, sharedInstance());
}

} // namespace core
