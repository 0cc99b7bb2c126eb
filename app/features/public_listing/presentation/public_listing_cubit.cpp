/*
 * Drives a listing sheet by loading, publishing or withdrawing a listing through the repository
 * and setting a state before and after the call. The three operations share one pattern: a busy
 * state without message or notice, the awaited call, then ready or failure. The listing stays in
 * the state while a call runs and after it fails, and is replaced on success.
 */
#include "features/public_listing/presentation/public_listing_cubit.h"

#include <QPointer>

namespace public_listing {

PublicListingCubit::PublicListingCubit(PublicListingRepository &repository, QObject *parent)
    : Controller(PublicListingState {}, parent), m_repository(repository)
{
}

QCoro::Task<> PublicListingCubit::load(QString propertyId)
{
    // Guards the code after the await: if the controller was deleted meanwhile, the coroutine ends
    // without touching its members.
    QPointer<PublicListingCubit> self(this);
    setState(state().copyWith(PublicListingLoadStatus::loading, std::nullopt, true, true));
    const Result<std::optional<PublicListing>> listing
        = co_await m_repository.getByPropertyId(std::move(propertyId));
    if (!self)
        co_return;
    if (!listing) {
        setState(state().copyWith(PublicListingLoadStatus::failure, listing.error().customErrorMessage));
        co_return;
    }
    // A missing listing is still a success here: status becomes ready with an empty listing.
    setState(PublicListingState {PublicListingLoadStatus::ready, *listing, std::nullopt, std::nullopt});
}

QCoro::Task<> PublicListingCubit::publish(PublishPublicListingRequest request)
{
    QPointer<PublicListingCubit> self(this);
    setState(state().copyWith(PublicListingLoadStatus::saving, std::nullopt, true, true));
    const Result<PublicListing> listing = co_await m_repository.publish(std::move(request));
    if (!self)
        co_return;
    if (!listing) {
        setState(state().copyWith(PublicListingLoadStatus::failure, listing.error().customErrorMessage));
        co_return;
    }
    // The state is built anew, which drops any old message and attaches the notice that the sheet
    // turns into a toast.
    setState(PublicListingState {
        PublicListingLoadStatus::ready, *listing, std::nullopt, PublicListingNotice::published});
}

QCoro::Task<> PublicListingCubit::unpublish(QString propertyId)
{
    QPointer<PublicListingCubit> self(this);
    setState(state().copyWith(PublicListingLoadStatus::saving, std::nullopt, true, true));
    const Result<PublicListing> listing = co_await m_repository.unpublish(std::move(propertyId));
    if (!self)
        co_return;
    if (!listing) {
        // The listing is still the one from before the attempt, so the sheet goes on showing it as
        // published if it was.
        setState(state().copyWith(PublicListingLoadStatus::failure, listing.error().customErrorMessage));
        co_return;
    }
    setState(PublicListingState {
        PublicListingLoadStatus::ready, *listing, std::nullopt, PublicListingNotice::unpublished});
}

} // namespace public_listing
