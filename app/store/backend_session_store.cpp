/*
 * Mirrors the client's session into secure storage. The signal handler starts persist on a change
 * without waiting for it, restore goes the other way, and flush lets a caller wait for the pending
 * writes.
 */
#include "store/backend_session_store.h"

#include "core/clock.h"
#include "store/backend_client.h"

#include <QDebug>

#include <qcoro/qcorotimer.h>

namespace store {

BackendSessionStore::BackendSessionStore(BackendClient &client, core::SecureStorage &storage, QObject *parent)
    : QObject(parent), m_client(client), m_storage(storage)
{
    connect(&m_client, &BackendClient::sessionChanged, this, [this] {
        if (!m_restoring)
            persist();
    });
}

QCoro::Task<bool> BackendSessionStore::restore()
{
    const std::optional<QString> text = co_await m_storage.read(QString::fromLatin1(sessionKey));
    if (!text)
        co_return false;
    core::Result<core::OrderedJson> json = core::parseJson(*text);
    std::optional<AuthSession> session = json
        ? AuthSession::fromJson(*json, core::Clock::system().nowMicrosecondsSinceEpoch() / 1000000)
        : std::nullopt;
    if (!session) {
        qInfo().noquote() << "The stored backend session is unreadable; signing in again is needed.";
        co_return false;
    }
    // While the flag is set the handler skips persist, so the session just read is not written
    // straight back.
    m_restoring = true;
    m_client.setSession(std::move(session));
    m_restoring = false;
    co_return true;
}

QCoro::Task<> BackendSessionStore::persist()
{
    // Writes go in order of the changes; a later change supersedes what an earlier write held.
    const quint64 generation = ++m_generation;
    // Counted before the first wait, so a flush called right after a change already sees this
    // write.
    ++m_pendingWrites;
    const std::optional<AuthSession> &session = m_client.session();
    const QString key = QString::fromLatin1(sessionKey);
    core::Result<void> written;
    // The session becomes text before the coroutine waits, so a later change cannot alter what
    // this write holds.
    if (session)
        written = co_await m_storage.write(key, core::dumpCompact(session->toJson()));
    else
        written = co_await m_storage.remove(key);
    --m_pendingWrites;
    // A failure is reported only if no newer change has started its own write.
    if (!written && generation == m_generation)
        qInfo().noquote() << "Could not keep the backend session in the secure store: "
                + written.error().customErrorMessage;
}

QCoro::Task<> BackendSessionStore::flush()
{
    // A zero timer gives control back to the event loop on each turn so that the writes can
    // finish. Writes begun meanwhile are waited for too.
    while (m_pendingWrites > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
}

} // namespace store
