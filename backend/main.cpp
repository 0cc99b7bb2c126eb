#include "backend_server.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("tavenor-backend");
    QStringList notes;
    backend::BackendOptions options = backend::BackendOptions::fromCommandLine(app.arguments(), &notes);
    // The application built beside this program finds its own release published.
    // (A build number that is not a decimal number is build 0, as the application reads it.)
    options.release = backend::BackendOptions::Release {
        QStringLiteral(TAVENOR_BUILD_NUMBER).toLongLong(), QStringLiteral(TAVENOR_VERSION_TEXT)};
    QTextStream out(stdout);
    for (const QString &note : notes)
        out << "⚠️ " << note << '\n';
    backend::BackendServer server(options);
    if (!server.start()) {
        QTextStream(stderr) << "❌ cannot listen on 127.0.0.1:" << options.port << '\n';
        return 1;
    }
    out << "✅ tavenor-backend listening on http://127.0.0.1:" << server.port() << '\n';
    if (options.faultSwitches)
        out << "⚠️ fault switches enabled at /__faults\n";
    out.flush();
    return app.exec();
}
