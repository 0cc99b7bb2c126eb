#include "i18n/refusal_texts.h"

#include "i18n/translations.h"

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
};

// The refusal alone, or after a lead-in that ends in ": ".
bool carries(QStringView message, QStringView refusal)
{
    if (refusal.isEmpty() || !message.endsWith(refusal))
        return false;
    const QStringView lead = message.first(message.size() - refusal.size());
    return lead.isEmpty() || lead.endsWith(u": ");
}

} // namespace

QStringList RefusalTexts::keys()
{
    QStringList all;
    for (const QStringView key : refusalKeys)
        all << key.toString();
    return all;
}

std::optional<QString> RefusalTexts::keyOf(QStringView message)
{
    const Translations *english = LocaleSettings::instance().translations(AppLocale::en);
    if (!english || message.isEmpty())
        return std::nullopt;
    for (const QStringView key : refusalKeys) {
        const std::optional<QString> text = (*english)[key];
        if (text && carries(message, *text))
            return key.toString();
    }
    return std::nullopt;
}

QString RefusalTexts::shown(const Translations &translations, const QString &message)
{
    if (const std::optional<QString> key = keyOf(message)) {
        if (std::optional<QString> text = translations[*key])
            return *std::move(text);
    }
    return SlangUtils::localizedText(translations, message);
}

QString RefusalTexts::shown(const QString &message)
{
    return shown(LocaleSettings::instance().current(), message);
}

std::optional<QString> RefusalTexts::retranslated(
    const Translations &from, const Translations &to, const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<QString> key = keyOf(text))
        return to[*key];
    // Every table has the same keys; the bundled English one lists them.
    static const TranslationTable keys = LocaleSettings::loadBundledTable(AppLocale::en);
    for (const QString &key : keys.keys()) {
        if (from[key] == text)
            return to[key];
    }
    return std::nullopt;
}
