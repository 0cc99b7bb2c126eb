/*
 * Stores secrets in the desktop keyring, or in the in-memory store when there is no Secret
 * Service. The constructor settles which one, and read, write and remove all follow that answer,
 * so they agree on where a key lives. On the keyring path each makes one job, awaits it through
 * run() and only then reads the outcome from it, so the job stays owned by the calling coroutine
 * until the end.
 */
#include "core/keychain_secure_storage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QtDebug>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace core {

namespace {

// Deleted later: the job may still be inside its own finished signal when the caller resumes.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Auto-delete is off because the caller reads the error and the data after the job has finished,
// and the unique_ptr already owns it. With the insecure fallback off, a missing keyring gives an
// error and no plain text copy is written.
template<class JobType>
std::unique_ptr<JobType, LaterDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobType, LaterDeleter> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job *job)
{
    // Listen before starting, so a quick answer is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::optional<bool> secretService)
    : m_service(std::move(service)), m_secretService(secretService.value_or(secretServiceAvailable()))
{
    if (!m_secretService)
        qInfo().noquote() << "No Secret Service on the session bus: secrets are kept in memory only";
}

bool KeychainSecureStorage::secretServiceAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (daemon->isServiceRegistered(name).value())
        return true;
    // A service that is not running yet still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(const QString &key)
{
    if (!m_secretService)
        co_return co_await m_memory.read(key);
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return job->textData();
    // A missing entry is an ordinary answer. Other errors also give the caller nothing and show
    // only in the log, which names the key but not the value. The key is a reference used here
    // after the wait, so the caller has to keep it alive until the task ends.
    if (job->error() != QKeychain::EntryNotFound)
        qWarning().noquote() << QStringLiteral("⚠️ Secure storage read failed for ") + key
                + QStringLiteral(": ") + job->errorString();
    co_return std::nullopt;
}

QCoro::Task<Result<void>> KeychainSecureStorage::write(const QString &key, const QString &value)
{
    if (!m_secretService)
        co_return co_await m_memory.write(key, value);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return fail(Failure::cache(QStringLiteral("Secure storage write failed: ") + job->errorString()));
    co_return Result<void>();
}

QCoro::Task<Result<void>> KeychainSecureStorage::remove(const QString &key)
{
    if (!m_secretService)
        co_return co_await m_memory.remove(key);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Removing an entry that is not there succeeds, as in the in-memory store.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return fail(Failure::cache(QStringLiteral("Secure storage delete failed: ") + job->errorString()));
    co_return Result<void>();
}

} // namespace core
