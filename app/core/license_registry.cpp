/*
 * Keeps licence texts in order of registration; for an equal package list, in the same order, the
 * first text stays.
 */
#include "core/license_registry.h"

namespace core {

LicenseRegistry &LicenseRegistry::instance()
{
    static LicenseRegistry registry;
    return registry;
}

void LicenseRegistry::add(const QStringList &packages, const QString &text)
{
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.packages == packages)
            return;
    }
    m_entries.append({packages, text});
}

} // namespace core
