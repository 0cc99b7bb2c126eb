#pragma once

#include "core/service/deep_link_service.h"

#include <QStringList>

class QLocalServer;

namespace core {

// One running instance per user session: a second start hands its link to the running one over a
// local socket in the session's runtime folder and exits. The running instance passes each received
// link on as linkReceived.
class SingleInstanceChannel final : public DeepLinkSource {
    Q_OBJECT

public:
    // A link longer than this is not read.
    static constexpr int maxLinkBytes = 16 * 1024;

    // name: the socket's name; empty: one per user session (in XDG_RUNTIME_DIR, else a private
    // folder of the user's).
    explicit SingleInstanceChannel(QString name = {}, QObject *parent = nullptr);
    ~SingleInstanceChannel() override;

    // The first argument with the application's scheme, or none.
    static std::optional<QUrl> linkFromArguments(const QStringList &arguments);

    // Hands the link (or an empty line, which only wakes the window) to a running instance;
    // false when none answers within the time-out.
    bool sendToRunningInstance(const std::optional<QUrl> &link, int timeoutMs = 1000) const;
    // Hands the arguments after the program name to a running instance, as one line of a JSON array
    // of texts in UTF-8; false when none answers within the time-out.
    bool sendArgumentsToRunningInstance(const QStringList &arguments, int timeoutMs = 1000) const;
    // Starts answering later starts; a stale socket of a crashed instance is removed first.
    bool listen();

    void setInitialLink(std::optional<QUrl> link) { m_initialLink = std::move(link); }
    std::optional<QUrl> initialLink() const override { return m_initialLink; }
    QString serverName() const { return m_name; }

signals:
    // A later start: the window should come to the front.
    void activationRequested();
    // The arguments a later start handed over (after its program name).
    void argumentsReceived(const QStringList &arguments);

private:
    void readConnection();
    bool sendLine(QByteArray line, int timeoutMs) const;

    QString m_name;
    std::optional<QUrl> m_initialLink;
    QLocalServer *m_server = nullptr;
};

} // namespace core
