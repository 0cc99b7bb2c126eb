/*
 * Checks the readable type names that core::typeNameOf derives at compile time from a type and
 * core::heldTypeName picks from a value. Sample types in a named and an unnamed namespace show
 * that qualifiers are dropped, also inside template arguments, while a type's own typeName
 * constant takes precedence.
 */
#include "core/type_name.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace tavenor_naming {
struct PropertyLoaded { };
template<class T>
struct Wrapped {
};
} // namespace tavenor_naming

namespace {
struct LocalEvent { };
struct NamedItself {
    // Replaces the derived name, so this type reads as "ChosenName" and not "NamedItself".
    static constexpr const char *typeName = "ChosenName";
};
} // namespace

TEST(TypeName, ReadsWithoutNamespaces)
{
    EXPECT_EQ(core::typeNameOf<tavenor_naming::PropertyLoaded>(), QStringLiteral("PropertyLoaded"));
    EXPECT_EQ(core::typeNameOf<LocalEvent>(), QStringLiteral("LocalEvent"));
    EXPECT_EQ(core::typeNameOf<tavenor_naming::Wrapped<tavenor_naming::PropertyLoaded>>(),
        QStringLiteral("Wrapped<PropertyLoaded>"));
    EXPECT_EQ(core::typeNameOf<NamedItself>(), QStringLiteral("ChosenName"));
}

TEST(TypeName, HeldAlternativeOfAVariant)
{
    // Starts with the second alternative, so a lookup that just took the first listed type would
    // fail.
    std::variant<LocalEvent, tavenor_naming::PropertyLoaded> value = tavenor_naming::PropertyLoaded {};
    EXPECT_EQ(core::heldTypeName(value), QStringLiteral("PropertyLoaded"));
    value = LocalEvent {};
    EXPECT_EQ(core::heldTypeName(value), QStringLiteral("LocalEvent"));
    // A value that is not a variant is named by its own type.
    EXPECT_EQ(core::heldTypeName(NamedItself {}), QStringLiteral("ChosenName"));
}
