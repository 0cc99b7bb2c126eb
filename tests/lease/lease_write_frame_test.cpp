/*
 * Tests the layer beneath the lease repository that its writes go through: turning errors into
 * failures, finding the workspace owner, running writes one after another, refreshing read rows,
 * keeping contract files and loading the rent schedule. Direct calls report trouble by throwing
 * LeaseError, while calls wrapped in safeCall return a failure, so the tests catch in one place
 * and look at a result in the other. The session is shared with the frames, and changing it
 * between steps is how a test switches accounts.
 */
#include "features/lease/data/contract_media.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_write_frame.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

using namespace leasetest;
using lease::LeaseError;
using lease::LeaseWriteFrame;

namespace {

class LeaseWriteFrameTest : public LeaseStoreTest {
protected:
    void SetUp() override
    {
        // Sends the standard paths to Qt's test locations, so staged contract files stay out of
        // the user's real data folders. It comes before the base SetUp so that the setting already
        // holds there.
        QStandardPaths::setTestModeEnabled(true);
        LeaseStoreTest::SetUp();
    }

    // Each call makes a new frame over the same session and store, so a change of user shows in
    // the next one.
    LeaseWriteFrame frame() { return LeaseWriteFrame(m_session, *m_store, m_readSide, m_clock); }

    core::Result<int> call(std::function<QCoro::Task<int>()> action, std::optional<QString> text = {})
    {
        return runTask(LeaseWriteFrame::safeCall<int>(std::move(action), std::move(text)));
    }
};

TEST_F(LeaseWriteFrameTest, TheErrorWrapperMapsEachKindOfError)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        std::optional<QString> customText;
        core::Failure expected;
    };
    // This failure is thrown together with a custom text and has to come back unchanged: a ready
    // failure is not reworded.
    const core::Failure network = core::Failure::network(QStringLiteral("offline"));
    // State errors, plain errors and format errors each keep their own prefix and become server
    // failures, while a conflict becomes a generic failure with its bare text. A custom text
    // replaces the whole message, prefix included.
    const std::vector<Case> cases {
        {"a failure as it stands", [&] { throw lease::LeaseFailureError(network); },
            QStringLiteral("ignored"), network},
        {"a conflict",
            [] { throw lease::LeaseAssignmentConflictException(QStringLiteral("Room 4 is let.")); }, {},
            core::Failure::generic(QStringLiteral("Room 4 is let."))},
        {"a state error", [] { throw LeaseError::state(QStringLiteral("gone")); }, {},
            core::Failure::server(QStringLiteral("Bad state: gone"))},
        {"a plain error", [] { throw LeaseError::plain(QStringLiteral("disk")); }, {},
            core::Failure::server(QStringLiteral("Exception: disk"))},
        {"a computation's format error",
            [] { throw LeaseError::fromRental(lease::RentalError::format(QStringLiteral("Bad terms."))); },
            {}, core::Failure::server(QStringLiteral("FormatException: Bad terms."))},
        {"a fixed text replaces the error's", [] { throw LeaseError::state(QStringLiteral("gone")); },
            QStringLiteral("Could not save the lease."),
            core::Failure::server(QStringLiteral("Could not save the lease."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const core::Result<int> result = call(
            [&]() -> QCoro::Task<int> {
                // Thrown inside the coroutine, so the error reaches safeCall through the task it
                // awaits. The co_return after it is what makes this lambda a coroutine.
                c.raise();
                co_return 1;
            },
            c.customText);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_EQ(call([]() -> QCoro::Task<int> { co_return 5; }), 5);
    // The fixed text also stands in the log line.
    bool logged = false;
    // The text may stand in the event's extra data or in its message, and either one will do.
    for (const core::CrashEvent &event : m_reporter->events())
        logged = logged
            || event.extra.dump().find("Error in LeaseRepositoryImpl: Could not save the lease.")
                != std::string::npos
            || event.message.value_or(QString()).contains(
                QStringLiteral("Error in LeaseRepositoryImpl: Could not save"));
    EXPECT_TRUE(logged);
}

TEST_F(LeaseWriteFrameTest, TheDataOwnerComesFromTheSessionAndAnAbsentOwnerFails)
{
    EXPECT_EQ(frame().workspaceOwnerIdOrThrow(), "owner-1");
    // For a team member the data belongs to the owner they work for, with the spaces around the id
    // removed.
    m_session.updateUser(member(QStringLiteral("m1"), QStringLiteral(" boss ")));
    EXPECT_EQ(frame().workspaceOwnerIdOrThrow(), "boss");
    // Three ways to have no owner: nobody signed in, a member whose owner id is blank, and a
    // landlord with an empty id.
    for (const std::optional<core::User> &user : {std::optional<core::User>(),
             std::optional<core::User>(member(QStringLiteral("m2"), QStringLiteral("  "))),
             std::optional<core::User>(landlord(QString()))}) {
        m_session.updateUser(user);
        try {
            (void)frame().workspaceOwnerIdOrThrow();
            ADD_FAILURE() << "an absent owner was accepted";
        } catch (const LeaseError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), "Bad state: Active workspace owner is missing.");
        }
    }
}

TEST_F(LeaseWriteFrameTest, AJobQueuedUnderOneAccountAndStartedUnderAnotherWritesNothing)
{
    // Kept in a variable because the queued lambdas refer to it and to ran until the task is
    // finished.
    LeaseWriteFrame writes = frame();
    bool ran = false;
    // A QCoro task starts when it is called, so the job is queued while owner-1 is still signed
    // in, and the account changes before the job itself runs.
    auto queued = LeaseWriteFrame::safeCall<int>([&]() -> QCoro::Task<int> {
        co_return co_await writes.runSerialized<int>([&]() -> QCoro::Task<int> {
            ran = true;
            co_return 1;
        });
    });
    // Signed out before the job had its turn.
    m_session.updateUser(std::nullopt);
    const core::Result<int> result = runTask(std::move(queued));
    // The account is compared before the action is called, so its body is not entered at all and
    // there is nothing to undo.
    EXPECT_FALSE(ran);
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().customErrorMessage,
        "Bad state: Account changed before this lease action could be saved.");

    // The same frame works again once the owner is back; the refusal concerned that one job.
    m_session.updateUser(landlord(QStringLiteral("owner-1")));
    EXPECT_EQ(runTask(writes.runSerialized<int>([]() -> QCoro::Task<int> { co_return 2; })), 2);
}

TEST_F(LeaseWriteFrameTest, AFailingReadModelRefreshIsReportedAndSwallowed)
{
    m_readSide.failRefresh = true;
    // Both calls return normally although the read side fails, for the data is saved by then. The
    // last argument picks the kind of refresh: left out it is a lease refresh, and true makes it a
    // payment refresh.
    runTask(frame().refreshLeaseReadRows(
        {QStringLiteral("c1")}, QStringLiteral("owner-1"), {QStringLiteral("p1")}));
    runTask(frame().refreshLeaseReadRows(
        {QStringLiteral("c1")}, QStringLiteral("owner-1"), {QStringLiteral("p1")}, true));
    EXPECT_EQ(m_readSide.calls, (QStringList {"lease c1 owner-1 p1", "payment c1 owner-1 p1"}));
    int reported = 0;
    for (const core::CrashEvent &event : m_reporter->events())
        reported += event.message == QStringLiteral("Immediate lease projection deferred: projection busy");
    // One report for each failed refresh, so a swallowed error still leaves a trace.
    EXPECT_EQ(reported, 2);
}

TEST_F(LeaseWriteFrameTest, ContractDocumentsAreStagedUnderTheContractsFolder)
{
    LeaseWriteFrame writes = frame();
    // No document means no file and an empty result, not an error.
    EXPECT_EQ(writes.storeContractFileLocally(std::nullopt, QStringLiteral("c1")), std::nullopt);

    const QByteArray pdf("%PDF-1.4 contract body");
    const auto pdfPath = writes.storeContractFileLocally(pdf, QStringLiteral("c1"));
    ASSERT_TRUE(pdfPath);
    EXPECT_EQ(QFileInfo(*pdfPath).dir().path(), LeaseWriteFrame::contractStagingFolder(QStringLiteral("c1")));
    // The name is made from the clock, 09:00:00 UTC on 10 March 2025, with dashes in place of the
    // colons and the point, which keeps it valid as a file name on Windows too. The ending follows
    // the content, as no file name was passed in.
    EXPECT_EQ(QFileInfo(*pdfPath).fileName(), "contract_doc_2025-03-10T09-00-00-000000Z.pdf");
    QFile stored(*pdfPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), pdf);

    // Twice as wide as the stored picture: 4800 by 1200 becomes 2400 by 600, which keeps the ratio
    // of four to one, and the PNG is saved as a JPEG.
    QImage big(4800, 1200, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    // The clock does not move by itself, so it is advanced to give the second file a time of its
    // own.
    m_clock.advance(std::chrono::seconds(1));
    const auto imagePath = writes.storeContractFileLocally(png, QStringLiteral("c1"));
    ASSERT_TRUE(imagePath);
    EXPECT_TRUE(imagePath->endsWith(QStringLiteral(".jpg")));
    QImage prepared(*imagePath);
    EXPECT_EQ(prepared.width(), 2400);
    EXPECT_EQ(prepared.height(), 600);

    // An id that would name a folder outside "contracts" is refused.
    for (const QString &id : {QStringLiteral("../escape"), QStringLiteral(".."), QString()}) {
        try {
            (void)writes.storeContractFileLocally(pdf, id);
            ADD_FAILURE() << id.toStdString();
        } catch (const LeaseError &error) {
            // The message goes on after this prefix, so only its start is compared.
            EXPECT_TRUE(QString::fromUtf8(error.what())
                            .startsWith(QStringLiteral(
                                "Exception: Failed to store contract file locally for contract ")));
        }
    }
}

TEST_F(LeaseWriteFrameTest, DeletingLocalFilesSkipsAddressesMissingFilesAndFilesOutsideTheMediaFolders)
{
    // Makes the folder first, since opening a QFile for writing does not create missing folders.
    const auto touch = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString staged
        = QDir(LeaseWriteFrame::contractStagingFolder(QStringLiteral("c1"))).filePath("doc.pdf");
    touch(staged);
    // A record may name any path (imported data); only the application's own files go.
    const QString outside = m_dir.filePath(QStringLiteral("doc.pdf"));
    touch(outside);
    // A link inside the folder to a file outside it is judged by where it leads.
    const QString link
        = QDir(LeaseWriteFrame::contractStagingFolder(QStringLiteral("c1"))).filePath("link.pdf");
    // The staging folder can outlive a run, and QFile::link fails when the name is already taken,
    // so a leftover link is removed first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));
    // The staged file comes last, so the four entries before it have to be skipped without ending
    // the loop.
    LeaseWriteFrame::deleteLocalFiles({QStringLiteral("https://files.example/contract-files/a.pdf"),
        m_dir.filePath(QStringLiteral("missing.pdf")), outside, link, staged});
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(QFileInfo::exists(outside));
    // The link itself stays as well. It is checked with isSymLink, because exists would follow it
    // and answer for the file outside.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile::remove(link);
    // Skipped entries are an ordinary outcome and are not reported as exceptions.
    for (const core::CrashEvent &event : m_reporter->events())
        EXPECT_NE(event.kind, core::CrashEventKind::exception);
}

TEST_F(LeaseWriteFrameTest, TheRentScheduleOfAWriteReadsTheOwnersRowsInChunks)
{
    lease::ContractModel contract;
    contract.contractId = QStringLiteral("c1");
    contract.userId = QStringLiteral("owner-1");
    contract.propertyId = QStringLiteral("p1");
    contract.contractStartDate = core::DateTime::utc(2025, 1, 1);
    // The contract exists only as a model and has no agreement rows yet, so there are no terms to
    // build a schedule from.
    try {
        (void)frame().loadRentalLedger(contract, QStringLiteral("owner-1"));
        ADD_FAILURE() << "a contract without agreements has no schedule";
    } catch (const LeaseError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "FormatException: No rental agreement is available.");
    }
    // An absent owner fails instead of reading the rows that have none.
    store::Agreement unowned;
    unowned.agreementId = QStringLiteral("unowned");
    unowned.contractId = QStringLiteral("c1");
    unowned.paymentCycle = 1;
    unowned.rentPrice = 1000;
    m_store->upsert(unowned);
    for (const QString &absent : {QString(), QStringLiteral(" ")}) {
        try {
            (void)frame().loadRentalLedger(contract, absent);
            ADD_FAILURE() << "an absent owner reads no rows";
        } catch (const LeaseError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), "Bad state: Active workspace owner is missing.");
        }
    }
    // 650 agreements, the last one current; a payment on the last and one of another owner.
    m_store->inOneTransaction([&] {
        for (int i = 0; i < 650; ++i) {
            store::Agreement agreement;
            // Padded to four digits, a0000 to a0649, so the ids sort as text in the order of their
            // numbers.
            agreement.agreementId = QStringLiteral("a%1").arg(i, 4, 10, QLatin1Char('0'));
            agreement.contractId = QStringLiteral("c1");
            agreement.paymentCycle = 1;
            agreement.rentPrice = 1000;
            agreement.userId = QStringLiteral("owner-1");
            agreement.propertyId = QStringLiteral("p1");
            // Each agreement is one second newer than the one before, so a0649, at 649 seconds or
            // 00:10:49, is the latest. The cast to qint64 keeps the product from overflowing an
            // int if the count is raised beyond about 2147.
            agreement.updatedAt = core::DateTime::utc(2025, 1, 1).addMicroseconds(qint64(i) * 1000000);
            m_store->upsert(agreement);
        }
        for (const QString &owner : {QStringLiteral("owner-1"), QStringLiteral("owner-2")}) {
            store::Payment payment;
            payment.paymentId = QStringLiteral("pay-") + owner;
            // Both payments sit on the last agreement, so a read that covered only the earlier
            // agreements would find none. They differ in id and owner alone.
            payment.agreementId = QStringLiteral("a0649");
            payment.actualPayedDate = core::DateTime::utc(2025, 1, 2);
            payment.paidAmount = 1000;
            payment.paidForCycle = 1;
            payment.userId = owner;
            payment.propertyId = QStringLiteral("p1");
            m_store->upsert(payment);
        }
    });
    const lease::RentalPaymentLedger ledger = frame().loadRentalLedger(contract, QStringLiteral("owner-1"));
    // The payment of owner-2 names the same agreement and still has to be left out.
    ASSERT_EQ(ledger.payments().size(), 1);
    EXPECT_EQ(ledger.payments().front().paymentId, "pay-owner-1");
}

} // namespace
