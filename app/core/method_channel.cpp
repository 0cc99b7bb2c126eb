/*
 * Carries method calls between two sides of the same process as encoded bytes. MethodChannel
 * encodes a call, LocalMessenger queues it for the handler registered on the opposite side, and
 * the encoded result comes back through the reply callback to be decoded for the caller. The codec
 * writes each value as a type tag followed by its content, and encodeInto and Reader have to agree
 * on every byte, padding included. Undecodable input becomes an empty optional inside the codec
 * and an error result at the channel.
 */
#include "core/method_channel.h"

#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <limits>

namespace core {

namespace {

// These numbers are the wire format, shared by encodeInto and Reader::value. Reader refuses a tag
// that is not listed here.
enum Type : char {
    typeNull = 0,
    typeTrue = 1,
    typeFalse = 2,
    typeInt32 = 3,
    typeInt64 = 4,
    typeFloat64 = 6,
    typeString = 7,
    typeList = 12,
    typeMap = 13,
};

// Numbers travel in little-endian order, so a big-endian machine reverses the bytes here and again
// in Reader::raw.
template<class T>
void appendRaw(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(bytes, bytes + sizeof(T));
    out.append(bytes, qsizetype(sizeof(T)));
}

// The first byte is either the size itself or a marker for a wider number. 253 takes one byte, 300
// becomes 254 followed by two bytes, and 70000 becomes 255 followed by four.
void appendSize(QByteArray &out, quint32 size)
{
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xFFFF) {
        out.append(char(254));
        appendRaw<quint16>(out, quint16(size));
    } else {
        out.append(char(255));
        appendRaw<quint32>(out, size);
    }
}

void encodeInto(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append(typeNull);
        return;
    case QMetaType::Bool:
        out.append(value.toBool() ? typeTrue : typeFalse);
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        out.append(typeFloat64);
        // Doubles start at a multiple of 8 counted from the start of the whole message. Alone, a
        // double has its tag at 0, seven zero bytes, then its value at 8. The padding depends on
        // position, so an encoded value cannot be spliced into another message at a different
        // offset.
        while (out.size() % 8 != 0)
            out.append('\0');
        appendRaw<double>(out, value.toDouble());
        return;
    }
    case QMetaType::QString: {
        // The size written is the count of UTF-8 bytes, not of characters: "é" has size 2.
        const QByteArray utf8 = value.toString().toUtf8();
        out.append(typeString);
        appendSize(out, quint32(utf8.size()));
        out.append(utf8);
        return;
    }
    case QMetaType::QVariantList:
    // A string list is written like any other list, so it decodes as a QVariantList.
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out.append(typeList);
        appendSize(out, quint32(list.size()));
        for (const QVariant &element : list)
            encodeInto(out, element);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(typeMap);
        appendSize(out, quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            encodeInto(out, it.key());
            encodeInto(out, it.value());
        }
        return;
    }
    default:
        break;
    }
    // Integer types of all widths end up here and are written by magnitude, not by declared type:
    // a qlonglong 5 is sent as 32 bits and decodes as int, while 2147483648 needs 64 bits.
    bool isInteger = false;
    const qlonglong number = value.toLongLong(&isInteger);
    // A QByteArray holding digits would convert to a number as well; it is excluded so that its
    // text is not sent as an integer.
    if (isInteger && value.typeId() != QMetaType::QByteArray) {
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()) {
            out.append(typeInt32);
            appendRaw<qint32>(out, qint32(number));
        } else {
            out.append(typeInt64);
            appendRaw<qint64>(out, qint64(number));
        }
        return;
    }
    // Anything else has no form in this codec.
    out.append(typeNull);
}

// Reads values one after another from a cursor. A failed read does not put the cursor back, so the
// caller has to give up on the message. Only a reference to the bytes is kept, so they must
// outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) { }

    bool atEnd() const { return m_at == m_bytes.size(); }
    template<class T>
    std::optional<T> raw()
    {
        if (m_bytes.size() - m_at < qsizetype(sizeof(T)))
            return std::nullopt;
        char bytes[sizeof(T)];
        std::memcpy(bytes, m_bytes.constData() + m_at, sizeof(T));
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            std::reverse(bytes, bytes + sizeof(T));
        m_at += qsizetype(sizeof(T));
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // Mirrors appendSize, but also accepts a small number in a wider form, such as 254 followed by
    // a two-byte 5.
    std::optional<quint32> size()
    {
        const std::optional<quint8> first = raw<quint8>();
        if (!first)
            return std::nullopt;
        if (*first < 254)
            return *first;
        if (*first == 254) {
            const auto wide = raw<quint16>();
            return wide ? std::optional<quint32>(*wide) : std::nullopt;
        }
        return raw<quint32>();
    }
    // An encoded null gives a filled optional holding an invalid QVariant; an empty optional means
    // the input could not be read. Callers must test the optional, not the value. The deepest
    // readable input is a plain value inside 64 nested lists.
    std::optional<QVariant> value(int depth = 0)
    {
        // Deeply nested input is refused rather than followed down the stack.
        if (depth > 64)
            return std::nullopt;
        const std::optional<quint8> type = raw<quint8>();
        if (!type)
            return std::nullopt;
        switch (*type) {
        case typeNull:
            return QVariant();
        case typeTrue:
            return QVariant(true);
        case typeFalse:
            return QVariant(false);
        case typeInt32: {
            const auto v = raw<qint32>();
            return v ? std::optional<QVariant>(QVariant(int(*v))) : std::nullopt;
        }
        case typeInt64: {
            const auto v = raw<qint64>();
            return v ? std::optional<QVariant>(QVariant(qlonglong(*v))) : std::nullopt;
        }
        case typeFloat64: {
            // Skips the encoder's padding without looking at its content. The cursor counts from
            // the start of the message, envelope byte included, just as the encoder's buffer size
            // does.
            while (m_at % 8 != 0 && m_at < m_bytes.size())
                ++m_at;
            const auto v = raw<double>();
            return v ? std::optional<QVariant>(QVariant(*v)) : std::nullopt;
        }
        case typeString: {
            const auto length = size();
            if (!length || m_bytes.size() - m_at < qsizetype(*length))
                return std::nullopt;
            const QString text = QString::fromUtf8(m_bytes.constData() + m_at, qsizetype(*length));
            m_at += qsizetype(*length);
            return QVariant(text);
        }
        case typeList: {
            const auto count = size();
            // An element takes at least one byte, so a count above the bytes left cannot be met: 5
            // elements with 3 bytes remaining is refused before the loop starts.
            if (!count || qsizetype(*count) > m_bytes.size() - m_at)
                return std::nullopt;
            QVariantList list;
            for (quint32 i = 0; i < *count; ++i) {
                std::optional<QVariant> element = value(depth + 1);
                if (!element)
                    return std::nullopt;
                list.append(*std::move(element));
            }
            return QVariant(list);
        }
        case typeMap: {
            const auto count = size();
            if (!count || qsizetype(*count) > m_bytes.size() - m_at)
                return std::nullopt;
            QVariantMap map;
            for (quint32 i = 0; i < *count; ++i) {
                std::optional<QVariant> key = value(depth + 1);
                // The key has to be read before its value, since both come off the same cursor.
                // When the key fails, `element` is empty too, so the check below never touches a
                // missing key.
                std::optional<QVariant> element = key ? value(depth + 1) : std::nullopt;
                if (!element || key->typeId() != QMetaType::QString)
                    return std::nullopt;
                // When a key occurs twice, the later value wins.
                map.insert(key->toString(), *std::move(element));
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
};

} // namespace

QByteArray StandardMethodCodec::encodeValue(const QVariant &value)
{
    QByteArray out;
    encodeInto(out, value);
    return out;
}

std::optional<QVariant> StandardMethodCodec::decodeValue(const QByteArray &bytes)
{
    Reader reader(bytes);
    std::optional<QVariant> value = reader.value();
    // Bytes left over after the value make the whole input invalid.
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

QByteArray StandardMethodCodec::encodeMethodCall(const QString &method, const QVariant &arguments)
{
    QByteArray out;
    // Name and arguments follow each other with no header or count; invalid arguments are still
    // written, as a null, because the decoder expects two values.
    encodeInto(out, method);
    encodeInto(out, arguments);
    return out;
}

std::optional<std::pair<QString, QVariant>> StandardMethodCodec::decodeMethodCall(const QByteArray &bytes)
{
    Reader reader(bytes);
    const std::optional<QVariant> method = reader.value();
    std::optional<QVariant> arguments = method ? reader.value() : std::nullopt;
    if (!arguments || !reader.atEnd() || method->typeId() != QMetaType::QString)
        return std::nullopt;
    return std::pair {method->toString(), *std::move(arguments)};
}

// The first byte tells success (0) from error (1), and an empty array means not implemented. An
// empty reply therefore has a meaning of its own and cannot stand for a failure.
QByteArray StandardMethodCodec::encodeResult(const MethodResult &result)
{
    QByteArray out;
    switch (result.kind) {
    case MethodResult::Kind::notImplemented:
        return out;
    case MethodResult::Kind::success:
        out.append('\0');
        encodeInto(out, result.value);
        return out;
    case MethodResult::Kind::error:
        out.append('\1');
        encodeInto(out, result.code);
        // A null QString inside a QVariant still has the string type and would be sent as empty
        // text, so a missing message is replaced by an invalid QVariant.
        encodeInto(out, result.message.isNull() ? QVariant() : QVariant(result.message));
        encodeInto(out, result.details);
        return out;
    }
    return out;
}

std::optional<MethodResult> StandardMethodCodec::decodeResult(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return MethodResult::notImplemented();
    Reader reader(bytes);
    const std::optional<quint8> envelope = reader.raw<quint8>();
    if (envelope == 0) {
        std::optional<QVariant> value = reader.value();
        if (!value || !reader.atEnd())
            return std::nullopt;
        return MethodResult::success(*std::move(value));
    }
    if (envelope == 1) {
        const std::optional<QVariant> code = reader.value();
        const std::optional<QVariant> message = code ? reader.value() : std::nullopt;
        std::optional<QVariant> details = message ? reader.value() : std::nullopt;
        if (!details || !reader.atEnd())
            return std::nullopt;
        // The types of code and message are not checked; toString turns a null into an empty
        // string.
        return MethodResult::error(code->toString(), message->toString(), *std::move(details));
    }
    return std::nullopt;
}

LocalMessenger &LocalMessenger::instance()
{
    // Never deleted, so the reference stays usable while static objects are destroyed at exit.
    static auto *messenger = new LocalMessenger;
    return *messenger;
}

namespace {

int indexOf(LocalMessenger::Side side)
{
    return side == LocalMessenger::Side::host ? 1 : 0;
}

} // namespace

void LocalMessenger::setHandler(Side side, const QString &channel, Handler handler)
{
    m_handlers[indexOf(side)].insert(channel, std::move(handler));
}

void LocalMessenger::removeHandler(Side side, const QString &channel)
{
    m_handlers[indexOf(side)].remove(channel);
}

bool LocalMessenger::hasHandler(Side side, const QString &channel) const
{
    return m_handlers[indexOf(side)].contains(channel);
}

void LocalMessenger::send(Side from, const QString &channel, const QByteArray &message, Reply reply)
{
    // Picks the opposite side's handlers, using the same numbering as indexOf: the host is 1, the
    // other side 0.
    const int to = from == Side::host ? 0 : 1;
    // Queued, so two messages keep their order and a handler never runs inside its sender.
    QMetaObject::invokeMethod(
        this,
        [this, to, channel, message, reply = std::move(reply)] {
            // The handler is looked up on delivery, not on sending, so one registered after the
            // send but before the event loop gets here still receives the message. With no
            // handler, the sender's reply gets an empty optional.
            const auto handler = m_handlers[to].constFind(channel);
            if (handler == m_handlers[to].cend()) {
                if (reply)
                    reply(std::nullopt);
                return;
            }
            // A copy: the handler may replace itself.
            const Handler call = *handler;
            const QByteArray answer = call(message);
            if (reply)
                reply(answer);
        },
        Qt::QueuedConnection);
}

MethodChannel::MethodChannel(QString name, LocalMessenger::Side side, LocalMessenger &messenger)
    : m_name(std::move(name)), m_side(side), m_messenger(messenger)
{
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    // The lambda owns the handler and does not refer to the channel object. A message that does
    // not decode is answered with an error and never reaches the handler.
    m_messenger.setHandler(m_side, m_name, [handler = std::move(handler)](const QByteArray &message) {
        const auto call = StandardMethodCodec::decodeMethodCall(message);
        if (!call)
            return StandardMethodCodec::encodeResult(MethodResult::error(
                QStringLiteral("bad_message"), QStringLiteral("Undecodable method call")));
        return StandardMethodCodec::encodeResult(handler(call->first, call->second));
    });
}

void MethodChannel::clearMethodCallHandler()
{
    m_messenger.removeHandler(m_side, m_name);
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, ResultHandler onResult)
{
    m_messenger.send(m_side, m_name, StandardMethodCodec::encodeMethodCall(method, arguments),
        [name = m_name, method, onResult = std::move(onResult)](std::optional<QByteArray> reply) {
            // The second argument is true only when the other side had no handler at all. A
            // handler that answers "not implemented" itself yields the same result kind, but with
            // false.
            if (!reply) {
                if (onResult)
                    onResult(MethodResult::notImplemented(), true);
                return;
            }
            const std::optional<MethodResult> result = StandardMethodCodec::decodeResult(*reply);
            const MethodResult answer = result.value_or(
                MethodResult::error(QStringLiteral("bad_reply"), QStringLiteral("Undecodable reply")));
            if (onResult)
                onResult(answer, false);
            else if (answer.kind == MethodResult::Kind::error)
                qWarning().noquote() << "Channel" << name << "refused" << method << ":" << answer.code
                                     << answer.message;
        });
}

} // namespace core
