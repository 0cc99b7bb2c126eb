/*
 * Reads and writes the JSON text that stores rent allocations, late-fee decisions and rental terms
 * histories, and supplies the amount, day-key and error helpers they share. A reader parses the
 * text into an object, then builds its records member by member through the small required and
 * optional helpers; the first failure comes back as a RentalResult error, so callers do not get a
 * partly filled record. Allocations and late fees share one JSON object: RentalAllocation::encode
 * writes the items, and withFeeDecisions puts the fees into that finished text. Allocated amounts
 * are compared in whole hundredths and dates are written as local calendar days, so neither float
 * noise nor a time of day affects the stored result.
 */
#include "features/lease/domain/rent_schedule_records.h"

#include <limits>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lease {

namespace {

const QString frequencyMessage = QStringLiteral("Invalid payment frequency.");
// Shared by three separate checks in RentalAllocation::fromJson: the order of the dates, the month
// count and the allocated amount.
const QString allocationMessage = QStringLiteral("Invalid rental allocation.");

// Missing, null and wrongly typed members all give the same type error. Numeric text such as "12"
// is refused, not converted.
RentalResult<double> requiredNumber(const core::OrderedJson &obj, std::string_view key)
{
    const core::OrderedJson *value = presentMember(obj, key);
    if (!value || !value->is_number())
        return rentalFail(rentalTypeError(key, "a number"));
    return value->get<double>();
}

RentalResult<QString> requiredText(const core::OrderedJson &obj, std::string_view key)
{
    const core::OrderedJson *value = presentMember(obj, key);
    if (!value || !value->is_string())
        return rentalFail(rentalTypeError(key, "a text"));
    // get_ref needs the exact stored type, so the is_string test above has to come first.
    return core::fromStdString(value->get_ref<const std::string &>());
}

// A missing or non-text member gives a type error, while text that is no date gives the format
// error of parseRentalDate.
RentalResult<core::DateTime> requiredDate(const core::OrderedJson &obj, std::string_view key)
{
    auto text = requiredText(obj, key);
    if (!text)
        return rentalFail(text.error());
    return parseRentalDate(*text);
}

// The returned pointer refers into obj, so the caller must keep that document alive while using
// it.
RentalResult<const core::OrderedJson *> requiredObject(const core::OrderedJson &obj, std::string_view key)
{
    const core::OrderedJson *value = presentMember(obj, key);
    if (!value || !value->is_object())
        return rentalFail(rentalTypeError(key, "an object"));
    return value;
}

// Absent or null reads as an empty list.
RentalResult<const core::OrderedJson *> optionalArray(const core::OrderedJson &obj, std::string_view key)
{
    // A null pointer is a successful result here. Callers test the result for an error first and
    // then the pointer inside it for an absent list.
    const core::OrderedJson *value = presentMember(obj, key);
    if (value && !value->is_array())
        return rentalFail(rentalTypeError(key, "an array"));
    return value;
}

// Malformed text gives a format error, and valid JSON with another root, such as an array, gives a
// type error naming what was read. The document is returned by value, so the caller owns what
// later member pointers refer to.
RentalResult<core::OrderedJson> parseObject(const QString &text, const char *what)
{
    auto json = core::parseJson(text);
    if (!json)
        return formatFail(json.error().customErrorMessage);
    if (!json->is_object())
        return rentalFail(RentalError::type(QStringLiteral("%1 is not an object").arg(QLatin1String(what))));
    return std::move(*json);
}

bool isVersionOne(const core::OrderedJson &obj)
{
    // The comparison is numeric, so 1 and 1.0 both pass, while the text "1" or a missing member
    // does not.
    const auto it = obj.find("version");
    return it != obj.end() && it->is_number() && *it == 1;
}

} // namespace

// Type errors carry no prefix: their case leaves the switch and the bare message is returned below
// it.
QString RentalError::text() const
{
    switch (kind) {
    case RentalErrorKind::format:
        return QStringLiteral("FormatException: ") + message;
    case RentalErrorKind::argument:
        return QStringLiteral("Invalid argument(s): ") + message;
    case RentalErrorKind::type:
        break;
    }
    return message;
}

// Converts an amount to whole hundredths, the unit in which amounts can be compared exactly.
// Negative, infinite, NaN and over-limit values are refused before the cast to an integer.
RentalResult<qint64> rentMinorUnits(double amount)
{
    if (!std::isfinite(amount) || amount < 0 || amount > rentalAmountLimit)
        return formatFail(rentalAmountMessage);
    // Rounding matters because the product can fall just short of a whole number: 19.99 * 100 is
    // slightly below 1999 in binary floating point, and a plain cast would give 1998.
    return qint64(std::round(amount * 100));
}

// Goes through minor units and back, so 10.126 becomes 1013 and then 10.13. It refuses the same
// amounts as rentMinorUnits.
RentalResult<double> roundRentalAmount(double amount)
{
    auto minor = rentMinorUnits(amount);
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

// Zero padding gives four-digit years a fixed width of ten characters, the form the fast path of
// parseRentalDate recognises, and makes the keys sort as text in date order.
QString rentalDayKey(QDate localDate)
{
    return QString::asprintf("%04d-%02d-%02d", localDate.year(), localDate.month(), localDate.day());
}

QString rentalDayKey(const core::DateTime &moment)
{
    // The conversion to local time comes first because the day can differ: 22:00 UTC is already
    // the next day in a zone three hours ahead.
    return rentalDayKey(moment.toLocal().date());
}

RentalResult<core::DateTime> parseRentalDate(const QString &text)
{
    // Day keys are by far the most common form; read them without the general ISO reader.
    if (text.size() == 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-')) {
        bool okYear = false, okMonth = false, okDay = false;
        const int year = QStringView(text).left(4).toInt(&okYear);
        const int month = QStringView(text).mid(5, 2).toInt(&okMonth);
        const int day = QStringView(text).mid(8, 2).toInt(&okDay);
        // Ten characters with dashes in place are not yet a date. Something like 2024-02-30 fails
        // here and falls through to the general reader, which has the final say.
        if (okYear && okMonth && okDay && QDate::isValid(year, month, day)) {
            if (const auto date = core::DateTime::checkedLocal(year, month, day))
                return *date;
        }
    }
    if (const auto parsed = core::DateTime::parseIso(text))
        return *parsed;
    return formatFail(QStringLiteral("Invalid date format: ") + text);
}

core::OrderedJson rentalTermsToJson(const RentalTerms &terms)
{
    core::OrderedJson json = core::OrderedJson::object();
    json["amount"] = terms.amount;
    json["months"] = terms.months;
    return json;
}

// Reads only amount and months and ignores other members. This lets RentalTermsHistory::decode
// pass a whole version element, which holds both beside its effective_from.
RentalResult<RentalTerms> rentalTermsFromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        return rentalFail(RentalError::type(QStringLiteral("Rental terms are not an object")));
    const auto amount = requiredNumber(json, "amount");
    if (!amount)
        return rentalFail(amount.error());
    const auto months = requiredNumber(json, "months");
    if (!months)
        return rentalFail(months.error());
    // The conversion serves only as a range check; the amount is kept below exactly as it was
    // read, without rounding.
    if (const auto minor = rentMinorUnits(*amount); !minor)
        return rentalFail(minor.error());
    // Truncated like an integer conversion; compared before the cast so no value overflows it.
    const double wholeMonths = std::trunc(*months);
    // With truncation, 12.9 reads as 12 and 120.9 as 120, while 0.9 becomes 0 and is refused. The
    // condition is negated so that a NaN would fail as well.
    if (!(wholeMonths >= 1 && wholeMonths <= 120))
        return formatFail(frequencyMessage);
    return RentalTerms {*amount, int(wholeMonths)};
}

// Amount and months sit directly in the version object instead of a nested terms object, the
// layout that RentalTermsHistory::decode reads back.
core::OrderedJson RentalTermsVersion::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["effective_from"] = core::toStdString(rentalDayKey(effectiveFrom));
    json["amount"] = terms.amount;
    json["months"] = terms.months;
    // Left out when there are no earlier terms; the reader takes a missing member as none.
    if (previousTerms)
        json["previous_terms"] = rentalTermsToJson(*previousTerms);
    return json;
}

core::OrderedJson RentalAllocation::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["agreement_id"] = core::toStdString(agreementId);
    // Only the local day is stored, so a time of day in either date does not survive a round trip.
    json["due_date"] = core::toStdString(rentalDayKey(dueDate));
    json["period_end"] = core::toStdString(rentalDayKey(periodEnd));
    json["amount_due"] = amountDue;
    json["months"] = months;
    json["terms"] = rentalTermsToJson(terms);
    json["amount"] = amount;
    return json;
}

// Builds one allocation and checks that its values fit together. The period must end after its due
// date, cover at least one month, and receive no more than it owes.
RentalResult<RentalAllocation> RentalAllocation::fromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        return rentalFail(RentalError::type(QStringLiteral("A rental allocation is not an object")));
    RentalAllocation item;
    auto agreementId = requiredText(json, "agreement_id");
    if (!agreementId)
        return rentalFail(agreementId.error());
    item.agreementId = std::move(*agreementId);
    auto dueDate = requiredDate(json, "due_date");
    if (!dueDate)
        return rentalFail(dueDate.error());
    item.dueDate = *dueDate;
    auto periodEnd = requiredDate(json, "period_end");
    if (!periodEnd)
        return rentalFail(periodEnd.error());
    item.periodEnd = *periodEnd;
    const auto amountDue = requiredNumber(json, "amount_due");
    if (!amountDue)
        return rentalFail(amountDue.error());
    item.amountDue = *amountDue;
    const auto months = requiredNumber(json, "months");
    if (!months)
        return rentalFail(months.error());
    const auto termsJson = requiredObject(json, "terms");
    if (!termsJson)
        return rentalFail(termsJson.error());
    auto terms = rentalTermsFromJson(**termsJson);
    if (!terms)
        return rentalFail(terms.error());
    item.terms = *terms;
    const auto amount = requiredNumber(json, "amount");
    if (!amount)
        return rentalFail(amount.error());
    item.amount = *amount;

    // Equal dates are refused too, since the end is exclusive and the period would then contain no
    // day.
    if (!item.periodEnd.isAfter(item.dueDate))
        return formatFail(allocationMessage);
    const double wholeMonths = std::trunc(*months);
    if (!(wholeMonths >= 1))
        return formatFail(allocationMessage);
    // Unlike the months inside terms, this count has no upper limit of 120. Clamping to the
    // largest int keeps a huge number from overflowing the cast.
    item.months = int(std::min(wholeMonths, double(std::numeric_limits<int>::max())));
    const auto dueMinor = rentMinorUnits(item.amountDue);
    if (!dueMinor)
        return rentalFail(dueMinor.error());
    const auto amountMinor = rentMinorUnits(item.amount);
    if (!amountMinor)
        return rentalFail(amountMinor.error());
    // Compared in hundredths, so 100.004 against a due amount of 100 passes, both being 10000. A
    // zero allocation is accepted only when nothing is due: with 100 due, an amount of 0.004
    // rounds to 0 and is refused.
    if ((*amountMinor <= 0 && *dueMinor != 0) || *amountMinor > *dueMinor)
        return formatFail(allocationMessage);
    return item;
}

// Writes the items without late fees; withFeeDecisions adds those to the returned text. An empty
// list can be encoded, but decode refuses it.
QString RentalAllocation::encode(const QString &contractId, const QList<RentalAllocation> &allocations)
{
    core::OrderedJson json = core::OrderedJson::object();
    json["version"] = 1;
    json["contract_id"] = core::toStdString(contractId);
    core::OrderedJson items = core::OrderedJson::array();
    for (const RentalAllocation &allocation : allocations)
        items.push_back(allocation.toJson());
    json["items"] = std::move(items);
    return core::dumpCompact(json);
}

// Accepts the text only if it has version 1, names the given contract and holds at least one
// allocation, with no two sharing a key. The stored order of the items is kept.
RentalResult<QList<RentalAllocation>> RentalAllocation::decode(const QString &text, const QString &contractId)
{
    auto json = parseObject(text, "Allocation JSON");
    if (!json)
        return rentalFail(json.error());
    const auto id = json->find("contract_id");
    // A wrong version and a wrong or missing contract id give the same message. The order of the
    // tests matters: the id must be found and be text before its value can be read.
    if (!isVersionOne(*json) || id == json->end() || !id->is_string()
        || core::fromStdString(id->get_ref<const std::string &>()) != contractId)
        return formatFail(QStringLiteral("Allocation belongs to a different contract."));
    const auto items = optionalArray(*json, "items");
    if (!items)
        return rentalFail(items.error());
    QList<RentalAllocation> allocations;
    QSet<QString> keys;
    bool duplicate = false;
    if (*items) {
        allocations.reserve(qsizetype((*items)->size()));
        for (const core::OrderedJson &element : **items) {
            auto allocation = RentalAllocation::fromJson(element);
            if (!allocation)
                return rentalFail(allocation.error());
            const QString key = allocation->key();
            // A duplicate is only remembered here, so the loop goes on and a malformed later item
            // is reported with its own, more specific error.
            duplicate = duplicate || keys.contains(key);
            keys.insert(key);
            allocations.append(std::move(*allocation));
        }
    }
    if (allocations.isEmpty() || duplicate)
        return formatFail(QStringLiteral("Empty or duplicate rental allocations."));
    return allocations;
}

// These names are the stored form of the enum, as RentalFeeDecision::toJson writes them. Renaming
// one would make records already saved with it unreadable.
QString rentalFundingName(RentalFunding funding)
{
    switch (funding) {
    case RentalFunding::tenant:
        return QStringLiteral("tenant");
    case RentalFunding::deposit:
        return QStringLiteral("deposit");
    case RentalFunding::landlord:
        return QStringLiteral("landlord");
    case RentalFunding::unpaid:
        return QStringLiteral("unpaid");
    case RentalFunding::waived:
        return QStringLiteral("waived");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

RentalError unknownEnumName(const QString &name)
{
    return RentalError::argument(QStringLiteral("No enum value with that name: \"%1\"").arg(name));
}

RentalResult<RentalFunding> rentalFundingFromName(const QString &name)
{
    // Matching against rentalFundingName keeps writing and reading in step, but a new enumerator
    // must also be added to this list or its stored name will be refused. The match is exact,
    // including case.
    for (const RentalFunding funding : {RentalFunding::tenant, RentalFunding::deposit,
             RentalFunding::landlord, RentalFunding::unpaid, RentalFunding::waived}) {
        if (rentalFundingName(funding) == name)
            return funding;
    }
    return rentalFail(unknownEnumName(name));
}

core::OrderedJson RentalFeeDecision::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["period_key"] = core::toStdString(periodKey);
    json["currency"] = core::toStdString(currency);
    json["amount"] = amount;
    json["funding"] = core::toStdString(rentalFundingName(funding));
    json["agreed"] = agreed;
    return json;
}

RentalResult<RentalFeeDecision> RentalFeeDecision::fromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        return rentalFail(RentalError::type(QStringLiteral("A late-fee decision is not an object")));
    RentalFeeDecision decision;
    auto periodKey = requiredText(json, "period_key");
    if (!periodKey)
        return rentalFail(periodKey.error());
    decision.periodKey = std::move(*periodKey);
    const core::OrderedJson *currency = presentMember(json, "currency");
    // A decision stored without a currency, or with null, counts as ETB. A currency that is
    // present but not text is an error, not a reason for the default.
    if (!currency)
        decision.currency = QStringLiteral("ETB");
    else if (currency->is_string())
        decision.currency = core::fromStdString(currency->get_ref<const std::string &>());
    else
        return rentalFail(rentalTypeError("currency", "a text"));
    const auto amount = requiredNumber(json, "amount");
    if (!amount)
        return rentalFail(amount.error());
    decision.amount = *amount;
    const auto fundingName = requiredText(json, "funding");
    if (!fundingName)
        return rentalFail(fundingName.error());
    const auto funding = rentalFundingFromName(*fundingName);
    if (!funding)
        return rentalFail(funding.error());
    decision.funding = *funding;
    const auto agreed = json.find("agreed");
    // Agreement must be stored as a real true. A missing member, null, the number 1 or the text
    // "true" reads as not agreed, without an error.
    decision.agreed = agreed != json.end() && agreed->is_boolean() && agreed->get<bool>();
    return decision;
}

// Looks only at late_fees; the version and the contract are checked in RentalAllocation::decode.
// No text at all, or no late_fees member, gives an empty list, while one bad decision fails the
// whole read.
RentalResult<QList<RentalFeeDecision>> RentalFeeDecision::fromAllocationJson(
    const std::optional<QString> &allocationJson)
{
    QList<RentalFeeDecision> decisions;
    if (!allocationJson)
        return decisions;
    auto json = parseObject(*allocationJson, "Allocation JSON");
    if (!json)
        return rentalFail(json.error());
    const auto fees = optionalArray(*json, "late_fees");
    if (!fees)
        return rentalFail(fees.error());
    if (!*fees)
        return decisions;
    for (const core::OrderedJson &element : **fees) {
        auto decision = fromJson(element);
        if (!decision)
            return rentalFail(decision.error());
        decisions.append(std::move(*decision));
    }
    return decisions;
}

RentalResult<QString> withFeeDecisions(
    const QString &allocationJson, const QList<RentalFeeDecision> &decisions)
{
    // An empty list returns the text as it came, unparsed, so late fees already in it stay there.
    if (decisions.isEmpty())
        return allocationJson;
    auto json = parseObject(allocationJson, "Allocation JSON");
    if (!json)
        return rentalFail(json.error());
    core::OrderedJson fees = core::OrderedJson::array();
    for (const RentalFeeDecision &decision : decisions)
        fees.push_back(decision.toJson());
    // The given decisions replace the stored ones and are not merged with them. Erasing first also
    // moves the member to the end of the ordered object, whereas assigning over it would keep its
    // old place.
    json->erase("late_fees");
    (*json)["late_fees"] = std::move(fees);
    return core::dumpCompact(*json);
}

// Reads the terms versions, sorts them by starting day, then reads the receipt snapshots. At least
// one version is required, while legacy receipts may be absent. Unlike allocations, two versions
// may start on the same day.
RentalResult<RentalTermsHistory> RentalTermsHistory::decode(const QString &text)
{
    auto json = parseObject(text, "Rental terms history");
    if (!json)
        return rentalFail(json.error());
    if (!isVersionOne(*json))
        return formatFail(QStringLiteral("Unsupported rental terms history."));
    RentalTermsHistory history;
    const auto items = optionalArray(*json, "items");
    if (!items)
        return rentalFail(items.error());
    if (*items) {
        for (const core::OrderedJson &element : **items) {
            if (!element.is_object())
                return rentalFail(
                    RentalError::type(QStringLiteral("A rental terms version is not an object")));
            RentalTermsVersion version;
            const auto effectiveFrom = requiredDate(element, "effective_from");
            if (!effectiveFrom)
                return rentalFail(effectiveFrom.error());
            version.effectiveFrom = *effectiveFrom;
            const auto terms = rentalTermsFromJson(element);
            if (!terms)
                return rentalFail(terms.error());
            version.terms = *terms;
            // Optional, but if present it must pass the same checks as the current terms, or the
            // whole history is refused.
            const core::OrderedJson *previous = presentMember(element, "previous_terms");
            if (previous) {
                const auto previousTerms = rentalTermsFromJson(*previous);
                if (!previousTerms)
                    return rentalFail(previousTerms.error());
                version.previousTerms = *previousTerms;
            }
            history.versions.append(std::move(version));
        }
    }
    // Stable, so versions of one day keep their stored order and the last of them wins.
    std::stable_sort(history.versions.begin(), history.versions.end(),
        [](const auto &a, const auto &b) { return a.effectiveFrom.isBefore(b.effectiveFrom); });
    if (history.versions.isEmpty())
        return formatFail(QStringLiteral("Rental terms history is empty."));
    const auto legacy = optionalArray(*json, "legacy_receipts");
    if (!legacy)
        return rentalFail(legacy.error());
    if (*legacy) {
        for (const core::OrderedJson &element : **legacy) {
            if (!element.is_object())
                return rentalFail(RentalError::type(QStringLiteral("A legacy receipt is not an object")));
            auto paymentId = requiredText(element, "payment_id");
            if (!paymentId)
                return rentalFail(paymentId.error());
            const auto allocationJson = requiredObject(element, "allocation");
            if (!allocationJson)
                return rentalFail(allocationJson.error());
            auto allocation = RentalAllocation::fromJson(**allocationJson);
            if (!allocation)
                return rentalFail(allocation.error());
            // Snapshots keep their stored order and are not checked for repeated payment ids.
            history.legacyReceipts.append({std::move(*paymentId), std::move(*allocation)});
        }
    }
    return history;
}

// Writes the versions in the order they are held; decode sorts them again. Both lists are written
// even when empty, though decode refuses a history without versions.
QString RentalTermsHistory::encode() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["version"] = 1;
    core::OrderedJson items = core::OrderedJson::array();
    for (const RentalTermsVersion &version : versions)
        items.push_back(version.toJson());
    json["items"] = std::move(items);
    core::OrderedJson legacy = core::OrderedJson::array();
    for (const LegacyReceiptSnapshot &snapshot : legacyReceipts) {
        core::OrderedJson entry = core::OrderedJson::object();
        entry["payment_id"] = core::toStdString(snapshot.paymentId);
        entry["allocation"] = snapshot.allocation.toJson();
        legacy.push_back(std::move(entry));
    }
    json["legacy_receipts"] = std::move(legacy);
    return core::dumpCompact(json);
}

// Gives messages such as "months" is not a number, so the expected part must carry its own
// article.
RentalError rentalTypeError(std::string_view key, const char *expected)
{
    return RentalError::type(
        QStringLiteral("\"%1\" is not %2").arg(core::fromStdString(key), QLatin1String(expected)));
}

// Treats an explicit null like a missing member, which is what lets the helpers above handle both
// cases with one test. The pointer refers into obj and lasts only as long as that object is alive
// and unchanged.
const core::OrderedJson *presentMember(const core::OrderedJson &obj, std::string_view key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace lease
