#pragma once

#include "core/secure_storage.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace store {

class BackendClient;

// Keeps the backend client's session (access and refresh token) in the secure store, so that a
// restarted program can refresh it; every change of the client's session is written through, and
// dropping the session removes it. Nothing of it ever goes to a file or a log.
class BackendSessionStore final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *sessionKey = "backend_session";

    BackendSessionStore(BackendClient &client, core::SecureStorage &storage, QObject *parent = nullptr);

    // Gives the client the stored session, if there is a readable one; true when it did.
    QCoro::Task<bool> restore();
    // Resolves once every write started so far is done.
    QCoro::Task<> flush();

private:
    QCoro::Task<> persist();

    BackendClient &m_client;
    core::SecureStorage &m_storage;
    bool m_restoring = false;
    int m_pendingWrites = 0;
    quint64 m_generation = 0;
};

} // namespace store
