/*
 * Rethrows the stored exception, which must not be null, to read its what() as UTF-8; other types
 * get fixed text.
 */
#include "core/error_text.h"

#include <stdexcept>

namespace core {

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace core
