#pragma once

#include "core/clock.h"
#include "core/contract_finance_writes.h"
#include "core/failure.h"
#include "core/safe_call.h"
#include "core/session/user_session.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "features/lease/domain/rent_payment_ledger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace store {
class VadarRepository;
}

namespace lease {

// The machinery every lease write and read of the lease repository shares: the error wrapper, the
// data owner, the serialized write with its scope re-check, the immediate read-model refresh, the
// staging of contract documents and the rent schedule a write decides on.
class LeaseWriteFrame {
public:
    static constexpr int idsPerQuery = 300;

    LeaseWriteFrame(core::UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide,
        const core::Clock &clock = core::Clock::system());

    static QString scopeChangedMessage()
    {
        return QStringLiteral("Account changed before this lease action could be saved.");
    }
    static QString contractWithPaymentsMessage()
    {
        return QStringLiteral("Cannot delete a contract with payment history. Please terminate it instead.");
    }

    // Every outcome as an either-value: a raised Failure unchanged, an occupancy conflict as a
    // GenericFailure with its text, anything else a ServerFailure with customErrorMessage when
    // given, else the error's text form.
    template<class T>
    static QCoro::Task<core::Result<T>> safeCall(
        std::function<QCoro::Task<T>()> action, std::optional<QString> customErrorMessage = {})
    {
        return core::safeCall<T>(std::move(action), [customErrorMessage](const std::exception_ptr &error) {
            return failureFor(error, customErrorMessage);
        });
    }
    static core::Failure failureFor(
        const std::exception_ptr &error, const std::optional<QString> &customErrorMessage);

    // The session's workspace owner (or, without one, the user's own id for a landlord, else the
    // inviter), trimmed; raises the state error "Active workspace owner is missing." when none.
    QString workspaceOwnerIdOrThrow() const;

    // Queues the action on the process-wide write queue; when it starts under another scope than
    // the one of this call it raises scopeChangedMessage() as a state error and runs nothing.
    template<class T>
    QCoro::Task<T> runSerialized(std::function<QCoro::Task<T>()> action)
    {
        const QString signature = m_session.scopeSignature();
        core::UserSession *session = &m_session;
        return core::ContractFinanceWrites::run(
            [session, signature, action = std::move(action)]() -> QCoro::Task<T> {
                if (session->scopeSignature() != signature)
                    throw LeaseError::state(scopeChangedMessage());
                return action();
            });
    }

    // Re-projects the touched rows at once; a failure is reported and swallowed (the projection
    // queue catches up later).
    QCoro::Task<> refreshLeaseReadRows(
        QStringList contractIds, QString ownerId, QStringList propertyIds, bool paymentOnly = false);

    // Stores a picked document under Documents/contracts/<contract id>; a PDF unchanged, an image
    // re-encoded within 2,400 pixels and about 1 MiB. No bytes: none.
    std::optional<QString> storeContractFileLocally(
        const std::optional<QByteArray> &bytes, const QString &contractId);
    // The current UTC time as part of a file name: ISO-8601 with every ":" and "." as "-".
    QString fileStamp() const;
    // Writes the bytes to folder/name in one step, flushed; the path. Raises a plain error with the
    // file's error text.
    static QString writeMediaFile(const QString &folder, const QString &name, const QByteArray &bytes);
    // Deletes the existing files among the paths that lie inside the application's media folders
    // (a path may come from imported data); failures are reported, never raised.
    static void deleteLocalFiles(const QStringList &paths);

    // The rent schedule of the contract from the local rows of the owner; raises on failure.
    RentalPaymentLedger loadRentalLedger(const ContractModel &contract, const QString &ownerId);

    // The folder of staged contract documents; empty when the platform names no Documents folder.
    static QString contractStagingFolder(const QString &contractId);

private:
    core::UserSession &m_session;
    store::VadarRepository &m_store;
    LeaseReadSide &m_readSide;
    const core::Clock &m_clock;
};

} // namespace lease
