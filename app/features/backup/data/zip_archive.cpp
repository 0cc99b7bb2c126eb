/*
 * Reads a ZIP archive from memory into a list of entries and writes such a list back to bytes,
 * both through libzip. Reading applies the limits while it inflates, so an oversized archive is
 * refused before its whole content is held. Writing hands libzip pointers into the entries, lets
 * zip_close() produce the archive in a memory source, then reads that source back. Unique pointers
 * release the libzip handles when an error is thrown midway.
 */
#include "features/backup/data/zip_archive.h"

#include <zip.h>

#include <memory>

namespace backup {
namespace {

QString zipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// Discarding frees the archive without writing changes, which suits both the read-only archive and
// a write abandoned by an exception.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

const QString archiveTooLarge = QStringLiteral("The workbook is too large to import.");

} // namespace

ZipArchive ZipArchive::read(
    const QByteArray &bytes, const ArchiveLimits &limits, bool (*contentFilter)(const QString &name))
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to take over the buffer, so bytes must stay alive and unchanged until
    // the archive is closed.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw WorkbookError(text);
    }
    ArchiveHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // libzip takes over the source only when opening succeeds; after a failure it still has to
        // be freed here.
        zip_source_free(source);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw WorkbookError(text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A count equal to the limit is accepted: with the default, 4096 entries pass and 4097 are
    // refused.
    if (count < 0 || count > limits.maxEntries)
        throw WorkbookError(archiveTooLarge);

    ZipArchive result;
    result.m_entries.reserve(std::size_t(count));
    qint64 total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        ArchiveEntry entry;
        const char *name = zip_get_name(archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!name)
            throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
        entry.name = QString::fromUtf8(name);
        entry.isDirectory = entry.name.endsWith(QLatin1Char('/'));
        if (!entry.isDirectory && (!contentFilter || contentFilter(entry.name))) {
            // Declared inside the loop so that the file is closed before the next entry is opened
            // and before the archive handle goes.
            std::unique_ptr<zip_file_t, FileCloser> file(
                zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
            if (!file)
                throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
            // Inflated bytes are counted as they come; the directory's sizes are not trusted.
            char buffer[65536];
            for (;;) {
                const zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer);
                if (read < 0)
                    throw WorkbookError(QString::fromUtf8(zip_file_strerror(file.get())));
                if (read == 0)
                    break;
                total += read;
                // Checked before appending, so content never grows past the limit. With the
                // default of 134217728 bytes per entry, exactly that many pass and one more
                // throws; total runs on across the entries.
                if (entry.content.size() + read > limits.maxEntryBytes || total > limits.maxTotalBytes)
                    throw WorkbookError(archiveTooLarge);
                entry.content.append(buffer, qsizetype(read));
            }
        }
        result.m_entries.push_back(std::move(entry));
    }
    return result;
}

// Compares names exactly, case included, and returns the first of several equal ones. The pointer
// goes stale once the entries vector is changed.
const ArchiveEntry *ZipArchive::find(const QString &name) const
{
    for (const ArchiveEntry &entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QByteArray ZipArchive::write() const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw WorkbookError(text);
    }
    // The archive takes over one reference to the target and gives it up on closing. This second
    // reference, owned by targetHandle, keeps the written bytes alive for reading back.
    zip_source_keep(target);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> targetHandle(target, &zip_source_free);
    ArchiveHandle archive(zip_open_from_source(target, ZIP_TRUNCATE, &error));
    if (!archive) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw WorkbookError(text);
    }
    zip_error_fini(&error);

    for (const ArchiveEntry &entry : m_entries) {
        const QByteArray name = entry.name.toUtf8();
        if (entry.isDirectory) {
            if (zip_dir_add(archive.get(), name.constData(), ZIP_FL_ENC_UTF_8) < 0)
                throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
            continue;
        }
        // The entry's bytes live in m_entries until zip_close below has read them.
        zip_source_t *source = zip_source_buffer(
            archive.get(), entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        if (!source)
            throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
        // No overwrite flag is passed, so a second entry with the same name makes this fail and
        // the write throws. On success the archive owns the source, on failure it is freed below.
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    // The entries are compressed and written only here. A failed close leaves the archive
    // allocated for its handle to discard; a successful one has freed it, so the handle must let
    // go without calling its deleter.
    if (zip_close(archive.get()) < 0)
        throw WorkbookError(QString::fromUtf8(zip_strerror(archive.get())));
    (void)archive.release();

    if (zip_source_open(target) < 0)
        throw WorkbookError(QString::fromUtf8(zip_error_strerror(zip_source_error(target))));
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    // A failed tell gives size -1 and an empty buffer; reading 0 bytes then differs from -1 and
    // ends in the exception below. The uninitialized buffer is returned only when it was filled
    // completely.
    QByteArray bytes(qsizetype(size < 0 ? 0 : size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(target, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(target);
    if (read != size)
        throw WorkbookError(QStringLiteral("Could not write the repaired workbook"));
    return bytes;
}

} // namespace backup
