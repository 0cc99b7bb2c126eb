#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace core {

// The answer to a method call.
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::success;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodResult success(QVariant value = {}) { return {Kind::success, std::move(value), {}, {}, {}}; }
    static MethodResult error(QString code, QString message, QVariant details = {})
    {
        return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResult notImplemented() { return {Kind::notImplemented, {}, {}, {}, {}}; }
};

// The standard method codec: null, booleans, 32- and 64-bit integers, 64-bit floats (aligned to 8
// bytes), texts, lists and maps with text keys, little-endian. A float stays a float when whole.
namespace StandardMethodCodec {
QByteArray encodeValue(const QVariant &value);
// None when the bytes are not one whole value.
std::optional<QVariant> decodeValue(const QByteArray &bytes);
QByteArray encodeMethodCall(const QString &method, const QVariant &arguments);
std::optional<std::pair<QString, QVariant>> decodeMethodCall(const QByteArray &bytes);
// An empty reply is "not implemented".
QByteArray encodeResult(const MethodResult &result);
std::optional<MethodResult> decodeResult(const QByteArray &bytes);
} // namespace StandardMethodCodec

// Binary messages between the application and its host inside one process, by channel name; each
// side has its own handlers and a message goes to the other side's. A message is delivered on a
// later turn of the event loop, in the order sent; a channel without a handler there answers with no
// reply at all, as a missing plug-in would.
class LocalMessenger final : public QObject {
    Q_OBJECT
public:
    enum class Side { application, host };
    using Handler = std::function<QByteArray(const QByteArray &message)>;
    using Reply = std::function<void(std::optional<QByteArray> reply)>;

    static LocalMessenger &instance();

    void setHandler(Side side, const QString &channel, Handler handler);
    void removeHandler(Side side, const QString &channel);
    bool hasHandler(Side side, const QString &channel) const;
    // From `from` to the other side's handler of the channel.
    void send(Side from, const QString &channel, const QByteArray &message, Reply reply = {});

private:
    QHash<QString, Handler> m_handlers[2];
};

// A named method channel on one side of the messenger, with the standard method codec.
class MethodChannel {
public:
    using CallHandler = std::function<MethodResult(const QString &method, const QVariant &arguments)>;
    // `missing` is true when the other side has no handler; the result is then empty.
    using ResultHandler = std::function<void(const MethodResult &result, bool missing)>;

    MethodChannel(
        QString name, LocalMessenger::Side side, LocalMessenger &messenger = LocalMessenger::instance());

    const QString &name() const { return m_name; }
    void setMethodCallHandler(CallHandler handler);
    void clearMethodCallHandler();
    void invokeMethod(const QString &method, const QVariant &arguments, ResultHandler onResult = {});

private:
    QString m_name;
    LocalMessenger::Side m_side;
    LocalMessenger &m_messenger;
};

} // namespace core
