// The backend's house ads in the window.

#include "window/backup_fixture.h"

namespace windowtest {
namespace {

// A house ad of the backend shows as a promotion card above an empty catalogue's message, above
// the reminders and above the tenants.
TEST_F(BackupWindowTest, AHouseAdShowsAboveTheRemindersAndTheTenants)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("ads")), QStringLiteral("7"),
        core::OrderedJson {{"id", 7}, {"ad_type", "manual_image"}, {"ad_format", "native"},
            {"title", "Back up your records every week"},
            {"description", "A backup file keeps your tenants and payments safe."},
            {"click_url", "https://tavenor.example/backup"}, {"cta_text", "Learn how"},
            {"platform_target", core::OrderedJson::array({"all"})}, {"weight", 1}, {"is_active", true}},
        QString());
    start(Session::signedIn);
    // Above the message of an empty catalogue.
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_NE(find<ads::PromotionCard>(QStringLiteral("promotionCard")), nullptr);
    EXPECT_NE(find<QWidget>(QStringLiteral("catalogueEmptyLevel")), nullptr);
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("promotion-empty-catalogue"));
    }
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    for (const char *place : {"/reminders", "/tenants"}) {
        SCOPED_TRACE(place);
        ASSERT_EQ(open(QString::fromLatin1(place)), QString::fromLatin1(place));
        auto *card = find<ads::PromotionCard>(QStringLiteral("promotionCard"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleName(), QStringLiteral("Ad: Back up your records every week"));
        ASSERT_NE(card->actionButton(), nullptr);
        EXPECT_EQ(card->actionButton()->accessibleName(), QStringLiteral("Learn how"));
        if (QLatin1String(place) == QLatin1String("/reminders")) {
            // The workbook's leases leave no term in this month: the ad stands above the empty
            // state, not in the hidden list of cards.
            auto *list = m_window->findChild<lease::CardGridView *>(QStringLiteral("reminderList"));
            ASSERT_NE(list, nullptr);
            // The list stands while the reminders are read, and goes once they are.
            EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }, 15s)) << [&] {
                QStringList shown;
                for (auto *label : m_window->findChildren<QLabel *>())
                    if (label->isVisible() && !label->text().isEmpty())
                        shown << label->text();
                return shown.join(u" | ").toStdString();
            }();
            EXPECT_FALSE(list->isAncestorOf(card));
        }
        if (!screensFolder().isEmpty()) {
            toastsGone();
            writeScreens(
                *m_window, QStringLiteral("promotion") + QString::fromLatin1(place).replace(u'/', u'-'));
        }
    }
}

} // namespace
} // namespace windowtest
