/*
 * Writes a mail as one UTF-8 text file through QSaveFile, which gives the file its final name only
 * on commit, so a reader of the folder does not meet a half-written mail.
 */
#include "mail_outbox.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <atomic>

namespace backend {

QString MailOutbox::send(const QString &to, const QString &subject, const QString &body) const
{
    QDir().mkpath(m_folder);
    // Shared by all instances and atomic, so mails of the same millisecond still get rising
    // numbers: the seventh is "000007". Counting starts again with each process.
    static std::atomic<quint64> sequence {0};
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))
        + QStringLiteral("-%1-").arg(++sequence, 6, 10, QLatin1Char('0'))
        + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".eml");
    const QString path = QDir(m_folder).filePath(name);
    QSaveFile file(path);
    // Header lines never take a line break from the address or subject.
    const auto line = [](QString text) { return text.replace(u'\r', u' ').replace(u'\n', u' '); };
    if (file.open(QIODevice::WriteOnly)) {
        // Only the two header values are flattened to one line; the body keeps its line breaks.
        file.write((QStringLiteral("To: ") + line(to) + QStringLiteral("\nSubject: ") + line(subject)
            + QStringLiteral("\n\n") + body + u'\n')
                       .toUtf8());
        file.commit();
    }
    return path;
}

} // namespace backend
