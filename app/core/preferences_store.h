#pragma once

#include "core/app_exception.h"

#include <QHash>
#include <QString>

#include <optional>

namespace core {

// What a preferences store throws when a value cannot be read or written.
class PreferencesError : public AppException {
public:
    using AppException::AppException;
};

// The device's store of preferences: one text per key, kept across restarts. Keys come from our own
// code: letters, digits, "_", "-" and ".", never a path. UI thread only.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // None when the key is absent; throws PreferencesError when it cannot be read.
    virtual std::optional<QString> getString(const QString &key) const = 0;
    // Replaces the key's text as a whole or not at all; throws PreferencesError on failure.
    virtual void setString(const QString &key, const QString &value) = 0;
    // Removing an absent key succeeds; throws PreferencesError when it cannot be removed.
    virtual void remove(const QString &key) = 0;

    // The key is one of ours (see above).
    static bool isValidKey(const QString &key);
};

// One file per key, "<folder>/<key>.json", written through QSaveFile so that a crash leaves the old
// or the new text, never half of one.
class FilePreferencesStore final : public PreferencesStore {
public:
    explicit FilePreferencesStore(QString folder);

    // The user's configuration folder of the application (XDG_CONFIG_HOME/<organization>/<application>).
    static QString defaultFolder();

    const QString &folder() const { return m_folder; }
    QString filePath(const QString &key) const;

    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    QString m_folder;
};

// Held in memory; for tests and for runs that must leave no trace. A failure can be switched on.
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    // While set, every write and removal throws PreferencesError with this message.
    void failWrites(std::optional<QString> message) { m_writeFailure = std::move(message); }
    const QHash<QString, QString> &values() const { return m_values; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QString> m_values;
    std::optional<QString> m_writeFailure;
    int m_writes = 0;
};

} // namespace core
