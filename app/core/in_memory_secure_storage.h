#pragma once

#include "core/secure_storage.h"

#include <QHash>

#include <optional>

namespace core {

// A secure store that lives only in memory, for tests and machines without a keyring (CI).
class InMemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    [[nodiscard]] QCoro::Task<Result<void>> write(const QString &key, const QString &value) override;
    [[nodiscard]] QCoro::Task<Result<void>> remove(const QString &key) override;

    // False unless a test says otherwise: memory is no keyring.
    bool protectsAtRest() const override { return m_protectsAtRest; }
    void setProtectsAtRest(bool value) { m_protectsAtRest = value; }

    // Makes every later write and remove fail with the given failure (none: succeed again).
    void setFailure(std::optional<Failure> failure) { m_failure = std::move(failure); }

    bool contains(const QString &key) const { return m_values.contains(key); }
    int size() const { return int(m_values.size()); }

private:
    QHash<QString, QString> m_values;
    std::optional<Failure> m_failure;
    bool m_protectsAtRest = false;
};

} // namespace core
