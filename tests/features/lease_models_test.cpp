/*
 * Exercises the lease models along the paths their data takes: local JSON, backend JSON rows and
 * store rows, each written from a model and mostly read back again. The builders in the unnamed
 * namespace supply filled models, and the round-trip tests compare whole models so that a dropped
 * field shows up. A fake clock stands in for the current time wherever a mapper stamps a write or
 * fills a missing date. Further tests fix which malformed values are rejected, how copies treat
 * absent changes, and how payment kinds are classified.
 */
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lease;
using core::JsonReadError;

namespace {

core::OrderedJson parse(const char *text)
{
    return core::OrderedJson::parse(text);
}

// Returns the keys in the order the object holds them, so comparing the result with a list checks
// key order as well as presence.
std::vector<std::string> keysOf(const core::OrderedJson &json)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    return keys;
}

// Gives nullopt when the read succeeds, so a reader that wrongly accepts its input fails the
// comparison with the expected kind. Exceptions of other types pass through and fail the test on
// their own.
std::optional<core::JsonReadError::Kind> readErrorKind(const std::function<void()> &read)
{
    try {
        read();
    } catch (const core::JsonReadError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// A local time with 250 microseconds: a form that cuts off at milliseconds, or loses the local
// flag, no longer compares equal after a round trip.
const core::DateTime written = core::DateTime::local(2025, 4, 2, 8, 30, 0, 0, 250);

// Every value is distinct enough that two swapped fields would break equality; the user and the
// creator, for example, are u1 and u2.
TenantModel fullTenant()
{
    return TenantModel {Tenant {
        .tenantId = QStringLiteral("t1"),
        .userId = QStringLiteral("u1"),
        .tenantFirstName = QStringLiteral("Abebe"),
        .tenantLastName = QStringLiteral("Bikila"),
        .businessName = QStringLiteral("Abebe Trading"),
        .tenantPhone = QStringLiteral("+251911"),
        .tenantPictureUrl = QStringLiteral("https://cdn/t.avif"),
        .tenantIdUrl = QStringLiteral("/home/u/id.pdf"),
        .propertyId = QStringLiteral("p1"),
        .updatedAt = written,
        .createdBy = QStringLiteral("u2"),
    }};
}

// The end date is set while contractEndedOn stays absent, so the round trips also cover an absent
// date beside present ones, and the copy test can fill it in.
ContractModel fullContract()
{
    return ContractModel {Contract {
        .contractId = QStringLiteral("c1"),
        .userId = QStringLiteral("u1"),
        .tenantId = QStringLiteral("t1"),
        .propertyId = QStringLiteral("p1"),
        .propertyType = core::PropertyType::room,
        .contractStartDate = core::DateTime::local(2025, 1, 1),
        .isDurationPreferred = true,
        .contractEndDate = core::DateTime::local(2026, 1, 1),
        .contractEndedOn = std::nullopt,
        .createdBy = QStringLiteral("u2"),
        .updatedAt = written,
        .governmentContractUrl = QStringLiteral("https://cdn/c.pdf"),
        .rentalTermsJson = QStringLiteral(R"({"version":1})"),
    }};
}

// The history is JSON held as text. It has to come back as the same string, since equality
// compares it as a QString.
AgreementModel fullAgreement()
{
    return AgreementModel {Agreement {
        .agreementId = QStringLiteral("a1"),
        .contractId = QStringLiteral("c1"),
        .paymentCycle = 3,
        .rentPrice = 9000.5,
        .userId = QStringLiteral("u1"),
        .propertyId = QStringLiteral("p1"),
        .updatedAt = written,
        .createdBy = QStringLiteral("u2"),
        .termsHistoryJson = QStringLiteral(R"({"version":1,"items":[]})"),
    }};
}

// The kind is set to a fee, not left absent, so a mapper that drops it would turn this payment
// into one that counts as rent.
PaymentModel fullPayment()
{
    return PaymentModel {Payment {
        .paymentId = QStringLiteral("pay1"),
        .agreementId = QStringLiteral("a1"),
        .actualPayedDate = core::DateTime::local(2025, 2, 1),
        .paidAmount = 9000.5,
        .paidForCycle = 0,
        .userId = QStringLiteral("u1"),
        .propertyId = QStringLiteral("p1"),
        .updatedAt = written,
        .createdBy = QStringLiteral("u2"),
        .allocationJson = QStringLiteral(R"({"version":1,"contract_id":"c1","items":[]})"),
        .paymentKind = QStringLiteral("late_fee"),
    }};
}

// Checks the text and the value apart: the Z suffix shows that the stamp was written as UTC, and
// parsing it back must give the same instant as the local time. The comparison with toUtc() is
// needed because date-times also compare their zone flag.
void expectUtcStamp(const core::OrderedJson &row, const core::DateTime &local)
{
    const QString stamp = core::fromStdString(row["updated_at"].get<std::string>());
    EXPECT_TRUE(stamp.endsWith(QLatin1Char('Z'))) << stamp.toStdString();
    EXPECT_EQ(core::DateTime::parseIso(stamp), local.toUtc());
}

} // namespace

TEST(LeaseModels, JsonRoundTripsKeepEveryField)
{
    const TenantModel tenant = fullTenant();
    EXPECT_EQ(TenantModel::fromJson(tenant.toJson()), tenant);
    const ContractModel contract = fullContract();
    EXPECT_EQ(ContractModel::fromJson(contract.toJson()), contract);
    const AgreementModel agreement = fullAgreement();
    EXPECT_EQ(AgreementModel::fromJson(agreement.toJson()), agreement);
    const PaymentModel payment = fullPayment();
    EXPECT_EQ(PaymentModel::fromJson(payment.toJson()), payment);

    // Absent values are written as null and read back as absent.
    const TenantModel bare;
    // A tenant without values still writes all 11 keys, so the shape of the object does not depend
    // on which fields are filled.
    EXPECT_EQ(keysOf(bare.toJson()).size(), 11u);
    EXPECT_EQ(TenantModel::fromJson(bare.toJson()), bare);
    EXPECT_EQ(PaymentModel::fromJson(PaymentModel {}.toJson()), PaymentModel {});
    EXPECT_EQ(AgreementModel::fromJson(AgreementModel {}.toJson()), AgreementModel {});
}

TEST(LeaseModels, StoreRoundTripsStampTheWriteTime)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 1, 2, 3));
    const core::DateTime now = clock.now();

    const TenantModel tenant = fullTenant();
    // The mapper replaces updatedAt with the clock's time, so the expected model is the original
    // with only that field changed.
    EXPECT_EQ(StoreTenantMapper::toModel(TenantModelMapper::toStoreModel(tenant, clock)),
        tenant.copyWith({.updatedAt = now}));

    const ContractModel contract = fullContract();
    // The contract's single level goes into two columns of the row, propertyType and
    // serverHierarchyType. Both are checked here because reading back could succeed with only one
    // of them filled.
    const store::Contract contractRow = ContractModelMapper::toStoreModel(contract, clock);
    EXPECT_EQ(contractRow.propertyType, core::PropertyType::room);
    EXPECT_EQ(contractRow.serverHierarchyType, core::PropertyType::room);
    EXPECT_EQ(contractRow.isDurationPreferred, true);
    EXPECT_EQ(StoreContractMapper::toModel(contractRow, clock), contract.copyWith({.updatedAt = now}));

    const AgreementModel agreement = fullAgreement();
    // The flag decides whether the write counts as a change: true stamps the clock's time, false
    // keeps the model's own updatedAt, so the second round trip must equal the original exactly.
    EXPECT_EQ(StoreAgreementMapper::toModel(AgreementModelMapper::toStoreModel(agreement, true, clock)),
        agreement.copyWith({.updatedAt = now}));
    EXPECT_EQ(StoreAgreementMapper::toModel(AgreementModelMapper::toStoreModel(agreement, false, clock)),
        agreement);

    const PaymentModel payment = fullPayment();
    EXPECT_EQ(StorePaymentMapper::toModel(PaymentModelMapper::toStoreModel(payment, clock)),
        payment.copyWith({.updatedAt = now}));

    // Entities pass through the models unchanged.
    const Payment entity = payment;
    EXPECT_EQ(
        Payment(StorePaymentMapper::toModel(PaymentModelMapper::toStoreModel(PaymentModel {entity}, clock))),
        Payment(payment.copyWith({.updatedAt = now})));
}

TEST(LeaseModels, AgreementWithoutTouchKeepsEvenAnAbsentUpdatedAt)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 1, 2));
    AgreementModel agreement = fullAgreement();
    agreement.updatedAt.reset();
    // Without the touch flag an absent time stays absent and is not filled from the clock. With
    // the flag it is stamped even though there was nothing to replace.
    EXPECT_EQ(AgreementModelMapper::toStoreModel(agreement, false, clock).updatedAt, std::nullopt);
    EXPECT_EQ(AgreementModelMapper::toStoreModel(agreement, true, clock).updatedAt, clock.now());
}

TEST(LeaseModels, StoreRowsWithGapsReadWithTheirDefaults)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 1, 2));
    // The two sources treat a missing last name differently: a store row gives a present, empty
    // string, while JSON gives an absent value. A missing first name becomes an empty string when
    // read from JSON.
    const TenantModel fromRow
        = StoreTenantMapper::toModel(store::Tenant {.tenantFirstName = QStringLiteral("A")});
    EXPECT_EQ(fromRow.tenantLastName, QString());
    const TenantModel fromJson = TenantModel::fromJson(parse(R"({"tenant_first_name":"A"})"));
    EXPECT_EQ(fromJson.tenantLastName, std::nullopt);
    EXPECT_EQ(TenantModel::fromJson(parse("{}")).tenantFirstName, QString());

    // An empty row has no start date, so the mapper takes the clock's time. This is why the
    // contract mapper needs a clock for reading, unlike the tenant's.
    const ContractModel contract = StoreContractMapper::toModel(store::Contract {}, clock);
    EXPECT_EQ(contract.contractStartDate, clock.now());
    EXPECT_FALSE(contract.isDurationPreferred);
    EXPECT_EQ(contract.propertyType, std::nullopt);
    // With no propertyType in the row, the level is taken from serverHierarchyType.
    EXPECT_EQ(
        StoreContractMapper::toModel(store::Contract {.serverHierarchyType = core::PropertyType::floor}, clock)
            .propertyType,
        core::PropertyType::floor);
}

TEST(LeaseModels, ContractLevelKeysDifferBetweenLocalAndBackendForms)
{
    // Both spellings of the level key are accepted on reading. Writing is strict: toJson uses
    // property_type, and the backend row uses hierarchy_type and must not carry the other key.
    const ContractModel backend = ContractModel::fromJson(
        parse(R"({"hierarchy_type":"room","contract_start_date":"2025-01-01T00:00:00.000"})"));
    const ContractModel local = ContractModel::fromJson(
        parse(R"({"property_type":"room","contract_start_date":"2025-01-01T00:00:00.000"})"));
    EXPECT_EQ(backend.propertyType, core::PropertyType::room);
    EXPECT_EQ(local.propertyType, core::PropertyType::room);
    EXPECT_FALSE(backend.isDurationPreferred);

    EXPECT_EQ(backend.toJson()["property_type"], "room");
    const core::OrderedJson row = ContractModelMapper::toSupabaseJson(backend);
    EXPECT_EQ(row["hierarchy_type"], "room");
    EXPECT_FALSE(row.contains("property_type"));
    // Compares the full list, so adding, dropping or moving a key in the backend row breaks this
    // test.
    EXPECT_EQ(keysOf(row),
        (std::vector<std::string> {"contract_id", "user_id", "tenant_id", "property_id", "hierarchy_type",
            "contract_start_date", "duration_preferred", "contract_end_date", "contract_ended_on",
            "created_by", "updated_at", "government_contract_url", "rental_terms_json"}));

    struct Case {
        const char *map;
        std::optional<core::PropertyType> level;
    };
    // A null hierarchy_type falls back to property_type, where "Floor" matches regardless of case.
    // An unknown value such as "tower" does not fall back: the level ends up absent even though
    // property_type says "room".
    const Case cases[] = {
        {R"({"hierarchy_type":null,"property_type":"Floor","contract_start_date":"2025-01-01"})",
            core::PropertyType::floor},
        {R"({"hierarchy_type":"tower","property_type":"room","contract_start_date":"2025-01-01"})",
            std::nullopt},
        {R"({"contract_start_date":"2025-01-01"})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContractModel::fromJson(parse(c.map)).propertyType, c.level) << c.map;
}

TEST(LeaseModels, BackendRowsWriteUpdatedAtInUtcAndEverythingElseAsTheLocalForm)
{
    // Contracts are left out of this table because their backend row renames the level key, so it
    // could not match the local form key for key.
    const std::pair<core::OrderedJson, core::OrderedJson> forms[] = {
        {TenantModelMapper::toSupabaseJson(fullTenant()), fullTenant().toJson()},
        {AgreementModelMapper::toSupabaseJson(fullAgreement()), fullAgreement().toJson()},
        {PaymentModelMapper::toSupabaseJson(fullPayment()), fullPayment().toJson()},
    };
    for (const auto &[backend, local] : forms) {
        expectUtcStamp(backend, written);
        EXPECT_EQ(keysOf(backend), keysOf(local));
        // Puts the local stamp into a copy of the backend row. If the two are then equal,
        // updated_at was the only difference.
        core::OrderedJson sameStamp = backend;
        sameStamp["updated_at"] = local["updated_at"];
        EXPECT_EQ(sameStamp, local);
    }
    expectUtcStamp(ContractModelMapper::toSupabaseJson(fullContract()), written);
    // Calendar dates keep their local form.
    EXPECT_EQ(ContractModelMapper::toSupabaseJson(fullContract())["contract_start_date"],
        fullContract().toJson()["contract_start_date"]);
    // An absent time is written as null, not converted or filled with the current time.
    EXPECT_TRUE(TenantModelMapper::toSupabaseJson(TenantModel {})["updated_at"].is_null());
}

TEST(LeaseModels, ReadersRejectValuesOfTheWrongKind)
{
    // Rent may arrive as a number or as numeric text, so "1500" and 1500 both give 1500.0. The
    // table below shows that paid_amount does not share this tolerance.
    EXPECT_EQ(AgreementModel::fromJson(parse(R"({"rent_price":"1500"})")).rentPrice, 1500.0);
    EXPECT_EQ(AgreementModel::fromJson(parse(R"({"rent_price":1500})")).rentPrice, 1500.0);
    EXPECT_EQ(AgreementModel::fromJson(parse(R"({"payment_cycle":12})")).paymentCycle, 12);
    EXPECT_EQ(PaymentModel::fromJson(parse(R"({"paid_amount":500})")).paidAmount, 500.0);

    struct Case {
        const char *name;
        std::function<void()> read;
        std::optional<core::JsonReadError::Kind> kind;
    };
    // The kind tells two failures apart: type means the JSON value has the wrong kind or a
    // required one is missing, format means it is text that cannot be parsed. Thus rent "much" is
    // a format error, while a cycle of 1.0 is a type error because cycles must be integers.
    const Case cases[] = {
        {"cycle as real", [] { AgreementModel::fromJson(parse(R"({"payment_cycle":1.0})")); },
            core::JsonReadError::Kind::type},
        {"cycle as text", [] { AgreementModel::fromJson(parse(R"({"payment_cycle":"1"})")); },
            core::JsonReadError::Kind::type},
        {"rent as words", [] { AgreementModel::fromJson(parse(R"({"rent_price":"much"})")); },
            core::JsonReadError::Kind::format},
        {"amount as text", [] { PaymentModel::fromJson(parse(R"({"paid_amount":"500"})")); },
            core::JsonReadError::Kind::type},
        {"cycle paid as real", [] { PaymentModel::fromJson(parse(R"({"paid_for_cycle":2.5})")); },
            core::JsonReadError::Kind::type},
        {"kind as number", [] { PaymentModel::fromJson(parse(R"({"payment_kind":1})")); },
            core::JsonReadError::Kind::type},
        {"no start", [] { ContractModel::fromJson(parse(R"({"contract_id":"c1"})")); },
            core::JsonReadError::Kind::type},
        {"null start", [] { ContractModel::fromJson(parse(R"({"contract_start_date":null})")); },
            core::JsonReadError::Kind::type},
        {"bad start", [] { ContractModel::fromJson(parse(R"({"contract_start_date":"soon"})")); },
            core::JsonReadError::Kind::format},
        {"flag as number",
            [] {
                // The valid start date matters: without it the reader would also fail with a type
                // error, and the case would pass without testing the flag.
                ContractModel::fromJson(
                    parse(R"({"contract_start_date":"2025-01-01","duration_preferred":1})"));
            },
            core::JsonReadError::Kind::type},
        {"first name as number", [] { TenantModel::fromJson(parse(R"({"tenant_first_name":3})")); },
            core::JsonReadError::Kind::type},
        {"date as number", [] { TenantModel::fromJson(parse(R"({"updated_at":3})")); },
            core::JsonReadError::Kind::type},
        {"not a map", [] { PaymentModel::fromJson(parse("[]")); }, core::JsonReadError::Kind::type},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readErrorKind(c.read), c.kind) << c.name;
}

TEST(LeaseModels, ReadersUseTheGivenDateReader)
{
    const core::DateTime fixed = core::DateTime::utc(2020, 5, 5);
    // "5/5/2020" is not in ISO form, so the read works only because the passed reader replaces the
    // default one. The call after it omits the reader and gets ISO parsing, where Z yields a UTC
    // time.
    const PaymentModel payment = PaymentModel::fromJson(
        parse(R"({"actual_payed_date":"5/5/2020"})"), [&](const QString &) { return fixed; });
    EXPECT_EQ(payment.actualPayedDate, fixed);
    EXPECT_EQ(
        PaymentModel::fromJson(parse(R"({"actual_payed_date":"2024-03-05T10:00:00Z"})")).actualPayedDate,
        core::DateTime::utc(2024, 3, 5, 10));
}

TEST(LeaseModels, CopiesNeverClearAndKeepTheProtectedFields)
{
    const ContractModel contract = fullContract();
    const core::DateTime ended = core::DateTime::local(2025, 6, 1);
    const ContractModel endedCopy = contract.copyWith({.contractEndedOn = ended});
    EXPECT_EQ(endedCopy.contractEndedOn, ended);
    // The original contract has no contractEndedOn, so this passes an absent value. copyWith takes
    // that as "keep", which means an end once set cannot be cleared through a copy.
    EXPECT_EQ(endedCopy.copyWith({.contractEndedOn = contract.contractEndedOn}), endedCopy);
    // Building the expected contract by hand and comparing it whole proves that the copy changed
    // nothing else, updatedAt included.
    ContractModel expected = contract;
    expected.contractEndedOn = ended;
    EXPECT_EQ(endedCopy, expected);
    EXPECT_EQ(contract.copyWith({}).contractEndDate, contract.contractEndDate);

    const TenantModel tenant = fullTenant().copyWith({.propertyId = QStringLiteral("p2")});
    EXPECT_EQ(tenant.propertyId, QStringLiteral("p2"));
    EXPECT_EQ(tenant.tenantLastName, fullTenant().tenantLastName);

    // An empty string counts as a given value and replaces the old allocation; only an absent one
    // keeps it.
    const PaymentModel payment = fullPayment().copyWith({.paidAmount = 10.0, .allocationJson = QString()});
    EXPECT_EQ(payment.paidAmount, 10.0);
    EXPECT_EQ(payment.allocationJson, QString());
    EXPECT_EQ(payment.paymentKind, fullPayment().paymentKind);

    const AgreementModel agreement = fullAgreement().copyWith({.paymentCycle = 1, .rentPrice = 3000.0});
    EXPECT_EQ(agreement.paymentCycle, 1);
    EXPECT_EQ(agreement.rentPrice, 3000.0);
    // The history survives a change of rent and cycle: copyWith does not add to it or reset it.
    EXPECT_EQ(agreement.termsHistoryJson, fullAgreement().termsHistoryJson);
}

TEST(LeaseModels, PaymentKindPredicates)
{
    struct Case {
        std::optional<QString> kind;
        bool overstay;
        bool nonRent;
        bool depositFunded;
    };
    // Kinds are matched exactly, including case, so "Late_Fee" is treated like rent. An absent,
    // empty or unknown kind gives false for all three predicates. The overstay kinds are also
    // non-rent, and the "_deposit" ending marks a fee as deposit funded.
    const Case cases[] = {
        {std::nullopt, false, false, false},
        {QStringLiteral("late_fee"), false, true, false},
        {QStringLiteral("late_fee_deposit"), false, true, true},
        {QStringLiteral("overstay_fee"), true, true, false},
        {QStringLiteral("overstay_fee_deposit"), true, true, true},
        {QStringLiteral("Late_Fee"), false, false, false},
        {QStringLiteral("rent"), false, false, false},
        {QString(), false, false, false},
    };
    for (const Case &c : cases) {
        PaymentModel payment;
        payment.paymentKind = c.kind;
        const std::string label = c.kind ? c.kind->toStdString() : "absent";
        EXPECT_EQ(payment.isOverstayFee(), c.overstay) << label;
        EXPECT_EQ(payment.isNonRent(), c.nonRent) << label;
        EXPECT_EQ(payment.isDepositFundedFee(), c.depositFunded) << label;
    }
}
