#pragma once

#include "core/failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace core {

// The platform's encrypted key-value store for the current user.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    // None when the key is absent or the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> write(const QString &key, const QString &value) = 0;
    // Removing an absent key succeeds.
    [[nodiscard]] virtual QCoro::Task<Result<void>> remove(const QString &key) = 0;
    // Whether the platform protects the values at rest (a keyring); a store that lives only in
    // memory does not, and callers then keep less in it (no remembered password).
    virtual bool protectsAtRest() const = 0;
};

} // namespace core
