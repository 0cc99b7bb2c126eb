#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

namespace backup {

// What a workbook archive may hold before it is refused, so that a crafted file cannot exhaust
// memory: entries are counted and every byte is counted as it is inflated, whatever the archive's
// directory claims.
struct ArchiveLimits {
    qsizetype maxEntries = 4096;
    qint64 maxEntryBytes = 128LL * 1024 * 1024;
    qint64 maxTotalBytes = 256LL * 1024 * 1024;
};

// A refused or unreadable workbook; what() is the user-facing text.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

struct ArchiveEntry {
    QString name;
    bool isDirectory = false;
    QByteArray content;
};

// A ZIP archive read whole into memory, entries in archive order.
class ZipArchive {
public:
    // Throws WorkbookError with the ZIP reader's text when the bytes are no readable archive, or
    // when the archive goes past the limits. contentFilter picks the entries whose content is
    // read; the others keep an empty content and cost nothing.
    static ZipArchive read(const QByteArray &bytes, const ArchiveLimits &limits = {},
        bool (*contentFilter)(const QString &name) = nullptr);

    const std::vector<ArchiveEntry> &entries() const { return m_entries; }
    std::vector<ArchiveEntry> &entries() { return m_entries; }
    const ArchiveEntry *find(const QString &name) const;

    // The entries written as a new archive, file contents deflated.
    QByteArray write() const;

private:
    std::vector<ArchiveEntry> m_entries;
};

} // namespace backup
