/*
 * Puts fetching, publishing and unpublishing a property's listing behind an interface, with an
 * implementation that runs on a backend client. Callers that hold only the interface can be given
 * another source.
 */
#pragma once

#include "features/public_listing/data/public_listing_model.h"
#include "store/backend_client.h"

namespace public_listing {

// The listing table is read only; changes go through the two procedures. Everything throws.
class PublicListingRemoteDataSource {
public:
    virtual ~PublicListingRemoteDataSource() = default;
    virtual QCoro::Task<std::optional<PublicListingModel>> getByPropertyId(QString propertyId) = 0;
    virtual QCoro::Task<PublicListingModel> publish(PublishPublicListingRequest request) = 0;
    virtual QCoro::Task<PublicListingModel> unpublish(QString propertyId) = 0;
};

class SupabasePublicListingRemoteDataSource final : public PublicListingRemoteDataSource {
public:
    explicit SupabasePublicListingRemoteDataSource(store::BackendClient &client) : m_client(client) { }

    QCoro::Task<std::optional<PublicListingModel>> getByPropertyId(QString propertyId) override;
    QCoro::Task<PublicListingModel> publish(PublishPublicListingRequest request) override;
    QCoro::Task<PublicListingModel> unpublish(QString propertyId) override;

private:
    // Not owned: the client has to outlive this object and any of its calls still waiting for an
    // answer.
    store::BackendClient &m_client;
};

} // namespace public_listing
