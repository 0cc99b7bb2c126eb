/*
 * Carries out publishing and unpublishing by joining the media source, the remote source and the
 * local property store, and turns exceptions into failed results. Publishing uploads pictures
 * first, then sends the listing, then removes stale pictures and updates the local property.
 * Unpublishing withdraws the listing first and deletes its pictures last. Trouble while clearing
 * pictures is only logged, as the listing itself has already changed by then.
 */
#include "features/public_listing/data/public_listing_repository_impl.h"

#include "core/json_map_reader.h"
#include "store/vadar_repository.h"

#include <QDebug>

namespace public_listing {

std::optional<store::Property> VadarListingPropertyStore::findProperty(const QString &propertyId)
{
    store::StoreQuery query = store::StoreQuery::where(QStringLiteral("propertyId"), core::SqlValue(propertyId));
    query.limit = 1;
    std::vector<store::Property> found = m_repository.get<store::Property>(query);
    if (found.empty())
        return std::nullopt;
    // Moves the property out of the local vector, which is discarded anyway, to save a copy.
    return std::move(found.front());
}

void VadarListingPropertyStore::upsertProperty(store::Property property)
{
    m_repository.upsert(std::move(property));
}

// The notifier may be null, in which case updateLocalProperty uses the shared instance. The other
// collaborators are held by reference and must outlive the repository.
PublicListingRepositoryImpl::PublicListingRepositoryImpl(PublicListingRemoteDataSource &remote,
    PublicListingMediaDataSource &media, core::UserSession &session, ListingPropertyStore &properties, core::Clock &clock,
    core::DataChangeNotifier *notifier)
    : m_remote(remote), m_media(media), m_session(session), m_properties(properties), m_clock(clock),
      m_notifier(notifier)
{
}

// Rethrows the stored exception to sort it by type, so the pointer must not be null.
core::Failure PublicListingRepositoryImpl::listingFailure(const std::exception_ptr &error)
{
    const core::Failure network = core::Failure::network(QString::fromLatin1(networkMessage));
    try {
        std::rethrow_exception(error);
    } catch (const store::BackendError &backend) {
        // Tested before the service, so a lost connection reads the same whether it struck during
        // an upload or a procedure call.
        if (backend.isNetworkError())
            return network;
        if (backend.service() == store::BackendService::auth)
            return core::Failure::auth(backend.message());
        if (backend.service() == store::BackendService::storage)
            return core::Failure::server(backend.message());
        // Only errors from services other than auth and storage get this far. 42501 is
        // PostgreSQL's code for insufficient privilege.
        if (backend.code() == QLatin1String("42501"))
            return core::Failure::permissionDenied(backend.message());
        return core::Failure::server(backend.message());
    } catch (const std::exception &other) {
        const auto *app = dynamic_cast<const core::AppException *>(&other);
        const QString text = app ? app->message() : QString::fromUtf8(other.what());
        const QString lower = text.toLower();
        // The hints must be written in lower case, since they are looked up in lower-cased text:
        // "Connection refused by host" becomes the network failure.
        for (const char *hint : {"socketexception", "failed host lookup", "network is unreachable",
                 "connection refused", "clientexception"}) {
            if (lower.contains(QLatin1String(hint)))
                return network;
        }
        return core::Failure::server(text);
    } catch (...) {
        return core::Failure::server(QStringLiteral("unknown error"));
    }
}

QCoro::Task<core::Result<std::optional<PublicListing>>> PublicListingRepositoryImpl::getByPropertyId(
    QString propertyId)
{
    std::exception_ptr error;
    try {
        const std::optional<PublicListingModel> listing
            = co_await m_remote.getByPropertyId(std::move(propertyId));
        // An empty optional is a success meaning the property has no listing; failures take the
        // path below.
        co_return listing ? std::optional<PublicListing>(*listing) : std::nullopt;
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(listingFailure(error));
}

QCoro::Task<core::Result<PublicListing>> PublicListingRepositoryImpl::publish(PublishPublicListingRequest request)
{
    // Guests are turned away before any picture is uploaded.
    if (!m_session.isPermanentAccount())
        co_return core::fail(
            core::Failure::permissionDenied(QStringLiteral("Guest accounts cannot publish public listings.")));
    std::exception_ptr error;
    try {
        // The uploads come first because the request must carry the final public addresses in
        // place of local paths.
        const PreparedListingPictures pictures
            = co_await m_media.preparePublicPictureUrls(request.pictureLocations, request.propertyId);
        const PublicListingModel listing
            = co_await m_remote.publish(request.copyWithPictureLocations(pictures.urls));
        // Runs only after the publish succeeded. Removing earlier could strip pictures from a
        // listing that is still in use if the publish then failed.
        try {
            co_await m_media.removeStaleObjects(pictures);
        } catch (const std::exception &stale) {
            qWarning().noquote() << "Public listing: could not remove pictures the listing no longer uses:"
                                 << stale.what();
        }
        updateLocalProperty(true, request.propertyId, request);
        co_return PublicListing(listing);
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(listingFailure(error));
}

QCoro::Task<core::Result<PublicListing>> PublicListingRepositoryImpl::unpublish(QString propertyId)
{
    if (!m_session.isPermanentAccount())
        co_return core::fail(
            core::Failure::permissionDenied(QStringLiteral("Guest accounts cannot unpublish public listings.")));
    std::exception_ptr error;
    try {
        const PublicListingModel listing = co_await m_remote.unpublish(propertyId);
        // Called without a request, so only the listed flag changes.
        updateLocalProperty(false, propertyId);
        // The pictures go only once the listing is withdrawn, and a failure here still lets the
        // method report success.
        try {
            co_await m_media.deletePublicListingMedia(propertyId);
        } catch (const std::exception &media) {
            qWarning().noquote() << "Public listing: could not remove the listing's pictures:"
                                 << media.what();
        }
        co_return PublicListing(listing);
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(listingFailure(error));
}

void PublicListingRepositoryImpl::updateLocalProperty(
    bool published, const QString &propertyId, const std::optional<PublishPublicListingRequest> &request)
{
    const std::optional<store::Property> stored = m_properties.findProperty(propertyId);
    // Without a local copy of the property there is nothing to update, and no change is announced
    // either.
    if (!stored)
        return;
    store::Property::Changes changes;
    changes.isPubliclyListed = published;
    // Present on publish only, so unpublishing leaves the stored price, purpose and period as they
    // were.
    if (request) {
        const QString condition = request->propertyCondition.value_or(QString()).trimmed();
        // emplace fills the outer optional even when the inner value is empty, which tells
        // clearing the condition apart from leaving it untouched. A blank condition such as "  "
        // clears it.
        changes.propertyCondition.emplace(
            condition.isEmpty() ? std::nullopt : core::assetConditionFromStoredValue(condition));
        changes.marketPropertyType.emplace(request->propertyType);
        changes.listingPurpose.emplace(request->listingPurpose);
        changes.listingPrice.emplace(request->listingPrice);
        changes.listingCurrencyCode.emplace(request->currencyCode);
        // A sale has no rent period, so one that is still in the request is dropped.
        changes.rentPeriod.emplace(
            request->listingPurpose == core::PropertyListingPurpose::sale ? std::nullopt : request->rentPeriod);
    }
    // Saved before the notification goes out, so listeners that reload find the new values.
    m_properties.upsertProperty(stored->copyWith(m_clock.now(), changes));
    (m_notifier ? *m_notifier : core::DataChangeNotifier::instance())
        .notify(core::DataType::property, QStringLiteral("public-listing"));
}

} // namespace public_listing
