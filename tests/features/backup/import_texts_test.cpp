// What an import reports in the user's language: its counts read "1 floor" and "3 floors".

#include "config/router/router.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/backup/presentation/widgets/import_texts.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

using backup::ImportResult;
using backup::ImportSummary;

namespace {

// Builds import results by hand and compares the complete sentences made from them, in English and
// Amharic, so no store or real import is needed. The texts are looked up through the router's
// context in whatever locale is set at the time of the call, so each test sets the locale before
// asking for a text in another language. One test covers finished imports and counts, the other
// imports that ended early.
class ImportTextsTest : public ::testing::Test {
protected:
    // The locale belongs to a shared instance, not to the fixture, so a test that ends in Amharic
    // would change the texts that the next one gets.
    void TearDown() override { runTask(LocaleSettings::setLocale(AppLocale::en)); }

    // Members are built in the order they are declared, and the router needs both the registry and
    // the environment.
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// The counts are split between two places: tenants, leases and payments go into the result itself,
// everything about the building into its summary. The last argument is the number of rooms that
// were already there.
ImportResult made(int rooms, int wholeFloors, int floors, int tenants, int leases, int payments, int there)
{
    ImportResult result;
    result.tenants = tenants;
    result.contracts = leases;
    result.payments = payments;
    ImportSummary summary;
    summary.buildingName = QStringLiteral("Sunrise");
    summary.rooms = rooms;
    summary.floorRentals = wholeFloors;
    summary.floorsMade = floors;
    summary.roomsThere = there;
    result.summary = summary;
    return result;
}

TEST_F(ImportTextsTest, CountsOfOneReadInTheSingular)
{
    struct Case {
        AppLocale locale;
        ImportResult result;
        const char *expected;
    };
    // Each language gets one case where every count is 1 and one with mixed counts. The second
    // also shows that zero takes the plural, as in "0 whole floors".
    const Case cases[] = {
        {AppLocale::en, made(1, 1, 1, 1, 1, 1, 1),
            "Created \"Sunrise\". Units: 1 room and 1 whole floor. Made 1 floor, 1 tenant and 1 lease. "
            "Recorded 1 payment. 1 of the rooms was already there."},
        {AppLocale::en, made(3, 0, 2, 2, 5, 4, 2),
            "Created \"Sunrise\". Units: 3 rooms and 0 whole floors. Made 2 floors, 2 tenants and 5 leases. "
            "Recorded 4 payments. 2 of the rooms were already there."},
        {AppLocale::am, made(1, 1, 1, 1, 1, 1, 1),
            "\"Sunrise\" ተፈጥሯል። ክፍሎች፦ 1 ክፍል እና 1 ሙሉ ወለል። 1 ወለል፣ 1 ተከራይ እና 1 ውል ተፈጥረዋል። "
            "1 ክፍያ ተመዝግበዋል። ከክፍሎቹ 1 ቀድሞውኑ ነበረ።"},
        {AppLocale::am, made(3, 0, 2, 2, 5, 4, 2),
            "\"Sunrise\" ተፈጥሯል። ክፍሎች፦ 3 ክፍሎች እና 0 ሙሉ ወለሎች። 2 ወለሎች፣ 2 ተከራዮች እና 5 ውሎች ተፈጥረዋል። "
            "4 ክፍያዎች ተመዝግበዋል። ከክፍሎቹ 2 ቀድሞውኑ ነበሩ።"},
    };
    for (const Case &c : cases) {
        runTask(LocaleSettings::setLocale(c.locale));
        EXPECT_EQ(backup::importResultText(c.result, router.context()), QString::fromUtf8(c.expected));
    }
    // With nothingNew set, one sentence about the rows replaces the whole list of counts.
    ImportResult again = made(0, 0, 0, 0, 0, 0, 0);
    again.summary->nothingNew = true;
    again.summary->rowCount = 1;
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_EQ(backup::importResultText(again, router.context()),
        QStringLiteral("Nothing new to import: the one row of the file is already there."));
    EXPECT_EQ(backup::importCountedText(QStringLiteral("importConfirm"), 1, router.context()),
        QStringLiteral("Import 1 unit"));
    EXPECT_EQ(backup::importCountedText(QStringLiteral("importPreviewRejected"), 1, router.context()),
        QStringLiteral("1 row cannot be read and will be left out:"));
    // Only the row count changes, from 1 to 4: the singular spells out "the one row", while the
    // plural shows the number.
    again.summary->rowCount = 4;
    EXPECT_EQ(backup::importResultText(again, router.context()),
        QStringLiteral("Nothing new to import: the 4 rows of the file are already there."));
}

// An import that ended early says how far it got and, when it failed, why; the toast says which.
TEST_F(ImportTextsTest, AnImportEndedEarlySaysWhatWasWritten)
{
    ImportResult stopped = made(400, 0, 0, 400, 400, 0, 0);
    // The empty third field means that no error ended the import. That alone separates the neutral
    // toast here from the error toast below.
    stopped.stopped = backup::ImportStopped {400, 1000, std::nullopt};
    core::ToastOptions toast;
    EXPECT_EQ(backup::importOutcomeTitle(stopped, toast), QStringLiteral("backupImportStopped"));
    EXPECT_TRUE(toast.isInfo);
    EXPECT_EQ(backup::importResultText(stopped, router.context()),
        QStringLiteral("Imported 400 of 1000 rows; the rest was not imported. Created \"Sunrise\". Units: "
                       "400 rooms and 0 whole floors. Made 0 floors, 400 tenants and 400 leases."));

    // This result has no summary, so the text speaks of restored records where the one above
    // speaks of imported rows and a building.
    ImportResult restored;
    restored.properties = 512;
    restored.stopped
        = backup::ImportStopped {512, 2000, QStringLiteral("Failed to import data: disk I/O error")};
    // Cleared so that the info flag from the first outcome can't linger beside the error flag.
    toast = {};
    EXPECT_EQ(backup::importOutcomeTitle(restored, toast), QStringLiteral("importFailed"));
    EXPECT_TRUE(toast.isError);
    EXPECT_EQ(backup::importResultText(restored, router.context()),
        QStringLiteral("Restored 512 of 2000 records; the rest was not restored. Failed to import data: disk "
                       "I/O error"));
    // In Amharic the total comes before the count, 2000 ahead of 512, so the two numbers must be
    // filled in by meaning and not by their order in the English sentence.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    EXPECT_TRUE(backup::importResultText(restored, router.context())
                    .startsWith(QStringLiteral("ከ2000 መዝገቦች 512 ተመልሰዋል፤")));
}

} // namespace
