#pragma once

// For the test areas that link the stand-in backend (tavenor_backend_lib).

#include "backend_server.h"

#include <QByteArray>
#include <QString>

// Options of a stand-in for one test: its files in the folder, the fault switches on and quick
// password hashing.
inline backend::BackendOptions standInOptions(
    const QString &dataFolder, const QByteArray &publicKey, const QByteArray &jwtSecret)
{
    backend::BackendOptions options;
    options.dataFolder = dataFolder;
    options.publicKey = publicKey;
    options.jwtSecret = jwtSecret;
    options.faultSwitches = true;
    options.passwordIterations = 1000;
    return options;
}

// The base URL of a started stand-in.
inline QString standInUrl(const backend::BackendServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
}
