/*
 * Supplies the desktop's two file actions as coroutines that answer with success or an error text.
 * Opening a file goes straight to the default application. Showing one first asks the file manager
 * over the session bus and awaits the reply, then falls back to opening the folder when there is
 * no bus or the call fails.
 */
#include "shared/desktop_file_actions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace {

constexpr int fileManagerTimeoutMs = 5000;

std::expected<void, QString> openWithDefaultApplication(const QString &path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return {};
    return std::unexpected(QStringLiteral("no application opened %1").arg(path));
}

// Awaits nothing; it is a coroutine so that it has the same signature as the other action.
QCoro::Task<std::expected<void, QString>> openWithDesktop(QString path)
{
    co_return openWithDefaultApplication(path);
}

// The freedesktop file manager's ShowItems call: the folder opens with the file selected.
QDBusPendingCallWatcher *askFileManagerToShow(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, so the path goes as a file URL in a list of one.
    call << QStringList {QUrl::fromLocalFile(path).toString()} << QString();
    return new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs));
}

bool fileManagerAnswered(QDBusPendingCallWatcher *watcher)
{
    // Deferred, because this runs while the watcher's own finished signal is being handled, and
    // its error is still read below.
    watcher->deleteLater();
    if (!watcher->isError())
        return true;
    qInfo().noquote() << "File manager did not show the file: " + watcher->error().message();
    return false;
}

QCoro::Task<std::expected<void, QString>> showInFileManager(QString path)
{
    if (QDBusPendingCallWatcher *watcher = askFileManagerToShow(path)) {
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
        if (fileManagerAnswered(watcher))
            co_return std::expected<void, QString>();
    }
    // Opens the containing folder without a selection: for /docs/report.pdf that is /docs.
    co_return openWithDefaultApplication(QFileInfo(path).absolutePath());
}

} // namespace

DesktopFileActions DesktopFileActions::desktop()
{
    return {openWithDesktop, showInFileManager};
}
