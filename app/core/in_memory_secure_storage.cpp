/*
 * Keeps values in a hash for the life of the object; write and remove first check the failure set
 * for them, read does not, and each call finishes without suspending.
 */
#include "core/in_memory_secure_storage.h"

namespace core {

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(const QString &key)
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<Result<void>> InMemorySecureStorage::write(const QString &key, const QString &value)
{
    if (m_failure)
        co_return fail(*m_failure);
    m_values.insert(key, value);
    co_return Result<void>();
}

QCoro::Task<Result<void>> InMemorySecureStorage::remove(const QString &key)
{
    if (m_failure)
        co_return fail(*m_failure);
    // Removing a key that is not stored succeeds too.
    m_values.remove(key);
    co_return Result<void>();
}

} // namespace core
