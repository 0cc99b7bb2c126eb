/*
 * Checks the snapshot behind a property report: which properties, leases, agreements, payments,
 * tenants and logs a user gets for a list of picked ids, and in what order. buildReportData writes
 * one small portfolio, and snapshot reads it through the repository while collecting the progress
 * messages. Several tests read the same ids again with PmsReportSourceReader on the main
 * connection and demand equal results, so the two ways of reading can't drift apart. The larger
 * tests fill the payment table with thousands of rows to exercise the sort.
 */
#include "read_repository_fixture.h"

#include "read_model/pms_report_snapshot.h"

using namespace readmodeltest;

namespace {

const QString reportOwner = QStringLiteral("owner-1");
const QString reportMember = QStringLiteral("member-1");

// Model and Base are deduced apart because the address of an inherited field has the type of the
// base class that declares it, not of the class it was named through. A row without an id shows up
// as a visible marker instead of passing for an empty id.
template<class Model, class Base>
QStringList reportIdsOf(const std::vector<Model> &models, std::optional<QString> Base::*id)
{
    QStringList ids;
    for (const Model &model : models)
        ids << (model.*id).value_or(QStringLiteral("<none>"));
    return ids;
}

} // namespace

class ReportSnapshotTest : public ReadRepositoryTest {
protected:
    // Site S1 > building B1 > rooms R1, R2; site S2 > room R3. Leases on R1 and R3, logs on R1 and R3.
    void buildReportData()
    {
        addProperty(reportOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(reportOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(reportOwner, QStringLiteral("R1"), QStringLiteral("R1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(reportOwner, QStringLiteral("R2"), QStringLiteral("R2"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(reportOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        addProperty(reportOwner, QStringLiteral("R3"), QStringLiteral("R3"), QStringLiteral("room"),
            QStringLiteral("S2"));
        // T1 has a place of its own, while T3 is tied to R3 only through lease C3.
        addTenant(reportOwner, QStringLiteral("T1"), QStringLiteral("R1"), QStringLiteral("Bekele"));
        addTenant(reportOwner, QStringLiteral("T3"), std::nullopt, QStringLiteral("Almaz"));
        addContract(reportOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        addContract(reportOwner, QStringLiteral("C3"), QStringLiteral("T3"), QStringLiteral("R3"),
            QStringLiteral("2024-02-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        // g1b goes in before g1a, so the ascending order expected later can't come from the order
        // of insertion.
        addAgreement(reportOwner, QStringLiteral("g1b"), QStringLiteral("C1"), QStringLiteral("R1"), 1000, 1);
        addAgreement(reportOwner, QStringLiteral("g1a"), QStringLiteral("C1"), QStringLiteral("R1"), 1000, 1);
        addAgreement(reportOwner, QStringLiteral("g3"), QStringLiteral("C3"), QStringLiteral("R3"), 900, 1);
        addPayment(reportOwner, QStringLiteral("p1"), QStringLiteral("g1a"), QStringLiteral("R1"),
            QStringLiteral("2024-02-01T00:00:00.000000"), 1000, 1);
        addPayment(reportOwner, QStringLiteral("p3"), QStringLiteral("g3"), QStringLiteral("R3"),
            QStringLiteral("2024-01-01T00:00:00.000000"), 900, 1);
        addLog(reportOwner, QStringLiteral("La"), QStringLiteral("R1"), QStringLiteral("expense"), 10);
        addLog(reportOwner, QStringLiteral("Lb"), QStringLiteral("R1"), QStringLiteral("issue"), 20);
        addLog(reportOwner, QStringLiteral("Lc"), QStringLiteral("R3"), QStringLiteral("expense"), 30);
        // Three kinds of stored text: blank, a JSON object and a JSON array. La and Lb have their
        // reading checked by value; Lc is only compared between the two readers.
        const std::pair<const char *, const char *> metadata[]
            = {{"La", "   "}, {"Lb", "{\"note\":\"x\"}"}, {"Lc", "[1]"}};
        for (const auto &[id, text] : metadata)
            setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), QString::fromLatin1(id),
                QStringLiteral("metadata"), QString::fromLatin1(text));
        settle();
        // The grant on B1 covers the building with R1 and R2, but neither the site S1 above it nor
        // anything under S2.
        grant(reportMember, QStringLiteral("B1"));
    }

    // Runs one read to its end and returns the result. The callback is handed over even when the
    // caller wants no messages, and then drops them; it and the caller's list stay alive
    // throughout, as runTask returns only with the finished snapshot.
    pms::PmsReportReadSnapshot snapshot(
        bool landlord, const QString &user, const QStringList &ids, QStringList *progress = nullptr)
    {
        const std::function<void(const QString &)> onProgress = [progress](const QString &text) {
            if (progress)
                *progress << text;
        };
        return runTask(m_repository->getReportSnapshot(landlord, onProgress, reportOwner, ids, user));
    }
};

TEST_F(ReportSnapshotTest, PickedPropertiesComeWithAncestorsAndOnlyTheirOwnRecords)
{
    buildReportData();
    QStringList progress;
    // One id with blanks around it, the same id again and a blank one must come down to a single
    // R1.
    const pms::PmsReportReadSnapshot picked = snapshot(
        true, reportOwner, {QStringLiteral(" R1 "), QStringLiteral("R1"), QStringLiteral("  ")}, &progress);
    // The picked room comes first and its ancestors follow upward; R2, a sibling under B1, stays
    // out.
    EXPECT_EQ(reportIdsOf(picked.slice.properties, &properties::PropertyModel::propertyId),
        (QStringList {QStringLiteral("R1"), QStringLiteral("B1"), QStringLiteral("S1")}));
    EXPECT_EQ(reportIdsOf(picked.slice.contracts, &lease::ContractModel::contractId),
        QStringList {QStringLiteral("C1")});
    // Equal update times: ascending ids.
    EXPECT_EQ(reportIdsOf(picked.slice.agreements, &lease::AgreementModel::agreementId),
        (QStringList {QStringLiteral("g1a"), QStringLiteral("g1b")}));
    EXPECT_EQ(reportIdsOf(picked.slice.payments, &lease::PaymentModel::paymentId),
        QStringList {QStringLiteral("p1")});
    EXPECT_EQ(
        reportIdsOf(picked.slice.tenants, &lease::TenantModel::tenantId), QStringList {QStringLiteral("T1")});
    // Equal creation times: descending ids; blank metadata reads as nothing, an object as itself.
    QStringList logIds;
    for (const properties::PropertyLogModel &log : picked.logs)
        logIds << log.id;
    ASSERT_EQ(logIds, (QStringList {QStringLiteral("Lb"), QStringLiteral("La")}));
    EXPECT_FALSE(picked.logs[1].metadata.has_value());
    ASSERT_TRUE(picked.logs[0].metadata.has_value());
    EXPECT_EQ(picked.logs[0].metadata->size(), 1u);
    // The list is compared whole, so adding, renaming or moving a step in the reader means
    // changing it here.
    EXPECT_EQ(progress,
        (QStringList {QStringLiteral("Checking property access…"), QStringLiteral("Loading contracts…"),
            QStringLiteral("Loading agreements…"), QStringLiteral("Loading payments…"),
            QStringLiteral("Sorting payments…"), QStringLiteral("Preparing payment values…"),
            QStringLiteral("Loading tenants…"), QStringLiteral("Loading property details…"),
            QStringLiteral("Loading expenses…")}));
}

TEST_F(ReportSnapshotTest, TheWholePortfolioOnTheWorkerEqualsTheChunkedMainConnectionRead)
{
    buildReportData();
    const QStringList all {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("R1"),
        QStringLiteral("R2"), QStringLiteral("S2"), QStringLiteral("R3")};
    const pms::PmsReportReadSnapshot worker = snapshot(true, reportOwner, all);
    pms::PmsReportSourceReader mainReader(db(), true);
    // An empty progress function is passed here, so the reader must cope with having none.
    pms::PmsReportReadSnapshot onMain = runTask(mainReader.read(true, {}, reportOwner, all, reportOwner));
    EXPECT_EQ(worker.slice.contracts, onMain.slice.contracts);
    EXPECT_EQ(worker.slice.agreements, onMain.slice.agreements);
    EXPECT_EQ(worker.slice.payments, onMain.slice.payments);
    EXPECT_EQ(worker.slice.tenants, onMain.slice.tenants);
    EXPECT_EQ(worker.logs, onMain.logs);
    // Properties are compared by id and without regard to order, so this test leaves their order
    // open; the other lists above must match in order too.
    const auto sortedIds = [](const std::vector<properties::PropertyModel> &models) {
        QStringList ids = reportIdsOf(models, &properties::PropertyModel::propertyId);
        ids.sort();
        return ids;
    };
    EXPECT_EQ(sortedIds(worker.slice.properties), sortedIds(onMain.slice.properties));
    EXPECT_EQ(worker.slice.contracts.size(), 2u);
    // Newest start first.
    EXPECT_EQ(worker.slice.contracts.front().contractId, QStringLiteral("C3"));
}

TEST_F(ReportSnapshotTest, TeamMembersSeeOnlyPropertiesUnderTheirGrants)
{
    buildReportData();
    QStringList progress;
    EXPECT_TRUE(snapshot(false, reportMember, {QStringLiteral("R3")}, &progress).isEmpty());
    EXPECT_EQ(progress, QStringList {QStringLiteral("Checking property access…")});
    // A refused id is dropped without spoiling the rest. S1 is above the grant yet still comes
    // along as an ancestor of R1.
    const pms::PmsReportReadSnapshot granted
        = snapshot(false, reportMember, {QStringLiteral("R1"), QStringLiteral("R3")});
    EXPECT_EQ(reportIdsOf(granted.slice.properties, &properties::PropertyModel::propertyId),
        (QStringList {QStringLiteral("R1"), QStringLiteral("B1"), QStringLiteral("S1")}));
    // Without a user id the landlord flag alone opens nothing.
    EXPECT_TRUE(snapshot(true, QString(), {QStringLiteral("R1")}).isEmpty());
    // Only blank ids: nothing is read, not even the access check.
    progress.clear();
    EXPECT_TRUE(
        snapshot(true, reportOwner, {QStringLiteral("  "), QString(), QStringLiteral("\t")}, &progress)
            .isEmpty());
    EXPECT_TRUE(progress.isEmpty());

    EXPECT_TRUE(runTask(m_repository->getReportSelectableProperties(true, reportOwner, QString())).empty());
    // S1 is absent here though a snapshot returns it as an ancestor: a member may pick only what
    // the grant covers. The order agrees with the names R1, R2 and Tower.
    EXPECT_EQ(
        reportIdsOf(runTask(m_repository->getReportSelectableProperties(false, reportOwner, reportMember)),
            &properties::PropertyModel::propertyId),
        (QStringList {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("B1")}));
    EXPECT_EQ(
        reportIdsOf(runTask(m_repository->getReportSelectableProperties(true, reportOwner, reportOwner)),
            &properties::PropertyModel::propertyId)
            .first(2),
        (QStringList {QStringLiteral("S1"), QStringLiteral("S2")}));
}

TEST_F(ReportSnapshotTest, ManyPaymentsAreSortedAcrossRunsAndMergePasses)
{
    buildReportData();
    exec(QStringLiteral("BEGIN"));
    // 7919 and 2049 share no factor, so the product runs through every number from 0 to 2048 once
    // in scattered order: i = 0, 1, 2 give x0000, x1772, x1495. The month cycles through 12
    // values, which puts 170 or 171 of these rows on each date.
    for (int i = 0; i < 2049; ++i) {
        // Dates repeat so that the ids decide many ties.
        addPayment(reportOwner, QStringLiteral("x%1").arg((i * 7919) % 2049, 4, 10, QLatin1Char('0')),
            QStringLiteral("g1a"), QStringLiteral("R1"),
            QStringLiteral("2024-%1-01T00:00:00.000000").arg(1 + i % 12, 2, 10, QLatin1Char('0')), 10, 1);
    }
    exec(QStringLiteral("COMMIT"));
    const QStringList ids {QStringLiteral("R1")};
    const pms::PmsReportReadSnapshot worker = snapshot(true, reportOwner, ids);
    pms::PmsReportSourceReader mainReader(db(), true);
    const pms::PmsReportReadSnapshot onMain
        = runTask(mainReader.read(true, {}, reportOwner, ids, reportOwner));
    // 2049 new payments and p1 make 2050; p3 belongs to R3, which isn't picked.
    ASSERT_EQ(worker.slice.payments.size(), 2050u);
    EXPECT_EQ(worker.slice.payments, onMain.slice.payments);
    // Pairs compare by date first and by id on equal dates. Both optionals are filled for each
    // payment written here, so they can be dereferenced. The list named expected holds what was
    // read; its sorted copy is what it has to match.
    std::vector<std::pair<QString, QString>> expected;
    for (const lease::PaymentModel &payment : worker.slice.payments)
        expected.emplace_back(payment.actualPayedDate->toIso8601String(), *payment.paymentId);
    std::vector<std::pair<QString, QString>> sortedKeys = expected;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    EXPECT_EQ(expected, sortedKeys);
}

// The whole portfolio's payments, held by the table in the sort's order, in its reverse or in it but
// for one pair, come out sorted, on the worker as on the main connection.
TEST_F(ReportSnapshotTest, PaymentsInTheirOrderItsReverseOrNearlyInItComeOutSorted)
{
    buildReportData();
    // 3000 rows are 12 months of 250. A larger count would make place / 250 reach 12 and produce
    // month 13, so change the two together.
    constexpr int count = 3000;
    struct Case {
        const char *name;
        // The payment written at a position, as its place in the order.
        std::function<int(int)> written;
    };
    // Positions 1500 and 1501 both fall in the group 1500 / 250 = 6, that is July, so only the ids
    // can put the swapped pair right.
    const Case cases[] = {
        {"in order", [](int at) { return at; }},
        {"reversed", [](int at) { return count - 1 - at; }},
        {"one pair swapped", [](int at) { return at == 1500 ? 1501
                                              : at == 1501  ? 1500
                                                            : at; }},
    };
    const QStringList ids {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("R1"),
        QStringLiteral("R2"), QStringLiteral("S2"), QStringLiteral("R3")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("BEGIN"));
        // Only these payments, in the order written.
        exec(QStringLiteral("DELETE FROM Payment"));
        for (int at = 0; at < count; ++at) {
            // Both the id and the date come from the place, and the id is padded to four digits,
            // so sorting by date and id gives back 0 to 2999: place 250 becomes y0250 in February.
            const int place = c.written(at);
            // Runs of equal dates, so that the ids order within them.
            addPayment(reportOwner, QStringLiteral("y%1").arg(place, 4, 10, QLatin1Char('0')),
                QStringLiteral("g1a"), QStringLiteral("R1"),
                QStringLiteral("2025-%1-01T00:00:00.000000").arg(1 + place / 250, 2, 10, QLatin1Char('0')),
                10, 1);
        }
        exec(QStringLiteral("COMMIT"));
        const pms::PmsReportReadSnapshot worker = snapshot(true, reportOwner, ids);
        pms::PmsReportSourceReader mainReader(db(), true);
        const pms::PmsReportReadSnapshot onMain
            = runTask(mainReader.read(true, {}, reportOwner, ids, reportOwner));
        ASSERT_EQ(worker.slice.payments.size(), size_t(count));
        EXPECT_EQ(worker.slice.payments, onMain.slice.payments);
        std::vector<std::pair<QString, QString>> read;
        for (const lease::PaymentModel &payment : worker.slice.payments)
            read.emplace_back(payment.actualPayedDate->toIso8601String(), *payment.paymentId);
        std::vector<std::pair<QString, QString>> sorted = read;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(read, sorted);
    }
}
