/*
 * Drives the report savers through real files and a real window, replacing just the desktop's open
 * calls. SetUp points the shared save environment at a temporary folder and at two recording
 * actions. A test then calls startSave, which starts the save and waits for its dialog, closes
 * that dialog with a button, key or click, and calls waitForSave before it reads the result. The
 * environment, theme and toast are shared by the whole process, so TearDown puts the environment
 * back and clears the window and pending events before the next test.
 */
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using reports::ReportFileActions;
using reports::ReportSaveEnvironment;

namespace {

// The date part expected in saved names, as in Summary_2025-03-20.xlsx. It comes from the system
// clock, not a fake one.
QString todayText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// A shown page in a temporary reports folder, with the desktop's open calls recorded and answered
// as the test says.
class ReportSaversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme is a single shared instance, so TearDown switches this off again.
        core::KitTheme::instance().setReducedMotion(true);
        // The tests compare English texts and find buttons by their labels, so the language must
        // be fixed before any dialog is built.
        runTask(LocaleSettings::setLocale(AppLocale::en));
        ASSERT_TRUE(folder.isValid());
        // Copied before the root and actions are replaced, so TearDown can restore what was there.
        saved = ReportSaveEnvironment::current();
        ReportSaveEnvironment::current().root = folder.filePath(QStringLiteral("Tavenor"));
        // Both actions record the path first and then fail if openError is set, so a test can
        // check the call and choose its outcome. They capture the fixture, so they must not stay
        // in the environment after the test.
        ReportSaveEnvironment::current().actions
            = ReportFileActions {[this](QString path) -> QCoro::Task<std::expected<void, QString>> {
                                     opened.append(path);
                                     if (!openError.isEmpty())
                                         co_return std::unexpected(openError);
                                     co_return std::expected<void, QString>();
                                 },
                [this](QString path) -> QCoro::Task<std::expected<void, QString>> {
                    shownInFolder.append(path);
                    if (!openError.isEmpty())
                        co_return std::unexpected(openError);
                    co_return std::expected<void, QString>();
                }};
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        page = new QLabel(QStringLiteral("Ledger page"), window.get());
        page->resize(window->size());
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        // Restoring the environment also drops the actions that point into this fixture.
        ReportSaveEnvironment::current() = saved;
        core::KitTheme::instance().setReducedMotion(false);
        window.reset();
        drainEvents();
        // Runs the deletions queued by deleteLater, so that no widget of this test lives on into
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts the save and waits for its dialog; the result lands in `result` once it completes.
    core::CraftedDialog *startSave(bool pdf, const QString &name, const QStringList &folders = {})
    {
        // Cleared before each start; otherwise a second save in the same test would see the first
        // one's flag and stop waiting at once.
        done = false;
        result.reset();
        // QCoro tasks start running when called, so the save is already under way here. The member
        // keeps the task while the test works with the dialog.
        running = pdf ? track(reports::downloadPdfFile(name, bytes, page, folders))
                      : track(reports::downloadExcelFile(name, bytes, page, folders));
        core::CraftedDialog *dialog = nullptr;
        // Also stops when the save ends without a dialog. The caller then gets null and can fail
        // with a clear assertion.
        waitUntil([&] {
            dialog = window->findChild<core::CraftedDialog *>(QStringLiteral("fileActionDialog"));
            return dialog != nullptr || done;
        });
        return dialog;
    }
    // Until the save completes; closed dialogs are deleted on the way, as the running loop would.
    bool waitForSave()
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done;
        });
    }
    QCoro::Task<> track(QCoro::Task<core::Result<QString>> task)
    {
        // The result is stored before the flag is set, so whoever sees done as true can read it.
        result = co_await std::move(task);
        done = true;
    }
    // Matches the visible label exactly and gives null when no action has it.
    QPushButton *button(core::CraftedDialog *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->actionButtons()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    QTemporaryDir folder;
    ReportSaveEnvironment saved;
    std::unique_ptr<QWidget> window;
    // Becomes null by itself when the page is deleted, which is how a closed page is simulated.
    QPointer<QWidget> page;
    const QByteArray bytes = QByteArrayLiteral("%PDF-1.4 report");
    QStringList opened, shownInFolder;
    QString openError;
    bool done = false;
    // Empty until a save completes. Reading a path takes two steps: the first * opens the
    // optional, the second the result inside it.
    std::optional<core::Result<QString>> result;
    QCoro::Task<> running;
};

// Covers the name rules as well as the dialog. The colon and slash turn into underscores, " Tower
// 1 " loses its outer spaces, and the date goes in before the ending, giving Managed/Tower
// 1/Ledger_ A_B_<date>.pdf.
TEST_F(ReportSaversTest, PdfIsSavedAnnouncedAndOpened)
{
    core::CraftedDialog *dialog
        = startSave(true, QStringLiteral("Ledger: A/B.pdf"), {"Managed", " Tower 1 "});
    ASSERT_NE(dialog, nullptr);
    const QString path
        = folder.filePath(QStringLiteral("Tavenor/Managed/Tower 1/Ledger_ A_B_%1.pdf").arg(todayText()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // The export toast must already be up while the dialog is still waiting for a choice.
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->message(), "Ledger exported successfully");
    EXPECT_EQ(core::CraftedToast::current()->detail(), path);

    // The dialog as the user sees it: the texts, 520 wide at most, the PDF accent, three actions.
    EXPECT_EQ(dialog->findChild<QLabel *>("title")->text(), "File created");
    EXPECT_EQ(dialog->findChild<QLabel *>("message")->text(), "Choose action");
    EXPECT_EQ(dialog->findChild<QLabel *>("subtitle")->text(), "File saved to: " + path);
    EXPECT_LE(dialog->width(), 520);
    EXPECT_EQ(dialog->height(), dialog->heightForWidth(dialog->width())); // no stretched card
    EXPECT_EQ(dialog->accent(), core::KitTheme::current().scheme.primary);
    ASSERT_EQ(dialog->actionButtons().size(), 3);
    EXPECT_EQ(dialog->actionButtons()[0]->text(), "Open file");
    EXPECT_EQ(dialog->actionButtons()[1]->text(), "Open folder");
    EXPECT_EQ(dialog->actionButtons()[2]->text(), "Cancel");
    const QString samples = qEnvironmentVariable("TAVENOR_REPORT_SAMPLES");
    if (!samples.isEmpty()) {
        QDir().mkpath(samples);
        window->grab().save(QDir(samples).filePath(QStringLiteral("file-action-dialog-pdf.png")));
    }
    EXPECT_FALSE(done); // the save completes only when the dialog closes

    QTest::mouseClick(button(dialog, "Open file"), Qt::LeftButton);
    // The recording action finishes without suspending, so the path is there as soon as the click
    // returns. The same check after the save proves the file was not opened twice.
    EXPECT_EQ(opened, QStringList {path});
    ASSERT_TRUE(waitForSave());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, path);
    EXPECT_EQ(opened, QStringList {path});
    // This toast takes the place of the export one only after the action has reported back, so it
    // is waited for.
    EXPECT_TRUE(waitUntil([] {
        return core::CraftedToast::current()
            && core::CraftedToast::current()->message() == "File opened successfully";
    }));
}

// Without folder names the file goes under General, and the .xlsx already in the name is not
// doubled. The success colour sets this dialog apart from the PDF one, which uses the primary
// colour.
TEST_F(ReportSaversTest, WorkbookDialogIsGreenAndShowsTheFolder)
{
    core::CraftedDialog *dialog = startSave(false, QStringLiteral("Summary.xlsx"));
    ASSERT_NE(dialog, nullptr);
    const QString path = folder.filePath(QStringLiteral("Tavenor/General/Summary_%1.xlsx").arg(todayText()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(dialog->accent(), core::KitTheme::current().semantic.success);
    const QString samples = qEnvironmentVariable("TAVENOR_REPORT_SAMPLES");
    if (!samples.isEmpty())
        window->grab().save(QDir(samples).filePath(QStringLiteral("file-action-dialog-xlsx.png")));
    QTest::mouseClick(button(dialog, "Open folder"), Qt::LeftButton);
    ASSERT_TRUE(waitForSave());
    EXPECT_EQ(**result, path);
    EXPECT_EQ(shownInFolder, QStringList {path});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(waitUntil([] {
        return core::CraftedToast::current()
            && core::CraftedToast::current()->message() == "Folder opened successfully";
    }));
}

// A failed open is reported by an error toast alone: the save still succeeds and returns its path.
// Both actions run against the same openError.
TEST_F(ReportSaversTest, FailedOpeningIsToldAndTheFileStays)
{
    openError = QStringLiteral("no viewer");
    for (const char *action : {"Open file", "Open folder"}) {
        core::CraftedDialog *dialog = startSave(true, QStringLiteral("Ledger"));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(button(dialog, action), Qt::LeftButton);
        ASSERT_TRUE(waitForSave());
        ASSERT_TRUE(result->has_value()) << action;
        EXPECT_TRUE(QFile::exists(**result));
        const QString expected
            = QString(action) == "Open file" ? "Could not open file" : "Could not open folder";
        // The export toast is shown first, so the wait needs both the expected message and the
        // error kind.
        EXPECT_TRUE(waitUntil([&] {
            return core::CraftedToast::current() && core::CraftedToast::current()->message() == expected
                && core::CraftedToast::current()->kind() == core::ToastKind::error;
        })) << action;
    }
}

TEST_F(ReportSaversTest, CancelEscapeAndAClickOutsideCloseWithoutOpening)
{
    // Each way of closing gets a new save, and that save must still complete with a path. The
    // recorded lists are checked once at the end, so they cover all three rounds.
    const auto closeBy = [&](const std::function<void(core::CraftedDialog *)> &close) {
        core::CraftedDialog *dialog = startSave(false, QStringLiteral("Summary"));
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return;
        close(dialog);
        EXPECT_TRUE(waitForSave());
        EXPECT_TRUE(result && result->has_value());
    };
    closeBy([&](core::CraftedDialog *d) { QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton); });
    closeBy([](core::CraftedDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
    // The click is sent straight to the dialog's parent widget, 5 pixels in from its corner, and
    // not to the card.
    closeBy([&](core::CraftedDialog *d) {
        QTest::mouseClick(d->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(shownInFolder.isEmpty());
}

// The page is gone before the save begins, so there is nothing to show a dialog on. The save
// therefore ends without user input and runTask can wait for it directly.
TEST_F(ReportSaversTest, ClosedPageStillGetsTheFileWithoutToastOrDialog)
{
    delete page.data();
    auto task = reports::downloadPdfFile(QStringLiteral("Ledger"), bytes, page);
    const core::Result<QString> path = runTask(std::move(task));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFile::exists(*path));
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(window->findChild<core::CraftedDialog *>(), nullptr);
}

TEST_F(ReportSaversTest, FailedWriteGoesToTheCallerWithoutToast)
{
    // The reports folder cannot be made: a file stands where it should be.
    QFile blocker(folder.filePath(QStringLiteral("Tavenor")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No dialog comes up on this path either, so the task runs to its end and the error reaches
    // the caller in the result.
    const core::Result<QString> path
        = runTask(reports::downloadPdfFile(QStringLiteral("Ledger"), bytes, page));
    ASSERT_FALSE(path.has_value());
    EXPECT_FALSE(path.error().customErrorMessage.isEmpty());
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(window->findChild<core::CraftedDialog *>(), nullptr);
}

} // namespace
