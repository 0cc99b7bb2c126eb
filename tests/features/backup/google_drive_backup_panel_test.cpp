// The cloud-drive panel over a drive of the test's own: the stored schedule in the form, the form's
// choices kept under the keyboard, what a save sends, and a failure told in the user's language.

#include "config/router/router.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/backup/presentation/widgets/google_drive_backup_panel.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using backup::CloudDriveBackups;

// Runs the cloud-drive panel over a drive made of two coroutine lambdas that read and write the
// fixture's fields. A test steers the drive through connected and failSave, acts on the visible
// widgets, and then looks at saved, statusReads or the toasts. The lambdas capture the fixture, so
// the panel holding them has to go first, which it does as a local of the test body. Replies reach
// the form through the event loop, so each step waits for its widget or state before the next one.
class GoogleDriveBackupPanelTest : public ::testing::Test {
protected:
    // The locale is shared by the whole process and the keyboard test switches it to Amharic, so
    // it is put back even when an assertion ends the test early.
    void TearDown() override { runTask(LocaleSettings::setLocale(AppLocale::en)); }

    CloudDriveBackups drive()
    {
        CloudDriveBackups d;
        d.status = [this]() -> QCoro::Task<core::OrderedJson> {
            // Counted before the reply is chosen, so reads of a disconnected account count too.
            ++statusReads;
            if (!connected)
                co_return core::OrderedJson::parse(R"({"connected": false})");
            // The hour is stored with one digit, "7:05", so the save below also shows that the
            // form sends the time back in full as "07:05:00".
            co_return core::OrderedJson::parse(R"({"connected": true, "email": "abebe@example.et",
                "schedule": {"enabled": true, "frequency": "weekly", "day_of_week": 5, "local_time": "7:05",
                "time_zone": "Africa/Addis_Ababa"}})");
        };
        d.saveSchedule = [this](CloudDriveBackups::Schedule schedule) -> QCoro::Task<> {
            // The throw comes before saved is set, so a failing save leaves the last stored
            // schedule as it was.
            if (failSave)
                throw std::runtime_error("Google Drive request failed.");
            saved = schedule;
            co_return;
        };
        return d;
    }
    // Looks past hidden widgets of the same name and gives null when none is visible, which lets a
    // wait poll for a part of the form to appear. Widgets are looked up again after a change of
    // form, as an earlier pointer may no longer be the one shown.
    template<class W>
    W *shown(QWidget &root, const QString &name)
    {
        for (W *found : root.findChildren<W *>(name))
            if (found->isVisible())
                return found;
        return nullptr;
    }

    backup::BackupBloc bloc {backup::BackupBloc::Dependencies {}};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::optional<CloudDriveBackups::Schedule> saved;
    bool failSave = false;
    int statusReads = 0;
    bool connected = true;
};

TEST_F(GoogleDriveBackupPanelTest, TheScheduleIsChosenByKeyboardAndSavedAsChosen)
{
    QStringList told;
    // A toast without an additional message is kept as an empty string, so told grows with each
    // toast, whatever it holds.
    environment.setToastSink([&](QWidget *, const QString &, const core::ToastOptions &options) {
        told << options.additionalMessage.value_or(QString());
    });
    backup::GoogleDriveBackupPanel panel(drive(), bloc, router.context());
    panel.resize(600, 900);
    panel.show();
    // QApplication reports a focus widget only for an active window, so the focus check further
    // down depends on this.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_TRUE(waitUntil([&] { return shown<QComboBox>(panel, QStringLiteral("driveRepeat")) != nullptr; }));
    // The stored schedule: weekly on Friday.
    QComboBox *weekday = shown<QComboBox>(panel, QStringLiteral("driveWeekday"));
    ASSERT_NE(weekday, nullptr);
    EXPECT_EQ(weekday->currentData().toInt(), 5);

    QComboBox *repeat = shown<QComboBox>(panel, QStringLiteral("driveRepeat"));
    repeat->setFocus();
    // One step down from the stored "weekly" reaches the next entry, which the data check below
    // confirms to be "monthly".
    QTest::keyClick(repeat, Qt::Key_Down); // every month
    ASSERT_TRUE(
        waitUntil([&] { return shown<QComboBox>(panel, QStringLiteral("driveMonthDay")) != nullptr; }));
    drainEvents();
    // Fetched anew after the events have run, so the focus is compared with the chooser now on
    // screen.
    repeat = shown<QComboBox>(panel, QStringLiteral("driveRepeat"));
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), repeat) << "the keyboard stays on Repeat";
    EXPECT_EQ(repeat->currentData().toString(), QStringLiteral("monthly"));

    QTest::mouseClick(shown<QPushButton>(panel, QStringLiteral("driveSaveSchedule")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->frequency, QStringLiteral("monthly"));
    EXPECT_EQ(saved->localTime, QStringLiteral("07:05:00"));
    // Going monthly drops the stored weekday 5 and takes day 1 of the month, so the two kinds of
    // day are not sent together.
    EXPECT_EQ(saved->dayOfWeek, std::nullopt);
    EXPECT_EQ(saved->dayOfMonth, 1);

    // A failure reads in the user's language.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    ASSERT_TRUE(
        waitUntil([&] { return shown<QPushButton>(panel, QStringLiteral("driveSaveSchedule")) != nullptr; }));
    failSave = true;
    // Emptied so that the wait below ends on a toast from the failing save and not on an earlier
    // one.
    told.clear();
    QTest::mouseClick(shown<QPushButton>(panel, QStringLiteral("driveSaveSchedule")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    // The drive throws an English text, yet the toast must carry the Amharic entry looked up by
    // key.
    const Translations &amharic = *LocaleSettings::instance().translations(AppLocale::am);
    EXPECT_EQ(told.last(), amharic[QStringLiteral("driveRequestFailed")].value_or(QString()));
}

// The status is the account's and changes outside the program: it is read again when the account
// switches while the panel is shown, and when the panel shows again after being hidden.
TEST_F(GoogleDriveBackupPanelTest, TheStatusIsReadAgainOnAnAccountSwitchAndOnShowingAgain)
{
    backup::GoogleDriveBackupPanel panel(drive(), bloc, router.context());
    panel.resize(600, 900);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return panel.isConnected(); }));
    // Later counts are measured from here, so the test does not depend on how many reads the first
    // showing takes.
    const int first = statusReads;

    // Changed before the switch is published, so the read it causes already finds the account
    // disconnected.
    connected = false;
    environment.changes().publish({.workspace = true});
    EXPECT_TRUE(waitUntil([&] { return !panel.isConnected(); }));
    EXPECT_EQ(statusReads, first + 1);

    // Connected in the browser meanwhile.
    panel.hide();
    connected = true;
    // Gives an unwanted read the chance to run before the count is checked.
    drainEvents();
    EXPECT_EQ(statusReads, first + 1) << "a hidden panel reads nothing";
    panel.show();
    EXPECT_TRUE(waitUntil([&] { return panel.isConnected(); }));
    EXPECT_EQ(statusReads, first + 2);
}

} // namespace
