#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace core {

// The licence texts of what the application ships with (fonts first), for the about pages.
class LicenseRegistry final {
public:
    struct Entry {
        QStringList packages;
        QString text;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static LicenseRegistry &instance();

    // A package list already registered is not added twice.
    void add(const QStringList &packages, const QString &text);
    const QList<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    QList<Entry> m_entries;
};

} // namespace core
