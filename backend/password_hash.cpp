/*
 * Derives a 32-byte key from a password with a random salt and keeps everything a later check
 * needs in one text of four parts. Checking splits that text, derives a key again with the stored
 * salt and iteration count, and compares the two.
 */
#include "password_hash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace backend {

namespace {
constexpr int keyLength = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, keyLength);
}
} // namespace

QString hashPassword(const QString &password, int iterations)
{
    QByteArray salt(16, '\0');
    // The salt is filled in whole 32-bit words, 16 / 4 = 4 of them, so its length has to stay a
    // multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    // The base64 alphabet has no "$", so splitting on it gives back exactly four parts.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
            QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

bool checkPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    // The count comes from the stored text, so existing passwords still check after the count for
    // new ones changes.
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, QByteArray::fromBase64(parts[2].toLatin1()), iterations);
    // Besides refusing a stored key of another length, this keeps the loop below within both
    // arrays.
    if (expected.size() != actual.size())
        return false;
    // Differences are gathered over the whole key, so the time taken does not show where the first
    // one is.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        difference |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return difference == 0;
}

} // namespace backend
