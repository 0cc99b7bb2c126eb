/*
 * Checks how pictures and PDFs are prepared for upload, how a picked file is vetted before that,
 * and how an export is saved. Test pictures are made and encoded in memory, picked files are
 * written to a temporary folder, and the file pickers are replaced by functions with a fixed
 * answer. The upload format depends on whether AVIF can be encoded, a switch that is static and
 * therefore put back after each test that may change it. The export tests read the outcome from
 * the snack bar, toast and dialog on a real window.
 */
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/snack_bar.h"
#include "core/local_crash_reporter.h"
#include "core/service/image_compression_utility.h"
#include "core/service/local_media_utility.h"
#include "shared/file_export.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <avif/avif.h>

namespace {

// A photo-like picture: gradients and noise, so encoders have something to do.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run, so the size comparisons between encoded
    // files can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The remainder keeps each channel within 0 to 255: at the right edge 254 + 39 = 293 wraps
        // to 37.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255 / width + int(random.bounded(40))) % 256, (y * 255 / height) % 256,
                (x + y + int(random.bounded(60))) % 256);
    }
    return image;
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QSize avifSize(const QByteArray &bytes)
{
    // Parses the container for its dimensions without decoding pixels. If either step fails the
    // size stays invalid and matches no expected one. The decoder reads straight from bytes, which
    // therefore has to outlive it.
    avifDecoder *decoder = avifDecoderCreate();
    QSize size;
    if (avifDecoderSetIOMemory(
            decoder, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))
            == AVIF_RESULT_OK
        && avifDecoderParse(decoder) == AVIF_RESULT_OK)
        size = QSize(int(decoder->image->width), int(decoder->image->height));
    avifDecoderDestroy(decoder);
    return size;
}

// Installs a crash reporter for each test so that the breadcrumbs left by the encoder can be read,
// and takes it out again afterwards, also after a failure, so that no later test inherits it.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { core::CrashReporter::install(m_reporter); }
    void TearDown() override
    {
        core::ImageCompressionUtility::setAvifEncodingDisabledForTesting(false);
        core::CrashReporter::install(nullptr);
    }
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
};

TEST(ImageCompressionUtility, AnswersSmallQuestionsAboutFiles)
{
    // Units step at 1024: 1023 stays in bytes, 1536 / 1024 gives 1.5 with one decimal, and 3 ×
    // 1024 × 1024 gives 3.00 with two.
    EXPECT_EQ(core::ImageCompressionUtility::formatBytes(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(core::ImageCompressionUtility::formatBytes(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(core::ImageCompressionUtility::formatBytes(3'145'728), QStringLiteral("3.00 MB"));
    EXPECT_EQ(core::ImageCompressionUtility::replaceExtension(
                  QStringLiteral("photo.JPEG?size=2"), QStringLiteral("avif")),
        QStringLiteral("photo.avif"));
    // The dot in "dir.x" belongs to the folder and must not be taken for an extension; the new
    // extension may come with or without its own dot.
    EXPECT_EQ(
        core::ImageCompressionUtility::replaceExtension(QStringLiteral("dir.x/photo"), QStringLiteral(".avif")),
        QStringLiteral("dir.x/photo.avif"));
    struct TypeCase {
        const char *name;
        const char *type;
    };
    for (const TypeCase &c : {TypeCase {"scan.PDF", "application/pdf"}, {"a.avis?x=1", "image/avif"},
             {"b.png", "image/png"}, {"c.webp", "image/webp"}, {"noextension", "image/jpeg"}})
        EXPECT_EQ(core::ImageCompressionUtility::contentTypeForFileName(QString::fromLatin1(c.name)),
            QString::fromLatin1(c.type))
            << c.name;
    // The extension counts in capitals and with an encoded dot. Without one, "fm=avif" in the
    // query is enough, but not when "format=jpg" stands before it.
    for (const auto &[path, avif] :
        {std::pair {"https://cdn.test/p/photo.AVIF", true}, {"photo%2Eavif", true},
            {"https://cdn.test/img?id=1&fm=avif", true}, {"https://cdn.test/img?format=jpg&fm=avif", false},
            {"https://cdn.test/p.jpg", false}, {"  ", false}})
        EXPECT_EQ(core::ImageCompressionUtility::pathLooksLikeAvif(QString::fromLatin1(path)), avif) << path;
    EXPECT_TRUE(core::ImageCompressionUtility::isPdf("%PDF-1.7"));
    EXPECT_FALSE(core::ImageCompressionUtility::isPdf("%PDF"));
    // The literal is split because a hex escape takes in every hex digit that follows, and the "f"
    // of "ftyp" would become part of it. The length of 16 is given since the data holds zero
    // bytes: 4 + 8 + 4.
    EXPECT_TRUE(core::ImageCompressionUtility::isAvif(QByteArray("\0\0\0\x1c"
                                                           "ftypavif\0\0\0\0",
        16)));
    EXPECT_TRUE(core::ImageCompressionUtility::isJpeg("\xFF\xD8\xFF\xE0"));
    EXPECT_TRUE(core::ImageCompressionUtility::isPng(encoded(QImage(2, 2, QImage::Format_RGB32), "PNG")));
}

TEST_F(MediaTest, KeepsPdfAndAvifFilesAndEncodesPicturesAsAvif)
{
    // The content decides, not the name: "lease.doc" starts like a PDF, so its bytes are kept as
    // they are and the name and type are corrected.
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(4096, 'x');
    const core::PreparedMediaUpload keptPdf
        = runTask(core::ImageCompressionUtility::prepareForUpload(pdf, QStringLiteral("lease.doc")));
    EXPECT_EQ(
        keptPdf, (core::PreparedMediaUpload {pdf, QStringLiteral("lease.pdf"), QStringLiteral("application/pdf")}));
    EXPECT_THROW(runTask(core::ImageCompressionUtility::prepareForUpload({}, QStringLiteral("x.png"))),
        std::invalid_argument);

    // Placed after the PDF and empty-input checks, which need no encoder and so run on every
    // machine.
    if (!core::ImageCompressionUtility::avifEncodingAvailable())
        GTEST_SKIP() << "no AVIF encoder on this machine";
    const QByteArray photo = encoded(photoLike(4000, 3000), "JPEG", 92);
    const core::PreparedMediaUpload avif
        = runTask(core::ImageCompressionUtility::prepareForUpload(photo, QStringLiteral("room.jpg")));
    EXPECT_EQ(avif.contentType, QStringLiteral("image/avif"));
    EXPECT_EQ(avif.fileName, QStringLiteral("room.avif"));
    EXPECT_TRUE(core::ImageCompressionUtility::isAvif(avif.bytes));
    // The longer side is brought down to 1920, a factor of 0.48, and 3000 × 0.48 = 1440 keeps the
    // proportions.
    EXPECT_EQ(avifSize(avif.bytes), QSize(1920, 1440));
    EXPECT_LT(avif.bytes.size(), photo.size());

    // An AVIF is handed back byte for byte, so preparing twice loses no quality; a name without an
    // extension still gets one.
    const core::PreparedMediaUpload again
        = runTask(core::ImageCompressionUtility::prepareForUpload(avif.bytes, QStringLiteral("room")));
    EXPECT_EQ(again.bytes, avif.bytes);
    EXPECT_EQ(again.fileName, QStringLiteral("room.avif"));

    const QByteArray small = encoded(photoLike(400, 300), "PNG");
    runTask(core::ImageCompressionUtility::prepareForUpload(small, QStringLiteral("small.png")));
    bool detail = false;
    for (const core::Breadcrumb &crumb : m_reporter->breadcrumbTrail())
        detail = detail
            || crumb.message.startsWith(QStringLiteral("Encoded AVIF small.png [detail, target met]"));
    EXPECT_TRUE(detail);
}

TEST_F(MediaTest, FallsBackToJpegWhenAvifCannotBeMade)
{
    core::ImageCompressionUtility::setAvifEncodingDisabledForTesting(true);
    const QByteArray photo = encoded(photoLike(4000, 3000), "JPEG", 95);
    const core::PreparedMediaUpload jpeg
        = runTask(core::ImageCompressionUtility::prepareForUpload(photo, QStringLiteral("room.png")));
    EXPECT_EQ(jpeg.contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(jpeg.fileName, QStringLiteral("room.jpg"));
    EXPECT_LT(jpeg.bytes.size(), photo.size());
    EXPECT_EQ(QImage::fromData(jpeg.bytes).size(), QSize(1920, 1440));

    // A tiny flat PNG whose JPEG would be larger stays a PNG, which is no upload format.
    QImage flat(12, 12, QImage::Format_RGB32);
    flat.fill(Qt::white);
    try {
        runTask(core::ImageCompressionUtility::prepareForUpload(encoded(flat, "PNG"), QStringLiteral("dot.png")));
        FAIL() << "a PNG that cannot become AVIF or a smaller JPEG is refused";
    } catch (const core::MediaFormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("dot.png is not a supported JPEG, PNG, or WebP image."));
    }
    EXPECT_THROW(runTask(core::ImageCompressionUtility::prepareForUpload("not a picture", QStringLiteral("x.jpg"))),
        core::MediaFormatError);
}

// The picker hands back a prepared file; the path is written by the test.
core::LocalMediaUtility::FilePicker pickerOf(std::optional<core::PickedLocalFile> file, QStringList *asked = nullptr)
{
    // The lambda is itself a coroutine, and its captures live in the lambda object rather than in
    // the coroutine's frame. That holds here because QCoro starts the task at once and the body
    // never suspends.
    return [file, asked](QStringList extensions) -> QCoro::Task<std::optional<core::PickedLocalFile>> {
        if (asked)
            *asked = extensions;
        co_return file;
    };
}

// Writes the head and then resizes the file, so a file of 30 MB needs no such buffer in memory.
// The size must not be smaller than the head, or the signature would be cut off.
QString sparseFile(const QTemporaryDir &dir, const QString &name, const QByteArray &head, qint64 size)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(head);
    file.resize(size);
    return file.fileName();
}

TEST_F(MediaTest, PickingChecksSizeAndKindBeforePreparing)
{
    QTemporaryDir dir;
    EXPECT_EQ(runTask(core::LocalMediaUtility(pickerOf(std::nullopt)).pickImage()), std::nullopt);

    struct Case {
        const char *name;
        QByteArray head;
        qint64 size;
        bool imageOnly;
        const char *error; // empty: accepted
    };
    const QByteArray jpegHead("\xFF\xD8\xFF\xE0", 4);
    // Sizes are shown in units of 1024 × 1024: 30,000,000 bytes are 28.61 MB, over the 25 allowed
    // for images, and 20,000,000 are 19.07 MB, over the 15 allowed for PDFs. A name ending in .pdf
    // demands PDF content, but PDF content under a .jpg name is accepted as a PDF.
    const Case cases[] = {
        {"huge.jpg", jpegHead, 30'000'000, true,
            "The selected image is 28.61 MB. Choose a file smaller than 25.00 MB."},
        {"scan.PDF", jpegHead, 2000, false, "scan.PDF is not a valid PDF document."},
        {"big.pdf", "%PDF-1.5", 20'000'000, false,
            "The selected PDF is 19.07 MB. Choose a file smaller than 15.00 MB."},
        {"renamed.jpg", "%PDF-1.5", 14'000'000, false, ""},
        {"ok.pdf", "%PDF-1.5", 14'000'000, false, ""},
        {"empty.png", "", 0, true, "The selected file is empty."},
        {"broken.png", "garbage", 100, true, "broken.png uses an unsupported or unreadable image format."},
    };
    core::ImageCompressionUtility::setAvifEncodingDisabledForTesting(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sparseFile(dir, QString::fromLatin1(c.name), c.head, c.size);
        QStringList asked;
        core::LocalMediaUtility media(
            pickerOf(core::PickedLocalFile {path, QString::fromLatin1(c.name), std::nullopt}, &asked));
        try {
            // The accepted PDFs have 14,000,000 bytes although 1,048,576 is passed here, so that
            // argument does not limit PDFs.
            const std::optional<core::PreparedLocalMedia> picked
                = c.imageOnly ? runTask(media.pickImage()) : runTask(media.pickImageOrPdf(1'048'576));
            // Reached when nothing was thrown, so a case that expected an error fails here.
            EXPECT_STREQ(c.error, "");
            ASSERT_TRUE(picked.has_value());
            EXPECT_TRUE(picked->isPdf);
            EXPECT_EQ(picked->bytes.size(), c.size);
        } catch (const core::LocalMediaException &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.error));
        } catch (const core::MediaFormatError &error) {
            // Preparation failures pass through; the unsupported-format check comes after it.
            EXPECT_EQ(QString::fromLatin1(c.name), QStringLiteral("broken.png"))
                << error.message().toStdString();
        }
        if (!c.imageOnly) {
            EXPECT_EQ(asked, QString::fromLatin1("pdf jpg jpeg png webp avif").split(u' '));
        }
    }
}

// Runs exports against a real window with the save dialog replaced: m_choice is the path the
// person picks, and nullopt stands for cancelling. The action dialog is off by default, as runTask
// would otherwise wait for a click that never comes.
class FileExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(800, 600);
        m_messenger = core::SnackBarMessenger::install(&m_window);
        m_window.show();
        m_platform.chooseSavePath = [this](QWidget *, const QString &title, const QString &suggested) {
            m_titles.append(title + u'|' + suggested);
            return m_choice;
        };
        m_platform.showActionDialog = false;
    }
    QString snackText() const
    {
        return m_messenger->current() ? m_messenger->current()->content().message : QString();
    }

    QWidget m_window;
    core::SnackBarMessenger *m_messenger = nullptr;
    FileExportPlatform m_platform;
    std::optional<QString> m_choice;
    QStringList m_titles;
    QTemporaryDir m_dir;
};

TEST_F(FileExportTest, CancellingWritesNothingAndSaysSo)
{
    runTask(saveFileWithPicker(QStringLiteral("ledger.pdf"), "pdf", &m_window, m_platform));
    EXPECT_EQ(m_titles, QStringList {QStringLiteral("Save file as|ledger.pdf")});
    EXPECT_EQ(snackText(), QStringLiteral("Saving cancelled"));
}

TEST_F(FileExportTest, SavingReplacesAFileAndOffersToOpenIt)
{
    const QString path = m_dir.filePath(QStringLiteral("ledger.pdf"));
    QFile old(path);
    old.open(QIODevice::WriteOnly);
    // Longer than the new content on purpose: writing over it without truncating would leave "new
    // content that is longer".
    old.write("old content that is longer");
    old.close();
    m_choice = path;
    QStringList opened;
    m_platform.showActionDialog = true;
    m_platform.actions.openFile = [&opened](QString file) -> QCoro::Task<std::expected<void, QString>> {
        opened.append(file);
        co_return std::expected<void, QString>();
    };
    bool done = false;
    // Started without being awaited, because the export waits on its dialog and the test has to
    // click there. Window and platform go in as parameters, which are copied into the coroutine's
    // frame; captures would vanish with the temporary lambda. done is a reference and has to
    // outlive the task, hence the wait for it below.
    [](QWidget *window, FileExportPlatform platform, bool &done) -> QCoro::Task<> {
        co_await saveFileWithPicker(QStringLiteral("ledger.pdf"), "new", window, platform);
        done = true;
    }(&m_window, m_platform, done);
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window.findChild<core::CraftedDialog *>(QStringLiteral("fileActionDialog"));
        return dialog != nullptr;
    }));
    // The dialog is still open at this point, so the file has to be complete before the person is
    // asked what to do with it.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    ASSERT_EQ(dialog->actionButtons().size(), 3);
    EXPECT_EQ(dialog->actionButtons()[0]->text(), QStringLiteral("Open file"));
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->message(), QStringLiteral("File exported successfully"));
    QPointer<core::CraftedDialog> shown(dialog);
    dialog->actionButtons()[0]->click();
    EXPECT_EQ(opened, QStringList {path});
    // Deferred deletions wait for the event loop, which the test stands in for.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown.isNull();
    }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Checked again after the whole export has ended, so a second opening by the code that runs
    // after the dialog would be noticed.
    EXPECT_EQ(opened, QStringList {path});
}

TEST_F(FileExportTest, AClosedScreenGetsNoMessageAndAnUnwritablePathAnError)
{
    const QString path = m_dir.filePath(QStringLiteral("report.xlsx"));
    m_choice = path;
    // A null window means that the screen is gone: the file is still written, but there is nowhere
    // to show a message.
    runTask(saveFileWithPicker(QStringLiteral("report.xlsx"), "data", nullptr, m_platform));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(snackText().isEmpty());

    // The parent folder does not exist, so the file cannot be created. Only the start of the
    // message is compared, which leaves the reason that follows open.
    m_choice = m_dir.filePath(QStringLiteral("missing/folder/report.xlsx"));
    runTask(saveFileWithPicker(QStringLiteral("report.xlsx"), "data", &m_window, m_platform));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Could not save the file: ")))
        << snackText().toStdString();
}

} // namespace
