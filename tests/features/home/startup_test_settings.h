#pragma once

#include "core/secure_storage.h"
#include "features/home/data/dependency_injection.h"
#include "store/http_transport.h"

#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

// A backend nobody answers on, without a socket: every request is refused on the next turn of the
// event loop. A real connection still under way when a test tears the start-up down would never end
// and would keep the coroutine frames of its callers.
class RefusingStartupTransport final : public store::HttpTransport {
public:
    QCoro::Task<store::HttpResponse> send(store::HttpRequest) override
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        co_return store::HttpResponse::failed(QStringLiteral("Connection refused"));
    }
};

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
    given.transport = std::make_shared<RefusingStartupTransport>();
    given.indexInstaller = indexes;
    return given;
}
