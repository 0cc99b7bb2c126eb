/*
 * Reads, checks, merges and freezes the rental term settings of a policy, one setting for each
 * kind. Decoding and encoding both validate, so an out-of-range custom setting neither enters nor
 * leaves as text. resolve merges a list of policies into one without inherited settings, which is
 * what snapshot demands before it turns late fee and deposit into fixed amounts where it can. The
 * remaining two functions choose which property defaults reach a lease. Policies are changed by
 * assigning back the result of withSetting.
 */
#include "features/lease/domain/rental_terms_policy.h"

#include <QRegularExpression>

#include <cmath>

namespace lease {

namespace {

const QString invalidMessage = QStringLiteral("Invalid rental terms.");
const QString versionMessage = QStringLiteral("Unsupported rental terms version.");
const QString unresolvedMessage = QStringLiteral("Lease terms must be resolved.");
const QString currencyMessage
    = QStringLiteral("Rental terms use a different currency. Review them before saving.");
const QString rentMessage = QStringLiteral("A valid rent and frequency are required.");

// Inclusive upper bound for a setting of whatever kind; the limits of a kind are applied on top of
// it.
constexpr double valueLimit = 1'000'000'000.0;

RentalResult<std::optional<QString>> optionalText(const core::OrderedJson &obj, std::string_view key)
{
    const core::OrderedJson *value = presentMember(obj, key);
    if (!value)
        return std::optional<QString>();
    if (!value->is_string())
        return rentalFail(rentalTypeError(key, "a text"));
    return std::optional<QString>(core::fromStdString(value->get_ref<const std::string &>()));
}

// Expects a finite value, which isValid ensures beforehand; an infinity would pass as whole.
bool isWhole(double value)
{
    return std::trunc(value) == value;
}

// The tolerance absorbs binary rounding: 19.99 * 100 may land just beside 1999 and still passes.
// 12.345 gives 1234.5 against a rounded 1235, a gap of 0.5, and fails.
bool hasAtMostTwoDecimals(double value)
{
    return std::abs(value * 100 - std::round(value * 100)) <= 0.00001;
}

// Checks the shape only, three capital letters: "eur" fails, while an unassigned code such as
// "QQQ" passes.
bool isCurrencyCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]{3}$"));
    return pattern.match(code).hasMatch();
}

// Judges a setting as if it were custom; validate skips the call for the other modes, which may
// have no value.
bool isValid(const RentalTermSetting &setting, RentalTermKind kind)
{
    if (!setting.value)
        return false;
    const double value = *setting.value;
    // The explicit finite test is needed because NaN compares false with both bounds. Zero passes
    // here, but only the grace period can keep it; the late fee and deposit cases refuse it.
    if (!std::isfinite(value) || value < 0 || value > valueLimit)
        return false;
    // A currency that is present must be well formed even where none is required, as with a
    // percentage.
    if (setting.currency && !isCurrencyCode(*setting.currency))
        return false;
    const bool fixed = setting.basis == RentalAmountBasis::fixed;
    switch (kind) {
    case RentalTermKind::gracePeriod:
        return fixed && isWhole(value) && value <= 365;
    case RentalTermKind::lateFee:
        if (value <= 0)
            return false;
        if (fixed)
            return hasAtMostTwoDecimals(value) && setting.currency.has_value();
        // A percentage is a whole number from 1 to 100 and needs no currency; a late fee based on
        // monthly rent is refused.
        return setting.basis == RentalAmountBasis::percentage && isWhole(value) && value <= 100;
    case RentalTermKind::securityDeposit:
        if (value <= 0)
            return false;
        if (fixed)
            return hasAtMostTwoDecimals(value) && setting.currency.has_value();
        // A multiple of the monthly rent may be fractional, such as 1.5, and needs no currency
        // until snapshot fixes the amount.
        return setting.basis == RentalAmountBasis::monthlyRent;
    }
    return false;
}

// A custom, fixed setting in the lease currency (late fee or deposit), or the setting unchanged.
RentalResult<RentalTermSetting> fixedInCurrency(
    const RentalTermSetting &setting, const QString &currency, int months, double rent)
{
    // Inherit, none and percentages hold no amount to convert. A percentage therefore stays a
    // percentage in the snapshot.
    if (setting.mode != RentalTermMode::custom || setting.basis == RentalAmountBasis::percentage)
        return setting;
    const bool fixed = setting.basis == RentalAmountBasis::fixed;
    // An unset currency compares unequal to any text, so a fixed amount without one fails here
    // too.
    if (fixed && setting.currency != currency)
        return formatFail(currencyMessage);
    // Applies to fixed amounts as well, although only the monthly basis uses rent and months.
    // Requiring months above 0 also protects the division below.
    if (!std::isfinite(rent) || rent < 0 || months <= 0)
        return formatFail(rentMessage);
    const double value = setting.value.value_or(0);
    // The rent covers all the months together, so it is divided to get one month's share. A value
    // of 2 with a rent of 1000 for 3 months gives 666.666…, stored as 666.67.
    const double amount = fixed ? value : value * rent / months;
    // A rent of 0 passes the earlier check but ends here when the deposit is a multiple of it.
    if (!std::isfinite(amount) || amount <= 0)
        return formatFail(rentMessage);
    // Starting from a copy keeps the source property and the include flag.
    RentalTermSetting result = setting;
    result.mode = RentalTermMode::custom;
    result.basis = RentalAmountBasis::fixed;
    result.currency = currency;
    // Half away from zero through the minor units.
    result.value = std::round(amount * 100) / 100;
    return result;
}

} // namespace

// This name is also the JSON key of the kind, so renaming an enumerator changes the stored format.
QString RentalTermsPolicy::kindName(RentalTermKind kind)
{
    return core::enumName(kind);
}

RentalResult<RentalPolicy> RentalTermsPolicy::decode(const std::optional<QString> &json)
{
    // Without a stored text the result is a default policy, not an error.
    if (!json)
        return RentalPolicy {};
    auto parsed = core::parseJson(*json);
    if (!parsed)
        return formatFail(parsed.error().customErrorMessage);
    if (!parsed->is_object())
        return rentalFail(RentalError::type(QStringLiteral("Rental terms are not an object")));
    const auto version = parsed->find("version");
    if (version == parsed->end() || !version->is_number() || *version != 1)
        return formatFail(versionMessage);
    RentalPolicy policy;
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        const std::string key = core::toStdString(kindName(kind));
        const core::OrderedJson *value = presentMember(*parsed, key);
        // A missing or null kind keeps its default setting; a value of another type fails the
        // whole decode.
        if (!value)
            continue;
        if (!value->is_object())
            return rentalFail(rentalTypeError(key, "an object"));
        auto setting = settingFromJson(*value);
        if (!setting)
            return rentalFail(setting.error());
        policy = policy.withSetting(kind, *setting);
    }
    // Ranges are checked once every kind has been read, so a type error in a later kind is
    // reported before a range error in an earlier one.
    if (auto valid = validate(policy); !valid)
        return rentalFail(valid.error());
    return policy;
}

RentalResult<QString> RentalTermsPolicy::encode(const RentalPolicy &policy)
{
    if (auto valid = validate(policy); !valid)
        return rentalFail(valid.error());
    core::OrderedJson json = core::OrderedJson::object();
    json["version"] = 1;
    // Writes every kind, including those that inherit or are none, in the order of
    // RentalPolicy::kinds.
    for (const RentalTermKind kind : RentalPolicy::kinds)
        json[core::toStdString(kindName(kind))] = settingToJson(policy[kind]);
    return core::dumpCompact(json);
}

RentalResult<void> RentalTermsPolicy::validate(const RentalPolicy &policy, bool snapshot)
{
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        // A snapshot must stand alone, so a setting that still points to another policy is
        // refused.
        if (snapshot && policy[kind].mode == RentalTermMode::inherit)
            return formatFail(unresolvedMessage);
        if (auto valid = validate(policy[kind], kind); !valid)
            return valid;
    }
    return {};
}

RentalResult<void> RentalTermsPolicy::validate(const RentalTermSetting &setting, RentalTermKind kind)
{
    // Only custom settings are checked; leftover values in the other modes do not matter.
    if (setting.mode != RentalTermMode::custom || isValid(setting, kind))
        return {};
    return formatFail(invalidMessage);
}

RentalResult<RentalTermSetting> RentalTermsPolicy::settingFromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        return rentalFail(RentalError::type(QStringLiteral("A rental term is not an object")));
    RentalTermSetting setting;

    // The mode is the one required member. The others keep their defaults when missing or null.
    const core::OrderedJson *mode = presentMember(json, "mode");
    if (!mode || !mode->is_string())
        return rentalFail(rentalTypeError("mode", "a text"));
    auto modeValue = rentalEnumFromName<RentalTermMode>(core::fromStdString(mode->get_ref<const std::string &>()));
    if (!modeValue)
        return rentalFail(modeValue.error());
    setting.mode = *modeValue;

    // Only the type is checked here; the range depends on the kind, which this function does not
    // know, and is left to validate.
    if (const core::OrderedJson *value = presentMember(json, "value")) {
        if (!value->is_number())
            return rentalFail(rentalTypeError("value", "a number"));
        setting.value = value->get<double>();
    }

    if (const core::OrderedJson *basis = presentMember(json, "basis")) {
        if (!basis->is_string())
            return rentalFail(rentalTypeError("basis", "a text"));
        auto basisValue
            = rentalEnumFromName<RentalAmountBasis>(core::fromStdString(basis->get_ref<const std::string &>()));
        if (!basisValue)
            return rentalFail(basisValue.error());
        setting.basis = *basisValue;
    }

    for (const auto &[key, target] : {std::pair {"currency", &setting.currency},
             std::pair {"source_property_id", &setting.sourcePropertyId},
             std::pair {"source_property_name", &setting.sourcePropertyName}}) {
        auto text = optionalText(json, key);
        if (!text)
            return rentalFail(text.error());
        *target = *text;
    }

    // The flag has three states: an unset one is neither true nor false, and the functions that
    // choose defaults treat it differently.
    if (const core::OrderedJson *include = presentMember(json, "include_in_lease")) {
        if (!include->is_boolean())
            return rentalFail(rentalTypeError("include_in_lease", "a boolean"));
        setting.includeInLease = include->get<bool>();
    }
    return setting;
}

core::OrderedJson RentalTermsPolicy::settingToJson(const RentalTermSetting &setting)
{
    core::OrderedJson json = core::OrderedJson::object();
    json["mode"] = core::toStdString(core::enumName(setting.mode));
    if (setting.includeInLease)
        json["include_in_lease"] = *setting.includeInLease;
    // Value and basis are stored for custom settings only. An unset value becomes null, which
    // settingFromJson reads back as unset.
    if (setting.mode == RentalTermMode::custom) {
        json["value"] = setting.value ? core::OrderedJson(*setting.value) : core::OrderedJson();
        json["basis"] = core::toStdString(core::enumName(setting.basis));
    }
    if (setting.currency)
        json["currency"] = core::toStdString(*setting.currency);
    if (setting.sourcePropertyId)
        json["source_property_id"] = core::toStdString(*setting.sourcePropertyId);
    if (setting.sourcePropertyName)
        json["source_property_name"] = core::toStdString(*setting.sourcePropertyName);
    return json;
}

// Earlier entries take precedence, separately for each kind. With inherit, none and custom in that
// order, the second entry wins: none is a decision that ends the search, not a gap to fill.
RentalPolicy RentalTermsPolicy::resolve(const QList<RentalPolicyEntry> &entries)
{
    RentalPolicy result;
    for (const RentalPolicyEntry &entry : entries) {
        for (const RentalTermKind kind : RentalPolicy::kinds) {
            const RentalTermSetting &own = entry.terms[kind];
            if (result[kind].mode != RentalTermMode::inherit || own.mode == RentalTermMode::inherit)
                continue;
            // Records the entry that supplied the setting as its source, replacing a source the
            // setting already carried.
            result = result.withSetting(kind,
                {.mode = own.mode,
                    .value = own.value,
                    .basis = own.basis,
                    .currency = own.currency,
                    .sourcePropertyId = entry.id,
                    .sourcePropertyName = entry.name,
                    .includeInLease = own.includeInLease});
        }
    }
    // What no entry decided becomes none, so no kind is left inheriting and the result meets
    // snapshot's first condition.
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        if (result[kind].mode == RentalTermMode::inherit)
            result = result.withSetting(kind, RentalTermSetting::none());
    }
    return result;
}

RentalResult<RentalPolicy> RentalTermsPolicy::snapshot(
    const RentalPolicy &policy, const QString &currency, int months, double rent)
{
    if (auto valid = validate(policy, true); !valid)
        return rentalFail(valid.error());
    RentalPolicy result = policy;
    // The grace period is not an amount of money, so it is left out of the conversion.
    for (const RentalTermKind kind : {RentalTermKind::lateFee, RentalTermKind::securityDeposit}) {
        auto setting = fixedInCurrency(result[kind], currency, months, rent);
        if (!setting)
            return rentalFail(setting.error());
        result = result.withSetting(kind, *setting);
    }
    // Checked again because conversion can break the limits: 0.004 rounds to 0, and a large
    // multiple of the rent can exceed valueLimit. This also checks the form of the currency passed
    // in.
    if (auto valid = validate(result, true); !valid)
        return rentalFail(valid.error());
    return result;
}

RentalPolicy RentalTermsPolicy::includeMissingDefaults(
    const RentalPolicy &lease, const RentalPolicy &property)
{
    RentalPolicy result = lease;
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        const RentalTermSetting &own = lease[kind];
        const RentalTermSetting &offered = property[kind];
        // The lease's own custom setting wins, and only an explicit false declines the offer,
        // since an unset flag also differs from false. The property's side must be custom and
        // explicitly true.
        if (own.mode != RentalTermMode::custom && own.includeInLease != false
            && offered.mode == RentalTermMode::custom && offered.includeInLease == true)
            result = result.withSetting(kind, offered);
    }
    return result;
}

RentalPolicy RentalTermsPolicy::leaseDraftDefaults(const RentalPolicy &policy)
{
    RentalPolicy result = policy;
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        // Stricter than includeMissingDefaults: an unset flag counts as no here, so only settings
        // marked true survive into the draft.
        if (policy[kind].includeInLease != true)
            result = result.withSetting(kind, RentalTermSetting::none());
    }
    return result;
}

} // namespace lease
