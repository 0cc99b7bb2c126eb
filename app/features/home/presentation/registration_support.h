#pragma once

#include "core/app_exception.h"
#include "core/service_registry.h"
#include "core/type_name.h"
#include "store/vadar_repository.h"

#include <QString>

#include <memory>

namespace home {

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
        throw core::AppException(QStringLiteral("ServiceRegistry: %1 is not a %2")
                                     .arg(core::typeNameOf<Source>(), core::typeNameOf<T>()));
    return cast;
}

// The store lives in its process-wide slot; the registry points at it.
inline std::shared_ptr<store::VadarRepository> featureStore(core::ServiceRegistry &registry)
{
    return registry.get<store::VadarRepository>();
}

} // namespace home
