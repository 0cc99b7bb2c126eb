#pragma once

#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/public_listing/data/public_listing_media_data_source.h"
#include "features/public_listing/data/public_listing_remote_data_source.h"
#include "features/public_listing/domain/public_listing.h"
#include "store/models/property.h"

namespace store {
class VadarRepository;
}

namespace public_listing {

// The local property records a listing change writes.
class ListingPropertyStore {
public:
    virtual ~ListingPropertyStore() = default;
    virtual std::optional<store::Property> findProperty(const QString &propertyId) = 0;
    // Written locally and queued for the backend.
    virtual void upsertProperty(store::Property property) = 0;
};

class VadarListingPropertyStore final : public ListingPropertyStore {
public:
    explicit VadarListingPropertyStore(store::VadarRepository &repository) : m_repository(repository) { }
    std::optional<store::Property> findProperty(const QString &propertyId) override;
    void upsertProperty(store::Property property) override;

private:
    store::VadarRepository &m_repository;
};

// Publishes and withdraws a property's listing for a signed-in account (never a guest's), with its
// pictures in the public bucket, and records the listing state in the local property. Pictures the
// listing no longer uses are removed only after the publish has succeeded.
class PublicListingRepositoryImpl final : public PublicListingRepository {
public:
    static constexpr const char *networkMessage
        = "Public listing changes require an internet connection. Your local property data is unchanged.";

    PublicListingRepositoryImpl(PublicListingRemoteDataSource &remote, PublicListingMediaDataSource &media,
        core::UserSession &session, ListingPropertyStore &properties, core::Clock &clock = core::Clock::system(),
        core::DataChangeNotifier *notifier = nullptr);

    QCoro::Task<core::Result<std::optional<PublicListing>>> getByPropertyId(QString propertyId) override;
    QCoro::Task<core::Result<PublicListing>> publish(PublishPublicListingRequest request) override;
    QCoro::Task<core::Result<PublicListing>> unpublish(QString propertyId) override;

    // The failure an error of a listing operation stands for.
    static core::Failure listingFailure(const std::exception_ptr &error);

private:
    void updateLocalProperty(bool published, const QString &propertyId,
        const std::optional<PublishPublicListingRequest> &request = std::nullopt);

    PublicListingRemoteDataSource &m_remote;
    PublicListingMediaDataSource &m_media;
    core::UserSession &m_session;
    ListingPropertyStore &m_properties;
    core::Clock &m_clock;
    core::DataChangeNotifier *m_notifier;
};

} // namespace public_listing
