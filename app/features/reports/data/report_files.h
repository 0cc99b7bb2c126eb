#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace reports {

enum class ReportFileKind { pdf, spreadsheet };

// Where a report file is saved: <documents>/Tavenor/<folders or General>/<name>_<yyyy-MM-dd>.<ext>.
// Every name is sanitised so that nothing a property is called can leave the reports folder.
class ReportFiles {
public:
    ReportFiles() = delete;

    // The nine characters no file system takes, and control characters, become "_"; white space
    // around is removed; "." and ".." become "_"; the name is cut to keep a file name within the
    // 255 bytes of common file systems.
    static QString sanitizePath(const QString &name);

    // The application's folder inside the user's Documents folder.
    static QString defaultRoot();

    static QString extension(ReportFileKind kind);
    // The full path; the date is Gregorian whatever calendar the screens use.
    static QString reportPath(const QString &root, const QStringList &folderPath, const QString &reportName,
        ReportFileKind kind, QDate today);

    // The first of "<base> (v2)<ext>" to "<base> (v998)<ext>" that does not exist, else
    // "<base> (<milliseconds>)<ext>".
    static QString incrementedName(
        const QString &path, qint64 nowMillis, const std::function<bool(const QString &)> &exists);

    // Writes atomically: the bytes go to a temporary file in the folder that replaces the target
    // only once complete, so a failed write leaves the previous file as it was. Spreadsheets are
    // saved under a collision name when the target cannot be replaced (a folder of that name, a file
    // held by another program). Returns the path written, or the error text.
    [[nodiscard]] static std::expected<QString, QString> save(const QString &root,
        const QStringList &folderPath, const QString &reportName, const QByteArray &bytes,
        ReportFileKind kind, QDate today = QDate::currentDate());
};

// The translation key of the success message after a file action.
QString fileActionSuccessKey(const QString &actionKind);

} // namespace reports
