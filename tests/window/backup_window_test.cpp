// The backup page in the window: a backup file, a restore into an empty profile, the cloud drive.

#include "window/backup_fixture.h"

namespace windowtest {
namespace {

TEST_F(BackupWindowTest, ABackupFileBringsBackWhatWasLost)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    const std::size_t properties = rows<store::Property>().size();
    ASSERT_GT(properties, 3u);

    // File, Backup, Create backup: the page writes the file at once and tells where it is.
    menu("desktop-file-backup-create");
    ASSERT_TRUE(router().location().startsWith(QStringLiteral("/backup")));
    const QString path = writtenBackupLocation();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    auto *written = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupWrittenDialog"));
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->actionButtons().size(), 2);
    QTest::mouseClick(written->actionButtons().at(1), Qt::LeftButton);
    const QPointer<core::CraftedDialog> closing(written);
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("backup-page"));
    }

    // The tenants and payments go; a restore that replaces everything brings them back.
    auto store = m_registry.get<store::VadarRepository>();
    for (const store::Payment &p : rows<store::Payment>())
        store->remove(p);
    ASSERT_TRUE(rows<store::Payment>().empty());
    router().go(QStringLiteral("/home"));
    settle();
    restoreReplacingWith(path);
    ASSERT_TRUE(waitUntil([&] { return rows<store::Payment>().size() == 2; }, 20s));
    EXPECT_EQ(rows<store::Property>().size(), properties);
    EXPECT_EQ(rows<store::Tenant>().size(), 2u);
    EXPECT_EQ(rows<store::Contract>().size(), 2u);
    // Done, the page goes back to where the user was.
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));
    QFile::remove(path);
}

// A backup written in one profile is restored into an empty profile of the same account (another
// computer): every property, tenant, lease, payment and the tenant's picture come back, and the
// picture shows there.
TEST_F(BackupWindowTest, ABackupRestoredIntoAnEmptyProfileBringsBackEveryRowAndPicture)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    // A tenant's picture as the tenant tab keeps a chosen one: a file in the program's media folder.
    const QStringList media = store::StorePaths::mediaFolders();
    ASSERT_FALSE(media.isEmpty());
    ASSERT_TRUE(QDir().mkpath(media.first()));
    const QString picturePath
        = QDir(media.first())
              .filePath(QStringLiteral("tenant_restore_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(picturePath));
    auto store = m_registry.get<store::VadarRepository>();
    std::vector<store::Tenant> tenants = rows<store::Tenant>();
    ASSERT_FALSE(tenants.empty());
    store::Tenant pictured = tenants.front();
    pictured.tenantPictureUrl = picturePath;
    store->upsert(pictured);
    const auto counts = [&] {
        return std::array<std::size_t, 5> {rows<store::Property>().size(), rows<store::Tenant>().size(),
            rows<store::Contract>().size(), rows<store::Agreement>().size(), rows<store::Payment>().size()};
    };
    const std::array<std::size_t, 5> before = counts();
    ASSERT_GT(before[4], 0u);

    menu("desktop-file-backup-create");
    const QString path = writtenBackupLocation();
    ASSERT_FALSE(path.isEmpty());
    // The file goes with the user to the new computer; the first profile is left behind.
    QTemporaryDir carried;
    ASSERT_TRUE(carried.isValid());
    const QString backup = carried.filePath(QFileInfo(path).fileName());
    ASSERT_TRUE(QFile::copy(path, backup));
    QFile::remove(path);
    stop();

    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    m_profile = fresh.path();
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home")) << "the same account, signed in";
    EXPECT_EQ(counts(), (std::array<std::size_t, 5> {})) << "an empty profile";

    restoreReplacingWith(backup);
    ASSERT_TRUE(waitUntil([&] { return counts() == before; }, 30s)) << "every row back";
    std::optional<store::Tenant> restored;
    for (const store::Tenant &tenant : rows<store::Tenant>())
        if (tenant.tenantId == pictured.tenantId)
            restored = tenant;
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->tenantPictureUrl, std::optional<QString>(picturePath));
    EXPECT_TRUE(core::KitImageLoader::instance().mayReadLocalFile(picturePath))
        << "the picture shows in the new profile";
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));
    QFile::remove(picturePath);
}

// A restore that replaces the workspace shows its counts while it writes, and Cancel stops it with
// the workspace as it was.
TEST_F(BackupWindowTest, ARestoreThatReplacesShowsItsProgressAndStopsAtCancel)
{
    start(Session::signedIn);
    // A site of 2,500 rooms: the restore writes them in several chunks.
    auto store = m_registry.get<store::VadarRepository>();
    std::vector<store::Property> seeded;
    store::Property site;
    site.propertyId = QStringLiteral("restore-site");
    site.userId = m_userId;
    site.propertyName = QStringLiteral("Riverside");
    site.propertyType = site.serverHierarchyType = core::PropertyType::site;
    seeded.push_back(site);
    for (int i = 0; i < 2500; ++i) {
        store::Property room;
        room.propertyId = QStringLiteral("restore-room-%1").arg(i);
        room.parentId = site.propertyId;
        room.userId = m_userId;
        room.propertyName = QStringLiteral("Room %1").arg(i);
        room.propertyType = room.serverHierarchyType = core::PropertyType::room;
        seeded.push_back(room);
    }
    (void)store->upsertBatch(std::move(seeded));

    menu("desktop-file-backup-create");
    const QString path = writtenBackupLocation();
    ASSERT_FALSE(path.isEmpty());
    auto *written = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupWrittenDialog"));
    ASSERT_NE(written, nullptr);
    QTest::mouseClick(written->actionButtons().at(1), Qt::LeftButton);
    const QPointer<core::CraftedDialog> closing(written);
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    // A room goes after the backup: a finished restore would bring it back.
    store->remove(rows<store::Property>().back());
    const std::size_t properties = rows<store::Property>().size();
    const qint64 queued = store->queue().count();

    // Each turn of the event loop, as painting would: once the counts show, Cancel is pressed.
    QStringList shown;
    bool pressed = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget *view = nullptr;
        for (QWidget *each : m_window->findChildren<QWidget *>(QStringLiteral("backupProgressView")))
            if (each->isVisible())
                view = each;
        if (pressed || !view)
            return;
        auto *message = view->findChild<QLabel *>(QStringLiteral("backupProgressMessage"));
        auto *counts = view->findChild<QLabel *>(QStringLiteral("backupProgressCounts"));
        auto *cancel = view->findChild<QPushButton *>(QStringLiteral("backupProgressCancel"));
        if (!shown.contains(message->text()))
            shown << message->text();
        if (message->text() == QStringLiteral("Importing properties…") && !counts->text().isEmpty()
            && cancel->isVisible()) {
            EXPECT_FALSE(cancel->accessibleName().isEmpty());
            pressed = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    watcher.start();
    restoreReplacingWith(path);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (core::ToastCard *toast : m_window->findChildren<core::ToastCard *>())
                if (toast->message() == QStringLiteral("Cancelled. Nothing was changed."))
                    return true;
            return false;
        },
        30s))
        << router().location().toStdString() << ": " << shown.join(QStringLiteral(", ")).toStdString();
    watcher.stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(rows<store::Property>().size(), properties);
    EXPECT_EQ(store->queue().count(), queued);
    EXPECT_TRUE(router().location().startsWith(QStringLiteral("/backup"))) << "the page stays";
    QFile::remove(path);
}

// The settings page's backup row leads to the backup page.
TEST_F(BackupWindowTest, TheSettingsBackupRowOpensTheBackupPage)
{
    start(Session::signedIn);
    router().go(QStringLiteral("/settings"));
    settle();
    click(QStringLiteral("settings-backup"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/backup"); }, 10s));
}

// The cloud-drive panel on the backup page against the stand-in drive: a backup made now lands in
// the drive, and a drive backup restores what was lost.
TEST_F(BackupWindowTest, TheCloudDriveKeepsABackupAndRestoresIt)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    // The account approved drive access earlier and keeps a file of its own there.
    m_server->drive().addFile(m_userId, QStringLiteral("notes.txt"), "not a backup",
        QDateTime::currentDateTimeUtc(), QStringLiteral("text/plain"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    QTest::mouseClick(
        shell->findChild<QAbstractButton *>(QStringLiteral("rail_support_backup")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/backup"));
    ASSERT_TRUE(
        waitUntil([&] { return find<QLabel>(QStringLiteral("driveConnectedLine")) != nullptr; }, 15s));
    EXPECT_TRUE(textOf(QStringLiteral("driveConnectedLine")).startsWith(QStringLiteral("Connected")));

    click(QStringLiteral("driveBackUpNow"));
    ASSERT_TRUE(waitUntil([&] { return m_server->drive().filesOf(m_userId).size() == 2; }, 20s));
    if (!screensFolder().isEmpty()) {
        ASSERT_TRUE(
            waitUntil([&] { return find<QAbstractButton>(QStringLiteral("driveImport")) != nullptr; }));
        toastsGone();
        writeScreens(*m_window, QStringLiteral("backup-page-drive"));
    }

    auto store = m_registry.get<store::VadarRepository>();
    for (const store::Payment &p : rows<store::Payment>())
        store->remove(p);
    click(QStringLiteral("driveImport"));
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("driveDialog"));
        return dialog && dialog->isVisible();
    }));
    ASSERT_EQ(dialog->actionButtons().size(), 3);
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton); // Merge
    ASSERT_TRUE(waitUntil([&] { return rows<store::Payment>().size() == 2; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/backup"); }, 20s));
}

} // namespace
} // namespace windowtest
