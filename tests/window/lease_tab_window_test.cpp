// The workspace's lease tab: a lease created, extended, renewed and terminated.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// A room with its tenant: the lease is created with money refused until it reads one way, a PDF
// contract attached, then extended and renewed, and the renewal deleted before any rent came in.
TEST_F(LeaseWorkspaceWindowTest, ALandlordLeasesARoomExtendsRenewsAndDeletesTheRenewal)
{
    openRoom(QStringLiteral("101"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));
    ASSERT_TRUE(waitUntil([&] { return leasePage()->rentalTerms().policy.has_value(); }, 10s));
    EXPECT_NE(named<QAbstractButton>(QStringLiteral("Customize terms")), nullptr);
    screens(QStringLiteral("lease-new"));
    // The asset tab is the room's own page; the lease tab keeps its state meanwhile.
    ASSERT_TRUE(click(QStringLiteral("Asset")));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *title = object<QLabel>(QStringLiteral("propertyDetailsTitle"));
            return title && title->text().contains(QStringLiteral("101"));
        },
        15s));
    EXPECT_EQ(workspace()->selectedIndex(), 0);
    // The wide window's rail lists the page's sections and opens the one chosen, in place of the
    // page's own tab strip.
    auto *details = object<properties::PropertyDetailsPage>(QStringLiteral("propertyDetailsPage"));
    ASSERT_NE(details, nullptr);
    m_window->resize(1600, 900);
    ASSERT_TRUE(waitUntil([&] { return workspace()->usesRail(); }, 5s));
    // The asset entry unfolds the sections of the shown asset tab.
    ASSERT_FALSE(workspace()->assetGroupOpen());
    ASSERT_TRUE(click(QStringLiteral("Asset")));
    ASSERT_TRUE(waitUntil([&] { return workspace()->assetGroupOpen(); }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Rental terms")));
    ASSERT_TRUE(waitUntil(
        [&] { return details->selectedTab() == properties::PropertyDetailsPage::Tab::rentalTerms; }, 5s));
    // Chosen in the rail, the page jumps there.
    EXPECT_FALSE(details->findChild<properties::PropertyDetailsPager *>()->isSliding());
    EXPECT_EQ(object<QWidget>(QStringLiteral("asset-property-tab-scroll-hint")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("Property")));
    ASSERT_TRUE(waitUntil(
        [&] { return details->selectedTab() == properties::PropertyDetailsPage::Tab::property; }, 5s));
    if (!screensFolder().isEmpty()) {
        ScreenOptions wide;
        wide.wideSize = QSize(1600, 900);
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("workspace-asset-rail"), wide).isEmpty());
        m_window->resize(1600, 900);
        settle();
    }
    m_window->resize(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return !workspace()->usesRail(); }, 5s));
    screens(QStringLiteral("workspace-asset"));
    ASSERT_TRUE(click(QStringLiteral("Lease")));
    EXPECT_EQ(workspace()->selectedIndex(), 2);
    screens(
        QStringLiteral("lease-new-terms"), [&] { scrollLeasePageTo(QStringLiteral("leaseRentalTerms")); });

    auto *mode = object<core::CraftedSegmentedToggle>(QStringLiteral("leaseDurationMode"));
    ASSERT_NE(mode, nullptr);
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center().toPoint());
    drainEvents();
    ASSERT_TRUE(pickDropdownEntry(
        named<core::CraftedDropdownField>(QStringLiteral("Year")), QStringLiteral("1 Year")));
    drainEvents();
    ASSERT_TRUE(type(QStringLiteral("Payment Frequency"), QStringLiteral("1")));
    // A comma that cannot separate thousands is refused beside the field; nothing is written.
    ASSERT_TRUE(type(QStringLiteral("Rent Amount per Period"), QStringLiteral("1234,50")));
    ASSERT_TRUE(click(QStringLiteral("Create")));
    auto *rent = object<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
    ASSERT_NE(rent, nullptr);
    EXPECT_EQ(rent->errorText(),
        QStringLiteral(
            "Use a point for decimals and commas only between groups of three digits, like 1,234.50."));
    EXPECT_TRUE(contractsOf(m_room101).empty());
    screens(QStringLiteral("lease-new-duration"));

    ASSERT_TRUE(type(QStringLiteral("Rent Amount per Period"), QStringLiteral("1,234.5")));
    ASSERT_TRUE(click(QStringLiteral("Add contract document")));
    ASSERT_TRUE(waitUntil([&] { return leasePage()->draft().contractFile.has_value(); }, 5s));
    EXPECT_TRUE(leasePage()->draft().contractFileIsPdf);
    ASSERT_TRUE(click(QStringLiteral("Create")));
    // Created: the workspace moves on to the ledger.
    ASSERT_TRUE(
        waitUntil([&] { return !contractsOf(m_room101).empty() && workspace()->selectedIndex() == 3; }, 15s));
    const store::Contract created = contractsOf(m_room101).front();
    ASSERT_TRUE(created.governmentContractUrl);
    EXPECT_TRUE(created.governmentContractUrl->endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive));
    // Stored with its rental terms as they stood on the form.
    EXPECT_TRUE(created.rentalTermsJson.has_value());
    const auto agreements = store::VadarRepository::instance().get<store::Agreement>(
        store::StoreQuery::where(QStringLiteral("contractId"), *created.contractId));
    ASSERT_EQ(agreements.size(), 1u);
    EXPECT_EQ(agreements.front().rentPrice, 1234.5);
    EXPECT_EQ(core::EthiopianCalendarService::calculateMonthsBetween(
                  *created.contractStartDate, *created.contractEndDate),
        12);

    ASSERT_TRUE(click(QStringLiteral("Lease")));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    EXPECT_EQ(named<QLineEdit>(QStringLiteral("Rent Amount per Period"))->text(), QStringLiteral("1,234.5"));
    EXPECT_EQ(object<QWidget>(QStringLiteral("leaseDueNow"))->accessibleName(),
        QStringLiteral("Due now 1,234.5 ETB"));
    EXPECT_EQ(named<core::CraftedDropdownField>(QStringLiteral("Year"))->value().toInt(), 1);
    // A phone-wide window scrolls the saved lease up and down only.
    m_window->resize(400, 800);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *scroll : leasePage()->findChildren<QScrollArea *>(QStringLiteral("leasePageScroll")))
                if (scroll->isVisible())
                    return scroll->horizontalScrollBar()->maximum() == 0;
            return false;
        },
        5s));
    m_window->resize(1280, 720);
    screens(QStringLiteral("lease-active"));
    screens(
        QStringLiteral("lease-active-terms"), [&] { scrollLeasePageTo(QStringLiteral("leaseRentalTerms")); });
    // The stored PDF previewed over the window, and closed again.
    ASSERT_TRUE(click(QStringLiteral("Preview contract document")));
    auto *preview = object<leasing::ContractPreviewDialog>(QStringLiteral("contractPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->titleText(), QStringLiteral("Contract PDF"));
    screens(QStringLiteral("lease-contract-preview"));
    ASSERT_TRUE(click(QStringLiteral("Close")));
    EXPECT_EQ(object<leasing::ContractPreviewDialog>(QStringLiteral("contractPreview")), nullptr);

    // Extended to 24 months in total, chosen in years and months; no length is refused beside them.
    ASSERT_TRUE(click(QStringLiteral("Extend")));
    auto *sheet = object<QWidget>(QStringLiteral("extendContractSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto sheetDropdown = [&](const QString &name) {
        for (auto *field : sheet->findChildren<core::CraftedDropdownField *>())
            if (field->accessibleName() == name && field->isVisible())
                return field;
        return static_cast<core::CraftedDropdownField *>(nullptr);
    };
    screens(QStringLiteral("lease-extend"));
    const WindowDriver inSheet([sheet] { return QList<QWidget *> {sheet}; });
    ASSERT_TRUE(pickDropdownEntry(sheetDropdown(QStringLiteral("Year")), QStringLiteral("Not Set")));
    ASSERT_TRUE(inSheet.click(QStringLiteral("Extend")));
    auto *refusal = object<QLabel>(QStringLiteral("extendMonthsError"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), QStringLiteral("Select a duration."));
    ASSERT_TRUE(pickDropdownEntry(sheetDropdown(QStringLiteral("Year")), QStringLiteral("2 Years")));
    EXPECT_FALSE(refusal->isVisible());
    ASSERT_TRUE(inSheet.click(QStringLiteral("Extend")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room101);
            return rows.size() == 1 && rows.front().contractEndDate
                && core::EthiopianCalendarService::calculateMonthsBetween(
                       *rows.front().contractStartDate, *rows.front().contractEndDate)
                == 24;
        },
        15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));

    // Renewed from the day after its end: the first month is due today, so the landlord confirms
    // going on without collecting it.
    ASSERT_TRUE(click(QStringLiteral("Renew")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Renew")));
    ASSERT_TRUE(click(QStringLiteral("Renew")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm")));
    ASSERT_TRUE(click(QStringLiteral("Confirm")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitUntil([&] { return contractsOf(m_room101).size() == 2; }, 15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    const auto both = contractsOf(m_room101);
    const auto renewal
        = std::ranges::find_if(both, [](const store::Contract &c) { return !c.contractEndedOn; });
    ASSERT_NE(renewal, both.end());
    EXPECT_EQ(leasePage()->contract()->contractId, renewal->contractId);
    EXPECT_EQ(core::EthiopianCalendarService::calculateMonthsBetween(
                  *renewal->contractStartDate, *renewal->contractEndDate),
        24);

    // No rent on it yet: it may be deleted, which brings back a new lease.
    ASSERT_TRUE(click(QStringLiteral("Delete Contract")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Delete")));
    ASSERT_TRUE(click(QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil([&] { return contractsOf(m_room101).size() == 1; }, 15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));
}

// A lease past its end with rent owed: terminated after the review of the unpaid months and the
// overstay fee recorded for the tenant; a room without a tenant asks for one first.
TEST_F(LeaseWorkspaceWindowTest, AnOverdueLeaseIsTerminatedWithItsOverstayFee)
{
    openRoom(QStringLiteral("103"), 3);
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    EXPECT_EQ(object<QWidget>(QStringLiteral("leaseDueNow"))->accessibleName(),
        QStringLiteral("Due now 33,000 ETB"));
    // Rent was collected: the start is fixed and the end action terminates.
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("Delete Contract")), nullptr);
    screens(QStringLiteral("lease-overdue"));
    ASSERT_TRUE(click(QStringLiteral("Terminate")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Finish")));
    ASSERT_TRUE(click(QStringLiteral("Finish")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    // The review of the unpaid months follows a change of language and theme while open.
    applyScreenVariant({.dark = true, .amharic = true});
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("ሳይሰበስቡ ይቀጥሉ"))) << names().toStdString();
    auto *review = object<QWidget>(QStringLiteral("outstandingRentReview"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(
        core::CraftedModal::of(review)->surface()->accessibleName(), QStringLiteral("ያልተከፈለ ኪራይን ይገምግሙ"));
    auto *subtitle
        = core::CraftedModal::of(review)->surface()->findChild<QLabel *>(QStringLiteral("subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), SlangUtils::tr(QStringLiteral("reviewOutstandingRentDescription")));
    applyScreenVariant({});
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    screens(QStringLiteral("lease-ending"));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    // The days past the end and their charge as tiles; who pays, as the contract's finances allow.
    auto *days = object<leasing::LeaseOutstandingMetric>(QStringLiteral("overstayDays"));
    ASSERT_NE(days, nullptr);
    EXPECT_TRUE(days->value().endsWith(QStringLiteral(" Days"))) << days->value().toStdString();
    auto *charge = object<leasing::LeaseOutstandingMetric>(QStringLiteral("overstayFeeAmount"));
    ASSERT_NE(charge, nullptr);
    EXPECT_TRUE(charge->value().endsWith(QStringLiteral(" ETB"))) << charge->value().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Add fee owed")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Save Changes")));
    // The open sheet follows a change of language and theme and keeps the choice made in it.
    const auto recordReads = [&](const QString &text) {
        return waitUntil([&] {
            auto *record = object<QAbstractButton>(QStringLiteral("recordOverstayFee"));
            return record && record->accessibleName() == text;
        });
    };
    applyScreenVariant({.dark = true, .amharic = true});
    EXPECT_TRUE(recordReads(QStringLiteral("ለውጦቹን አስቀምጥ")));
    auto *sheet = object<QWidget>(QStringLiteral("overstayFeeSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(core::CraftedModal::of(sheet)->surface()->accessibleName(), QStringLiteral("የተጨማሪ ቆይታ ክፍያ"));
    applyScreenVariant({});
    ASSERT_TRUE(recordReads(QStringLiteral("Save Changes")));
    ASSERT_TRUE(click(QStringLiteral("Tenant paid directly")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    // In every look the payer chips keep clear of their section's edges.
    screens(QStringLiteral("lease-overstay-fee"), [&] {
        int chips = 0;
        for (auto *chip : shown<QAbstractButton>()) {
            if (!chip->objectName().startsWith(QStringLiteral("funding-")))
                continue;
            ++chips;
            QWidget *section = chip->parentWidget();
            while (section && !qobject_cast<lease::PaymentWorkflowSection *>(section))
                section = section->parentWidget();
            ASSERT_NE(section, nullptr);
            const QRect placed(chip->mapTo(section, QPoint(0, 0)), chip->size());
            EXPECT_GE(placed.left(), 12) << chip->objectName().toStdString();
            EXPECT_GE(section->width() - placed.right() - 1, 12) << chip->objectName().toStdString();
            EXPECT_GE(section->height() - placed.bottom() - 1, 8) << chip->objectName().toStdString();
        }
        EXPECT_EQ(chips, 2);
    });
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));
    const auto fees = store::VadarRepository::instance().get<store::Payment>(
        store::StoreQuery::where(QStringLiteral("paymentKind"), QStringLiteral("overstay_fee")));
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_GT(fees.front().paidAmount.value_or(0), 0);
    // The tenant moved out with the lease: the room asks for a tenant before a new lease.
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    screens(QStringLiteral("lease-ended"));

    openRoom(QStringLiteral("102"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    EXPECT_NE(object<QWidget>(QStringLiteral("assignTenantFirst")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("Go to tenant details")));
    EXPECT_EQ(workspace()->selectedIndex(), 1);
}

} // namespace
} // namespace windowtest
