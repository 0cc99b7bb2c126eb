/*
 * Checks the update dialog's body text and how its forced and optional forms answer clicks and
 * Escape. The dialog is given a function in place of a real browser, which notes each address it
 * is asked to open, and posted events are drained after each action before the outcome is read.
 */
#include "core/kit/crafted_dialog.h"
#include "features/home/presentation/widgets/update_dialog.h"
#include "support/event_loop.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(UpdateDialog, TheBodyNamesBothVersionsWhenBothAreKnown)
{
    EXPECT_EQ(home::updateDialogBody({.message = QStringLiteral("New features."),
                  .installedVersion = QStringLiteral("1.0.0"),
                  .latestVersion = QStringLiteral("1.2.0")}),
        QStringLiteral("New features.\n\nYour version: 1.0.0\nLatest version: 1.2.0"));
    // Without an installed version neither version line appears, even though the latest one is
    // known.
    EXPECT_EQ(home::updateDialogBody(
                  {.message = QStringLiteral("New features."), .latestVersion = QStringLiteral("1.2.0")}),
        QStringLiteral("New features."));
}

TEST(UpdateDialog, AForcedDialogStaysOpenAndAnOptionalOneCloses)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    QList<QUrl> opened;
    auto opener = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    // A QPointer turns null when its dialog is destroyed, so the checks below can tell a living
    // dialog from a deleted one.
    QPointer<core::CraftedDialog> forced = home::showUpdateDialog(&window,
        {.message = QStringLiteral("Please update."),
            .downloadUrl = QStringLiteral("https://example.com/get"),
            .forced = true},
        opener);
    drainEvents();
    ASSERT_EQ(forced->actionButtons().size(), 1) << "no LATER";
    forced->actionButtons()[0]->click();
    drainEvents();
    EXPECT_EQ(opened, QList<QUrl> {QUrl(QStringLiteral("https://example.com/get"))});
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->isVisible()) << "the outdated build stays behind the dialog";
    QTest::keyClick(forced->actionButtons()[0], Qt::Key_Escape);
    drainEvents();
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->isVisible());
    forced->dismiss();
    // Objects waiting on deleteLater() are destroyed now, so none lingers under the window while
    // the optional dialog is tried.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QPointer<core::CraftedDialog> optional
        = home::showUpdateDialog(&window, {.message = QStringLiteral("A new version is out.")}, opener);
    drainEvents();
    ASSERT_EQ(optional->actionButtons().size(), 2);
    // Here LATER is button 0 and UPDATE NOW button 1; in the forced dialog the update button stood
    // alone at 0.
    optional->actionButtons()[1]->click();
    drainEvents();
    ASSERT_TRUE(optional);
    EXPECT_TRUE(optional->isVisible()) << "no address: UPDATE NOW does nothing";
    optional->actionButtons()[0]->click();
    drainEvents();
    EXPECT_TRUE(!optional || !optional->isVisible()) << "LATER closes";
    // Still just the address from the forced dialog.
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
