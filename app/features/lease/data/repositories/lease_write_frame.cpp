/*
 * Supplies the steps that lease writes share: turning a caught exception into a core::Failure,
 * finding the data owner, refreshing read rows, staging contract documents, removing local media
 * and computing the rent ledger. Staging runs from storeContractFileLocally through
 * contractStagingFolder and fileStamp to writeMediaFile, and an error raised on the way is logged
 * and rethrown with the contract id. The session, store, read side and clock are held by
 * reference, and none of them is changed to another object after construction. Errors leave the
 * members as exceptions, except in refreshLeaseReadRows and deleteLocalFiles, which report a
 * failure and carry on.
 */
#include "features/lease/data/repositories/lease_write_frame.h"

#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/ethiopian_calendar_service.h"
#include "core/logger.h"
#include "features/lease/data/contract_media.h"
#include "features/lease/data/contract_rows.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lease {

namespace {

} // namespace

// Only references are kept, so the session, store, read side and clock must outlive this object
// and every task it has started.
LeaseWriteFrame::LeaseWriteFrame(
    core::UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide, const core::Clock &clock)
    : m_session(session), m_store(store), m_readSide(readSide), m_clock(clock)
{
}

core::Failure LeaseWriteFrame::failureFor(
    const std::exception_ptr &error, const std::optional<QString> &customErrorMessage)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must hold an
    // exception, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const LeaseAssignmentConflictException &conflict) {
        core::CrashReporter::instance().captureMessage(QStringLiteral("Lease assignment rejected: ")
                + conflict.activeLeaseMessage() + QStringLiteral("\n"),
            core::LogLevel::warning);
        return core::Failure::generic(conflict.activeLeaseMessage());
    } catch (const LeaseFailureError &raised) {
        core::Logger::log(QStringLiteral("Lease repository failure: ") + raised.failure().customErrorMessage
                + QStringLiteral("\n"),
            core::LogLevel::error);
        return raised.failure();
    } catch (...) {
    }
    // Reached only through the empty catch-all above, because the typed handlers return. A custom
    // message replaces the error's own text in the log as well as in the Failure, and an empty
    // custom message that is set still wins.
    const QString text = customErrorMessage ? *customErrorMessage : core::errorText(error);
    core::Logger::log(
        QStringLiteral("Error in LeaseRepositoryImpl: ") + text + QStringLiteral("\n"), core::LogLevel::error);
    return core::Failure::server(text);
}

QString LeaseWriteFrame::workspaceOwnerIdOrThrow() const
{
    std::optional<QString> ownerId = m_session.workspaceOwnerId();
    if (!ownerId) {
        // The user is consulted only when the session names no owner. A user without a role counts
        // as a landlord and so owns the workspace; any other role falls back to createdBy, which
        // may leave the owner unset.
        if (const auto &user = m_session.user()) {
            if (user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord)
                ownerId = user->userId;
            else
                ownerId = user->createdBy;
        }
    }
    // Trimming comes before the check, so an owner made only of spaces counts as missing, just
    // like an unset one.
    const QString trimmed = ownerId.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    return trimmed;
}

// The lists and the owner id are taken by value because a coroutine can outlive the caller's
// arguments; the copies live in its frame across the co_await.
QCoro::Task<> LeaseWriteFrame::refreshLeaseReadRows(
    QStringList contractIds, QString ownerId, QStringList propertyIds, bool paymentOnly)
{
    try {
        if (paymentOnly)
            co_await m_readSide.refreshPaymentRowsNow(contractIds, ownerId, propertyIds);
        else
            co_await m_readSide.refreshLeaseRowsNow(contractIds, ownerId, propertyIds);
    } catch (...) {
        // Nothing is rethrown, so awaiting this task succeeds even when the refresh failed, and
        // the caller's write is not reported as failed because of it.
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Immediate lease projection deferred: ") + core::errorText(std::current_exception()),
            core::LogLevel::warning);
    }
}

QString LeaseWriteFrame::contractStagingFolder(const QString &contractId)
{
    // The empty string is the failure signal here. storeContractFileLocally tests for it before
    // creating the folder, so that a relative path is never used by mistake.
    const core::Result<QString> documents = store::StorePaths::documentsFolder();
    if (!documents)
        return {};
    return QDir(*documents).filePath(QStringLiteral("contracts/") + contractId);
}

std::optional<QString> LeaseWriteFrame::storeContractFileLocally(
    const std::optional<QByteArray> &bytes, const QString &contractId)
{
    // Only an unset value means that there is no document. A set but empty byte array goes on
    // through the steps below.
    if (!bytes)
        return std::nullopt;
    try {
        // The id names a folder: it must stay one segment below "contracts".
        if (!ContractMedia::isSafeFolderName(contractId))
            throw LeaseError::plain(QStringLiteral("the contract id cannot name a folder"));
        const QString folder = contractStagingFolder(contractId);
        // mkpath also succeeds when the folder already exists, so further documents of the same
        // contract pass this step.
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw LeaseError::plain(QStringLiteral("the folder cannot be created"));
        QString name = QStringLiteral("contract_doc_") + fileStamp();
        QByteArray stored = *bytes;
        if (ContractMedia::isPdf(stored)) {
            name += QStringLiteral(".pdf");
        } else {
            // The .jpg name is only a proposal: the name that comes back with the prepared bytes
            // is the one used. Taking just its file name part keeps the result directly inside the
            // contract's folder.
            const PreparedMedia prepared = ContractMedia::prepareForUpload(
                stored, name + QStringLiteral(".jpg"), ContractMedia::maxSide, ContractMedia::targetBytes);
            stored = prepared.bytes;
            name = QFileInfo(prepared.fileName).fileName();
        }
        const QString path = writeMediaFile(folder, name, stored);
        core::Logger::log(QStringLiteral("Stored contract media as ") + name + QStringLiteral(" (")
                + ContractMedia::formatBytes(stored.size()) + QStringLiteral(")."),
            core::LogLevel::info);
        return path;
    } catch (...) {
        // The errors raised inside the try block land here too, so the caller sees one message
        // form that carries both the contract id and the cause.
        const QString error = core::errorText(std::current_exception());
        core::Logger::log(QStringLiteral("Failed to stage contract media for ") + contractId + QStringLiteral(": ")
                + error + QStringLiteral("\n"),
            core::LogLevel::error);
        throw LeaseError::plain(QStringLiteral("Failed to store contract file locally for contract ")
            + contractId + QStringLiteral(": ") + error);
    }
}

QString LeaseWriteFrame::fileStamp() const
{
    // Both replacements edit the same string in turn. For example, 2024-03-05T08:15:30.250Z
    // becomes 2024-03-05T08-15-30-250Z; a colon is not allowed in Windows file names.
    QString stamp = m_clock.now().toUtc().toIso8601String();
    return stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
}

QString LeaseWriteFrame::writeMediaFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit. If opening fails
    // or the write is short, commit is not reached, so a file already at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw LeaseError::plain(file.errorString());
    return path;
}

void LeaseWriteFrame::deleteLocalFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        // Remote addresses, with http or https, and paths that name no existing file are passed
        // over without a report.
        if (path.startsWith(QStringLiteral("http")) || !QFileInfo(path).isFile())
            continue;
        // A path from a record names a file to delete only inside the application's media folders.
        const QString inside
            = store::StorePaths::canonicalFileInside(path, store::StorePaths::mediaFolders());
        if (inside.isEmpty()) {
            core::Logger::log(QStringLiteral("Kept a local file outside the media folders."), core::LogLevel::info);
            continue;
        }
        // The checked path is the one removed, not the recorded one, while the report below names
        // the recorded path. A failed removal does not stop the loop.
        QFile file(inside);
        if (!file.remove()) {
            const QString text = QStringLiteral("Error deleting local file at path ") + path
                + QStringLiteral(": ") + file.errorString();
            core::CrashReporter::instance().captureException(text, {}, {{"log_message", text.toStdString()}});
        }
    }
}

RentalPaymentLedger LeaseWriteFrame::loadRentalLedger(const ContractModel &contract, const QString &ownerId)
{
    // A contract without an id is looked up under an empty id. The calendar setting and the
    // current time are read on each call, so the ledger reflects the moment it is asked for.
    const ContractRows rows = ContractRows::read(m_store, ownerId, contract.contractId.value_or(QString()));
    const RentalScheduleContext context {core::EthiopianCalendarService::isEthiopianCalendar(), m_clock.now()};
    return valueOrRaise(RentalPaymentLedger::calculate(rows.agreements, contract, rows.payments, context));
}

} // namespace lease
