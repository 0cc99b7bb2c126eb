#pragma once

#include "core/secure_storage.h"

// The secure store on the desktop keyring (Secret Service) through qtkeychain. Never falls back
// to a plain file.
class KeychainSecureStorage final : public SecureStorage {
public:
    static constexpr const char *serviceName = "com.tavenor";

    explicit KeychainSecureStorage(QString service = QString::fromLatin1(serviceName));

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    [[nodiscard]] QCoro::Task<Result<void>> write(const QString &key, const QString &value) override;
    [[nodiscard]] QCoro::Task<Result<void>> remove(const QString &key) override;
    bool protectsAtRest() const override { return true; }

private:
    QString m_service;
};
