/*
 * Builds the backend's options from the command line, the environment and development defaults, in
 * that order of precedence. One helper looks up the text of an option, and the code after it
 * decides what an empty text means for each field. Where the port, data folder, public key or
 * token secret falls back to its default, a line is added to the caller's notes. Fields not
 * touched here keep the initial values of the struct.
 */
#include "backend_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace backend {

BackendOptions BackendOptions::fromCommandLine(const QStringList &arguments, QStringList *notes)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Local stand-in of the hosted backend.");
    parser.addHelpOption();
    const QCommandLineOption port("port", "Port on 127.0.0.1 (0: any free port).", "port");
    const QCommandLineOption data("data", "Folder of the backend's own files.", "folder");
    const QCommandLineOption key("public-key", "The apikey every request must carry.", "key");
    const QCommandLineOption secret("jwt-secret", "Secret that signs the access tokens.", "secret");
    const QCommandLineOption faults("enable-faults", "Enable the /__faults admin path.");
    const QCommandLineOption confirm("require-confirmation", "Sign-up leaves the e-mail unconfirmed.");
    const QCommandLineOption body(
        "max-body-bytes", "Largest body of a REST, auth or function request.", "bytes");
    const QCommandLineOption upload("max-upload-bytes", "Largest storage upload.", "bytes");
    parser.addOptions({port, data, key, secret, faults, confirm, body, upload});
    // process() ends the program itself on --help or on an option it does not know, so nothing
    // below runs in those cases.
    parser.process(arguments);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An option that is set wins even when its value is empty. An unset variable reads as empty
    // text, so it is treated the same as one set to nothing.
    const auto pick = [&](const QCommandLineOption &option, const char *variable) {
        if (parser.isSet(option))
            return parser.value(option);
        return environment.value(QString::fromLatin1(variable));
    };

    BackendOptions options;
    const QString portText = pick(port, "TAVENOR_BACKEND_PORT");
    // Only empty text selects 54321. An explicit "0" is kept and asks for any free port, which is
    // also the struct's own initial value.
    options.port = portText.isEmpty() ? 54321 : quint16(portText.toUInt());
    // `notes` may be null when the caller does not want them, hence the test before each use.
    if (portText.isEmpty() && notes)
        *notes << "port: 54321 (development default)";

    options.dataFolder = pick(data, "TAVENOR_BACKEND_DATA");
    if (options.dataFolder.isEmpty()) {
        // The user's data folder ($XDG_DATA_HOME, usually ~/.local/share), never the working directory.
        options.dataFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath("tavenor-backend");
        if (notes)
            *notes << "data folder: " + options.dataFolder + " (development default)";
    }
    options.publicKey = pick(key, "TAVENOR_BACKEND_PUBLIC_KEY").toUtf8();
    if (options.publicKey.isEmpty()) {
        options.publicKey = developmentPublicKey;
        if (notes)
            *notes << QStringLiteral("public key: %1 (development default)").arg(developmentPublicKey);
    }
    options.jwtSecret = pick(secret, "TAVENOR_BACKEND_JWT_SECRET").toUtf8();
    if (options.jwtSecret.isEmpty()) {
        options.jwtSecret = developmentJwtSecret;
        // Notes show built-in values only; a secret given by option or environment is not repeated
        // in them.
        if (notes)
            *notes << QStringLiteral("token secret: %1 (development default, not for production use)")
                          .arg(developmentJwtSecret);
    }
    // The variable must be exactly "1"; a value such as "true" leaves the switches off.
    // Confirmation, next, has no variable and is set by its option alone.
    options.faultSwitches = parser.isSet(faults) || environment.value("TAVENOR_BACKEND_FAULTS") == u"1";
    options.autoConfirm = !parser.isSet(confirm);
    const auto readLimit = [&](const QCommandLineOption &option, const char *variable, qint64 &limit) {
        bool ok = false;
        const qint64 value = pick(option, variable).toLongLong(&ok);
        // Text that is missing, not a whole number or negative leaves the limit as it was: "8MB"
        // keeps the default of 8388608 bytes, "1048576" replaces it. Zero is accepted as a limit.
        if (ok && value >= 0)
            limit = value;
    };
    readLimit(body, "TAVENOR_BACKEND_MAX_BODY_BYTES", options.http.maxBodyBytes);
    readLimit(upload, "TAVENOR_BACKEND_MAX_UPLOAD_BYTES", options.http.maxUploadBytes);
    return options;
}

} // namespace backend
