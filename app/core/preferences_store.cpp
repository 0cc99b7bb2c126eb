/*
 * Keeps texts by key, either as one UTF-8 JSON-named file per key or in a hash in memory. Both
 * stores check the key before doing anything else, so a bad key throws the same error from reads,
 * writes and removals. The file store holds no cache: each read opens the file again.
 */
#include "core/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace core {

bool PreferencesStore::isValidKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}$"));
    // The pattern alone would let "a..b" through, since dots are allowed after the first
    // character; this test refuses it.
    return pattern.match(key).hasMatch() && !key.contains(QStringLiteral(".."));
}

namespace {

void requirePreferenceKey(const QString &key)
{
    if (!PreferencesStore::isValidKey(key))
        throw PreferencesError(QStringLiteral("Invalid preference key: %1").arg(key));
}

} // namespace

FilePreferencesStore::FilePreferencesStore(QString folder) : m_folder(std::move(folder)) { }

QString FilePreferencesStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString FilePreferencesStore::filePath(const QString &key) const
{
    return m_folder + QLatin1Char('/') + key + QStringLiteral(".json");
}

std::optional<QString> FilePreferencesStore::getString(const QString &key) const
{
    requirePreferenceKey(key);
    QFile file(filePath(key));
    // Absence is settled before opening, so a failure to open is reported as an error and not
    // mistaken for a missing key.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw PreferencesError(
            QStringLiteral("Could not read %1: %2").arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void FilePreferencesStore::setString(const QString &key, const QString &value)
{
    requirePreferenceKey(key);
    // QSaveFile does not create folders, so the first write has to; mkpath also succeeds when the
    // folder already exists.
    if (!QDir().mkpath(m_folder))
        throw PreferencesError(QStringLiteral("Could not create the folder %1").arg(m_folder));
    QSaveFile file(filePath(key));
    const QByteArray bytes = value.toUtf8();
    // The order matters: commit is reached only after every byte was accepted, and it alone
    // replaces the old file. After an earlier failure the QSaveFile is destroyed uncommitted and
    // the old text stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PreferencesError(
            QStringLiteral("Could not write %1: %2").arg(file.fileName(), file.errorString()));
}

void FilePreferencesStore::remove(const QString &key)
{
    requirePreferenceKey(key);
    QFile file(filePath(key));
    if (file.exists() && !file.remove())
        throw PreferencesError(
            QStringLiteral("Could not remove %1: %2").arg(file.fileName(), file.errorString()));
}

std::optional<QString> InMemoryPreferencesStore::getString(const QString &key) const
{
    requirePreferenceKey(key);
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void InMemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    requirePreferenceKey(key);
    if (m_writeFailure)
        throw PreferencesError(*m_writeFailure);
    // Counts only writes that go through; refused ones and removals leave it alone.
    ++m_writes;
    m_values.insert(key, value);
}

void InMemoryPreferencesStore::remove(const QString &key)
{
    requirePreferenceKey(key);
    if (m_writeFailure)
        throw PreferencesError(*m_writeFailure);
    m_values.remove(key);
}

} // namespace core
