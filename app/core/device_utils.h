#pragma once

#include "core/secure_storage.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

namespace core {

class Clock;

struct DeviceInformation {
    QString computerName;
    int processorCores = 0;
    qint64 memoryMegabytes = 0;
    QString productName;
};

// What the platform tells about this computer; reading may throw.
class DeviceInformationSource {
public:
    virtual ~DeviceInformationSource() = default;
    virtual DeviceInformation read() const = 0;
};

class SystemDeviceInformationSource final : public DeviceInformationSource {
public:
    DeviceInformation read() const override;
};

// A stable id for this installation, derived once from the hardware and kept in secure
// storage, and the short device profile sent when the device is registered.
class DeviceUtils {
public:
    static constexpr const char *deviceIdKey = "robust_device_id";
    static constexpr const char *fingerprintKey = "hardware_fingerprint";

    DeviceUtils(SecureStorage &storage, const DeviceInformationSource &source, Clock *clock = nullptr);

    // 32 lower-case hexadecimal characters; never fails.
    QCoro::Task<QString> getDeviceId();
    // "os", "model" and "name"; never fails.
    QCoro::Task<QMap<QString, QString>> getDeviceProfile();

    // The first 32 hexadecimal characters of the SHA-256 digest of the fingerprint.
    static QString deviceIdFromFingerprint(const QString &fingerprint);

private:
    QString hardwareFingerprint() const;

    SecureStorage &m_storage;
    const DeviceInformationSource &m_source;
    Clock &m_clock;
};

} // namespace core
