/*
 * Derives an identifier for the computer from its host name, core count and memory size, and
 * builds a small profile of it. getDeviceId prefers the id already in secure storage, so a later
 * change of hardware or host name does not alter it; when none is stored, it hashes a new
 * fingerprint and writes both back. Readings come through the injected source, and an exception
 * from it leads to a fallback value instead of reaching the caller.
 */
#include "core/device_utils.h"
#include "core/error_text.h"

#include "core/clock.h"

#include <QCryptographicHash>
#include <QSysInfo>
#include <QThread>
#include <QtDebug>

#include <unistd.h>

#include <exception>
#include <stdexcept>

namespace core {

namespace {

} // namespace

DeviceInformation SystemDeviceInformationSource::read() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot determine, so this check keeps a negative product
    // out of the memory size.
    if (pages <= 0 || pageSize <= 0)
        throw std::runtime_error("system memory size is not available");

    DeviceInformation information;
    information.computerName = QSysInfo::machineHostName();
    information.processorCores = QThread::idealThreadCount();
    // Both factors are widened before multiplying, so the product does not overflow where long has
    // 32 bits; 4194304 pages of 4096 bytes give 16384.
    information.memoryMegabytes = qint64(pages) * qint64(pageSize) / (1024 * 1024);
    information.productName = QSysInfo::prettyProductName();
    return information;
}

// A null clock selects the system clock. Storage, source and clock are held by reference, so they
// must outlive this object and its unfinished tasks.
DeviceUtils::DeviceUtils(SecureStorage &storage, const DeviceInformationSource &source, Clock *clock)
    : m_storage(storage), m_source(source), m_clock(clock ? *clock : Clock::system())
{
}

QString DeviceUtils::deviceIdFromFingerprint(const QString &fingerprint)
{
    const QByteArray digest = QCryptographicHash::hash(fingerprint.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

QString DeviceUtils::hardwareFingerprint() const
{
    try {
        const DeviceInformation information = m_source.read();
        // The parts are joined without a separator: host "pc" with 8 cores and 16384 megabytes
        // gives "pc816384". Changing their order or form changes every id hashed from them.
        return information.computerName + QString::number(information.processorCores)
            + QString::number(information.memoryMegabytes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Error generating hardware fingerprint: ")
                + errorText(std::current_exception());
    }
    // The time makes this text differ between runs, so an id hashed from it stays the same only
    // once it has been stored.
    return QStringLiteral("fallback_") + QString::number(m_clock.now().millisecondsSinceEpoch());
}

QCoro::Task<QString> DeviceUtils::getDeviceId()
{
    const std::optional<QString> stored = co_await m_storage.read(QString::fromLatin1(deviceIdKey));
    // An empty stored text counts as absent and is replaced below.
    if (stored && !stored->isEmpty()) {
        qInfo().noquote() << QStringLiteral("📱 Using stored device ID: ") + *stored;
        co_return *stored;
    }

    const QString fingerprint = hardwareFingerprint();
    const QString id = deviceIdFromFingerprint(fingerprint);

    // The id is still good for this run when it cannot be kept; the next run makes it again.
    const Result<void> idWritten = co_await m_storage.write(QString::fromLatin1(deviceIdKey), id);
    const Result<void> fingerprintWritten
        = co_await m_storage.write(QString::fromLatin1(fingerprintKey), fingerprint);
    if (!idWritten || !fingerprintWritten) {
        // When both writes fail, the id's failure is the one logged.
        const Failure &failure = !idWritten ? idWritten.error() : fingerprintWritten.error();
        qWarning().noquote() << QStringLiteral("⚠️ Device ID could not be stored: ")
                + failure.customErrorMessage;
    }
    qInfo().noquote() << QStringLiteral("📱 Generated new device ID: ") + id;
    co_return id;
}

QCoro::Task<QMap<QString, QString>> DeviceUtils::getDeviceProfile()
{
    try {
        const DeviceInformation information = m_source.read();
        co_return QMap<QString, QString> {
            {QStringLiteral("os"), QStringLiteral("Linux ") + information.productName},
            {QStringLiteral("model"), QStringLiteral("PC")},
            {QStringLiteral("name"), information.computerName + QStringLiteral(" (Linux)")},
        };
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Error getting device profile: ")
                + errorText(std::current_exception());
    }
    // The keys match those of the successful profile, so callers can look them up either way.
    co_return QMap<QString, QString> {
        {QStringLiteral("os"), QStringLiteral("linux")},
        {QStringLiteral("model"), QStringLiteral("Unknown")},
        {QStringLiteral("name"), QStringLiteral("Unknown Device")},
    };
}

} // namespace core
