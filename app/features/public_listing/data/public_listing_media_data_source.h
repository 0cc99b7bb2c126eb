#pragma once

#include "core/session/user_session.h"
#include "store/backend_client.h"

#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace public_listing {

// The pictures a publish sends, and what of the property's media folder they still use.
struct PreparedListingPictures {
    QStringList urls;
    // "<owner folder>/<property id>"
    QString folder;
    QSet<QString> keptObjectPaths;
};

// The listing pictures in the storage bucket "public-listing-media", under
// "<owner folder>/<property id>/". Everything throws.
class PublicListingMediaDataSource {
public:
    virtual ~PublicListingMediaDataSource() = default;
    // Public addresses stay as they are; local pictures are uploaded. Nothing is removed here.
    virtual QCoro::Task<PreparedListingPictures> preparePublicPictureUrls(
        QStringList locations, QString propertyId)
        = 0;
    // Removes the folder's objects that the prepared pictures no longer use, in one request.
    virtual QCoro::Task<> removeStaleObjects(PreparedListingPictures prepared) = 0;
    // Removes every object of the property's folder.
    virtual QCoro::Task<> deletePublicListingMedia(QString propertyId) = 0;
};

// A local picture is uploaded only when it lies inside one of the media folders
// (store::StorePaths::mediaFolders()) or was picked by the user for this listing (allowPickedFile), and only
// when it decodes as a JPEG, PNG, WebP or GIF image; anything else is left out, so a stored path cannot
// publish some other file of the user's.
class SupabasePublicListingMediaDataSource final : public PublicListingMediaDataSource {
public:
    static constexpr const char *bucket = "public-listing-media";
    // Entries of one listing page, and objects of one removal, at most.
    static constexpr int listPageSize = 1000;
    static constexpr const char *cacheSeconds = "31536000";

    SupabasePublicListingMediaDataSource(
        store::BackendClient &client, core::UserSession &session, QStringList mediaFolders);

    // A file the user chose in a file dialog for a listing.
    void allowPickedFile(const QString &path);

    QCoro::Task<PreparedListingPictures> preparePublicPictureUrls(
        QStringList locations, QString propertyId) override;
    QCoro::Task<> removeStaleObjects(PreparedListingPictures prepared) override;
    QCoro::Task<> deletePublicListingMedia(QString propertyId) override;

    // The object path of an address of this bucket; none for any other address.
    static std::optional<QString> bucketObjectPath(const QString &address);
    // The paths of the objects directly inside the folder.
    QCoro::Task<QStringList> listFolder(QString folder);

private:
    // Removes the objects of the bucket, a request per `listPageSize` of them.
    QCoro::Task<> removeObjects(QStringList paths);
    QString ownerFolder() const;
    bool mayUpload(const QString &canonicalPath) const;

    store::BackendClient &m_client;
    core::UserSession &m_session;
    QStringList m_mediaFolders;
    QSet<QString> m_pickedFiles;
};

} // namespace public_listing
