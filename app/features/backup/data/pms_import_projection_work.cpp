/*
 * Brackets two waits on the projection service with two reads of the signed-in user, so success is
 * reported only for the user the work began with. An exception from either wait comes back as a
 * server failure.
 */
#include "features/backup/data/pms_import_projection_work.h"

#include "core/session/user_session.h"
#include "read_model/pms_projection_service.h"

namespace backup {
namespace {

std::optional<QString> readinessUserId(const core::UserSession &session)
{
    const auto &user = session.user();
    if (!user || user->userId.isEmpty())
        return std::nullopt;
    return user->userId;
}

} // namespace

QCoro::Task<core::Result<void>> ensureImportedDataReady(
    pms::PmsProjectionService &service, const core::UserSession &session, ImportProgressReceiver onProgress)
{
    // Held as a copy, because the session can change while the coroutine is suspended.
    const std::optional<QString> owner = readinessUserId(session);
    if (!owner)
        co_return core::fail(core::Failure::generic(QStringLiteral("Import session ended")));
    if (onProgress) {
        const ImportProgress indexing {
            ImportStage::finalizing, QStringLiteral("Indexing imported properties…"), 0, 0};
        onProgress(indexing);
    }
    try {
        QCoro::Task<> ownerReady = service.ensureOwnerReady(*owner);
        co_await std::move(ownerReady);
        QCoro::Task<> reminderReady = service.ensureReminderReady(*owner);
        co_await std::move(reminderReady);
    } catch (const std::exception &error) {
        co_return core::fail(core::Failure::server(QString::fromUtf8(error.what())));
    }
    // Comparing the optionals also catches a sign-out during the waits: nullopt differs from the
    // stored id, so that case reports "changed" too.
    if (readinessUserId(session) != owner)
        co_return core::fail(core::Failure::generic(QStringLiteral("Import session changed")));
    co_return core::Result<void> {};
}

} // namespace backup
