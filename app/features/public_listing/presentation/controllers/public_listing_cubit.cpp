/*
 * Runs the load, publish and unpublish operations of a listing and reports their progress as
 * states. An operation first sets a busy state, then awaits the repository, and ends in ready with
 * the new listing or in failure with a message. Both changes go through save, which differs
 * between them in the awaited call and the notice it announces.
 */
#include "features/public_listing/presentation/controllers/public_listing_cubit.h"

#include <QPointer>

namespace public_listing {

PublicListingCubit::PublicListingCubit(PublicListingRepository &repository, QObject *parent)
    : Controller(PublicListingState {}, parent), m_repository(repository)
{
}

QCoro::Task<> PublicListingCubit::load(QString propertyId)
{
    // The controller may be destroyed while the repository is awaited, so members are touched
    // afterwards only if this pointer still holds.
    QPointer<PublicListingCubit> self(this);
    setState(state().copyWith(PublicListingLoadStatus::loading, std::nullopt, true, true));
    const core::Result<std::optional<PublicListing>> listing
        = co_await m_repository.getByPropertyId(std::move(propertyId));
    if (!self)
        co_return;
    if (!listing) {
        // copyWith keeps the listing loaded earlier, so a failed reload doesn't empty the sheet.
        setState(state().copyWith(PublicListingLoadStatus::failure, listing.error().customErrorMessage));
        co_return;
    }
    setState(PublicListingState {PublicListingLoadStatus::ready, *listing, std::nullopt, std::nullopt});
}

QCoro::Task<> PublicListingCubit::publish(PublishPublicListingRequest request)
{
    // A named function: GCC 12 can destroy a temporary built inside a co_await expression twice.
    std::function<QCoro::Task<core::Result<PublicListing>>()> change
        = [&] { return m_repository.publish(std::move(request)); };
    co_await save(std::move(change), PublicListingNotice::published);
}

QCoro::Task<> PublicListingCubit::unpublish(QString propertyId)
{
    // Capturing by reference is sound because propertyId lives in this coroutine's frame, which
    // lasts until save has finished.
    std::function<QCoro::Task<core::Result<PublicListing>>()> change
        = [&] { return m_repository.unpublish(std::move(propertyId)); };
    co_await save(std::move(change), PublicListingNotice::unpublished);
}

QCoro::Task<> PublicListingCubit::save(
    std::function<QCoro::Task<core::Result<PublicListing>>()> change, PublicListingNotice notice)
{
    QPointer<PublicListingCubit> self(this);
    setState(state().copyWith(PublicListingLoadStatus::saving, std::nullopt, true, true));
    const core::Result<PublicListing> listing = co_await change();
    if (!self)
        co_return;
    if (!listing) {
        setState(state().copyWith(PublicListingLoadStatus::failure, listing.error().customErrorMessage));
        co_return;
    }
    setState(PublicListingState {PublicListingLoadStatus::ready, *listing, std::nullopt, notice});
}

} // namespace public_listing
