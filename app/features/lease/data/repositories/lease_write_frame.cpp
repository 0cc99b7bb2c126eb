#include "features/lease/data/repositories/lease_write_frame.h"

#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/ethiopian_calendar_service.h"
#include "core/logger.h"
#include "features/lease/data/contract_media.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lease {

namespace {

QString owner()
{
    return QStringLiteral("userId");
}

// A path from a record names a file to delete only inside the application's media folders.
bool isLeaseMediaFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    for (const QString &folder : store::StorePaths::mediaFolders()) {
        QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (canonical.startsWith(root))
            return true;
    }
    return false;
}

} // namespace

LeaseWriteFrame::LeaseWriteFrame(
    UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide, const Clock &clock)
    : m_session(session), m_store(store), m_readSide(readSide), m_clock(clock)
{
}

Failure LeaseWriteFrame::failureFor(
    const std::exception_ptr &error, const std::optional<QString> &customErrorMessage)
{
    try {
        std::rethrow_exception(error);
    } catch (const LeaseAssignmentConflictException &conflict) {
        CrashReporter::instance().captureMessage(QStringLiteral("Lease assignment rejected: ")
                + conflict.activeLeaseMessage() + QStringLiteral("\n"),
            LogLevel::warning);
        return Failure::generic(conflict.activeLeaseMessage());
    } catch (const LeaseFailureError &raised) {
        Logger::log(QStringLiteral("Lease repository failure: ") + raised.failure().customErrorMessage
                + QStringLiteral("\n"),
            LogLevel::error);
        return raised.failure();
    } catch (...) {
    }
    const QString text = customErrorMessage ? *customErrorMessage : errorText(error);
    Logger::log(
        QStringLiteral("Error in LeaseRepositoryImpl: ") + text + QStringLiteral("\n"), LogLevel::error);
    return Failure::server(text);
}

QString LeaseWriteFrame::workspaceOwnerIdOrThrow() const
{
    std::optional<QString> ownerId = m_session.workspaceOwnerId();
    if (!ownerId) {
        if (const auto &user = m_session.user()) {
            if (user->role.value_or(UserRole::landlord) == UserRole::landlord)
                ownerId = user->userId;
            else
                ownerId = user->createdBy;
        }
    }
    const QString trimmed = ownerId.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    return trimmed;
}

QCoro::Task<> LeaseWriteFrame::refreshLeaseReadRows(
    QStringList contractIds, QString ownerId, QStringList propertyIds, bool paymentOnly)
{
    try {
        if (paymentOnly)
            co_await m_readSide.refreshPaymentRowsNow(contractIds, ownerId, propertyIds);
        else
            co_await m_readSide.refreshLeaseRowsNow(contractIds, ownerId, propertyIds);
    } catch (...) {
        CrashReporter::instance().captureMessage(
            QStringLiteral("Immediate lease projection deferred: ") + errorText(std::current_exception()),
            LogLevel::warning);
    }
}

QString LeaseWriteFrame::contractStagingFolder(const QString &contractId)
{
    const Result<QString> documents = store::StorePaths::documentsFolder();
    if (!documents)
        return {};
    return QDir(*documents).filePath(QStringLiteral("contracts/") + contractId);
}

std::optional<QString> LeaseWriteFrame::storeContractFileLocally(
    const std::optional<QByteArray> &bytes, const QString &contractId)
{
    if (!bytes)
        return std::nullopt;
    try {
        // The id names a folder: it must stay one segment below "contracts".
        if (!ContractMedia::isSafeFolderName(contractId))
            throw LeaseError::plain(QStringLiteral("the contract id cannot name a folder"));
        const QString folder = contractStagingFolder(contractId);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw LeaseError::plain(QStringLiteral("the folder cannot be created"));
        QString stamp = m_clock.now().toUtc().toIso8601String();
        stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
        QString name = QStringLiteral("contract_doc_") + stamp;
        QByteArray stored = *bytes;
        if (ContractMedia::isPdf(stored)) {
            name += QStringLiteral(".pdf");
        } else {
            const PreparedMedia prepared = ContractMedia::prepareForUpload(
                stored, name + QStringLiteral(".jpg"), ContractMedia::maxSide, ContractMedia::targetBytes);
            stored = prepared.bytes;
            name = QFileInfo(prepared.fileName).fileName();
        }
        const QString path = QDir(folder).filePath(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size() || !file.commit())
            throw LeaseError::plain(file.errorString());
        Logger::log(QStringLiteral("Stored contract media as ") + name + QStringLiteral(" (")
                + ContractMedia::formatBytes(stored.size()) + QStringLiteral(")."),
            LogLevel::info);
        return path;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Logger::log(QStringLiteral("Failed to stage contract media for ") + contractId + QStringLiteral(": ")
                + error + QStringLiteral("\n"),
            LogLevel::error);
        throw LeaseError::plain(QStringLiteral("Failed to store contract file locally for contract ")
            + contractId + QStringLiteral(": ") + error);
    }
}

void LeaseWriteFrame::deleteLocalFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.startsWith(QStringLiteral("http")) || !QFileInfo(path).isFile())
            continue;
        if (!isLeaseMediaFile(path)) {
            Logger::log(QStringLiteral("Kept a local file outside the media folders."), LogLevel::info);
            continue;
        }
        QFile file(QFileInfo(path).canonicalFilePath());
        if (!file.remove()) {
            const QString text = QStringLiteral("Error deleting local file at path ") + path
                + QStringLiteral(": ") + file.errorString();
            CrashReporter::instance().captureException(text, {}, {{"log_message", text.toStdString()}});
        }
    }
}

RentalPaymentLedger LeaseWriteFrame::loadRentalLedger(const ContractModel &contract, const QString &ownerId)
{
    // An empty owner would select the rows of no owner instead of failing.
    if (ownerId.trimmed().isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    QList<Agreement> agreements;
    std::vector<SqlValue> agreementIds;
    for (const store::Agreement &row : m_store.get<store::Agreement>(
             store::StoreQuery::where(owner(), ownerId)
                 .andEquals(QStringLiteral("contractId"), contract.contractId.value_or(QString())))) {
        agreements.append(StoreAgreementMapper::toModel(row));
        if (row.agreementId)
            agreementIds.emplace_back(*row.agreementId);
    }
    QList<Payment> payments;
    for (std::size_t start = 0; start < agreementIds.size(); start += idsPerQuery) {
        const auto end = std::min(agreementIds.size(), start + idsPerQuery);
        const std::vector<SqlValue> chunk(
            agreementIds.begin() + qsizetype(start), agreementIds.begin() + qsizetype(end));
        for (const store::Payment &row : m_store.get<store::Payment>(
                 store::StoreQuery::where(owner(), ownerId).andIn(QStringLiteral("agreementId"), chunk)))
            payments.append(StorePaymentMapper::toModel(row));
    }
    const RentalScheduleContext context {EthiopianCalendarService::isEthiopianCalendar(), m_clock.now()};
    return valueOrRaise(RentalPaymentLedger::calculate(agreements, contract, payments, context));
}

} // namespace lease
