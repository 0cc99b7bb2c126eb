#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace backend {

// What one connection may send, and how long it may take.
struct HttpLimits {
    qint64 maxBodyBytes = 8 * 1024 * 1024; // REST, auth and functions
    qint64 maxUploadBytes = 50 * 1024 * 1024; // storage uploads, spooled to a file
    int maxHeaderLineBytes = 8 * 1024;
    int maxHeaderBytes = 64 * 1024; // request line and all headers
    int maxHeaderCount = 100;
    int headerTimeoutMs = 10000; // from the first byte of a request to the end of its headers
    int bodyIdleTimeoutMs = 30000; // longest pause inside a body
    int idleTimeoutMs = 300000; // a kept-alive connection between requests
    int maxConnections = 512;
};

struct BackendOptions {
    quint16 port = 0; // 0: any free port
    QString dataFolder;
    QByteArray publicKey;
    QByteArray jwtSecret;
    bool faultSwitches = false; // enables the /__faults admin path
    bool autoConfirm = true; // sign-up confirms the e-mail address at once
    bool anonymousSignIns = true; // a sign-up without e-mail and password starts a guest account
    int accessTokenSeconds = 3600;
    // How long a registered session may go without contact (get_refresh_config).
    int gracePeriodSeconds = 604800;
    int passwordIterations = 210000;
    // The Google account the stand-in's sign-in page picks when the request names none (login_hint).
    QString googleAccountEmail = QStringLiteral("google.user@example.com");
    HttpLimits http;
    // The release the store holds for the "windows" platform, as a published release row: the
    // build's own, so that the application's version check finds it up to date. None: no row.
    struct Release {
        qint64 buildNumber = 0;
        QString versionText;
    };
    std::optional<Release> release;

    // Fills what is missing from the environment and the command line; the rest keeps development defaults.
    // `notes` gets one line per development default that was used.
    static BackendOptions fromCommandLine(const QStringList &arguments, QStringList *notes);
};

inline constexpr char developmentPublicKey[] = "tavenor-dev-public-key";
inline constexpr char developmentJwtSecret[] = "tavenor-dev-jwt-secret-not-for-production-use";

} // namespace backend
