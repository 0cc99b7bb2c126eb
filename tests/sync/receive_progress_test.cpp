// A Receive's counts against the stand-in: the property and lease refreshes tell every page of
// rows of each table they read, and every file they fetch, as it comes in.

#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/repositories/lease_reads.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "quiet_read_sides.h"
#include "store/backend_paged_read.h"
#include "store/receive_progress.h"
#include "support/event_loop.h"
#include "sync_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace synctest;

namespace {

using TableRows = store::ReceiveProgress::TableRows;

QString receiveId(int n)
{
    return QStringLiteral("22222222-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class ReceiveProgressTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        ASSERT_TRUE(m_documents.isValid());
        core::User landlord;
        landlord.userId = userId();
        landlord.role = core::UserRole::landlord;
        m_session.updateUser(landlord);
        // The client is signed in by the fixture's set-up.
        m_propertySource
            = std::make_unique<properties::PropertyRemoteDataSourceImpl>(mainClient(), &m_progress);
        m_leaseSource = std::make_unique<lease::LeaseRemoteDataSourceImpl>(mainClient(), &m_progress);
        QObject::connect(&m_progress, &store::ReceiveProgress::changed, [this] {
            m_seen.push_back({m_progress.rowsByTable(), m_progress.files()});
        });
    }

    // The catalogue's Receive: the properties, then the leases.
    void receive()
    {
        m_progress.start();
        properties::PropertyRepositoryImpl properties(store(), m_propertySource.get(), m_session,
            m_propertyReads, properties::PropertyMediaFiles(m_documents.path()));
        const auto read = runTask(properties.getPropertiesByUserId(*m_session.user(), true));
        ASSERT_TRUE(read.has_value()) << read.error().customErrorMessage.toStdString();
        lease::LeaseReads leases(m_session, store(), m_ledgerReads, m_leaseSource.get(), m_documents.path());
        const auto leased = runTask(leases.getLease(true));
        ASSERT_TRUE(leased.has_value()) << leased.error().customErrorMessage.toStdString();
    }

    struct Seen {
        std::vector<TableRows> rowsByTable;
        int files = 0;
    };

    core::UserSession m_session;
    QTemporaryDir m_documents;
    store::ReceiveProgress m_progress;
    std::unique_ptr<properties::PropertyRemoteDataSourceImpl> m_propertySource;
    std::unique_ptr<lease::LeaseRemoteDataSourceImpl> m_leaseSource;
    QuietPropertyReadSide m_propertyReads;
    QuietLedgerReadSide m_ledgerReads;
    std::vector<Seen> m_seen;
};

TEST_F(ReceiveProgressTest, CountsEveryPageOfEveryTableAndEveryFileAsTheyComeIn)
{
    // 1,205 properties (two pages of the backend's reads), one with a picture in storage; one lease
    // with three payments.
    const QString site = receiveId(0);
    const QString picturePath = QStringLiteral("properties/") + site + QStringLiteral("/front.jpg");
    runTask(mainClient().upload(QStringLiteral("property-files"), picturePath,
        QByteArrayLiteral("\xFF\xD8 front"), QStringLiteral("image/jpeg"), true));
    store::Property siteRow = property(site);
    siteRow.propertyPictureUrls
        = QStringList {mainClient().publicUrl(QStringLiteral("property-files"), picturePath)};
    std::vector<store::Property> rows {siteRow};
    for (int i = 1; i < 1205; ++i)
        rows.push_back(property(receiveId(i), site));
    for (std::size_t from = 0; from < rows.size(); from += 200)
        seedRemoteModels(QStringLiteral("properties"),
            std::vector<store::Property>(
                rows.begin() + from, rows.begin() + std::min(rows.size(), from + 200)));
    const QString building = receiveId(1);
    seedRemoteModels(QStringLiteral("tenants"), std::vector {tenant(receiveId(5001), building)});
    seedRemoteModels(QStringLiteral("lease_contracts"),
        std::vector {contract(receiveId(6001), receiveId(5001), building)});
    seedRemoteModels(
        QStringLiteral("lease_agreements"), std::vector {agreement(receiveId(7001), receiveId(6001))});
    seedRemoteModels(QStringLiteral("lease_payments"),
        std::vector {payment(receiveId(8001), receiveId(7001)), payment(receiveId(8002), receiveId(7001)),
            payment(receiveId(8003), receiveId(7001))});

    receive();

    const std::vector<TableRows> expected {{QStringLiteral("properties"), 1205},
        {QStringLiteral("lease_contracts"), 1}, {QStringLiteral("lease_agreements"), 1},
        {QStringLiteral("lease_payments"), 3}, {QStringLiteral("tenants"), 1}};
    EXPECT_EQ(m_progress.rowsByTable(), expected);
    EXPECT_EQ(m_progress.rows(), 1211);
    EXPECT_EQ(m_progress.files(), 1);

    // Told page by page: the first page of properties before the rest, the counts never going back.
    ASSERT_GE(m_seen.size(), 2u);
    EXPECT_TRUE(m_seen.front().rowsByTable.empty());
    const auto propertiesSeen = [](const Seen &seen) {
        return seen.rowsByTable.empty() ? qsizetype(0) : seen.rowsByTable.front().second;
    };
    std::vector<qsizetype> propertyCounts;
    for (const Seen &seen : m_seen)
        propertyCounts.push_back(propertiesSeen(seen));
    EXPECT_TRUE(std::ranges::is_sorted(propertyCounts));
    EXPECT_NE(std::ranges::find(propertyCounts, qsizetype(store::rowsPerPage)), propertyCounts.end());
    // The picture came down after the properties were read, before the leases.
    const auto fileSeen = std::ranges::find_if(m_seen, [](const Seen &seen) { return seen.files == 1; });
    ASSERT_NE(fileSeen, m_seen.end());
    EXPECT_EQ(propertiesSeen(*fileSeen), 1205);
    EXPECT_EQ(fileSeen->rowsByTable.size(), 1u);

    // The picture is on disk now: the next Receive counts anew and fetches no file.
    m_seen.clear();
    receive();
    EXPECT_EQ(m_progress.rowsByTable(), expected);
    EXPECT_EQ(m_progress.files(), 0);
    EXPECT_TRUE(m_seen.front().rowsByTable.empty());
}

} // namespace
