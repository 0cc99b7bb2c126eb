#include "host/main_window.h"
#include "host/startup_timing.h"
#include "host/win32_host.h"
#include "host/window_snap_channel.h"

#include "config/theme/app_typography.h"
#include "core/controller_observer.h"
#include "core/frame/system_color_scheme.h"
#include "core/frame/system_motion_preference.h"
#include "core/frame/widget_window_manager.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/kit_theme.h"
#include "core/local_crash_reporter.h"
#include "core/secure_storage.h"
#include "core/sentry_bloc_observer.h"
#include "core/sentry_configuration.h"
#include "core/service/desktop_window_service.h"
#include "core/service/single_instance_channel.h"
#include "features/app_version/domain/app_version.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/kill_switch_app.h"
#include "features/home/presentation/my_app.h"
#include "i18n/translations.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <exception>

namespace {

// The crash reporter with the production options; its events also go to a local log file.
void installCrashReporter()
{
    core::LocalCrashReporterOptions options;
    core::SentryConfiguration::configuration(options.sentry);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!folder.isEmpty() && QDir().mkpath(folder))
        options.logFilePath = QDir(folder).filePath(QStringLiteral("crash-reports.jsonl"));
    core::CrashReporter::install(std::make_shared<core::LocalCrashReporter>(options));
}

QString settingOr(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

// Where the application finds its backend and keeps its secrets. The defaults are the local
// stand-in's; TAVENOR_SECURE_STORE=memory names the in-memory store explicitly (no keyring, as in CI).
DependencySettings hostDependencySettings()
{
    DependencySettings settings;
    settings.backendBaseUrl = settingOr("TAVENOR_BACKEND_URL", QStringLiteral("http://127.0.0.1:54321"));
    settings.publicKey = settingOr("TAVENOR_BACKEND_PUBLIC_KEY", QStringLiteral("tavenor-dev-public-key"));
    if (qEnvironmentVariable("TAVENOR_SECURE_STORE") == QLatin1String("memory"))
        settings.secureStorage = std::make_shared<core::InMemorySecureStorage>();
    settings.featureGroups = home::featureInitializeDependencies;
    return settings;
}

// A page in place of the application: why it could not start, and that nothing was lost.
QWidget *startupFailurePage(const QString &title, const QString &message)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startupFailurePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 48, 48, 48);
    auto *heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("startupFailureTitle"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);
    auto *text = new QLabel(message, page);
    text->setObjectName(QStringLiteral("startupFailureMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *close = new QPushButton(SlangUtils::tr(QStringLiteral("close")), page);
    close->setObjectName(QStringLiteral("startupFailureClose"));
    QObject::connect(close, &QPushButton::clicked, page, [] { QApplication::exit(1); });
    layout->addStretch();
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(text);
    layout->addSpacing(24);
    layout->addWidget(close, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

void showStartupFailure(MainWindow &window, const QString &reason)
{
    QTextStream(stderr) << "❌ Start-up failed: " << reason << Qt::endl;
    const QString message
        = reason + QStringLiteral("\n\n") + SlangUtils::tr(QStringLiteral("startupFailedDataKept"));
    window.setCentralWidget(
        startupFailurePage(SlangUtils::tr(QStringLiteral("startupFailedTitle")), message));
    window.show();
}

// Steps 8 to 12: the registry, the version check, then one root view.
QCoro::Task<> runStartup(MainWindow &window, core::SingleInstanceChannel &instance, StartupTiming &timing)
{
    try {
        co_await mainInitializeDependencies(hostDependencySettings());
    } catch (const StartupError &error) {
        showStartupFailure(window, error.message());
        co_return;
    } catch (const std::exception &error) {
        showStartupFailure(window, QString::fromUtf8(error.what()));
        co_return;
    }
    QTextStream(stdout) << "✅ Dependencies initialized" << Qt::endl;
    timing.mark(QStringLiteral("dependencies"));
    // Without a keyring the session lives only as long as the process; the user is told so.
    if (!core::ServiceRegistry::instance().get<core::SecureStorage>()->protectsAtRest()
        && qEnvironmentVariable("TAVENOR_SECURE_STORE") != QLatin1String("memory")) {
        const QString notice = SlangUtils::tr(QStringLiteral("keyringMissingNotice"));
        QTextStream(stderr) << "⚠️ " << notice << Qt::endl;
        window.statusBar()->showMessage(notice);
    }

    const std::optional<app_version::AppVersionCheckResult> disabled
        = co_await home::switchedOffRelease(core::ServiceRegistry::instance());
    if (disabled) {
        window.setCentralWidget(home::KillSwitchApp::forResult(*disabled));
        window.show();
        co_return;
    }

    auto *root = new home::MyApp(core::ServiceRegistry::instance(), &instance);
    QObject::connect(root, &home::MyApp::firstPageShown, &window,
        [&timing](const QString &route) { timing.mark(QStringLiteral("first page ") + route); });
    window.setCentralWidget(root);
    window.show();
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
#ifdef Q_OS_WIN
    host::attachConsole();
    const host::ComApartment com;
    // The wide command line, in UTF-8, after the program's own name.
    arguments.append(QString::fromLocal8Bit(argv[0]));
    for (const std::string &argument : host::commandLineArguments())
        arguments.append(QString::fromStdString(argument));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
#endif
    const bool bareWindow = arguments.contains(QStringLiteral("--bare-window"));

    // A second start hands its arguments to the running instance and ends before anything else is
    // made: no display, window, registry or database is needed for that.
    std::optional<core::SingleInstanceChannel> instance;
    if (!bareWindow) {
        instance.emplace(qEnvironmentVariable("TAVENOR_INSTANCE_NAME"));
        if (instance->sendArgumentsToRunningInstance(arguments.mid(1))) {
            QTextStream(stdout) << "Handed the arguments to the running instance" << Qt::endl;
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavenor"));
    QApplication::setOrganizationName(QStringLiteral("Tavenor"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavenor.app"));
    StartupTiming timing;

    // A bare Qt window from the same binary: the floor of the start-up time.
    if (bareWindow) {
        QWidget bare;
        bare.setObjectName(QStringLiteral("bareWindow"));
        bare.resize(1280, 720);
        timing.reportFirstFrame(bare, QStringLiteral("bare window"),
            arguments.contains(QStringLiteral("--quit-after-first-frame")));
        bare.show();
        return app.exec();
    }

    // The desktop's colour scheme, read before the application sets a palette of its own, and
    // whether it asks for reduced motion.
    core::SystemColorScheme::instance();
    QObject::connect(&core::SystemMotionPreference::instance(), &core::SystemMotionPreference::changed, &app,
        [](bool reduced) { core::KitTheme::instance().setReducedMotion(reduced); });
    installCrashReporter();
    AppTypography::registerFontLicenses();
    core::ControllerObserver::install(std::make_shared<core::SentryBlocObserver>());

    instance->setInitialLink(core::SingleInstanceChannel::linkFromArguments(arguments));
    if (!instance->listen())
        QTextStream(stderr) << "⚠️ Another start cannot reach this one: " << instance->serverName()
                            << Qt::endl;

    MainWindow window;
    // The frame draws its own title bar; the window drops the desktop's and keeps a size pages fit.
    core::WidgetWindowManager windowManager(window);
    core::DesktopWindowService::initialize(windowManager);
#ifdef Q_OS_WIN
    // The frame's maximize button is the system's for hit tests, so the snap layouts show on it; the
    // title bar follows the user's dark or light apps. Elsewhere no host serves the channel.
    void *handle = reinterpret_cast<void *>(window.winId());
    host::applyTitleBarTheme(handle);
    host::WindowSnapChannel snapChannel;
    host::Win32SnapHost snapHost(handle, handle, snapChannel.pointerStateSink());
    snapChannel.attach(snapHost.helper());
    window.setNativeMessageFilter([&snapHost](void *message, qintptr *result) {
        std::intptr_t answer = 0;
        if (!snapHost.topLevelMessage(message, &answer))
            return false;
        *result = qintptr(answer);
        return true;
    });
#endif
    QObject::connect(&*instance, &core::SingleInstanceChannel::activationRequested, &window, [&window] {
        // To the front as it was: a maximized window stays maximized, a minimized one comes back.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    // The running instance takes no action on a later start's arguments; it only names their number.
    QObject::connect(&*instance, &core::SingleInstanceChannel::argumentsReceived, &window,
        [](const QStringList &received) {
            QTextStream(stdout) << "Arguments received from a later start: " << received.size() << Qt::endl;
        });
    timing.reportFirstFrame(window, QStringLiteral("application"), false);

    QCoro::Task<> startup = runStartup(window, *instance, timing);
    return app.exec();
}
