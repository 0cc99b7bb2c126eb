/*
 * Switches a connection's triggers off for a scope and on again in the destructor.
 */
#include "core/triggers_off.h"

#include "core/database.h"
#include "core/logger.h"

#include <exception>

namespace core {

// False when triggers were already off, so an inner guard does not turn them on under an outer
// one.
TriggersOff::TriggersOff(Database &db, bool off) : m_db(db), m_off(off && db.triggersEnabled())
{
    if (m_off)
        m_db.setTriggersEnabled(false);
}

TriggersOff::~TriggersOff()
{
    if (!m_off)
        return;
    try {
        m_db.setTriggersEnabled(true);
    } catch (const std::exception &error) {
        Logger::log(
            QStringLiteral("The store's triggers could not be put back: ") + QString::fromUtf8(error.what()),
            LogLevel::error);
    }
}

} // namespace core
