#include "host/main_window.h"

#include "core/local_crash_reporter.h"
#include "core/sentry_configuration.h"
#include "core/service/single_instance_channel.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// The crash reporter with the production options; its events also go to a local log file.
void installCrashReporter()
{
    LocalCrashReporterOptions options;
    SentryConfiguration::configuration(options.sentry);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!folder.isEmpty() && QDir().mkpath(folder))
        options.logFilePath = QDir(folder).filePath(QStringLiteral("crash-reports.jsonl"));
    CrashReporter::install(std::make_shared<LocalCrashReporter>(options));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavenor"));
    QApplication::setOrganizationName(QStringLiteral("Tavenor"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavenor.app"));

    // A second start hands its link to the running instance and ends.
    SingleInstanceChannel instance(qEnvironmentVariable("TAVENOR_INSTANCE_NAME"));
    const std::optional<QUrl> link = SingleInstanceChannel::linkFromArguments(QApplication::arguments());
    if (instance.sendToRunningInstance(link))
        return 0;
    instance.setInitialLink(link);
    if (!instance.listen())
        QTextStream(stderr) << "Another start cannot reach this one: " << instance.serverName() << Qt::endl;

    installCrashReporter();

    MainWindow window;
    QObject::connect(&instance, &SingleInstanceChannel::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    // The links reach the deep-link handling once the application's services are wired; until then
    // the host names each one it receives.
    QObject::connect(&instance, &DeepLinkSource::linkReceived, &window, [](const QUrl &received) {
        QTextStream(stdout) << "Deep link received: " << received.toString(QUrl::RemoveFragment) << Qt::endl;
    });
    window.show();
    return app.exec();
}
