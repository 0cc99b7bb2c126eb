#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace backend {

struct BackendOptions {
    quint16 port = 0; // 0: any free port
    QString dataFolder;
    QByteArray publicKey;
    QByteArray jwtSecret;
    bool faultSwitches = false; // enables the /__faults admin path
    bool autoConfirm = true; // sign-up confirms the e-mail address at once
    int accessTokenSeconds = 3600;
    int passwordIterations = 210000;

    // Fills what is missing from the environment and the command line; the rest keeps development defaults.
    // `notes` gets one line per development default that was used.
    static BackendOptions fromCommandLine(const QStringList &arguments, QStringList *notes);
};

inline constexpr char developmentPublicKey[] = "tavenor-dev-public-key";
inline constexpr char developmentJwtSecret[] = "tavenor-dev-jwt-secret-not-for-production-use";

} // namespace backend
