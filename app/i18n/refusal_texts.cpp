/*
 * Recognises an English refusal by comparing it with the texts of the English table, then gives
 * the text of the same key in another language. Fixed refusals are compared whole or as the end of
 * a message; assembled ones are turned into regular expressions that pull out the filled-in
 * values, which are translated in turn where they can be and put into the target pattern. The
 * public functions try the fixed keys first and the assembled ones after, and differ mainly in
 * what they give when neither fits. The order of the key arrays matters, since the first key that
 * fits wins.
 */
#include "i18n/refusal_texts.h"

#include "i18n/translations.h"

#include <QRegularExpression>

namespace {

// Keys whose English text is a refusal some layer gives as it stands.
constexpr QStringView refusalKeys[] = {
    u"combinedOwnershipLimit",
    u"propertyUnavailableNoAccess",
    u"recordUnavailableNoAccess",
    u"requestFailedTryAgain",
    u"recordRemovedRefresh",
    u"invalidWorkspace",
    u"expenseSettlementChanged",
    u"undoExpenseSettlementFirst",
    u"expenseSettledThroughTenancy",
    u"propertyAccessChangedOpenAgain",
    u"accessChangedOpenFormAgain",
    u"accessChangedReturnToList",
    u"propertyRequiredForRecord",
    u"propertyAccessChanged",
    u"signInToViewProperties",
    u"formChangedOpenAgain",
    u"ownershipShareOutOfRange",
    u"propertyNotFoundRefusal",
    u"propertyGoneFromWorkspace",
    u"selectedParentGone",
    u"propertyBelowItself",
    u"accountChangedDeletionStopped",
    u"accountChangedCreationStopped",
    u"userNotAuthenticated",
    u"propertyUserNotFound",
    u"propertyUserNotSignedIn",
    u"bulkNothingToCreate",
    u"bulkParentNoLongerBuilding",
    u"bulkParentNoLongerFloor",
    u"bulkFloorCountMismatch",
    u"propertyLocalDatabaseOutdated",
    u"propertyLocalStorageFailed",
    u"propertyHierarchyNeedsReview",
    u"propertyHierarchyCycle",
    u"propertyAccessUnavailable",
    u"propertyNotInWorkspace",
    u"propertyOperationFailed",
    u"teamAccountNotLinked",
    u"chooseRecordPropertiesAndEntry",
    u"existingRecordOneProperty",
    u"propertiesFixedOnceSaving",
    u"unsupportedExpenseSettlement",
    u"ledgerLoadFailedRetry",
    u"rentalTermsChangedReview",
    u"rentalTermsChangedRetry",
    u"rentalTermsChangedEffectivePeriod",
    u"rentalTermsChangedPayment",
    u"activeLeaseMissingAgreement",
    u"financeAccessChanged",
    u"leaseAccountChanged",
    u"workspaceOwnerMissing",
    u"rentalPropertyAccessUnavailable",
    u"rentalPropertyChanged",
    u"rentalContractUnavailable",
    u"contractGoneFromWorkspace",
    u"contractToRenewGone",
    u"contractFinishedOrRenewed",
    u"contractAlreadyFinished",
    u"contractEndedRefresh",
    u"renewalKeepsPropertyAndTenant",
    u"agreementGone",
    u"agreementChangedRefresh",
    u"oneTimePaymentUnsupported",
    u"overstayOnlyWithRenewal",
    u"overstayDetailsInvalid",
    u"overstayNoLongerMatches",
    u"overstayNeedsStayAfterEnd",
    u"lateFeeChangedReview",
    u"feeChangedRefresh",
    u"linkedFeeReceiptChanged",
    u"feeLinkedCannotDeleteAsRent",
    u"paymentGoneFromWorkspace",
    u"paymentGoneRefresh",
    u"paymentChangedRefresh",
    u"consolidatedPaymentsNotAdjustable",
    u"paymentAmountPositive",
    u"paymentAmountAndCyclesPositive",
    u"paymentAtLeastOneCycle",
    u"contractEndedBeforePayment",
    u"useAllocationDialog",
    u"adjustOriginalPaymentOnly",
    u"allocatedMustEqualReceived",
    u"rentalPeriodOverpaid",
    u"receiptTotalMismatch",
    u"enterReceivedAmountAndDate",
    u"historicalReceiptTermsKept",
    u"lateFeeOtherCurrency",
    u"confirmDepositBeforeFeeDeduction",
    u"confirmAgreementBeforeDeduction",
    u"overstayAlreadyReviewed",
    u"noRentalAgreementAvailable",
    u"validRentAndFrequencyRequired",
    u"invalidRentalTerms",
    u"leaseTermsUnresolved",
    u"chooseUntouchedPeriod",
    u"noUntouchedFuturePeriod",
    u"leasePropertyNotInWorkspace",
    u"leaseTenantHasActiveLease",
    u"enterPositiveAmount",
    u"receivedDateNotInFuture",
    u"confirmAgreementAndDeposit",
    u"depositInsufficient",
    u"refundExceedsDeposit",
    u"expenseNotInTenancy",
    u"expenseChangedRefresh",
    u"chooseWhoPaidExpense",
    u"confirmAgreementBeforeCharging",
    u"tenantNotInWorkspace",
    u"tenantAccessUnavailable",
    u"linkedPropertyAccessUnavailable",
    u"tenantScopeChangedDeletionStopped",
    u"propertyHasAssignedTenant",
    u"selectedTenantGone",
    u"selectTenantToAssign",
    u"previousTenantAssignmentChanged",
    u"tenantAssignedElsewhere",
    u"selectedFileUnreadable",
    u"selectedFileEmpty",
    u"workbookTooLarge",
    u"olderExcelWorkbook",
    u"workbookFileEmpty",
    u"notXlsxOrOdsWorkbook",
    u"workbookHasNoSheets",
    u"noReadableSheetsDetected",
    u"odsWorkbookNoContent",
    u"failedToClearRememberedCredentials",
    u"loginNoUserData",
    u"googleSignInUnavailable",
    u"accountServicesUnavailable",
    u"signupNoUserData",
    u"verificationNoUserData",
    u"verificationUnexpectedStatus",
    u"verificationUserNotFound",
    u"accountSuspendedDefault",
    u"sessionExpiredLogInAgain",
    u"sessionExpiredOffline",
    u"sessionExpiredInactive",
    u"sessionExpiredAppInactive",
    u"authRegisteredAccountSignedIn",
    u"authVerifiedSessionRequired",
    u"authEmailAlreadyExists",
    u"authCompleteGoogleDetails",
    u"authCurrentUserUnknown",
    u"authBrowserNotOpened",
    u"authGuestSessionNotStarted",
    u"authCreateFromGuestOptions",
    u"authDeviceRegistrationFailed",
    u"authEmailPasswordEmpty",
    u"authChangeEmailFailed",
    u"authSetPasswordFailed",
    u"authCheckStatusFailed",
    u"googleSignInNotFinished",
    u"googleSignInAlreadyOpen",
    u"googleSignInNoAccount",
    u"googleSignInNotEnabled",
    u"googleSignInNotCompleted",
    u"googleSignInInvalidResponse",
    u"googleSignInAgain",
    u"authInvalidCurrentPassword",
    u"authInvalidEmailOrPassword",
    u"authLoginNoSession",
    u"authOfflineProfile",
    u"authOfflineRefresh",
    u"authOfflineCheckNetwork",
    u"authOfflineTryAgain",
    u"authOfflineSignUp",
    u"authOtpFailed",
    u"authPhoneInUse",
    u"authSessionMissing",
    u"authCurrentPasswordIncorrect",
    u"authSessionChanged",
    u"authCodeNotConfirmed",
    u"authCodeInvalidOrExpired",
    u"authLandlordCannotBeInvited",
    u"authTooManyAttempts",
    u"authPasswordCreationNoUser",
    u"authNotAuthenticatedLogIn",
    u"authVerificationNoUserData",
    u"accountSuspendedContactSupport",
    u"authGuestSessionUnavailable",
    u"authUserNotInvited",
    u"authEmailChangeCodeSent",
    u"authStatusUpdate",
    // The landlord's team and the members' access.
    u"teamInvitationSent",
    u"teamMemberRemoved",
    u"teamOfflineFetch",
    u"teamOfflineInvite",
    u"teamOfflineRemove",
    u"teamInviteFailed",
    u"teamRemoveFailed",
    u"teamLandlordUnknown",
    u"accessOnlyLandlord",
    u"accessPropertyNotInWorkspace",
    // The progress of imports and backups.
    u"importReadingWorkbook",
    u"importReadingPropertyDetails",
    u"importReadingTenantOverride",
    u"importReadingContracts",
    u"importReadingPayments",
    u"importPreparingProperties",
    u"importRefreshingViews",
    u"importIndexingProperties",
    u"importPreparingSummaries",
    u"importPreparingTotals",
    u"importPreparingReminders",
    u"backupCancellingNow",
    u"backupCreatingNow",
    u"backupSelectingFile",
    u"backupValidatingFile",
    u"backupValidatingNow",
    u"backupPreparingNow",
    u"backupFinalizingIndexes",
    u"backupClearingLocal",
    // The spreadsheet readers' failures.
    u"importFileMissing",
    u"importWorkbookUnreadable",
    u"importSheetUnreadableSaveAs",
    u"importSheetUnreadable",
    // The backup's and the cloud drive's.
    u"backupFileNotFound",
    u"backupFileInvalid",
    u"importSessionChanged",
    u"backupRestoreCancelled",
    u"restoreHoldsWrites",
    u"bulkCreationHoldsWrites",
    u"largeCommitUnderWay",
    u"backupFileCorrupted",
    u"backupMissingVersion",
    u"backupMissingUser",
    u"driveInvalidResponse",
    u"driveTimedOut",
    u"driveRequestFailed",
    u"driveAuthorizationUnavailable",
    u"driveBackupFileMissing",
    u"driveBackupIncomplete",
    u"driveConnectionClosed",
};

// Keys whose English text is a refusal some layer assembles, each {placeholder} standing for a value
// it fills in (a file or folder name, a size).
constexpr QStringView assembledKeys[] = {
    u"fileIsEmpty",
    u"fileTooLarge",
    u"imageFormatUnreadable",
    u"fileNotPdf",
    u"imageNotSupported",
    u"folderCannotBeCreated",
    u"couldNotCreateFolder",
    u"paymentWithIdNotFound",
    u"importRowRentNotNumber",
    u"importRowTenantWithoutDates",
    u"importRowInvalidPayment",
    u"importWorkbookAnalysisFailed",
    u"importFormatInvalidValid",
    u"importFormatInvalid",
    u"importParseFailed",
    u"importParsePaymentsFailed",
    u"importParseTenantsFailed",
    u"importParsePropertiesFailed",
    u"backupExportFailed",
    u"backupImportFailed",
    u"backupParseFailed",
    u"driveListFailed",
    u"driveDownloadFailed",
    u"importSavingUnits",
    u"importSavingUnitsAndPayments",
    u"backupImportingTable",
    // The account layer's, whose reason is itself a refusal or a lower layer's text. The ones with
    // a lead-in of their own come before the shorter ones they would also match.
    u"authOtpStatusFailed",
    u"guestCodeSentTo",
    u"authClearSessionFailed",
    u"settingsNotificationsFailed",
    u"profileUpdateFailed",
    u"authLoginSetupFailed",
    u"authUnknownUserStatus",
    u"authSignupFunctionError",
    u"authSessionRefreshFailed",
    u"authLocalStorageUnavailable",
    u"authNetworkErrorReason",
};

// Words a layer fills into an assembled refusal that read in the user's language too.
constexpr QStringView filledWordKeys[] = {
    u"selectedKindImage",
};

// The values of the placeholders of `pattern` in `message`, given alone or after lead-ins.
std::optional<SlangUtils::Params> valuesIn(QStringView message, const QString &pattern)
{
    // Placeholder names are made of letters, digits and underscores, so a brace around other
    // characters stays literal text.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    // The lead-in is optional and greedy, so it takes in as much as it can up to a ": ". A pattern
    // "{name} is empty" matched with "Import: Error: a.pdf is empty" thus gives the name "a.pdf",
    // not "Error: a.pdf".
    QString expression = QStringLiteral("^(?:.*: )?");
    QStringList names;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The wording between two placeholders is escaped, so that full stops and brackets in a
        // translation match only themselves.
        expression += QRegularExpression::escape(pattern.mid(at, match.capturedStart() - at));
        // A value has at least one character and is as short as the rest allows. With "{a} of
        // {b}", the message "1 of 2 of 3" gives a = "1" and b = "2 of 3", because the closing
        // anchor makes the last value run to the end.
        expression += QStringLiteral("(.+?)");
        names << match.captured(1);
        at = match.capturedEnd();
    }
    // A pattern without placeholders holds no values, so it does not count as assembled, even if
    // the message equals it.
    if (names.isEmpty())
        return std::nullopt;
    expression += QRegularExpression::escape(pattern.mid(at)) + u'$';
    const QRegularExpressionMatch match
        = QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption)
              .match(message.toString());
    if (!match.hasMatch())
        return std::nullopt;
    SlangUtils::Params values;
    // Capture 0 is the whole match and the lead-in's group does not capture, so the value of
    // names[i] is capture i + 1.
    for (qsizetype i = 0; i < names.size(); ++i)
        values.emplace_back(names[i], match.captured(int(i) + 1));
    return values;
}

// The refusal alone, or after a lead-in that ends in ": ".
bool carries(QStringView message, QStringView refusal)
{
    // Every message ends with the empty text, so an empty table entry must be ruled out here or it
    // would claim them all.
    if (refusal.isEmpty() || !message.endsWith(refusal))
        return false;
    // What stands before the refusal must end in ": ". "Failed to save: Not found" carries "Not
    // found", while "The page was Not found" does not, since there the words are only the end of a
    // longer sentence.
    const QStringView lead = message.first(message.size() - refusal.size());
    return lead.isEmpty() || lead.endsWith(u": ");
}

// The assembled keys in the order they are tried: those that begin with wording of their own first,
// so that a text's own lead-in is not taken for a value of one that begins with a value.
QList<QStringView> assembledOrder(const Translations &from)
{
    QList<QStringView> own;
    QList<QStringView> valueFirst;
    // Within each of the two lists the keys keep the order of the array. A key without a text in
    // `from` lands in the first list and is passed over later, when its pattern is read.
    for (const QStringView key : assembledKeys)
        (from[key].value_or(QString()).startsWith(u'{') ? valueFirst : own) << key;
    return own + valueFirst;
}

// Declared ahead because refusalIn and this function call each other: a value inside an assembled
// refusal may itself be a refusal.
std::optional<QString> reassembled(const Translations &from, const Translations &to, QStringView message);

// The key of a fixed refusal in `from`: the text itself, or after a lead-in unless the lead-in is
// the wording of an assembled refusal ("OTP verified, but …: " and its reason).
std::optional<QStringView> fixedKeyOf(const Translations &from, QStringView message)
{
    if (message.isEmpty())
        return std::nullopt;
    // Whole texts are compared for all keys before any lead-in is considered. If one refusal reads
    // "A: B" and another "B", the message "A: B" gets the key of the first, wherever the two stand
    // in the array.
    for (const QStringView key : refusalKeys)
        if (from[key] == message)
            return key;
    // Without this step "Update failed: Not found" would be reduced to its reason, and the wording
    // of the assembled refusal around it would be lost. Patterns that begin with a value are left
    // out, because their first value could swallow an ordinary lead-in and so hide a fixed
    // refusal.
    for (const QStringView key : assembledKeys) {
        const std::optional<QString> pattern = from[key];
        if (pattern && !pattern->startsWith(u'{') && valuesIn(message, *pattern))
            return std::nullopt;
    }
    // Only now may a lead-in be dropped. When several refusals fit the end of the message, the one
    // listed first is taken.
    for (const QStringView key : refusalKeys) {
        const std::optional<QString> text = from[key];
        if (text && carries(message, *text))
            return key;
    }
    return std::nullopt;
}

// A refusal, fixed or assembled, given in `from`, read in `to`.
std::optional<QString> refusalIn(const Translations &from, const Translations &to, QStringView message)
{
    // A recognised fixed refusal settles the matter: if `to` has no text for its key the result is
    // empty, and the assembled patterns are not tried.
    if (const std::optional<QStringView> key = fixedKeyOf(from, message))
        return to[*key];
    return reassembled(from, to, message);
}

// A refusal a layer assembled, read in `to` from its text in `from`; the words it filled in too.
std::optional<QString> reassembled(const Translations &from, const Translations &to, QStringView message)
{
    if (message.isEmpty())
        return std::nullopt;
    // The first pattern that fits decides, so a specific pattern has to stand before a more
    // general one that would match the same message.
    for (const QStringView key : assembledOrder(from)) {
        const std::optional<QString> pattern = from[key];
        std::optional<SlangUtils::Params> values = pattern ? valuesIn(message, *pattern) : std::nullopt;
        if (!values)
            continue;
        // Each value is changed in place before it is filled in. One that is neither a known word
        // nor a refusal, such as a file name or a size, goes into the new text as it was captured.
        for (auto &[name, value] : *values) {
            // A word is replaced only if it is the whole value; a file name that merely contains
            // it is left alone.
            for (const QStringView word : filledWordKeys)
                if (from[word] == value)
                    value = to[word].value_or(value);
            // A reason that is itself a refusal reads in `to` too.
            value = refusalIn(from, to, value).value_or(value);
        }
        // The values go in by name, so the target language may place them in another order. Where
        // `to` lacks the pattern, lookup falls back to its own entries or the key, so a message
        // that fitted a pattern gives some text here.
        return SlangUtils::lookup(to, key.toString(), {}, *values);
    }
    return std::nullopt;
}

} // namespace

// Lists the fixed refusals only; the assembled ones have their own list, since their texts cannot
// be compared as they stand.
QStringList RefusalTexts::keys()
{
    QStringList all;
    for (const QStringView key : refusalKeys)
        all << key.toString();
    return all;
}

QStringList RefusalTexts::assembledKeys()
{
    QStringList all;
    // The leading :: is needed: inside this function the plain name means the function itself, not
    // the array.
    for (const QStringView key : ::assembledKeys)
        all << key.toString();
    return all;
}

// Recognises fixed refusals only. The message is compared with the English table whatever language
// is in effect, because the layers word their refusals in English.
std::optional<QString> RefusalTexts::keyOf(QStringView message)
{
    // The pointer is null while no English table is built; nothing can be recognised then, and the
    // callers go on to their next step.
    const Translations *english = LocaleSettings::instance().translations(AppLocale::en);
    if (!english)
        return std::nullopt;
    const std::optional<QStringView> key = fixedKeyOf(*english, message);
    return key ? std::optional<QString>(key->toString()) : std::nullopt;
}

// Always reads the message as English; the function of the same name in the unnamed namespace
// takes the source language as an argument.
std::optional<QString> RefusalTexts::reassembled(const Translations &translations, const QString &message)
{
    const Translations *english = LocaleSettings::instance().translations(AppLocale::en);
    return english ? ::reassembled(*english, translations, message) : std::nullopt;
}

// Goes from the most certain reading to the least: fixed refusal, assembled refusal, then
// translation key. A lead-in before a recognised refusal is dropped, so "Bad state: " followed by
// a known text shows that text alone.
QString RefusalTexts::shown(const Translations &translations, const QString &message)
{
    if (const std::optional<QString> key = keyOf(message)) {
        // A key the translations have no text for does not end the search; the message falls
        // through to the steps below.
        if (std::optional<QString> text = translations[*key])
            return *std::move(text);
    }
    if (std::optional<QString> text = reassembled(translations, message))
        return *std::move(text);
    // A message with a space in it comes back unchanged from here; a single word is tried as a key
    // first.
    return SlangUtils::localizedText(translations, message);
}

QString RefusalTexts::shown(const QString &message)
{
    return shown(LocaleSettings::instance().current(), message);
}

// Takes the same steps as shown, but ends with a plain table lookup, so a caller can tell an
// unknown message from a translated one and choose its own wording.
std::optional<QString> RefusalTexts::known(const Translations &translations, const QString &message)
{
    if (const std::optional<QString> key = keyOf(message)) {
        if (std::optional<QString> text = translations[*key])
            return text;
    }
    if (std::optional<QString> text = reassembled(translations, message))
        return text;
    return translations[message];
}

// Serves texts already on the screen when the language changes, so unlike the functions above it
// cannot take the source to be English.
std::optional<QString> RefusalTexts::retranslated(
    const Translations &from, const Translations &to, const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // This finds refusals still worded in English, whatever `from` is. Those already shown in
    // another language are found by the search through `from` below.
    if (const std::optional<QString> key = keyOf(text))
        return to[*key];
    // Every table has the same keys; the bundled English one lists them.
    static const TranslationTable keys = LocaleSettings::loadBundledTable(AppLocale::en);
    // Compares the text with the entries one by one, so the cost grows with the table. If two keys
    // share a text in `from`, the first one listed decides, even where their texts in `to` differ.
    for (const QString &key : keys.keys()) {
        if (from[key] == text)
            return to[key];
    }
    // Last come texts with values in them, which equal no table entry. They are matched against
    // the patterns of `from`, which need not be English.
    return ::reassembled(from, to, text);
}
