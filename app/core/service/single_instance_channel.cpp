#include "core/service/single_instance_channel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace core {

namespace {

QString defaultInstanceName()
{
    // One instance per user session: the socket lives in the session's runtime folder
    // (XDG_RUNTIME_DIR), which a start with its own session does not share. Without one Qt falls back
    // to a private folder of the user's own under the temporary folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("com.tavenor.app"));
    return QStringLiteral("com.tavenor.app-%1").arg(::getuid());
}

} // namespace

SingleInstanceChannel::SingleInstanceChannel(QString name, QObject *parent)
    : DeepLinkSource(parent), m_name(name.isEmpty() ? defaultInstanceName() : std::move(name))
{
}

SingleInstanceChannel::~SingleInstanceChannel() = default;

std::optional<QUrl> SingleInstanceChannel::linkFromArguments(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String(DeepLinkService::scheme))
            return url;
    }
    return std::nullopt;
}

bool SingleInstanceChannel::sendToRunningInstance(const std::optional<QUrl> &link, int timeoutMs) const
{
    return sendLine(link ? link->toEncoded() : QByteArray(), timeoutMs);
}

bool SingleInstanceChannel::sendArgumentsToRunningInstance(const QStringList &arguments, int timeoutMs) const
{
    return sendLine(
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact), timeoutMs);
}

bool SingleInstanceChannel::sendLine(QByteArray line, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes the connection once it has read the line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstanceChannel::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceChannel::readConnection);
    if (m_server->listen(m_name))
        return true;
    // Nobody answered before we listened, so a socket left by a crashed instance is stale.
    QLocalServer::removeServer(m_name);
    return m_server->listen(m_name);
}

void SingleInstanceChannel::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxLinkBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(maxLinkBytes + 1).trimmed();
            socket->disconnectFromServer();
            if (line.isEmpty()) {
                emit activationRequested();
                return;
            }
            if (line.startsWith('[')) {
                // A JSON array of the later start's arguments; anything else in it is dropped.
                QStringList arguments;
                for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
                    if (value.isString())
                        arguments.append(value.toString());
                emit argumentsReceived(arguments);
                if (const std::optional<QUrl> link = linkFromArguments(QStringList {QString()} + arguments))
                    emit linkReceived(*link);
                emit activationRequested();
                return;
            }
            const QUrl link = QUrl::fromEncoded(line, QUrl::StrictMode);
            if (link.isValid() && link.scheme() == QLatin1String(DeepLinkService::scheme))
                emit linkReceived(link);
            emit activationRequested();
        });
    }
}

} // namespace core
