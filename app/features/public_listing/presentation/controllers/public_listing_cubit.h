/*
 * Describes what a listing sheet shows at a given moment and the controller that moves it between
 * those states. The status tells what is going on, while listing, message and notice carry the
 * last known data, a failure text and a finished change to announce. Views read the state and call
 * the operations; results come back through state changes.
 */
#pragma once

#include "core/controller.h"
#include "features/public_listing/domain/public_listing.h"

#include <functional>

namespace public_listing {

enum class PublicListingLoadStatus { initial, loading, ready, saving, failure };
enum class PublicListingNotice { published, unpublished };

struct PublicListingState {
    static constexpr const char *typeName = "PublicListingState";

    PublicListingLoadStatus status = PublicListingLoadStatus::initial;
    std::optional<PublicListing> listing;
    std::optional<QString> message;
    // Set by a successful publish or unpublish and cleared when the next operation starts. A plain
    // load ends without one, so it announces nothing.
    std::optional<PublicListingNotice> notice;

    // Keeps the listing; the message is the given one or none, never the old one.
    PublicListingState copyWith(PublicListingLoadStatus nextStatus,
        std::optional<QString> nextMessage = std::nullopt, bool clearMessage = false,
        bool clearNotice = false) const
    {
        PublicListingState next = *this;
        next.status = nextStatus;
        // clearMessage wins over nextMessage: with both given, the message ends up empty.
        next.message = clearMessage ? std::nullopt : std::move(nextMessage);
        if (clearNotice)
            next.notice.reset();
        return next;
    }

    bool operator==(const PublicListingState &) const = default;
};

// The controller of one listing sheet.
class PublicListingCubit final : public core::Controller<PublicListingState> {
public:
    explicit PublicListingCubit(PublicListingRepository &repository, QObject *parent = nullptr);

    QCoro::Task<> load(QString propertyId);
    QCoro::Task<> publish(PublishPublicListingRequest request);
    QCoro::Task<> unpublish(QString propertyId);

private:
    // Sets the saving state, then runs the change.
    QCoro::Task<> save(
        std::function<QCoro::Task<core::Result<PublicListing>>()> change, PublicListingNotice notice);

    PublicListingRepository &m_repository;
};

} // namespace public_listing
