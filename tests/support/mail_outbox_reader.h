#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reads the stand-in's outbox folder the way a person would: the newest mail to an address, and
// the six-digit code in it.
struct MailOutboxReader {
    QString folder;

    QStringList mailsTo(const QString &address) const
    {
        QStringList found;
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString mail = QString::fromUtf8(file.readAll());
            if (mail.startsWith(QStringLiteral("To: ") + address + u'\n'))
                found << mail;
        }
        return found;
    }

    // The code of the newest mail to the address; empty when none.
    QString latestCode(const QString &address) const
    {
        const QStringList mails = mailsTo(address);
        if (mails.isEmpty())
            return {};
        static const QRegularExpression code(QStringLiteral("\\b(\\d{6})\\b"));
        return code.match(mails.last()).captured(1);
    }
};
