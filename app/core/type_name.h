#pragma once

#include <QString>

#include <concepts>
#include <typeinfo>
#include <variant>

namespace core {

// The class name of a type as a person reads it: demangled and without namespaces, so
// "properties::PropertyLoaded" reads "PropertyLoaded". Used in diagnostics and transition reports.
QString readableTypeName(const std::type_info &type);

template<class T>
concept HasOwnTypeName = requires
{
    {
        T::typeName
        } -> std::convertible_to<const char *>;
};

// A type that declares `static constexpr const char *typeName` names itself; compiler-made names
// are a fall-back that need not be stable across compilers.
template<class T>
QString typeNameOf()
{
    if constexpr (HasOwnTypeName<T>)
        return QString::fromUtf8(T::typeName);
    else
        return readableTypeName(typeid(T));
}

// The name of the alternative a variant holds, or of the type itself when it is no variant.
template<class T>
QString heldTypeName(const T &)
{
    return typeNameOf<T>();
}

template<class... Ts>
QString heldTypeName(const std::variant<Ts...> &value)
{
    return std::visit([]<class U>(const U &) { return typeNameOf<U>(); }, value);
}

} // namespace core
