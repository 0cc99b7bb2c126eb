#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace core {

struct PreparedLocalMedia {
    QByteArray bytes;
    bool isPdf = false;

    bool operator==(const PreparedLocalMedia &) const = default;
};

// A problem with the picked file that the user can fix; the message is shown as it stands.
class LocalMediaException : public std::runtime_error {
public:
    explicit LocalMediaException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// What the open-file dialog hands back: a path, and content when the dialog read it already.
struct PickedLocalFile {
    QString path;
    QString name;
    std::optional<QByteArray> content;
};

// Lets the user choose one file and hands back prepared bytes: a PDF unchanged, or a picture
// re-encoded for upload.
class LocalMediaUtility {
public:
    static constexpr qint64 pdfLimitBytes = 15'728'640;
    static constexpr qint64 imageLimitBytes = 26'214'400;

    // Opens the dialog with the given extensions (empty: the dialog's picture filter); none when
    // the user cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<PickedLocalFile>>(QStringList extensions)>;

    explicit LocalMediaUtility(FilePicker picker);

    QCoro::Task<std::optional<PreparedLocalMedia>> pickImage(
        int maxDimension = 1920, int targetSizeBytes = 655'360);
    QCoro::Task<std::optional<PreparedLocalMedia>> pickImageOrPdf(int targetSizeBytes);

private:
    static QByteArray readPickedFile(const PickedLocalFile &file, qint64 limit, const QString &kind);
    static void checkSize(qint64 size, const QString &fileName, const QString &kind, qint64 limit);
    static void checkPreparedImage(const QByteArray &bytes, const QString &fileName);

    FilePicker m_picker;
};

} // namespace core
