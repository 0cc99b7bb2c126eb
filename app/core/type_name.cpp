/*
 * Turns a compiler's mangled type name into a short readable one.
 */
#include "core/type_name.h"

#include <QRegularExpression>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace core {

QString readableTypeName(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, so the result must go to free.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    // Qualifiers inside template arguments go too: "core::Box<core::Item>" becomes "Box<Item>".
    static const QRegularExpression qualifier(QStringLiteral(R"((\(anonymous namespace\)|[A-Za-z_]\w*)::)"));
    name.remove(qualifier);
    return name;
}

} // namespace core
