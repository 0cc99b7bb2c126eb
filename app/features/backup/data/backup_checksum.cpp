/*
 * Serialises JSON through nlohmann's serializer into a fixed-size buffer that is passed on
 * whenever it fills, so neither writing nor hashing a document needs its full text in memory. The
 * checksum runs the same writer with a SHA-256 digest as its sink, so a file and its checksum rest
 * on one byte form.
 */
#include "features/backup/data/backup_checksum.h"

#include <QCryptographicHash>

#include <memory>

namespace backup {
namespace {

constexpr std::size_t backupEncoderBufferBytes = 65536;

// Collects the encoder's output and hands it on in full buffers.
class BufferedBackupSink final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit BufferedBackupSink(const std::function<void(std::string_view)> &sink) : m_sink(sink)
    {
        m_buffer.reserve(backupEncoderBufferBytes);
    }

    void write_character(char c) override
    {
        m_buffer.push_back(c);
        if (m_buffer.size() >= backupEncoderBufferBytes)
            flush();
    }
    void write_characters(const char *s, std::size_t length) override
    {
        // With 65,530 bytes buffered and 10 arriving, 6 fill the buffer and are flushed, then the
        // other 4 start the next one.
        while (length > 0) {
            const std::size_t room = backupEncoderBufferBytes - m_buffer.size();
            const std::size_t part = std::min(room, length);
            m_buffer.append(s, part);
            s += part;
            length -= part;
            if (m_buffer.size() >= backupEncoderBufferBytes)
                flush();
        }
    }
    void flush()
    {
        if (!m_buffer.empty())
            m_sink(std::string_view(m_buffer));
        m_buffer.clear();
    }

private:
    // A reference, not a copy: the caller's function must outlive this object.
    const std::function<void(std::string_view)> &m_sink;
    std::string m_buffer;
};

} // namespace

void writeCompactBackupJson(const core::OrderedJson &json, const std::function<void(std::string_view)> &sink)
{
    auto buffered = std::make_shared<BufferedBackupSink>(sink);
    nlohmann::detail::serializer<core::OrderedJson> serializer(buffered, ' ', nlohmann::detail::error_handler_t::strict);
    serializer.dump(json, false, false, 0);
    // The serializer does not announce its end, so the last, partly filled buffer is handed on
    // here.
    buffered->flush();
}

QString backupJsonChecksum(const core::OrderedJson &json)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    writeCompactBackupJson(json, [&digest](std::string_view part) {
        digest.addData(QByteArrayView(part.data(), qsizetype(part.size())));
    });
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace backup
