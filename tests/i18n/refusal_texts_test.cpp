#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Refusals as the layers give them, each with the key it is read by.
struct Refusal {
    const char *given;
    const char *key;
};

constexpr Refusal layerRefusals[] = {
    {"This property is unavailable or you no longer have access.", "propertyUnavailableNoAccess"},
    // The sign-in controller's own refusals.
    {"Failed to clear remembered credentials", "failedToClearRememberedCredentials"},
    {"Login failed: No user data returned.", "loginNoUserData"},
    {"Google sign-in is not available.", "googleSignInUnavailable"},
    {"Account services are not available.", "accountServicesUnavailable"},
    {"Signup succeeded but failed to retrieve user data.", "signupNoUserData"},
    {"Verification failed: No user data was returned.", "verificationNoUserData"},
    {"An unexpected user status was found after verification.", "verificationUnexpectedStatus"},
    {"Verification failed: User not found.", "verificationUserNotFound"},
    {"Your account has been suspended.", "accountSuspendedDefault"},
    {"No internet connection. Please try again.", "authOfflineTryAgain"},
    {"Google sign-in is already open.", "googleSignInAlreadyOpen"},
    {"The verification code is invalid or expired. Request a new code.", "authCodeInvalidOrExpired"},
    {"Too many attempts. Please wait briefly and try again.", "authTooManyAttempts"},
    {"Your session has expired. Please log in again.", "sessionExpiredLogInAgain"},
    {"Your session expired while offline. Please log in again.", "sessionExpiredOffline"},
    {"Your session expired while inactive. Please log in again.", "sessionExpiredInactive"},
    {"Your session expired while the app was inactive. Please log in again.", "sessionExpiredAppInactive"},
    {"Unable to complete this request. Please try again.", "requestFailedTryAgain"},
    {"This record is unavailable or you no longer have access.", "recordUnavailableNoAccess"},
    {"This record has been removed. Refresh the page.", "recordRemovedRefresh"},
    {"Combined ownership cannot exceed 100%.", "combinedOwnershipLimit"},
    {"This expense was settled through a tenancy. Change it in the tenancy's ledger.",
        "expenseSettledThroughTenancy"},
    {"Your account or property access changed. Open this page again.", "propertyAccessChangedOpenAgain"},
    {"Rental terms changed. Refresh and try again.", "rentalTermsChangedRetry"},
    {"Account or property access changed. Open this page again.", "financeAccessChanged"},
    {"The received or refund date cannot be in the future.", "receivedDateNotInFuture"},
    {"Access to this rental property is unavailable.", "rentalPropertyAccessUnavailable"},
    {"The payment changed. Refresh and try again.", "paymentChangedRefresh"},
    {"This fee is linked to the contract financial history and cannot be deleted as rent.",
        "feeLinkedCannotDeleteAsRent"},
    {"Tenant access is unavailable.", "tenantAccessUnavailable"},
    {"The selected tenant is already assigned to another property.", "tenantAssignedElsewhere"},
    // The landlord's team and the members' access.
    {"Invitation sent successfully!", "teamInvitationSent"},
    {"Team member removed successfully.", "teamMemberRemoved"},
    {"No internet connection. Could not fetch team members.", "teamOfflineFetch"},
    {"No internet connection. Could not invite user.", "teamOfflineInvite"},
    {"No internet connection. Could not remove member.", "teamOfflineRemove"},
    {"Failed to invite user via server function.", "teamInviteFailed"},
    {"Failed to remove team member.", "teamRemoveFailed"},
    {"Could not authenticate current user to fetch team members.", "teamLandlordUnknown"},
    {"Only the landlord can change property access.", "accessOnlyLandlord"},
    {"This property is not in your workspace.", "accessPropertyNotInWorkspace"},
    {"Data integrity issue: User not invited.", "authUserNotInvited"},
    {"Verification code sent to new email.", "authEmailChangeCodeSent"},
    {"An update on your status.", "authStatusUpdate"},
    // The spreadsheet import's reading of a workbook.
    {"Could not read this Excel file. If you are sure it has data, open it in Microsoft Excel and use "
     "\"Save As\" .xlsx, then import again.",
        "importWorkbookUnreadable"},
    {"Excel file does not exist", "importFileMissing"},
    // The backup's and the cloud drive's.
    {"Backup file is corrupted (checksum mismatch)", "backupFileCorrupted"},
    {"Import session changed", "importSessionChanged"},
    {"The Drive backup arrived incomplete.", "driveBackupIncomplete"},
    {"The selected sheet appears empty or unreadable.", "importSheetUnreadable"},
    // The property controller's own refusals.
    {"The selected parent is no longer a floor.", "bulkParentNoLongerFloor"},
    {"User not found", "propertyUserNotFound"},
    {"Tavenor could not save this property to local storage. Please restart the app and try again.",
        "propertyLocalStorageFailed"},
};

const Translations &tableOf(AppLocale locale)
{
    static const TranslationTable en = TranslationTable::fromResource(QStringLiteral(":/i18n/en.json"));
    static const TranslationTable am = TranslationTable::fromResource(QStringLiteral(":/i18n/am.json"));
    static const Translations english(AppLocale::en, &en);
    static const Translations amharic(AppLocale::am, &am);
    return locale == AppLocale::am ? amharic : english;
}

// Every application source, read once, with a literal split over lines joined and its escaped
// quotes read as quotes.
const QString &appSources()
{
    static const QString all = [] {
        static const QRegularExpression adjacent(QStringLiteral("\"[ \t]*\n\\s*\""));
        QString text;
        QDirIterator it(testsupport::besideTests(TAVENOR_SOURCE_DIR "/app"),
            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text.remove(adjacent).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }();
    return all;
}

TEST(RefusalTexts, AnAmharicReaderSeesEachLayersRefusalInAmharicAndAnEnglishOneAsGiven)
{
    const Translations &english = tableOf(AppLocale::en);
    const Translations &amharic = tableOf(AppLocale::am);
    for (const Refusal &refusal : layerRefusals) {
        const QString given = QString::fromUtf8(refusal.given);
        SCOPED_TRACE(given.toStdString());
        // Still what a layer gives: a reworded literal would no longer be recognised.
        EXPECT_TRUE(appSources().contains(u'"' + given + u'"'));
        EXPECT_EQ(RefusalTexts::keyOf(given), QString::fromLatin1(refusal.key));
        EXPECT_EQ(RefusalTexts::shown(english, given), given);
        const QString read = RefusalTexts::shown(amharic, given);
        EXPECT_EQ(read, amharic[QString::fromLatin1(refusal.key)].value_or(QString()));
        EXPECT_NE(read, given);
        EXPECT_FALSE(read.isEmpty());
    }
}

// Each known refusal is still given by some layer word for word, and reads apart in Amharic.
TEST(RefusalTexts, EveryKnownRefusalIsGivenByTheCodeAndHasItsAmharicText)
{
    const Translations &english = tableOf(AppLocale::en);
    const Translations &amharic = tableOf(AppLocale::am);
    const QStringList keys = RefusalTexts::keys();
    EXPECT_GT(keys.size(), 100);
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        const std::optional<QString> given = english[key];
        ASSERT_TRUE(given.has_value());
        EXPECT_TRUE(appSources().contains(u'"' + *given + u'"'));
        EXPECT_EQ(RefusalTexts::keyOf(*given), key) << "another key holds the same text";
        const std::optional<QString> read = amharic[key];
        ASSERT_TRUE(read.has_value());
        EXPECT_NE(*read, *given);
    }
}

// Refusals a layer assembles from its values read in Amharic with those values, also after a lead-in,
// and back in English when the language changes again while one is shown.
TEST(RefusalTexts, AnAssembledRefusalReadsInAmharicWithTheValuesItHolds)
{
    const Translations &english = tableOf(AppLocale::en);
    const Translations &amharic = tableOf(AppLocale::am);
    const auto am = [&](const char *key, const SlangUtils::Params &params) {
        return SlangUtils::lookup(amharic, QString::fromLatin1(key), {}, params);
    };
    struct Case {
        QString given;
        QString amharic;
    };
    const QString lease = QStringLiteral("lease 2024.pdf");
    const Case cases[] = {
        {QStringLiteral("lease 2024.pdf is empty."),
            am("fileIsEmpty", {{QStringLiteral("fileName"), lease}})},
        {QStringLiteral("The selected image is 12.5 MB. Choose a file smaller than 10 MB."),
            am("fileTooLarge",
                {{QStringLiteral("kind"), amharic[QStringLiteral("selectedKindImage")].value_or(QString())},
                    {QStringLiteral("size"), QStringLiteral("12.5 MB")},
                    {QStringLiteral("limit"), QStringLiteral("10 MB")}})},
        {QStringLiteral("The selected PDF is 30 MB. Choose a file smaller than 25 MB."),
            am("fileTooLarge",
                {{QStringLiteral("kind"), QStringLiteral("PDF")},
                    {QStringLiteral("size"), QStringLiteral("30 MB")},
                    {QStringLiteral("limit"), QStringLiteral("25 MB")}})},
        {QStringLiteral("lease 2024.pdf is not a valid PDF document."),
            am("fileNotPdf", {{QStringLiteral("fileName"), lease}})},
        {QStringLiteral("Bad state: door.heic is not a supported JPEG, PNG, or WebP image."),
            am("imageNotSupported", {{QStringLiteral("fileName"), QStringLiteral("door.heic")}})},
        {QStringLiteral("Failed to save: The folder /srv/a b cannot be created."),
            am("folderCannotBeCreated", {{QStringLiteral("folder"), QStringLiteral("/srv/a b")}})},
        {QStringLiteral("Could not create the folder /home/abebe/Reports/Tenants"),
            am("couldNotCreateFolder",
                {{QStringLiteral("folder"), QStringLiteral("/home/abebe/Reports/Tenants")}})},
        {QStringLiteral("Payment with ID p-42 not found."),
            am("paymentWithIdNotFound", {{QStringLiteral("paymentId"), QStringLiteral("p-42")}})},
        // The import's progress, with its counts.
        {QStringLiteral("Saving 3 units and 2 payments..."),
            am("importSavingUnitsAndPayments",
                {{QStringLiteral("units"), QStringLiteral("3")},
                    {QStringLiteral("payments"), QStringLiteral("2")}})},
        {QStringLiteral("Saving 12 units to database..."),
            am("importSavingUnits", {{QStringLiteral("units"), QStringLiteral("12")}})},
        // The account layer's, their reasons read in Amharic too where they are refusals.
        {QStringLiteral(
             "OTP verified, but failed to get user status: No internet connection. Please try again."),
            am("authOtpStatusFailed",
                {{QStringLiteral("reason"),
                    amharic[QStringLiteral("authOfflineTryAgain")].value_or(QString())}})},
        {QStringLiteral("Failed to complete login setup: Exception: Could not identify the current user."),
            am("authLoginSetupFailed",
                {{QStringLiteral("reason"),
                    amharic[QStringLiteral("authCurrentUserUnknown")].value_or(QString())}})},
        {QStringLiteral("Failed to refresh session: Connection refused"),
            am("authSessionRefreshFailed",
                {{QStringLiteral("reason"), QStringLiteral("Connection refused")}})},
        {QStringLiteral("Failed to update profile: No internet connection. Please try again."),
            am("profileUpdateFailed",
                {{QStringLiteral("reason"),
                    amharic[QStringLiteral("authOfflineTryAgain")].value_or(QString())}})},
        {QStringLiteral("A verification code was sent to selam@example.com."),
            am("guestCodeSentTo", {{QStringLiteral("email"), QStringLiteral("selam@example.com")}})},
        {QStringLiteral("An unknown user status was received: EMPTY."),
            am("authUnknownUserStatus", {{QStringLiteral("status"), QStringLiteral("EMPTY")}})},
        // The spreadsheet readers' failures, with what was raised.
        {QStringLiteral("Failed to analyze Excel file: zip entry missing"),
            am("importWorkbookAnalysisFailed",
                {{QStringLiteral("error"), QStringLiteral("zip entry missing")}})},
        {QStringLiteral("Invalid Excel file format. Please ensure the file is .xlsx or .xls. bad header"),
            am("importFormatInvalid", {{QStringLiteral("error"), QStringLiteral("bad header")}})},
        {QStringLiteral("Failed to import data: disk I/O error"),
            am("backupImportFailed", {{QStringLiteral("error"), QStringLiteral("disk I/O error")}})},
        {QStringLiteral("Could not list Google Drive backups (403)."),
            am("driveListFailed", {{QStringLiteral("status"), QStringLiteral("403")}})},
        // A fixed refusal that an assembled one would also match reads as itself.
        {QStringLiteral("The selected file is empty."),
            amharic[QStringLiteral("selectedFileEmpty")].value_or(QString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const QString read = RefusalTexts::shown(amharic, c.given);
        EXPECT_EQ(read, c.amharic);
        EXPECT_NE(read, c.given);
        EXPECT_FALSE(read.contains(u'{')) << read.toStdString();
        // Without its lead-in, word for word.
        const QString englishAgain = RefusalTexts::retranslated(amharic, english, read).value_or(QString());
        EXPECT_TRUE(c.given.endsWith(englishAgain) && !englishAgain.isEmpty()) << englishAgain.toStdString();
    }
    // Other words around the values are no match.
    const QString other = QStringLiteral("lease.pdf is empty. Try again.");
    EXPECT_EQ(RefusalTexts::shown(amharic, other), other);
}

// Each assembled refusal's wording between its values is still in the code, with the same values
// in the Amharic text.
TEST(RefusalTexts, EveryAssembledRefusalIsGivenByTheCodeAndKeepsItsValuesInAmharic)
{
    const Translations &english = tableOf(AppLocale::en);
    const Translations &amharic = tableOf(AppLocale::am);
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    const auto names = [](const QString &text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found << it.next().captured(1);
        found.sort();
        return found;
    };
    const QStringList keys = RefusalTexts::assembledKeys();
    EXPECT_FALSE(keys.isEmpty());
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        const std::optional<QString> given = english[key];
        const std::optional<QString> read = amharic[key];
        ASSERT_TRUE(given && read);
        EXPECT_FALSE(names(*given).isEmpty());
        EXPECT_EQ(names(*read), names(*given));
        const QStringList pieces = QString(*given).split(placeholder);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (pieces[i].isEmpty())
                continue;
            // The first piece opens a literal, the last closes one.
            const QString quoted = (i == 0 ? QStringLiteral("\"") : QString()) + pieces[i]
                + (i == pieces.size() - 1 ? QStringLiteral("\"") : QString());
            EXPECT_TRUE(appSources().contains(quoted)) << quoted.toStdString();
        }
    }
}

TEST(RefusalTexts, LeadInsAreDroppedAndOtherMessagesStayAsTheyAre)
{
    const Translations &english = tableOf(AppLocale::en);
    const Translations &amharic = tableOf(AppLocale::am);
    const QString refusal = QStringLiteral("The payment no longer exists in this workspace.");
    const QString amharicText = amharic[QStringLiteral("paymentGoneFromWorkspace")].value_or(QString());
    struct Case {
        QString given;
        QString english;
        QString amharic;
    };
    const Case cases[] = {
        {QStringLiteral("Bad state: ") + refusal, refusal, amharicText},
        {QStringLiteral("Failed to delete payment: Bad state: ") + refusal, refusal, amharicText},
        // Glued to other words it is not the refusal.
        {QStringLiteral("Not quite") + refusal, QStringLiteral("Not quite") + refusal,
            QStringLiteral("Not quite") + refusal},
        {QStringLiteral("Connection reset by peer"), QStringLiteral("Connection reset by peer"),
            QStringLiteral("Connection reset by peer")},
        {QString(), QString(), QString()},
        // A key is read by its text.
        {QStringLiteral("rentalTermsConflict"),
            english[QStringLiteral("rentalTermsConflict")].value_or(QString()),
            amharic[QStringLiteral("rentalTermsConflict")].value_or(QString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(RefusalTexts::shown(english, c.given), c.english);
        EXPECT_EQ(RefusalTexts::shown(amharic, c.given), c.amharic);
    }
}

} // namespace
