/*
 * Reads a property's listing row from the table and changes it through two backend procedures.
 * Each result passes through the same row reader, so a malformed row throws in the same way
 * whichever call fetched it.
 */
#include "features/public_listing/data/public_listing_remote_data_source.h"

namespace public_listing {

QCoro::Task<std::optional<PublicListingModel>> SupabasePublicListingRemoteDataSource::getByPropertyId(
    QString propertyId)
{
    const core::OrderedJson row = co_await m_client.from(QStringLiteral("public_property_listings"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("property_id"), propertyId)
                                .maybeSingle();
    // No matching row is an ordinary result, reported as none and not as an error.
    if (!row.is_object())
        co_return std::nullopt;
    co_return PublicListingModel::fromJson(row);
}

QCoro::Task<PublicListingModel> SupabasePublicListingRemoteDataSource::publish(
    PublishPublicListingRequest request)
{
    const core::OrderedJson answer
        = co_await m_client.rpc(QStringLiteral("publish_property_listing_v2"), request.toRpcParameters());
    // The answer may be an object or a list holding one, so it is unwrapped before the row reader,
    // which accepts only objects.
    co_return PublicListingModel::fromJson(publicListingAnswerObject(answer));
}

QCoro::Task<PublicListingModel> SupabasePublicListingRemoteDataSource::unpublish(QString propertyId)
{
    core::OrderedJson params = core::OrderedJson::object();
    params["p_property_id"] = core::toStdString(propertyId);
    const core::OrderedJson answer = co_await m_client.rpc(QStringLiteral("unpublish_property_listing"), params);
    co_return PublicListingModel::fromJson(publicListingAnswerObject(answer));
}

} // namespace public_listing
