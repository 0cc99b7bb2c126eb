/*
 * Checks how rental terms for grace period, late fee and security deposit are read, validated,
 * inherited and frozen into a lease. A policy holds one setting per term, each inherited, none or
 * custom. The tests follow a policy from JSON through decode and encode, then through resolve,
 * which takes the nearest setting from a chain of properties, to snapshot, which turns rent-based
 * amounts into fixed ones. The last tests cover how property defaults enter a lease. Most
 * expectations compare whole settings, so a lost flag or source is noticed as well as a wrong
 * value.
 */
#include "features/lease/domain/rental_terms_policy.h"

#include "features/rental_error_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lease;

namespace {

QString tq(const char *text)
{
    return QString::fromUtf8(text);
}

RentalError termsFormatError(const char *message)
{
    return RentalError::format(tq(message));
}

// The defaults describe a plain number without currency, which suits a grace period in days. A
// fixed late fee or deposit built this way is invalid, because money needs a currency.
RentalTermSetting custom(double value, RentalAmountBasis basis = RentalAmountBasis::fixed,
    std::optional<QString> currency = std::nullopt, std::optional<bool> include = std::nullopt)
{
    return {.mode = RentalTermMode::custom,
        .value = value,
        .basis = basis,
        .currency = std::move(currency),
        .includeInLease = include};
}

// A fixed sum with its currency, the form that passes validation for late fees and deposits.
RentalTermSetting etb(double value, std::optional<bool> include = std::nullopt)
{
    return custom(value, RentalAmountBasis::fixed, tq("ETB"), include);
}

RentalPolicy policyOf(RentalTermSetting grace, RentalTermSetting fee, RentalTermSetting deposit)
{
    return {std::move(grace), std::move(fee), std::move(deposit)};
}

// Differs from a default RentalPolicy, whose settings are inherited. Tests that change one term
// start from this one when the others must count as resolved.
const RentalPolicy allNone
    = policyOf(RentalTermSetting::none(), RentalTermSetting::none(), RentalTermSetting::none());

} // namespace

// Absent text is no error but means that nothing was decided. Encoding such a policy still writes
// the version and the three modes, so the result is not absent text again.
TEST(RentalTermsPolicy, absentTextDecodesToInheritedTermsAndEncodesModesOnly)
{
    const auto policy = RentalTermsPolicy::decode(std::nullopt);
    ASSERT_TRUE(policy);
    EXPECT_EQ(*policy, RentalPolicy {});
    for (const RentalTermKind kind : RentalPolicy::kinds)
        EXPECT_EQ((*policy)[kind], RentalTermSetting::inherited());

    EXPECT_EQ(RentalTermsPolicy::encode(*policy),
        tq(R"({"version":1,"gracePeriod":{"mode":"inherit"},"lateFee":{"mode":"inherit"},)"
          R"("securityDeposit":{"mode":"inherit"}})"));
}

// The grace period is left out and the deposit is null, and both read the same. An explicit none
// is a decision of its own and must not fall back to inherited.
TEST(RentalTermsPolicy, missingOrNullSettingsDecodeAsInherited)
{
    const auto policy
        = RentalTermsPolicy::decode(tq(R"({"version":1,"lateFee":{"mode":"none"},"securityDeposit":null})"));
    ASSERT_TRUE(policy);
    EXPECT_EQ(*policy, RentalPolicy {}.withSetting(RentalTermKind::lateFee, RentalTermSetting::none()));
}

// The expected text is compared character by character, so the order of the keys and the form of
// the numbers are part of the stored format: 5 is written as 5.0.
TEST(RentalTermsPolicy, encodeWritesEveryFieldInOrderAndDecodesBack)
{
    // Carries value, basis, flag and source together, so the full order of the written keys is
    // tested on one setting.
    RentalTermSetting deposit = custom(1.5, RentalAmountBasis::monthlyRent, std::nullopt, true);
    deposit.sourcePropertyId = tq("p1");
    deposit.sourcePropertyName = tq("Site A");
    RentalTermSetting grace = RentalTermSetting::none();
    grace.includeInLease = false;
    // A currency on a non-custom setting is still written, but no value or basis.
    grace.currency = tq("USD");
    const RentalPolicy policy = policyOf(grace, custom(5, RentalAmountBasis::percentage), deposit);

    const auto text = RentalTermsPolicy::encode(policy);
    EXPECT_EQ(text,
        tq(R"({"version":1,"gracePeriod":{"mode":"none","include_in_lease":false,"currency":"USD"},)"
          R"("lateFee":{"mode":"custom","value":5.0,"basis":"percentage"},)"
          R"("securityDeposit":{"mode":"custom","include_in_lease":true,"value":1.5,)"
          R"("basis":"monthlyRent","source_property_id":"p1","source_property_name":"Site A"}})"));
    ASSERT_TRUE(text);
    // Reading the text back must give an equal policy, including the currency kept on the setting
    // without a value.
    EXPECT_EQ(RentalTermsPolicy::decode(*text), policy);
}

// Null counts as absent for the optional fields, a missing basis means fixed, and the integer 7 is
// accepted as a number.
TEST(RentalTermsPolicy, settingReaderDefaultsAndNulls)
{
    const auto setting = RentalTermsPolicy::settingFromJson(core::OrderedJson::parse(
        R"({"mode":"custom","value":7,"currency":null,"include_in_lease":null,"source_property_id":null})"));
    ASSERT_TRUE(setting);
    EXPECT_EQ(*setting, custom(7));
}

// Three kinds of failure are kept apart: format for a bad version or invalid terms, argument for
// an unknown enum name, and type for a JSON value of the wrong sort.
TEST(RentalTermsPolicy, decodeFailures)
{
    struct Case {
        const char *json;
        RentalErrorKind kind;
        const char *message;
    };
    // A missing version and the text "1" are refused like version 2, without a type error. The fee
    // of 0 is well-formed JSON and shows that decoding also validates the terms it has read.
    const Case cases[] = {
        {R"({"version":2})", RentalErrorKind::format, "Unsupported rental terms version."},
        {R"({"lateFee":{"mode":"none"}})", RentalErrorKind::format, "Unsupported rental terms version."},
        {R"({"version":"1"})", RentalErrorKind::format, "Unsupported rental terms version."},
        {R"({"version":1,"lateFee":{"mode":"sometimes"}})", RentalErrorKind::argument,
            R"(No enum value with that name: "sometimes")"},
        {R"({"version":1,"lateFee":{"mode":"custom","value":5,"basis":"weekly"}})", RentalErrorKind::argument,
            R"(No enum value with that name: "weekly")"},
        {R"({"version":1,"lateFee":{"mode":"custom","value":0,"currency":"ETB"}})", RentalErrorKind::format,
            "Invalid rental terms."},
        {R"({"version":1,"gracePeriod":{"mode":"custom"}})", RentalErrorKind::format,
            "Invalid rental terms."},
        {R"({"version":1,"lateFee":{"value":5}})", RentalErrorKind::type, R"("mode" is not a text)"},
        {R"({"version":1,"lateFee":{"mode":"custom","value":"5"}})", RentalErrorKind::type,
            R"("value" is not a number)"},
        {R"({"version":1,"lateFee":{"mode":"none","include_in_lease":"yes"}})", RentalErrorKind::type,
            R"("include_in_lease" is not a boolean)"},
        {R"({"version":1,"lateFee":5})", RentalErrorKind::type, R"("lateFee" is not an object)"},
        {R"([1])", RentalErrorKind::type, "Rental terms are not an object"},
    };
    for (const Case &c : cases) {
        const auto policy = RentalTermsPolicy::decode(tq(c.json));
        ASSERT_FALSE(policy) << c.json;
        // Kind and message are compared together, so the same message under another kind would
        // fail.
        EXPECT_EQ(policy.error(), (RentalError {c.kind, tq(c.message)})) << c.json;
    }
    // For text that is not JSON at all the kind is fixed and the wording is left open.
    const auto notJson = RentalTermsPolicy::decode(tq("{version"));
    ASSERT_FALSE(notJson);
    EXPECT_EQ(notJson.error().kind, RentalErrorKind::format);
}

// Limits depend on the term. A grace period is a whole number of days from 0 to 365. A late fee is
// a positive fixed sum or a whole percentage up to 100. A deposit is a positive fixed sum or a
// multiple of the monthly rent.
TEST(RentalTermsPolicy, validationOfCustomSettings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using B = RentalAmountBasis;
    using K = RentalTermKind;
    struct Case {
        const char *label;
        K kind;
        RentalTermSetting setting;
        bool valid;
    };
    // Built from 0, which is a valid grace period, so the missing value is the sole reason for the
    // refusal.
    RentalTermSetting noValue = custom(0);
    noValue.value.reset();
    // Fixed sums need a currency of three capital letters and at most two decimals, so 1000.01
    // passes and 1000.005 does not. A multiple of the rent is no sum of money yet and may have
    // three decimals, as 1.255 has. Settings that are none or inherited pass with values that
    // would fail as custom.
    const Case cases[] = {
        {"grace 0 days", K::gracePeriod, custom(0), true},
        {"grace 365 days", K::gracePeriod, custom(365), true},
        {"grace 3.5 days", K::gracePeriod, custom(3.5), false},
        {"grace 366 days", K::gracePeriod, custom(366), false},
        {"grace percentage", K::gracePeriod, custom(3, B::percentage), false},
        {"grace negative", K::gracePeriod, custom(-1), false},
        {"grace without value", K::gracePeriod, noValue, false},
        {"late fee 0", K::lateFee, etb(0), false},
        {"late fee fixed", K::lateFee, etb(250.5), true},
        {"late fee fixed without currency", K::lateFee, custom(250), false},
        {"late fee monthly rent", K::lateFee, custom(1, B::monthlyRent), false},
        {"late fee 12.5 percent", K::lateFee, custom(12.5, B::percentage), false},
        {"late fee 100 percent", K::lateFee, custom(100, B::percentage), true},
        {"late fee 101 percent", K::lateFee, custom(101, B::percentage), false},
        {"late fee NaN", K::lateFee, etb(nan), false},
        {"late fee infinite", K::lateFee, etb(inf), false},
        {"deposit 1000.005 ETB", K::securityDeposit, etb(1000.005), false},
        {"deposit 1000.01 ETB", K::securityDeposit, etb(1000.01), true},
        {"deposit lower-case currency", K::securityDeposit, custom(1000, B::fixed, tq("etb")), false},
        {"deposit four-letter currency", K::securityDeposit, custom(1000, B::fixed, tq("ETBB")), false},
        {"deposit without currency", K::securityDeposit, custom(1000), false},
        {"deposit 1e9", K::securityDeposit, etb(1'000'000'000), true},
        {"deposit above 1e9", K::securityDeposit, etb(1'000'000'000.01), false},
        {"deposit 1.255 x monthly rent", K::securityDeposit, custom(1.255, B::monthlyRent), true},
        {"deposit 0 x monthly rent", K::securityDeposit, custom(0, B::monthlyRent), false},
        {"deposit percentage", K::securityDeposit, custom(10, B::percentage), false},
        {"none passes unchecked", K::securityDeposit,
            {.mode = RentalTermMode::none, .value = -5, .basis = B::percentage}, true},
        {"inherit passes unchecked", K::gracePeriod, {.mode = RentalTermMode::inherit, .value = 3.5}, true},
    };
    for (const Case &c : cases) {
        const auto result = RentalTermsPolicy::validate(c.setting, c.kind);
        EXPECT_EQ(result.has_value(), c.valid) << c.label;
        // The error may be read only from a failed result. A case that wrongly passes has already
        // been reported by the line above and is skipped here.
        if (!c.valid && !result) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), termsFormatError("Invalid rental terms.")) << c.label;
        }
    }
}

// Encoding validates first, so a grace period of 3.5 days cannot reach storage through it.
TEST(RentalTermsPolicy, encodeRefusesAnInvalidPolicy)
{
    const RentalPolicy policy = RentalPolicy {}.withSetting(RentalTermKind::gracePeriod, custom(3.5));
    EXPECT_EQ(RentalTermsPolicy::encode(policy), rentalFail(RentalError::format(tq("Invalid rental terms."))));
}

// An inherited term is valid in a property's policy, but a lease has nowhere to inherit from. The
// second argument of validate turns this stricter rule on, and snapshot applies it as well.
TEST(RentalTermsPolicy, snapshotValidationRefusesInheritedTerms)
{
    // One inherited term among resolved ones is enough for the refusal.
    const RentalPolicy policy = allNone.withSetting(RentalTermKind::securityDeposit, RentalTermSetting {});
    EXPECT_TRUE(RentalTermsPolicy::validate(policy));
    EXPECT_EQ(
        RentalTermsPolicy::validate(policy, true), rentalFail(termsFormatError("Lease terms must be resolved.")));
    EXPECT_EQ(RentalTermsPolicy::snapshot(policy, tq("ETB"), 1, 1000),
        rentalFail(termsFormatError("Lease terms must be resolved.")));
}

// The chain runs from the nearest property outwards, and each term is searched on its own, so one
// policy can combine settings of several properties.
TEST(RentalTermsPolicy, resolveTakesTheNearestSettingAndItsSource)
{
    const RentalPolicy room = RentalPolicy {};
    // An explicit none ends the search. The building's fee of 100 is not reached, although it is a
    // real amount further out.
    const RentalPolicy floor
        = RentalPolicy {}.withSetting(RentalTermKind::lateFee, RentalTermSetting::none());
    const RentalPolicy building
        = policyOf(custom(5, RentalAmountBasis::fixed, std::nullopt, true), etb(100), RentalTermSetting {});
    const auto resolved = RentalTermsPolicy::resolve({
        {tq("r1"), tq("Room 1"), room},
        {tq("f1"), tq("Floor 1"), floor},
        {tq("b1"), tq("Building"), building},
    });

    RentalTermSetting grace = custom(5, RentalAmountBasis::fixed, std::nullopt, true);
    grace.sourcePropertyId = tq("b1");
    grace.sourcePropertyName = tq("Building");
    RentalTermSetting fee = RentalTermSetting::none();
    fee.sourcePropertyId = tq("f1");
    fee.sourcePropertyName = tq("Floor 1");
    // The two settings that were found name the property they came from. No property decides the
    // deposit, so it becomes none and has no source.
    EXPECT_EQ(resolved, policyOf(grace, fee, RentalTermSetting::none()));
}

// The source stored in a setting is replaced by the property in the chain that supplies it now, so
// an old id cannot survive a resolve.
TEST(RentalTermsPolicy, resolveReplacesAStaleSourceAndOfNothingGivesNone)
{
    RentalTermSetting stale = etb(100);
    stale.sourcePropertyId = tq("old");
    stale.sourcePropertyName = tq("Old");
    const auto resolved = RentalTermsPolicy::resolve(
        {{tq("s1"), tq("Site"), RentalPolicy {}.withSetting(RentalTermKind::lateFee, stale)}});
    RentalTermSetting fee = etb(100);
    fee.sourcePropertyId = tq("s1");
    fee.sourcePropertyName = tq("Site");
    EXPECT_EQ(resolved.lateFee, fee);

    // With an empty chain no term stays inherited, and the result can go into a snapshot.
    EXPECT_EQ(RentalTermsPolicy::resolve({}), allNone);
}

// The rent of 9000 covers a cycle of 3 months, so a month costs 3000 and a deposit of 1.5 months
// becomes 4500. Days of grace and a percentage fee are not sums of money and pass through
// unchanged.
TEST(RentalTermsPolicy, snapshotConvertsToFixedAmountsInTheLeaseCurrency)
{
    using B = RentalAmountBasis;
    RentalTermSetting deposit = custom(1.5, B::monthlyRent, std::nullopt, true);
    deposit.sourcePropertyId = tq("b1");
    deposit.sourcePropertyName = tq("Building");
    const RentalPolicy policy = policyOf(custom(3), custom(10, B::percentage), deposit);

    const auto snapshot = RentalTermsPolicy::snapshot(policy, tq("ETB"), 3, 9000);
    // Changing the basis must keep the include flag and the source, so the lease still shows where
    // the deposit came from.
    RentalTermSetting fixedDeposit = etb(4500, true);
    fixedDeposit.sourcePropertyId = tq("b1");
    fixedDeposit.sourcePropertyName = tq("Building");
    EXPECT_EQ(snapshot, policyOf(custom(3), custom(10, B::percentage), fixedDeposit));
}

// Runs one deposit at a time through snapshot, with the other two terms set to none so that they
// cannot cause the result.
TEST(RentalTermsPolicy, snapshotAmountsAndFailures)
{
    using B = RentalAmountBasis;
    struct Case {
        const char *label;
        RentalTermSetting deposit;
        QString currency;
        int months;
        double rent;
        // Holds either the expected amount or the expected error, so one table serves both
        // outcomes.
        RentalResult<double> amount;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char *currencyMessage = "Rental terms use a different currency. Review them before saving.";
    const char *rentMessage = "A valid rent and frequency are required.";
    // A half cent goes up: 0.125 is exact in binary and becomes 0.13. A cycle of 3 months for 1000
    // gives 333.33 a month. A thousandth of a rent of 1 rounds to 0.00, which is no valid deposit,
    // so the check also applies to the converted amount. No case converts between currencies; a
    // different one is an error.
    const Case cases[] = {
        {"fixed in lease currency", etb(1000.5), tq("ETB"), 1, 5000, 1000.5},
        {"fixed in another currency", etb(1000), tq("USD"), 1, 5000, rentalFail(termsFormatError(currencyMessage))},
        {"rounds half away from zero", custom(1, B::monthlyRent), tq("ETB"), 1, 0.125, 0.13},
        {"third of a rent", custom(1, B::monthlyRent), tq("ETB"), 3, 1000, 333.33},
        {"no payment cycle", custom(1, B::monthlyRent), tq("ETB"), 0, 1000,
            rentalFail(termsFormatError(rentMessage))},
        {"no rent", custom(1, B::monthlyRent), tq("ETB"), 1, 0, rentalFail(termsFormatError(rentMessage))},
        {"negative rent", custom(1, B::monthlyRent), tq("ETB"), 1, -10, rentalFail(termsFormatError(rentMessage))},
        {"rent not a number", custom(1, B::monthlyRent), tq("ETB"), 1, nan,
            rentalFail(termsFormatError(rentMessage))},
        {"rounds to nothing", custom(0.001, B::monthlyRent), tq("ETB"), 1, 1,
            rentalFail(termsFormatError("Invalid rental terms."))},
    };
    for (const Case &c : cases) {
        const RentalPolicy policy = allNone.withSetting(RentalTermKind::securityDeposit, c.deposit);
        const auto snapshot = RentalTermsPolicy::snapshot(policy, c.currency, c.months, c.rent);
        if (c.amount) {
            ASSERT_TRUE(snapshot) << c.label << ": " << snapshot.error().text().toStdString();
            // The result has the fixed basis and the lease's currency even where the deposit was
            // given as a multiple of the rent and had none.
            EXPECT_EQ(snapshot->securityDeposit, custom(*c.amount, B::fixed, c.currency)) << c.label;
            EXPECT_EQ(snapshot->lateFee, RentalTermSetting::none()) << c.label;
        } else {
            ASSERT_FALSE(snapshot) << c.label;
            ASSERT_FALSE(c.amount.has_value());
            EXPECT_EQ(snapshot.error(), c.amount.error()) << c.label;
        }
    }
}

// A fixed fee must be in the lease's currency just like a deposit. When it already is, the
// snapshot equals its input.
TEST(RentalTermsPolicy, snapshotConvertsTheLateFeeToo)
{
    const RentalPolicy policy = allNone.withSetting(RentalTermKind::lateFee, etb(50));
    EXPECT_EQ(RentalTermsPolicy::snapshot(policy, tq("USD"), 1, 100),
        rentalFail(termsFormatError("Rental terms use a different currency. Review them before saving.")));
    EXPECT_EQ(RentalTermsPolicy::snapshot(policy, tq("ETB"), 1, 100), policy);
}

// A property's term fills a gap in the lease when the property has a real setting marked for
// inclusion and the lease has neither its own setting nor a refusal.
TEST(RentalTermsPolicy, includeMissingDefaults)
{
    struct Case {
        const char *label;
        RentalTermSetting lease;
        RentalTermSetting property;
        bool taken;
    };
    // The flag separates two kinds of none. Set to false it records that the lease declined the
    // term, so the default must stay out, whereas a missing or true flag leaves the gap open.
    RentalTermSetting declined = RentalTermSetting::none();
    declined.includeInLease = false;
    RentalTermSetting wanted = RentalTermSetting::none();
    wanted.includeInLease = true;
    // For the property a missing flag counts as not included, the opposite of its effect on the
    // lease. The last case has the flag but no term behind it, so there is nothing to take over.
    const Case cases[] = {
        {"none without flag", RentalTermSetting::none(), etb(500, true), true},
        {"inherit without flag", RentalTermSetting {}, etb(500, true), true},
        {"none marked wanted", wanted, etb(500, true), true},
        {"declined by the lease", declined, etb(500, true), false},
        {"lease sets its own", etb(200), etb(500, true), false},
        {"property not marked", RentalTermSetting::none(), etb(500), false},
        {"property marked false", RentalTermSetting::none(), etb(500, false), false},
        {"property term none", RentalTermSetting::none(), wanted, false},
    };
    for (const Case &c : cases) {
        const RentalPolicy lease = allNone.withSetting(RentalTermKind::securityDeposit, c.lease);
        const RentalPolicy property = allNone.withSetting(RentalTermKind::securityDeposit, c.property);
        const RentalPolicy result = RentalTermsPolicy::includeMissingDefaults(lease, property);
        // The chosen setting is taken over whole, with its currency and flag, and the two sides
        // are not merged.
        EXPECT_EQ(result.securityDeposit, c.taken ? c.property : c.lease) << c.label;
        // The late fee is none on both sides, so filling the deposit must not touch it.
        EXPECT_EQ(result.lateFee, RentalTermSetting::none()) << c.label;
    }
}

// A new draft starts with the terms explicitly marked for inclusion. The fee marked false and the
// deposit without a mark both become none, not inherited, so the draft holds no unresolved term.
TEST(RentalTermsPolicy, leaseDraftDefaultsKeepOnlyIncludedTerms)
{
    const RentalPolicy policy
        = policyOf(custom(5, RentalAmountBasis::fixed, std::nullopt, true), etb(100, false), etb(1000));
    EXPECT_EQ(RentalTermsPolicy::leaseDraftDefaults(policy),
        policyOf(policy.gracePeriod, RentalTermSetting::none(), RentalTermSetting::none()));
}
