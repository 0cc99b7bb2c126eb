#pragma once

#include "core/secure_storage.h"
#include "features/home/data/dependency_injection.h"

#include <QTemporaryDir>

// Start-up settings for a test: every folder inside the test's own, a backend nobody answers on.
inline DependencySettings homeStartupTestSettings(const QTemporaryDir &folder,
    std::shared_ptr<core::SecureStorage> secureStorage, store::PerformanceIndexInstaller *indexes)
{
    DependencySettings given;
    given.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
    given.publicKey = QStringLiteral("test-public-key");
    given.preferencesFolder = folder.filePath(QStringLiteral("config"));
    given.storeFolder = folder.filePath(QStringLiteral("store"));
    given.quarantineFolder = folder.filePath(QStringLiteral("quarantine"));
    given.secureStorage = std::move(secureStorage);
    given.indexInstaller = indexes;
    return given;
}
