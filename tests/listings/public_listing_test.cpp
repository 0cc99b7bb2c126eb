#include "core/json_map_reader.h"
#include "features/public_listing/data/public_listing_media_data_source.h"
#include "features/public_listing/data/public_listing_model.h"
#include "features/public_listing/data/public_listing_remote_data_source.h"
#include "features/public_listing/data/public_listing_repository_impl.h"
#include "features/public_listing/presentation/controllers/public_listing_cubit.h"

#include "support/stand_in_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

using namespace public_listing;

namespace {

PublicListingModel listingFrom(const char *json)
{
    return PublicListingModel::fromJson(core::OrderedJson::parse(json));
}

// A local property store held in a vector. Lookups hand out copies, so a change becomes visible in
// rows only once it is written back.
class MemoryPropertyStore final : public ListingPropertyStore {
public:
    std::optional<store::Property> findProperty(const QString &propertyId) override
    {
        for (const store::Property &property : rows) {
            if (property.propertyId == propertyId)
                return property;
        }
        return std::nullopt;
    }
    // Replaces a row with the same id and does not add an unknown one, but the call is counted
    // either way. A count of 0 therefore proves that the repository did not try to write, which
    // the rows alone could not show.
    void upsertProperty(store::Property property) override
    {
        ++writes;
        for (store::Property &row : rows) {
            if (row.propertyId == property.propertyId)
                row = property;
        }
    }
    std::vector<store::Property> rows;
    int writes = 0;
};

// A signed-in landlord with one property, p1, known to both the server and the local store. Each
// test gets a fresh server, folder and store.
class PublicListings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The media folder is a subfolder, so that tests can also place files beside it, outside
        // the folder that pictures may be taken from.
        ASSERT_TRUE(QDir(mediaFolder.path()).mkpath(QStringLiteral("media")));
        // The sign-up comes first because the session, the server row and the local row all need
        // the id it returns.
        ownerId = standIn.signUp(QStringLiteral("lister@example.com"));
        core::User user;
        user.userId = ownerId;
        user.role = core::UserRole::landlord;
        session.updateUser(user);
        standIn.putRow("properties", "p1",
            core::OrderedJson {{"property_id", "p1"}, {"user_id", core::toStdString(ownerId)},
                {"property_name", "Bole House"}},
            ownerId);
        store::Property local;
        local.propertyId = QStringLiteral("p1");
        local.userId = ownerId;
        local.propertyName = QStringLiteral("Bole House");
        properties.rows.push_back(local);
        // Built here and not as a plain member, since the permitted folder is known only once the
        // temporary directory exists. The repository takes a reference to it and so has to come
        // second.
        media = std::make_unique<SupabasePublicListingMediaDataSource>(
            *standIn.client, session, QStringList {mediaPath()});
        repository = std::make_unique<PublicListingRepositoryImpl>(
            remote, *media, session, properties, clock, &notifier);
    }

    QString mediaPath() const { return mediaFolder.path() + QStringLiteral("/media"); }
    // A small picture written in the format of its suffix.
    QString picture(const QString &path, const char *format)
    {
        // The picture is really encoded, because publishing is expected to send just files that
        // can be decoded.
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, format)) << path.toStdString();
        return path;
    }
    // Writes arbitrary bytes under a picture's name, for files that cannot be decoded. The file is
    // flushed and closed when it goes out of scope, before the caller uses the path.
    QString bytesFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Gives the last path segment of each object in the owner's folder for p1, in the order the
    // listing returns them. A test that expects several names has to sort them first.
    QStringList folderObjects()
    {
        QStringList names;
        for (const QString &path : runTask(media->listFolder(ownerId + QStringLiteral("/p1"))))
            names << path.section(QLatin1Char('/'), -1);
        return names;
    }
    // The blanks around the name, the capital in "Building" and the lower-case "etb" are there on
    // purpose: the published listing is later expected to hold "Bole House", "building" and "ETB".
    PublishPublicListingRequest request(QStringList pictures = {})
    {
        PublishPublicListingRequest made;
        made.propertyId = QStringLiteral("p1");
        made.propertyName = QStringLiteral(" Bole House ");
        made.hierarchyType = QStringLiteral("Building");
        made.propertyType = core::MarketPropertyType::mixedUse;
        made.listingPurpose = core::PropertyListingPurpose::rent;
        made.listingPrice = 1500;
        made.currencyCode = QStringLiteral("etb");
        made.propertyCondition = QStringLiteral("moveInReady");
        made.pictureLocations = std::move(pictures);
        made.showPhone = true;
        return made;
    }

    // The order matters in both directions: remote is initialised from the client of standIn, and
    // on the way out the repository is destroyed before the media source and the other members it
    // was given.
    StandInSession standIn;
    QTemporaryDir mediaFolder;
    core::FakeClock clock;
    core::UserSession session;
    core::DataChangeNotifier notifier;
    MemoryPropertyStore properties;
    SupabasePublicListingRemoteDataSource remote {*standIn.client};
    std::unique_ptr<SupabasePublicListingMediaDataSource> media;
    std::unique_ptr<PublicListingRepositoryImpl> repository;
    QString ownerId;
};

} // namespace

TEST(PublicListingRecords, ReadsBackendRowsTolerantly)
{
    // An old row. The null listing_price falls back to monthly_price, and " Building " is no
    // market type, so it is trimmed and lower-cased into the hierarchy type. A hierarchy that is
    // no list becomes empty, an unreadable time becomes 0, the empty picture address is dropped
    // and the numeric id turns into text.
    const PublicListingModel legacy = listingFrom(R"({"listing_price":null,"monthly_price":1500,
        "property_type":" Building ","hierarchy":"not a list","published_at":"yesterday","listing_purpose":"sale",
        "picture_urls":["https://a", "", "https://b"], "is_active":true, "listing_id": 42})");
    EXPECT_EQ(legacy.price, 1500.0);
    EXPECT_EQ(legacy.hierarchyType, "building");
    EXPECT_EQ(legacy.propertyType, std::nullopt);
    EXPECT_TRUE(legacy.hierarchy.isEmpty());
    EXPECT_EQ(legacy.publishedAt.microsecondsSinceEpoch(), 0);
    EXPECT_EQ(legacy.rentPeriod, std::nullopt) << "a sale has no rent period";
    EXPECT_EQ(legacy.pictureUrls, (QStringList {"https://a", "https://b"}));
    EXPECT_EQ(legacy.listingId, "42");

    // Of the three hierarchy entries the first has no id and the second is no object, so one
    // remains. Its depth 1.7 is cut to 1 and its missing name becomes empty. "house" is a market
    // type, so the hierarchy type is taken from the entry instead.
    const PublicListingModel market = listingFrom(R"({"property_type":"house","hierarchy":[
        {"property_name":"no id"}, 5, {"property_id":"f1","property_type":"floor","depth":1.7}]})");
    EXPECT_EQ(market.price, 0.0);
    EXPECT_EQ(market.propertyType, core::MarketPropertyType::house);
    ASSERT_EQ(market.hierarchy.size(), 1);
    EXPECT_EQ(market.hierarchy.first(), (PublicListingHierarchyItem {"f1", "", "floor", 1}));
    EXPECT_EQ(market.hierarchyType, "floor");
    // Neither a purpose nor a period is given, and the listing reads as a monthly rent.
    EXPECT_EQ(market.rentPeriod, core::RentPeriod::month);
    EXPECT_EQ(market.currencyCode, "ETB");
    EXPECT_EQ(listingFrom(R"({})").hierarchyType, "property");

    // The tolerance has an end: a flag or a price of the wrong JSON type throws and is not
    // replaced by a default.
    EXPECT_THROW(listingFrom(R"({"is_active":"yes"})"), core::JsonReadError);
    EXPECT_THROW(listingFrom(R"({"listing_price":"12"})"), core::JsonReadError);
    // An answer has to be an object or a list that starts with one. The empty list, the number and
    // the text are refused.
    for (const char *answer : {"[]", "5", "\"text\""})
        EXPECT_THROW(publicListingAnswerObject(core::OrderedJson::parse(answer)), core::JsonReadError)
            << answer;
    // A list with one object is unwrapped to that object.
    EXPECT_EQ(publicListingAnswerObject(core::OrderedJson::parse(R"([{"a":1}])")).dump(), R"({"a":1})");
}

TEST(PublicListingRecords, ThePublishParametersAreNormalised)
{
    PublishPublicListingRequest sale;
    sale.propertyId = QStringLiteral("p1");
    sale.hierarchyType = QStringLiteral(" Room ");
    sale.propertyType = core::MarketPropertyType::mixedUse;
    sale.listingPurpose = core::PropertyListingPurpose::sale;
    // A period that does not belong to a sale. It has to come out as null.
    sale.rentPeriod = core::RentPeriod::week;
    sale.currencyCode = QStringLiteral("etb");
    sale.description = QStringLiteral("   ");
    // The blank address has to become null, just like the blank description above.
    sale.hierarchy = {{"p1", "Room 1", "room", 0, QStringLiteral(" ")}};
    const core::OrderedJson params = sale.toRpcParameters();
    EXPECT_EQ(params["p_rent_period"], nullptr);
    EXPECT_EQ(params["p_currency_code"], "ETB");
    EXPECT_EQ(params["p_description"], nullptr);
    EXPECT_EQ(params["p_property_type"], "mixed_use");
    EXPECT_EQ(params["p_hierarchy_type"], "room");
    // Compared as text, so the order of the keys counts too. It also shows that the type of an
    // entry is sent as hierarchy_type.
    EXPECT_EQ(params["p_hierarchy"].dump(),
        R"([{"property_id":"p1","property_name":"Room 1","hierarchy_type":"room","property_address":null,"depth":0}])");
    // Values that are not set stay in the call as null and are not left out, so the number of
    // parameters does not depend on the request.
    EXPECT_EQ(params.size(), 19u);
    EXPECT_EQ(params.begin().key(), "p_property_id");

    PublishPublicListingRequest rent = sale;
    rent.listingPurpose = core::PropertyListingPurpose::rent;
    // A rent without a period is sent as a monthly one, where the sale above sent null.
    rent.rentPeriod.reset();
    EXPECT_EQ(rent.toRpcParameters()["p_rent_period"], "month");
    EXPECT_EQ(rent.copyWithPictureLocations({"https://x"}).pictureLocations, QStringList {"https://x"});
}

TEST_F(PublicListings, GuestsAreRefusedWithoutAnyRequest)
{
    session.updateGuestMode(true);
    // Counted after the set-up, so that equality at the end means neither call below reached the
    // network.
    const std::size_t before = standIn.transport.requests.size();
    const core::Result<PublicListing> published = runTask(repository->publish(request()));
    ASSERT_FALSE(published);
    EXPECT_EQ(
        published.error(), core::Failure::permissionDenied("Guest accounts cannot publish public listings."));
    const core::Result<PublicListing> withdrawn = runTask(repository->unpublish(QStringLiteral("p1")));
    ASSERT_FALSE(withdrawn.has_value());
    EXPECT_EQ(withdrawn.error().customErrorMessage, "Guest accounts cannot unpublish public listings.");
    EXPECT_EQ(standIn.transport.requests.size(), before);
}

TEST_F(PublicListings, PublishingUploadsOnlyDecodedPicturesOfTheMediaFolderAndKeepsTheOwnAddresses)
{
    const QString png = picture(mediaPath() + QStringLiteral("/front.PNG"), "PNG");
    // Lies inside the media folder but holds no picture, so being in the right place is not
    // enough.
    const QString heic
        = bytesFile(mediaPath() + QStringLiteral("/phone.HEIC"), QByteArray("ftypheic not a picture"));
    // A real picture that lies outside the folder and was not picked. It differs from the next one
    // in permission, not in quality.
    const QString outside = picture(mediaFolder.path() + QStringLiteral("/private.png"), "PNG");
    const QString picked = picture(mediaFolder.path() + QStringLiteral("/picked.jpg"), "JPG");
    // Permits this single file although it is outside the media folder, as if the user had chosen
    // it.
    media->allowPickedFile(picked);

    // A first publish leaves an object that the second publish no longer uses.
    const core::Result<PublicListing> first = runTask(repository->publish(request({png})));
    ASSERT_TRUE(first) << first.error().customErrorMessage.toStdString();
    ASSERT_EQ(first->pictureUrls.size(), 1);
    // The public address of the uploaded picture, handed back later the way an edited listing
    // would do it.
    const QString kept = first->pictureUrls.first();
    const QString stale = picture(mediaPath() + QStringLiteral("/old.png"), "PNG");
    ASSERT_TRUE(runTask(repository->publish(request({png, stale}))));
    // Two objects and not three: the object name is built from position, modification time and
    // size, so front.PNG at position 0 has the same name in both publishes.
    EXPECT_EQ(folderObjects().size(), 2);

    // An address in the same bucket but in the folder of someone else's property. It is kept as an
    // address and nothing is uploaded for it.
    const QString otherBucket = standIn.client->baseUrl()
        + QStringLiteral("/storage/v1/object/public/public-listing-media/someone/p9/x.png");
    // Of the eight entries three survive: the kept address, the picked file and the foreign
    // address. The HEIC file does not decode, the private picture is not permitted, the second
    // kept is a duplicate, one entry is blank and the last file does not exist.
    const core::Result<PublicListing> published
        = runTask(repository->publish(request({kept, QUrl::fromLocalFile(heic).toString(), outside, picked,
            kept, otherBucket, QStringLiteral("  "), mediaPath() + QStringLiteral("/missing.png")})));
    ASSERT_TRUE(published) << published.error().customErrorMessage.toStdString();
    ASSERT_EQ(published->pictureUrls.size(), 3) << published->pictureUrls.join(' ').toStdString();
    EXPECT_EQ(published->pictureUrls[0], kept);
    EXPECT_EQ(published->pictureUrls[2], otherBucket);
    const QFileInfo pickedInfo(picked);
    // The 3 is the position of the picked file in the request, counted from 0 and including the
    // entries that are dropped. It is not its place in the result, which is 1.
    const QString pickedName = QStringLiteral("3_%1_%2.jpg")
                                   .arg(pickedInfo.lastModified().toMSecsSinceEpoch())
                                   .arg(pickedInfo.size());
    EXPECT_TRUE(published->pictureUrls[1].endsWith(ownerId + QStringLiteral("/p1/") + pickedName))
        << published->pictureUrls[1].toStdString();

    // The objects of the folder are the ones the listing uses; the stale one went after the publish.
    QStringList objects = folderObjects();
    objects.sort();
    // The kept address is turned back into its object path, because the folder holds names and not
    // public addresses.
    QStringList expected {
        SupabasePublicListingMediaDataSource::bucketObjectPath(kept)->section('/', -1), pickedName};
    expected.sort();
    EXPECT_EQ(objects, expected);
    const auto uploads = standIn.transport.to(QStringLiteral(".jpg"));
    // Stops the test here if nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back().header(QStringLiteral("Content-Type")), "image/jpeg");
    // The age is in seconds: 365 days of 86,400 seconds make 31,536,000, so the picture may be
    // cached for a year.
    EXPECT_EQ(uploads.back().header(QStringLiteral("cache-control")), "max-age=31536000");
    // Looks at the requests of the whole test, the two earlier publishes included. The path is
    // lower-cased because the file ends in ".HEIC".
    for (const store::HttpRequest &sent : standIn.transport.requests)
        EXPECT_FALSE(sent.url.path().toLower().endsWith(".heic")) << "a HEIC file is never sent";

    EXPECT_TRUE(published->isActive);
    EXPECT_EQ(published->title, "Bole House");
    EXPECT_EQ(published->price, 1500.0);
    EXPECT_EQ(published->currencyCode, "ETB");
    EXPECT_EQ(published->hierarchyType, "building");
    ASSERT_TRUE(properties.rows.front().isPubliclyListed);
    // The local property keeps the currency as the request spelled it, while the returned listing
    // above has it in capitals.
    EXPECT_EQ(properties.rows.front().listingCurrencyCode, "etb");
    // The request carries the condition as text, and the local property stores it as the enum
    // value.
    EXPECT_EQ(properties.rows.front().propertyCondition, core::AssetCondition::moveInReady);
    EXPECT_EQ(properties.rows.front().marketPropertyType, core::MarketPropertyType::mixedUse);
}

TEST_F(PublicListings, UnpublishingWithdrawsTheListingAndEmptiesItsFolder)
{
    const QString png = picture(mediaPath() + QStringLiteral("/front.png"), "PNG");
    ASSERT_TRUE(runTask(repository->publish(request({png}))));
    const core::Result<PublicListing> withdrawn = runTask(repository->unpublish(QStringLiteral("p1")));
    ASSERT_TRUE(withdrawn) << withdrawn.error().customErrorMessage.toStdString();
    EXPECT_FALSE(withdrawn->isActive);
    EXPECT_FALSE(properties.rows.front().isPubliclyListed);
    // The published picture has to be gone as well, not just hidden with the listing.
    EXPECT_TRUE(folderObjects().isEmpty());

    // A withdrawn listing can still be read and is merely inactive. The result has two layers: a
    // failure of the read itself, and within a success an empty value for a property that has no
    // listing, as p2 shows.
    const core::Result<std::optional<PublicListing>> read
        = runTask(repository->getByPropertyId(QStringLiteral("p1")));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    EXPECT_FALSE((*read)->isActive);
    const core::Result<std::optional<PublicListing>> none
        = runTask(repository->getByPropertyId(QStringLiteral("p2")));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(PublicListings, PicturesPastTheFirstPageOfTheFolderAreRemovedToo)
{
    // More pictures than one listing page holds, from earlier publications.
    backend::DocumentStore &store = standIn.server->context().store();
    // One page and 200 more, so a clean-up that reads a single page would leave objects behind.
    const int earlier = SupabasePublicListingMediaDataSource::listPageSize + 200;
    // Put straight into the store, which spares well over 200 uploads. The number is padded to
    // four digits, as in old-0007.png.
    for (int i = 0; i < earlier; ++i)
        store.putObject(QString::fromLatin1(SupabasePublicListingMediaDataSource::bucket),
            ownerId + QStringLiteral("/p1/old-%1.png").arg(i, 4, 10, QLatin1Char('0')),
            backend::StoredObject {ownerId, QStringLiteral("image/png")});
    // Makes sure that the listing itself goes past the first page. Otherwise the checks below
    // could pass on a partial view of the folder.
    ASSERT_EQ(folderObjects().size(), earlier);

    const QString png = picture(mediaPath() + QStringLiteral("/front.png"), "PNG");
    const core::Result<PublicListing> published = runTask(repository->publish(request({png})));
    ASSERT_TRUE(published) << published.error().customErrorMessage.toStdString();
    ASSERT_EQ(published->pictureUrls.size(), 1);
    EXPECT_EQ(folderObjects(),
        QStringList {SupabasePublicListingMediaDataSource::bucketObjectPath(published->pictureUrls.front())
                         ->section('/', -1)});

    // Fills the folder again under new names. The picture just published is still there, so
    // unpublishing has one object more to remove than this loop adds.
    for (int i = 0; i < earlier; ++i)
        store.putObject(QString::fromLatin1(SupabasePublicListingMediaDataSource::bucket),
            ownerId + QStringLiteral("/p1/again-%1.png").arg(i, 4, 10, QLatin1Char('0')),
            backend::StoredObject {ownerId, QStringLiteral("image/png")});
    ASSERT_TRUE(runTask(repository->unpublish(QStringLiteral("p1"))));
    EXPECT_EQ(folderObjects(), QStringList());
}

TEST_F(PublicListings, RefusalsAndLostConnectionsAreMappedAndLeaveTheLocalPropertyAlone)
{
    // Another landlord's property: the procedure refuses with 42501.
    standIn.putRow("properties", "p2",
        core::OrderedJson {{"property_id", "p2"}, {"user_id", "someone-else"}, {"property_name", "Not mine"}},
        "someone-else");
    // The request is otherwise valid, so the refusal comes from the owner of p2 and not from the
    // contents.
    PublishPublicListingRequest foreign = request();
    foreign.propertyId = QStringLiteral("p2");
    const core::Result<PublicListing> refused = runTask(repository->publish(foreign));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, core::FailureKind::permissionDeniedFailure);

    // A publish of a property that is not stored locally writes nothing locally.
    standIn.putRow("properties", "p3",
        core::OrderedJson {
            {"property_id", "p3"}, {"user_id", core::toStdString(ownerId)}, {"property_name", "Remote only"}},
        ownerId);
    PublishPublicListingRequest remoteOnly = request();
    remoteOnly.propertyId = QStringLiteral("p3");
    ASSERT_TRUE(runTask(repository->publish(remoteOnly)));
    // Covers the refused publish as well, since the count has been running from the start of the
    // test.
    EXPECT_EQ(properties.writes, 0);

    // Destroys the server while the client lives on, so its next request finds no one. This has to
    // stay the last step, as nothing after it can be answered.
    standIn.server.reset();
    const core::Result<PublicListing> offline = runTask(repository->publish(request()));
    ASSERT_FALSE(offline);
    // Compares the whole failure, message included, so a lost connection is not mistaken for a
    // database error.
    EXPECT_EQ(offline.error(), core::Failure::network(PublicListingRepositoryImpl::networkMessage));
    EXPECT_FALSE(properties.rows.front().isPubliclyListed);
    EXPECT_EQ(properties.writes, 0);
}

TEST_F(PublicListings, TheControllerKeepsTheLastListingThroughAFailure)
{
    PublicListingCubit cubit(*repository);
    std::vector<PublicListingState> states;
    // Keeps a copy of each state as it is sent out, so that passing states such as loading and
    // saving can be checked after the task has ended.
    QObject::connect(&cubit, &core::ControllerBase::stateChanged, [&] { states.push_back(cubit.state()); });

    runTask(cubit.load(QStringLiteral("p1")));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].status, PublicListingLoadStatus::loading);
    // Nothing has been published yet. That is a ready state without a listing and not a failure.
    EXPECT_EQ(states[1],
        (PublicListingState {PublicListingLoadStatus::ready, std::nullopt, std::nullopt, std::nullopt}));

    // Each publish sends out two states, saving and then the outcome, which makes 2 + 4 = 6. The
    // second publish is needed because it starts with a notice already set: state 4 shows that
    // saving clears it.
    runTask(cubit.publish(request()));
    runTask(cubit.publish(request()));
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[2].status, PublicListingLoadStatus::saving);
    EXPECT_EQ(states[4].notice, std::nullopt) << "the saving state carries no notice";
    EXPECT_EQ(states[5].notice, PublicListingNotice::published);
    // A copy taken before the failure, to compare with what the controller holds afterwards.
    const std::optional<PublicListing> listing = states[5].listing;
    ASSERT_TRUE(listing);

    // Guest mode is a simple way to make a publish fail while a listing is loaded. The listing
    // stays, the failure message appears and the earlier notice goes.
    session.updateGuestMode(true);
    runTask(cubit.publish(request()));
    EXPECT_EQ(cubit.state().status, PublicListingLoadStatus::failure);
    EXPECT_EQ(cubit.state().message, "Guest accounts cannot publish public listings.");
    EXPECT_EQ(cubit.state().listing, listing);
    EXPECT_EQ(cubit.state().notice, std::nullopt);
    session.updateGuestMode(false);
    runTask(cubit.unpublish(QStringLiteral("p1")));
    // The message of the failed publish does not outlast the next success.
    EXPECT_EQ(cubit.state().message, std::nullopt);
    EXPECT_EQ(cubit.state().notice, PublicListingNotice::unpublished);
}
