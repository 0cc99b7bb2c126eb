/*
 * Checks how a path or address becomes an image source, how the shared loader decodes, caches or
 * refuses that source, and how the picture widgets show the outcome. The path tests call plain
 * functions; the rest go through one process-wide loader, so a fixture resets its folders, cache
 * and limit. Test pictures are painted in memory, encoded, and loaded through a helper that runs
 * the event loop until the loader calls back. Web requests are answered by a small loopback server
 * living on the test's own thread.
 */
#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_thumbnail.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_image_source.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/service/image_compression_utility.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::KitImageSource;
using Kind = core::KitImageSource::Kind;

// Returns an empty array when Qt has no writer for the format, since the result of `save` is not
// looked at here. The decode test checks for that before it loads anything.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// The top-left quarter is amber (red 0xF9) and the rest is `color` (red 0x2E by default), so one
// pixel read from the corner shows whether a decoder kept both the layout and the colour.
QImage sample(int w, int h, QRgb color = 0xFF2E7D32)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(0xFFF9A825));
    return image;
}

// Turns the callback into a return value by running events until it fires. `receiver` is declared
// after `result`, so it is destroyed first and the loader's receiver never outlives the variable
// the callback writes to. A timeout is recorded as a failure but does not stop the test, hence the
// substitute result that callers can still query.
core::KitImageResult loadNow(const KitImageSource &source, int width = 0)
{
    std::optional<core::KitImageResult> result;
    QObject receiver;
    core::KitImageLoader::instance().load(
        source, width, &receiver, [&](const core::KitImageResult &r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(core::KitImageResult {{}, "timeout"});
}

// Creates the parent folders first because `QFile::open` does not. The assertion returns from this
// helper only; the calling test carries on. The file is flushed and closed when `file` goes out of
// scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives each test its own temporary folder with one media folder inside, registered as the
// loader's only local folder. Files written elsewhere in `dir` therefore count as outside.
class KitImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gallery::reset();
        ASSERT_TRUE(dir.isValid());
        media = dir.filePath("Documents/Tavenor/Pictures");
        QDir().mkpath(media);
        core::KitImageLoader::instance().setLocalFolders({media});
        core::KitImageLoader::instance().clearCache();
        // The cache limit test lowers this to 90,000 and `TearDown` does not put it back, so each
        // test starts by restoring the default.
        core::KitImageLoader::instance().setCacheLimitBytes(core::KitImageLoader::defaultCacheBytes);
    }
    void TearDown() override
    {
        core::KitImageLoader::instance().setLocalFolders({});
        core::KitImageLoader::instance().clearCache();
        drainEvents();
        // Objects released with `deleteLater` wait for control to return to an event loop, and a
        // test body has none running around it. Sending the deletions by hand destroys them here
        // and not during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTemporaryDir dir;
    QString media;
};

TEST(KitImagePaths, ThumbnailSources)
{
    QTemporaryDir dir;
    // Relative to the working directory, not to a temporary folder. Any leftover from an aborted
    // run must go first, because the table expects this name to resolve to nothing while the file
    // is absent.
    const QString existing = "kit-images-relative.png";
    QFile(existing).remove();
    struct Case {
        QString path;
        std::optional<KitImageSource> expected;
    };
    const Case cases[] = {
        {"  https://cdn.example.com/p/1.avif  ",
            KitImageSource {Kind::network, true, "https://cdn.example.com/p/1.avif", {}}},
        {"HTTPS://cdn.example.com/p/1.jpg",
            KitImageSource {Kind::network, false, "HTTPS://cdn.example.com/p/1.jpg", {}}},
        {"https://cdn.example.com/img?fm=avif&w=300",
            KitImageSource {Kind::network, true, "https://cdn.example.com/img?fm=avif&w=300", {}}},
        {"assets/images/missing.png", KitImageSource {Kind::asset, false, "assets/images/missing.png", {}}},
        {"Assets/images/missing.png", std::nullopt},
        {"file:///C:/Users/abebe/photo.avif",
            KitImageSource {Kind::file, true, "C:\\Users\\abebe\\photo.avif", {}}},
        {"C:/Users/abebe/photo.AVIF", KitImageSource {Kind::file, true, "C:/Users/abebe/photo.AVIF", {}}},
        {"D:\\pics\\a.jpg", KitImageSource {Kind::file, false, "D:\\pics\\a.jpg", {}}},
        {"/home/abebe/a.png", KitImageSource {Kind::file, false, "/home/abebe/a.png", {}}},
        {"../pics/a.png", KitImageSource {Kind::file, false, "../pics/a.png", {}}},
        {"file:/home/abebe/b.png", KitImageSource {Kind::file, false, "/home/abebe/b.png", {}}},
        {existing, std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::craftedThumbnailImageProvider(c.path), c.expected) << c.path.toStdString();
    // A relative path that exists is a file.
    writeFile(existing, "x");
    EXPECT_EQ(
        core::craftedThumbnailImageProvider(existing), (KitImageSource {Kind::file, false, existing, {}}));
    // The file lies in the working directory, so no temporary folder cleans it up.
    QFile(existing).remove();
}

TEST(KitImagePaths, MediaSources)
{
    const QByteArray png = encoded(sample(4, 4), "PNG");
    // Bytes win over the address: the source is a memory one, and the `.avif` ending of the unused
    // address does not set the AVIF flag.
    EXPECT_EQ(core::adaptiveMediaSource(png, "https://x.example/a.avif"),
        (KitImageSource {Kind::memory, false, {}, png}));
    EXPECT_EQ(core::adaptiveMediaSource({}, "   "), std::nullopt);
    EXPECT_EQ(core::adaptiveMediaSource({}, "https://x.example/a?format=AVIF"),
        (KitImageSource {Kind::network, true, "https://x.example/a?format=AVIF", {}}));
    // Anything that is neither a web address nor an asset is a file, existing or not.
    EXPECT_EQ(
        core::adaptiveMediaSource({}, "pics/a.PNG"), (KitImageSource {Kind::file, false, "pics/a.PNG", {}}));
    // The prefix decides the kind and the extension the AVIF flag, independently of each other;
    // the asset need not exist.
    EXPECT_EQ(core::adaptiveMediaSource({}, "assets/x.avif"),
        (KitImageSource {Kind::asset, true, "assets/x.avif", {}}));
}

TEST(KitImagePaths, FittedRects)
{
    const QRectF box(0, 0, 200, 100);
    struct Case {
        QSizeF image;
        core::ImageFit fit;
        Qt::Alignment alignment;
        QRectF expected;
    };
    // Cover takes the larger scale: max(200/100, 100/100) = 2 gives 200 × 200, and centring puts
    // the top at (100 − 200) / 2 = −50. Contain takes the smaller, 1, so the left edge is (200 −
    // 100) / 2 = 50, or 0 when aligned left. Scale-down never enlarges: 50 × 20 stays as it is at
    // (75, 40), while 400 × 100 is halved to 200 × 50 with its top at 25.
    const Case cases[] = {
        {{100, 100}, core::ImageFit::cover, Qt::AlignCenter, {0, -50, 200, 200}},
        {{100, 100}, core::ImageFit::contain, Qt::AlignCenter, {50, 0, 100, 100}},
        {{100, 100}, core::ImageFit::contain, Qt::AlignLeft | Qt::AlignVCenter, {0, 0, 100, 100}},
        {{50, 20}, core::ImageFit::scaleDown, Qt::AlignCenter, {75, 40, 50, 20}},
        {{400, 100}, core::ImageFit::scaleDown, Qt::AlignCenter, {0, 25, 200, 50}},
        {{10, 10}, core::ImageFit::fill, Qt::AlignCenter, box},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::fittedImageRect(c.image, box, c.fit, c.alignment), c.expected);
}

TEST_F(KitImagesTest, DecodesEveryFormatOffTheUiThreadAndCaches)
{
    const QImage picture = sample(64, 48);
    const QByteArray png = encoded(picture, "PNG");
    // The upload helper serves as the AVIF encoder. The assertion after it makes sure the bytes
    // really are AVIF, as the last table row would otherwise test some other codec under that
    // name.
    const QByteArray avif = runTask(core::ImageCompressionUtility::prepareForUpload(png, "p.png")).bytes;
    ASSERT_TRUE(core::ImageCompressionUtility::isAvif(avif));
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"PNG", png}, {"JPEG", encoded(picture, "JPEG")}, {"WebP", encoded(picture, "WEBP")}, {"AVIF", avif}};
    for (const Case &c : cases) {
        // Catches a missing encoder here, so that it is not mistaken for a decoding failure.
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        const core::KitImageResult r = loadNow({Kind::memory, false, {}, c.bytes});
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r.pixmap.size(), QSize(64, 48)) << c.what;
        // The top-left quarter keeps its colour through every codec.
        const QColor corner = r.pixmap.toImage().pixelColor(4, 4);
        // Lossy codecs shift colours slightly, so 24 levels are allowed. The fill around the
        // quarter has red 0x2E, far outside that range, and (4, 4) lies well within the 32 × 24
        // amber area, away from its blurred edges.
        EXPECT_NEAR(corner.red(), 0xF9, 24) << c.what;
        EXPECT_NEAR(corner.blue(), 0x25, 24) << c.what;
    }
    // A second request of the same picture is answered from the cache, at once.
    const int decodes = core::KitImageLoader::instance().decodeCount();
    bool answered = false;
    QObject receiver;
    core::KitImageLoader::instance().load(
        {Kind::memory, false, {}, png}, 0, &receiver, [&](auto &r) { answered = r.ok(); });
    // There is no waiting between the request and this check: a cache hit has to call back before
    // `load` returns.
    EXPECT_TRUE(answered);
    EXPECT_EQ(core::KitImageLoader::instance().decodeCount(), decodes);
    // A decode width scales ordinary pictures down.
    EXPECT_EQ(loadNow({Kind::memory, false, {}, png}, 32).pixmap.size(), QSize(32, 24));
    // Damaged bytes fail.
    const core::KitImageResult broken = loadNow({Kind::memory, false, {}, png.left(40)});
    // Forty bytes cover the 8-byte PNG signature and the 25-byte header chunk, 33 in all, so the
    // format is recognisable but the picture data is cut off.
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error, core::kitText("imageLoadFailed"));
    // The source claims to be AVIF and holds only the first half of a real one, so this covers
    // damage behind the AVIF flag as the PNG above does without it.
    const core::KitImageResult notAvif = loadNow({Kind::memory, true, {}, avif.left(avif.size() / 2)});
    EXPECT_FALSE(notAvif.ok());
}

TEST_F(KitImagesTest, CacheStaysWithinItsByteLimit)
{
    // Each 100 × 100 picture costs 40,000 bytes; the cache holds two of them.
    core::KitImageLoader::instance().setCacheLimitBytes(90'000);
    for (int i = 0; i < 6; ++i) {
        // The colour changes with `i`, which makes the bytes differ each time. Identical pictures
        // would be answered from the cache and nothing would ever have to be evicted.
        const QByteArray png = encoded(sample(100, 100, qRgb(10 * i, 20, 30)), "PNG");
        ASSERT_TRUE(loadNow({Kind::memory, false, {}, png}).ok());
        EXPECT_LE(core::KitImageLoader::instance().cachedBytes(), 90'000);
    }
    // Two pictures at 100 × 100 × 4 bytes each. A third would bring the total to 120,000, over the
    // limit, so older ones must have been dropped along the way.
    EXPECT_EQ(core::KitImageLoader::instance().cachedBytes(), 80'000);
    // A picture larger than the whole cache is shown but not kept.
    ASSERT_TRUE(loadNow({Kind::memory, false, {}, encoded(sample(300, 300), "PNG")}).ok());
    // This picture alone takes 300 × 300 × 4 = 360,000 bytes, four times the limit.
    EXPECT_LE(core::KitImageLoader::instance().cachedBytes(), 90'000);
}

TEST_F(KitImagesTest, LocalFilesOnlyFromMediaFoldersOrPicked)
{
    const QByteArray png = encoded(sample(8, 8), "PNG");
    const QString inside = media + "/Property Files/p1/a.png";
    const QString outside = dir.filePath("private/secret.png");
    const QString link = media + "/Property Files/p1/link.png";
    writeFile(inside, png);
    writeFile(outside, png);
    // The link itself sits in the media folder but its target does not, so a check on the path's
    // text alone would let it through.
    ASSERT_TRUE(QFile::link(outside, link));

    QStringList messages;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture `messages`;
    // it reaches the list through this static pointer instead.
    static QStringList *sink = nullptr;
    sink = &messages;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
              if (sink)
                  sink->append(text);
          });

    struct Case {
        QString path;
        bool loads;
    };
    // `media` is three folders below `dir`, so three `..` steps lead back to it and on to the real
    // `private/secret.png`. That file exists and is a valid picture, which means a failed load is
    // a refusal and not a missing file.
    const Case cases[] = {
        {inside, true},
        {"file://" + inside, true},
        {outside, false},
        {"file://" + outside, false},
        // A link inside the folder that leads out of it, and a path climbing out.
        {link, false},
        {media + "/../../../private/secret.png", false},
        {"/etc/hostname", false},
    };
    for (const Case &c : cases) {
        // Without this, a picture kept from an earlier row could answer a later one.
        core::KitImageLoader::instance().clearCache();
        const std::optional<KitImageSource> source = core::craftedThumbnailImageProvider(c.path);
        // Refused paths still resolve to a source. The folder check belongs to the loader, so the
        // refusal only shows up in the load result below.
        ASSERT_TRUE(source) << c.path.toStdString();
        EXPECT_EQ(loadNow(*source).ok(), c.loads) << c.path.toStdString();
    }
    // A thumbnail of a refused path shows its placeholder and logs no path.
    core::CraftedThumbnail thumb({.url = outside, .width = 64, .height = 64});
    EXPECT_TRUE(waitUntil([&] { return thumb.imageFailed(); }));
    EXPECT_TRUE(thumb.showsPlaceholder());
    // The handler is put back before the messages are examined, so nothing printed from here on is
    // collected. Clearing `sink` matters because the static pointer outlives the local list.
    qInstallMessageHandler(previous);
    sink = nullptr;
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains("secret") || m.contains(dir.path())) << m.toStdString();

    // The file the user just picked is shown wherever it lies.
    core::KitImageLoader::instance().allowPickedFile(outside);
    // The same path was refused twice above, so this also shows that an earlier refusal is not
    // remembered once the file is picked.
    EXPECT_TRUE(loadNow(*core::craftedThumbnailImageProvider(outside)).ok());
}

TEST_F(KitImagesTest, WebPicturesOverLoopbackAndNoOtherSchemes)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray png = encoded(sample(20, 10), "PNG");
    int requests = 0;
    // The server shares the test's thread. It can accept and answer only while an event loop runs,
    // which `loadNow` and `waitUntil` see to; a plain blocking wait would hang.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            const QByteArray request = socket->readAll();
            ++requests;
            const bool found = request.startsWith("GET /ok.png");
            const QByteArray body = found ? png : QByteArray("missing");
            socket->write(QByteArray(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                + "Content-Type: image/png\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    // The system chose the port when `listen` was called without one, so the address can only be
    // put together afterwards.
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    const core::KitImageResult ok = loadNow(*core::craftedThumbnailImageProvider(base + "ok.png"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.pixmap.size(), QSize(20, 10));
    EXPECT_FALSE(loadNow(*core::craftedThumbnailImageProvider(base + "gone.png")).ok());
    // One request per load: the 404 was not tried again. The count is taken before the widget
    // below, which asks for `ok.png` too, could add to it.
    EXPECT_EQ(requests, 2);

    // The web image reads web addresses only.
    QString error;
    core::AdaptiveNetworkImage local("file:///etc/hostname", [&](const QString &e) {
        error = e;
        return new QLabel(e);
    });
    // The error builder has to run inside the constructor, as no events are processed before this
    // check.
    EXPECT_EQ(error, core::kitText("imageNotSelected"));
    // The same address handed straight to the loader must fail as well, so the rule does not
    // depend on the widget.
    EXPECT_FALSE(loadNow({Kind::network, false, "file:///etc/hostname", {}}).ok());
    // A non-AVIF web picture keeps its natural size, centred.
    core::AdaptiveNetworkImage web(base + "ok.png", {});
    web.resize(200, 100);
    EXPECT_TRUE(waitUntil([&] { return web.hasPicture(); }));
    // A 20 × 10 picture in a 200 × 100 widget: (200 − 20) / 2 = 90 and (100 − 10) / 2 = 45.
    EXPECT_EQ(web.pictureRect(), QRectF(90, 45, 20, 10));
}

TEST_F(KitImagesTest, MediaImageViews)
{
    QString error;
    const auto errors = [&](const QString &e) {
        error = e;
        return new QLabel(e);
    };
    core::AdaptiveMediaImage empty({}, "   ", core::ImageFit::contain, errors);
    // A blank path is reported during construction, without a trip through the event loop.
    EXPECT_EQ(error, "No image selected");
    ASSERT_NE(empty.errorView(), nullptr);

    const QByteArray png = encoded(sample(40, 20), "PNG");
    // With both given, the bytes are used; the address points at a port where nothing is expected
    // to answer, so falling back to it would show as a missing picture.
    core::AdaptiveMediaImage both(png, "https://127.0.0.1:1/never.png", core::ImageFit::contain, errors);
    both.resize(100, 100);
    // The result is delivered through the event loop, which has not run yet, so the view must
    // still be loading.
    EXPECT_TRUE(both.isLoading());
    EXPECT_TRUE(waitUntil([&] { return both.hasPicture(); }));
    // Contain scales 40 × 20 by 2.5 to 100 × 50, leaving (100 − 50) / 2 = 25 above it.
    EXPECT_EQ(both.pictureRect(), QRectF(0, 25, 100, 50));
    // A new picture loads behind the old one.
    both.setMedia(encoded(sample(10, 10), "PNG"), {});
    EXPECT_TRUE(both.hasPicture());
    // `hasPicture` is already true for the old picture, so only the end of loading tells when the
    // new one has arrived.
    EXPECT_TRUE(waitUntil([&] { return !both.isLoading(); }));
    EXPECT_EQ(both.pixmap().size(), QSize(10, 10));

    // A missing file fails into the error view.
    error.clear();
    // The path lies inside the media folder, so the failure comes from the file being absent and
    // not from the folder check. `error` was cleared just before, as the wait would otherwise end
    // at once on the earlier message.
    core::AdaptiveMediaImage missing({}, media + "/none.png", core::ImageFit::contain, errors);
    EXPECT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, core::kitText("imageLoadFailed"));

    // Memory pictures decode to the cache width; AVIF keeps its own size.
    core::AdaptiveMemoryImage wide(encoded(sample(400, 200), "PNG"), 100, errors);
    EXPECT_TRUE(waitUntil([&] { return wide.hasPicture(); }));
    // A decode width of 100 takes 400 × 200 down by four, keeping the ratio.
    EXPECT_EQ(wide.pixmap().size(), QSize(100, 50));
}

TEST_F(KitImagesTest, ThumbnailStates)
{
    const QByteArray png = encoded(sample(30, 30), "PNG");
    const QString inside = media + "/a.png";
    const QString broken = media + "/broken.png";
    writeFile(inside, png);
    writeFile(broken, "not a picture");

    // An icon wins: the picture is never loaded.
    const int decodes = core::KitImageLoader::instance().decodeCount();
    core::CraftedThumbnail withIcon({.url = inside, .width = 40, .height = 40, .icon = 0xe88a});
    // Gives a load that was wrongly started the chance to show up in the decode count.
    drainEvents();
    EXPECT_EQ(core::KitImageLoader::instance().decodeCount(), decodes);
    EXPECT_FALSE(withIcon.showsPicture());
    EXPECT_FALSE(withIcon.showsPlaceholder());

    int taps = 0;
    core::CraftedThumbnail thumb(
        {.url = broken, .aspectRatio = 1.5, .borderRadius = 12, .onTap = [&] { ++taps; }});
    EXPECT_TRUE(waitUntil([&] { return thumb.imageFailed(); }));
    EXPECT_TRUE(thumb.showsPlaceholder());
    thumb.setUrl(inside);
    // Setting a new address clears the failed state at once, before the new picture has loaded.
    EXPECT_FALSE(thumb.imageFailed());
    EXPECT_TRUE(waitUntil([&] { return thumb.showsPicture(); }));
    // Height follows from the aspect ratio: 300 / 1.5 = 200.
    EXPECT_EQ(thumb.heightForWidth(300), 200);

    // A small thumbnail keeps a small picture: a 1000 px wide one is decoded 256 wide.
    const QString big = media + "/big.png";
    writeFile(big, encoded(sample(1000, 500), "PNG"));
    core::CraftedThumbnail small({.url = big, .width = 40, .height = 40});
    EXPECT_TRUE(waitUntil([&] { return small.showsPicture(); }));
    // The cache is asked for this picture at one particular decode width. Finding it under 256
    // shows which width the 40-pixel thumbnail requested; 1000 × 500 then becomes 256 × 128.
    const std::optional<QPixmap> kept
        = core::KitImageLoader::instance().cached(*core::craftedThumbnailImageProvider(big), 256);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), QSize(256, 128));
    EXPECT_EQ(thumb.accessibleName(), "Picture");

    thumb.resize(150, 100);
    thumb.show();
    QTest::mouseClick(&thumb, Qt::LeftButton);
    thumb.setFocus();
    QTest::keyClick(&thumb, Qt::Key_Space);
    // One tap from the mouse and one from the Space key.
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(thumb.focusPolicy(), Qt::StrongFocus);

    // The second argument is the width. Giving a fixed size drops the aspect ratio, while other
    // options such as the corner radius carry over.
    const core::CraftedThumbnailOptions resized = thumb.options().withSize(20, 30);
    EXPECT_FALSE(resized.aspectRatio);
    EXPECT_EQ(resized.width, 30);
    EXPECT_EQ(resized.borderRadius, 12);
    // The default background is the scaffold background at alpha 180.
    EXPECT_EQ(qAlpha(thumb.background()), 180);
}

// Has no expectations of its own: it lays out the thumbnail and media views in their various
// states and leaves the judging to whoever opens the images.
TEST_F(KitImagesTest, Gallery)
{
    const QString photo = media + "/photo.png";
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 320, 200);
    g.setColorAt(0, QColor(0xFF1565C0));
    g.setColorAt(1, QColor(0xFF80DEEA));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(0xFFFFF59D));
    p.drawEllipse(QPoint(240, 60), 30, 30);
    // The painter must finish before the image is encoded, as it is still drawing into `image`
    // until then.
    p.end();
    writeFile(photo, encoded(image, "PNG"));
    const QByteArray avif
        = runTask(core::ImageCompressionUtility::prepareForUpload(encoded(image, "PNG"), "p.png")).bytes;
    for (bool narrow : {true, false}) {
        // `capture` calls the builder before it returns, so capturing the loop variable and the
        // locals by reference is fine.
        Gallery::capture(narrow ? "thumbnails-narrow" : "thumbnails-wide", [&] {
            auto *w = new QWidget;
            w->resize(narrow ? 380 : 760, narrow ? 520 : 300);
            auto *grid = new QGridLayout(w);
            grid->setSpacing(12);
            // Seven tiles fill four rows of two or two rows of four. Narrow: 2 × 160 + 12 = 332 of
            // 380 pixels across and 4 × 106 + 3 × 12 = 460 of 520 down. A larger `side` needs a
            // larger widget too.
            const int n = narrow ? 2 : 4;
            const int side = narrow ? 160 : 170;
            const auto framed = [&](QWidget *view) {
                view->setFixedSize(side, side * 2 / 3);
                view->setAutoFillBackground(true);
                // Read while building, after `capture` has applied the theme, so the frame colour
                // belongs to the look being pictured.
                QPalette pal = view->palette();
                pal.setColor(
                    QPalette::Window, core::qc(core::KitTheme::current().scheme.surfaceContainerHigh));
                view->setPalette(pal);
                return view;
            };
            QList<QWidget *> items {
                framed(new core::CraftedThumbnail({.url = photo, .aspectRatio = 1.5, .borderRadius = 16})),
                framed(new core::CraftedThumbnail(
                    {.url = "/missing/x.avif", .aspectRatio = 1.5, .borderRadius = 16})),
                framed(new core::CraftedThumbnail({.aspectRatio = 1.5, .borderRadius = 16, .icon = 0xe88a})),
                framed(new core::CraftedThumbnail({.url = photo,
                    .aspectRatio = 1.5,
                    .borderRadius = 16,
                    .fit = core::ImageFit::contain,
                    .onTap = [] {}})),
                framed(new core::AdaptiveMemoryImage(avif, 600, {})),
                framed(new core::AdaptiveMediaImage({}, " ", core::ImageFit::contain,
                    [](const QString &e) {
                        auto *l = new QLabel(e);
                        l->setAlignment(Qt::AlignCenter);
                        l->setWordWrap(true);
                        return l;
                    })),
                framed(new core::AdaptiveMediaImage({}, photo, core::ImageFit::cover, {}))};
            for (int i = 0; i < items.size(); ++i)
                grid->addWidget(items[i], i / n, i % n);
            // Pictures arrive asynchronously and `capture` only drains events before grabbing, so
            // the builder waits here. Indexes 4 and 6 are the memory view and the cover view;
            // reordering `items` would break both casts. Item 5 has a blank path and never gets a
            // picture, so waiting for it would use up the full three seconds. The result is
            // ignored: after a timeout the tiles are pictured as they are.
            waitUntil(
                [&] {
                    return static_cast<core::KitImageView *>(items[4])->hasPicture()
                        && static_cast<core::KitImageView *>(items[6])->hasPicture();
                },
                std::chrono::milliseconds(3000));
            return w;
        });
    }
}

} // namespace
