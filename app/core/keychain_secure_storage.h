#pragma once

#include "core/in_memory_secure_storage.h"
#include "core/secure_storage.h"

#include <optional>

namespace core {

// The secure store on the desktop keyring (Secret Service) through qtkeychain. Never falls back
// to a plain file: without a Secret Service the values live in memory for the life of the process,
// and the store says it does not protect them at rest.
class KeychainSecureStorage final : public SecureStorage {
public:
    static constexpr const char *serviceName = "com.tavenor";

    // Probes the session bus for a Secret Service unless told whether there is one.
    explicit KeychainSecureStorage(
        QString service = QString::fromLatin1(serviceName), std::optional<bool> secretService = std::nullopt);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    [[nodiscard]] QCoro::Task<Result<void>> write(const QString &key, const QString &value) override;
    [[nodiscard]] QCoro::Task<Result<void>> remove(const QString &key) override;
    bool protectsAtRest() const override { return m_secretService; }

    // Whether a Secret Service runs on the session bus or can be started there.
    static bool secretServiceAvailable();

private:
    QString m_service;
    bool m_secretService;
    InMemorySecureStorage m_memory;
};

} // namespace core
