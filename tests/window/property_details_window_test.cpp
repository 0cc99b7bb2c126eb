// A property's details page in the window: listing, sending, rental terms, expenses and owners.

#include "window/property_details_fixture.h"

namespace windowtest {
namespace {

// The public listing from the property details: the room's sheet shows its building's address,
// refuses to publish without a purpose and a price, publishes to the backend's public listings with
// the room's hierarchy, and withdraws it again.
TEST_F(PropertyDetailsWindowTest, ARoomIsListedPubliclyFromItsDetailsAndWithdrawn)
{
    start(Session::signedIn);
    core::User creator = *m_registry.get<core::UserSession>()->user();
    properties::Property building;
    building.propertyName = QStringLiteral("Tower A");
    building.propertyType = QStringLiteral("building");
    building.propertyAddress = QStringLiteral("Bole Road, Addis Ababa");
    const QString tower
        = runTask(m_registry.get<properties::PropertyRepository>()->createProperty(creator, building))
              .value_or(QString());
    ASSERT_FALSE(tower.isEmpty());
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), tower);
    // The backend lists only a property it holds: a sync sends the rooms up first.
    runTask(m_registry.get<SyncAllUseCase>()->call());
    ASSERT_TRUE(m_server->context().store().hasRow(QStringLiteral("properties"), room));
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    QWidget *within = m_window.get();
    const auto shown = [&]<class W>(W *, const char *key) {
        W *found = nullptr;
        waitUntil([&] { return (found = visibleNamed<W>(*within, text(key))) != nullptr; }, 10s);
        return found;
    };
    // The form's header offers the listing of a property not listed yet.
    QAbstractButton *manage = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    ASSERT_NE(manage, nullptr);
    ASSERT_TRUE(waitUntil([&] { return manage->isEnabled(); }, 10s));
    QTest::mouseClick(manage, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return m_window->findChild<QWidget *>(QStringLiteral("publicListingForm")); }, 10s));
    auto *form = m_window->findChild<QWidget *>(QStringLiteral("publicListingForm"));
    // The sheet's own fields: the property form behind it has a purpose and a price too.
    within = form;
    // Looked up each time: the sheet builds its fields anew for a change of language.
    const auto status = [&] { return form->findChild<QLabel *>(QStringLiteral("public-listing-status")); };
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPrivateStatus"); }, 10s));
    bool addressShown = false;
    for (QLabel *label : form->findChildren<QLabel *>())
        addressShown = addressShown || label->text() == QStringLiteral("Bole Road, Addis Ababa");
    EXPECT_TRUE(addressShown) << "the building's address";

    // Nothing is published while the purpose and the price are missing.
    QAbstractButton *publish = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    ASSERT_NE(publish, nullptr);
    QTest::mouseClick(publish, Qt::LeftButton);
    drainEvents();
    const backend::TableInfo &listings = *backend::findTable(QStringLiteral("public_property_listings"));
    const auto listingOf = [&]() -> std::optional<core::OrderedJson> {
        for (const core::OrderedJson &row : m_server->context().store().findRows(listings, {}))
            if (row.value("property_id", std::string()) == room.toStdString())
                return row;
        return std::nullopt;
    };
    EXPECT_FALSE(listingOf());
    auto *missing = form->findChild<QLabel *>(QStringLiteral("public-listing-missing"));
    EXPECT_TRUE(missing->isVisible());
    EXPECT_TRUE(missing->text().contains(text("listingPurpose")));

    QComboBox *purpose = shown(static_cast<QComboBox *>(nullptr), "listingPurpose");
    ASSERT_NE(purpose, nullptr);
    purpose->setFocus();
    QTest::keyClick(purpose, Qt::Key_Down); // "For rent" after "Not set"
    QLineEdit *price = shown(static_cast<QLineEdit *>(nullptr), "rentPrice");
    ASSERT_NE(price, nullptr);
    price->setFocus();
    QTest::keyClicks(price, QStringLiteral("12,500"));
    EXPECT_FALSE(missing->isVisible());
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("public-listing-sheet"));
    publish = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    QTest::mouseClick(publish, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listingOf().has_value(); }, 15s))
        << form->findChild<QLabel *>(QStringLiteral("public-listing-message"))->text().toStdString();
    const core::OrderedJson listed = *listingOf();
    EXPECT_EQ(listed["is_active"], true);
    EXPECT_EQ(listed["listing_price"], 12500);
    EXPECT_EQ(listed["listing_purpose"], "rent");
    EXPECT_EQ(listed["property_address"], "Bole Road, Addis Ababa");
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPublishedStatus"); }, 10s));
    ASSERT_NE(shown(static_cast<QAbstractButton *>(nullptr), "updatePublicListing"), nullptr);
    // A narrow footer stacks the unlisting above the publishing; a wide one keeps them in a row.
    {
        auto *unlistButton = form->findChild<QWidget *>(QStringLiteral("public-listing-unpublish"));
        auto *publishButton = form->findChild<QWidget *>(QStringLiteral("public-listing-publish"));
        const QSize wide = form->size();
        for (const int width : {380, std::max(700, wide.width())}) {
            form->resize(width, wide.height());
            form->layout()->activate();
            EXPECT_EQ(unlistButton->geometry().bottom() < publishButton->geometry().top(), width < 400)
                << width;
        }
        form->resize(wide);
    }
    // The sheet's title follows a change of language with the rest of it.
    {
        core::CraftedModal *open = core::CraftedModal::of(form);
        ASSERT_NE(open, nullptr);
        runTask(LocaleSettings::setLocale(AppLocale::am));
        drainEvents();
        EXPECT_EQ(open->surface()->accessibleName(), text("publicListingTitle"));
        EXPECT_NE(text("publicListingTitle"), QStringLiteral("Public property listing"));
        runTask(LocaleSettings::setLocale(AppLocale::en));
        drainEvents();
        EXPECT_EQ(open->surface()->accessibleName(), QStringLiteral("Public property listing"));
    }

    QAbstractButton *unlist = shown(static_cast<QAbstractButton *>(nullptr), "unlistPublicly");
    ASSERT_NE(unlist, nullptr);
    QTest::mouseClick(unlist, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listingOf() && (*listingOf())["is_active"] == false; }, 15s));
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPrivateStatus"); }, 10s));
    EXPECT_FALSE(unlist->isVisible());
    core::CraftedModal *modal = core::CraftedModal::of(form);
    ASSERT_NE(modal, nullptr);
    modal->pop();
    settle();
}

// A property that cannot be opened, by a link with the id of none of the landlord's (one without an
// id is the form of a new property): the page says so in the language the landlord reads, also after
// a switch, and offers to read it again.
// A Send from the catalogue counts what it sent beside the actions; Cancel stops it once the request
// under way is answered, the rest stays queued, and the next Send takes only that.
TEST_F(PropertyDetailsWindowTest, ASendShowsItsCountsAndCancelKeepsTheRestQueued)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Block A"), QStringLiteral("building"), site);
    QStringList rooms;
    for (int i = 1; i <= 4; ++i)
        rooms << seed(QStringLiteral("10%1").arg(i), QStringLiteral("room"), building);
    const int queued = runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(0);
    ASSERT_GE(queued, 6);
    // Each level of the hierarchy goes up in a request of its own, slow enough to press Cancel.
    backend::Fault slow;
    slow.table = QStringLiteral("properties");
    slow.method = QStringLiteral("POST");
    slow.delayMs = 2000;
    m_server->faults().add(slow);
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto send = [&] {
        // The confirmation of an earlier Send is gone, as the event loop would have deleted it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        press(shown(static_cast<QAbstractButton *>(nullptr), text("push")));
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = nullptr;
            for (auto *each :
                m_window->findChildren<core::CraftedDialog *>(QStringLiteral("cloudSendDialog")))
                if (each->isVisible())
                    dialog = each;
            return dialog != nullptr;
        })) << "no confirmation after Send";
        const QPointer<core::CraftedDialog> closing(dialog);
        press(dialog->confirmButton());
        ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    };
    ASSERT_TRUE(open(QStringLiteral("/properties")).startsWith(QStringLiteral("/properties")));
    send();

    auto *counts = m_window->findChild<QLabel *>(QStringLiteral("catalogueSendProgress"));
    ASSERT_NE(counts, nullptr);
    // The site went up; the building is on its way.
    ASSERT_TRUE(waitUntil([&] { return counts->isVisible() && counts->text() != QString(); }, 20s));
    EXPECT_EQ(counts->text(),
        router().context().text(
            QStringLiteral("cloudSendProgress"), {QStringLiteral("1"), QString::number(queued)}));
    EXPECT_EQ(counts->accessibleName(), counts->text());
    press(shown(static_cast<QAbstractButton *>(nullptr), text("cloudSendCancel")));
    EXPECT_EQ(counts->text(), text("cloudSendStopping"));

    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncFailure>(sync->state()); }, 20s));
    const SyncFailure stopped = std::get<SyncFailure>(sync->state());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(waitUntil([&] {
        return core::CraftedToast::current() && core::CraftedToast::current()->message() == stopped.message;
    }));
    EXPECT_FALSE(counts->isVisible());
    backend::DocumentStore &remote = m_server->context().store();
    EXPECT_TRUE(remote.hasRow(QStringLiteral("properties"), site));
    for (const QString &room : rooms)
        EXPECT_FALSE(remote.hasRow(QStringLiteral("properties"), room)) << room.toStdString();
    const int left = runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(0);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, queued);

    m_server->faults().clear();
    send();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(sync->state()); }, 20s));
    for (const QString &room : rooms)
        EXPECT_TRUE(remote.hasRow(QStringLiteral("properties"), room)) << room.toStdString();
    EXPECT_EQ(runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(-1), 0);
}

TEST_F(PropertyDetailsWindowTest, APropertyThatCannotBeOpenedIsRefusedInTheLanguageShown)
{
    start(Session::signedIn);
    struct EnglishAgain {
        ~EnglishAgain() { runTask(LocaleSettings::setLocale(AppLocale::en)); }
    } englishAgain;
    const auto shownTexts = [this] {
        QStringList texts;
        if (auto *card = named<QWidget>(QStringLiteral("propertyDetailsError")))
            for (auto *label : card->findChildren<QLabel *>())
                texts << label->text();
        return texts;
    };
    const auto refusal
        = [this] { return router().context().text(QStringLiteral("propertyUnavailableNoAccess")); };
    const QString english = refusal();
    for (const QString &location : {QStringLiteral("/property-details?id=no-such-property")}) {
        SCOPED_TRACE(location.toStdString());
        runTask(LocaleSettings::setLocale(AppLocale::am));
        ASSERT_TRUE(open(location).startsWith(QStringLiteral("/property-details")));
        const QString amharic = refusal();
        ASSERT_NE(amharic, english);
        EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(amharic); }, 10s))
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
        auto *card = named<QWidget>(QStringLiteral("propertyDetailsError"));
        ASSERT_NE(card, nullptr);
        EXPECT_NE(
            visibleNamed<QAbstractButton>(*card, router().context().text(QStringLiteral("retry"))), nullptr);
        runTask(LocaleSettings::setLocale(AppLocale::en));
        EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(english); }, 10s))
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
    }
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-unavailable")).isEmpty());
    }
}

// F5 reads the property shown again, as a pull would on a phone: a rename written where the page was
// not told of it shows.
TEST_F(PropertyDetailsWindowTest, F5ReadsThePropertyShownAgain)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + site).startsWith(QStringLiteral("/property-details")));
    const auto title = [this] {
        auto *label = named<QLabel>(QStringLiteral("propertyDetailsTitle"));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Bole Site"); }, 10s))
        << title().toStdString();
    ASSERT_NO_FATAL_FAILURE(renameStored(site, QStringLiteral("Bole Centre"), false));
    settle();
    QWidget *page = router().currentPage();
    ASSERT_NE(page, nullptr);
    QWidget *field = nullptr;
    for (auto *each : page->findChildren<QLineEdit *>())
        if (each->isVisible())
            field = field ? field : each;
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return title() == QStringLiteral("Bole Centre"); }, 10s))
        << title().toStdString();
}

TEST_F(PropertyDetailsWindowTest, ARoomOfTheCatalogueOpensItsDetailsWhereTermsAndExpensesAreKept)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Tower A"), QStringLiteral("building"), site);
    const QString floor = seed(QStringLiteral("1st Floor"), QStringLiteral("floor"), building);
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), floor);
    // As the property controller does after its writes.
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    // The projection takes the new rows in on its own time.
    ASSERT_TRUE(waitUntil(
        [&] {
            pms::PropertyPageRequest request;
            request.workspaceOwnerId = m_userId;
            request.userId = m_userId;
            request.isLandlord = true;
            request.parentId = floor;
            return !runTask(
                m_registry.get<properties::PropertyCatalogueQuery>()->getPropertyPage(request, std::nullopt))
                        .items.empty();
        },
        15s));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(openRow(QStringLiteral("Bole Site")));
    ASSERT_TRUE(openRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(openRow(QStringLiteral("1st Floor")));
    // A free room's card opens its leasing workspace on the asset tab; its details page goes on here.
    ASSERT_TRUE(openRow(QStringLiteral("101")));
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *workspace = qobject_cast<leasing::TabViewWrapper *>(router().currentPage());
            if (!workspace)
                workspace = named<leasing::TabViewWrapper>(QStringLiteral("leasingWorkspace"));
            return workspace && workspace->propertyId() == room && workspace->selectedIndex() == 0;
        },
        10s));
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    EXPECT_EQ(named<QLabel>(QStringLiteral("propertyDetailsTitle"))->text(), QStringLiteral("101"));
    // The placeholder shapes shown while the room was read have given way to its form.
    EXPECT_EQ(m_page.object<QWidget>(QStringLiteral("propertyDetailsSkeleton")), nullptr);

    // Rental terms: a late fee of 5 % of the rent due, saved to the room.
    ASSERT_TRUE(click(QStringLiteral("detailsTab-rentalTerms")));
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("rental-term-lateFee-custom")); }, 10s));
    ASSERT_TRUE(click(QStringLiteral("rental-term-basis-lateFee-percentage")));
    type(named<QWidget>(QStringLiteral("rental-term-input-lateFee-percentage")), QStringLiteral("5"));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-rental-terms")).isEmpty());
    }
    ASSERT_TRUE(click(QStringLiteral("rentalTermsSave")));
    const auto storedTerms = [&] {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
        return property ? property->rentalTermsJson.value_or(QString()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return storedTerms().contains(QStringLiteral("percentage")); }, 10s))
        << storedTerms().toStdString();

    // The form saves onto the row as stored now: an owner written elsewhere after the page opened,
    // without any notice to the page, and the terms saved above stay.
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("owner-late");
    owner.name = QStringLiteral("Almaz Bekele");
    ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->addOwnerToProperty(owner, room)));
    ASSERT_TRUE(click(QStringLiteral("detailsTab-property")));
    type(named<QWidget>(QStringLiteral("property_area")), QStringLiteral("42"));
    ASSERT_TRUE(click(QStringLiteral("propertySave")));
    const auto storedRoom = [&] {
        return runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
    };
    ASSERT_TRUE(waitUntil([&] { return storedRoom() && storedRoom()->propertyArea == 42; }, 10s));
    ASSERT_TRUE(storedRoom()->owners.has_value());
    ASSERT_EQ(storedRoom()->owners->size(), 1u);
    EXPECT_EQ(storedRoom()->owners->front().name, QStringLiteral("Almaz Bekele"));
    EXPECT_TRUE(storedTerms().contains(QStringLiteral("percentage")));

    // An expense: added through its editor, then paid for by the landlord. The page slides to it
    // under the tab strip and takes input there at once.
    auto *expensesTab = named<QAbstractButton>(QStringLiteral("detailsTab-expenses"));
    ASSERT_NE(expensesTab, nullptr);
    QTest::mouseClick(expensesTab, Qt::LeftButton);
    auto *pager = named<properties::PropertyDetailsPager>(QStringLiteral("asset-property-pages"));
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(pager->isSliding());
    EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("property-log-tab-expense"));
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("logAdd-expense")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return draftField("log-title-") != nullptr; }, 10s));
    type(draftField("log-title-"), QStringLiteral("Plumbing repair"));
    type(draftField("log-amount-"), QStringLiteral("1250"));
    EXPECT_EQ(draftField("log-amount-")->findChild<QLineEdit *>()->text(), QStringLiteral("1,250"));
    ASSERT_TRUE(click(QStringLiteral("record-save")));
    ASSERT_TRUE(waitUntil([&] { return expenses(room).rows.size() == 1; }, 10s));
    const QString logId = expenses(room).rows.front().log->id;
    // The unpaid expense shows as a badge on its tab, read with the tab.
    const auto expenseBadge = [&] {
        auto *tab = named<properties::PropertySegmentButton>(QStringLiteral("detailsTab-expenses"));
        return tab ? tab->label().count : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return expenseBadge() == 1; }, 10s));
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("detailsTab-expenses"))->accessibleDescription(),
        SlangUtils::tr(
            QStringLiteral("unresolvedCount"), {}, {{QStringLiteral("count"), QStringLiteral("1")}}));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-expense-pending")).isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("logToggle-") + logId); }, 10s));
    // Who paid is asked first; the landlord is the choice offered first.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *save :
                m_window->findChildren<QAbstractButton *>(QStringLiteral("expense-funding-save")))
                if (save->isVisible() && save->isEnabled()) {
                    QTest::mouseClick(save, Qt::LeftButton);
                    return true;
                }
            return false;
        },
        10s));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = expenses(room).rows;
            return rows.size() == 1 && rows.front().log->resolvedAt.has_value();
        },
        10s));
    const auto stored = runTask(m_registry.get<properties::PropertyLogRepository>()->getLogs(room));
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    const properties::PropertyLog &resolved = stored->front();
    EXPECT_EQ(resolved.amount, 1250);
    EXPECT_TRUE(resolved.resolvedAt.has_value());
    // Paid by the landlord: no tenancy's settlement is written with it.
    EXPECT_FALSE(resolved.metadata && resolved.metadata->contains("rental_settlement"));
    EXPECT_TRUE(waitUntil([&] { return expenseBadge() == 0; }, 10s)) << "paid: no badge";
    ASSERT_TRUE(waitUntil(
        [&] { return named<QWidget>(QStringLiteral("property-log-section-expense-true")) != nullptr; }, 10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-expenses")).isEmpty());
    }
    ASSERT_TRUE(click(QStringLiteral("detailsTab-property")));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-property")).isEmpty());
    }

    // The expenses of every property: the paid one under Resolved, none pending; moved to the
    // issues from there.
    ASSERT_EQ(open(QStringLiteral("/expenses")), QStringLiteral("/expenses"));
    const auto listed = [&] {
        auto *list = named<QListView>(QStringLiteral("recordsList"));
        QStringList names;
        for (int i = 0; list && i < list->model()->rowCount(); ++i)
            names << list->model()->index(i, 0).data().toString();
        return names;
    };
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));
    // Read aloud with its state and amount, as the row shows them.
    EXPECT_TRUE(listed().front().startsWith(
        QStringLiteral("Bole Site / Tower A / 1st Floor / 101, Plumbing repair, Resolved · 1,250 ETB · ")))
        << listed().front().toStdString();
    ASSERT_TRUE(click(QStringLiteral("recordsStatus-false")));
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
    ASSERT_TRUE(click(QStringLiteral("recordsStatus-true")));
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-records-expenses")).isEmpty());
    }
    auto *list = named<QListView>(QStringLiteral("recordsList"));
    list->setCurrentIndex(list->model()->index(0, 0));
    drainEvents();
    ASSERT_TRUE(click(QStringLiteral("recordsMove")));
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
    ASSERT_EQ(open(QStringLiteral("/issues")), QStringLiteral("/issues"));
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));

    // A deletion is asked first: Cancel keeps the issue, Delete removes it.
    const auto dialogButton = [&](const QString &key) -> QAbstractButton * {
        QAbstractButton *found = nullptr;
        waitUntil(
            [&] {
                for (auto *button : m_window->findChildren<QAbstractButton *>())
                    if (button->isVisible() && button->accessibleName() == SlangUtils::tr(key)
                        && button->objectName() != QStringLiteral("recordsDelete"))
                        found = button;
                return found != nullptr;
            },
            5s);
        return found;
    };
    for (const char *answer : {"cancel", "delete"}) {
        // Chosen until its actions are offered: a read still under way may replace the rows.
        ASSERT_TRUE(waitUntil(
            [&] {
                auto *issues = named<QListView>(QStringLiteral("recordsList"));
                if (!issues->currentIndex().isValid())
                    issues->setCurrentIndex(issues->model()->index(0, 0));
                auto *remove = named<QAbstractButton>(QStringLiteral("recordsDelete"));
                return remove && remove->isVisible() && remove->isEnabled();
            },
            10s))
            << answer;
        ASSERT_TRUE(click(QStringLiteral("recordsDelete")));
        QAbstractButton *button = dialogButton(QString::fromLatin1(answer));
        ASSERT_NE(button, nullptr) << answer;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
        if (QString::fromLatin1(answer) == QStringLiteral("cancel")) {
            settle();
            EXPECT_EQ(listed().size(), 1) << "cancel keeps the issue";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
}

// An owner added from the owners page through the record editor, on a property chosen in its
// dialog, then found in the list, edited and stored again, all by the controls' names.
TEST_F(PropertyDetailsWindowTest, AnOwnerIsAddedFromTheOwnersPageAndEditedAgain)
{
    start(Session::signedIn);
    const QString tower = seed(QStringLiteral("Tower A"), QStringLiteral("building"), std::nullopt);
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    // The projection takes the new row in on its own time.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !runTask(m_registry.get<properties::PropertyRecordsQuery>()->getRecordProperties(
                                true, true, 10, 0, m_userId, std::nullopt, QString(), m_userId))
                        .empty();
        },
        15s));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    ASSERT_EQ(open(QStringLiteral("/owners")), QStringLiteral("/owners"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("addOwner")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/owners/new"));
    QLineEdit *name = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeOwner(QStringLiteral("Almaz Bekele"), QStringLiteral("40"), &name));

    // The window's back (Alt+Left) holds the page on unsaved input and asks first; Cancel keeps it.
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    drainEvents();
    QAbstractButton *keep = shown(static_cast<QAbstractButton *>(nullptr), text("cancel"));
    ASSERT_NE(keep, nullptr) << "the discard question";
    EXPECT_NE(shown(static_cast<QWidget *>(nullptr), text("discardChanges")), nullptr);
    EXPECT_EQ(router().location(), QStringLiteral("/owners/new"));
    press(keep);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/owners/new"));
    EXPECT_EQ(name->text(), QStringLiteral("Almaz Bekele"));

    // Nothing is written before a property is chosen.
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    EXPECT_NE(shown(static_cast<QLabel *>(nullptr), text("choosePropertyFirst")), nullptr);
    EXPECT_TRUE(storedOwners(tower).empty());

    // The selector opens the property dialog; the building is chosen by keyboard.
    QWidget *selector = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *each : m_window->findChildren<QWidget *>(QStringLiteral("record-property-selector")))
                if (each->isVisible())
                    selector = each;
            return selector != nullptr;
        },
        10s));
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Space);
    drainEvents();
    QListWidget *list = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *each : m_window->findChildren<QListWidget *>())
                if (each->isVisible() && each->count() > 0)
                    list = each;
            return list != nullptr;
        },
        10s));
    list->setFocus();
    list->setCurrentRow(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    drainEvents();
    press(shown(static_cast<QAbstractButton *>(nullptr), text("selectProperty")));
    settle();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *label : m_window->findChildren<QLabel *>(QStringLiteral("record-property-label")))
                if (label->isVisible() && label->text() == QStringLiteral("Tower A"))
                    return true;
            return false;
        },
        10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("record-editor-new-owner")).isEmpty());
    }
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil([&] { return storedOwners(tower).size() == 1; }, 10s));
    EXPECT_EQ(storedOwners(tower).front().name, QStringLiteral("Almaz Bekele"));
    EXPECT_EQ(storedOwners(tower).front().ownershipPercentage, 40);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/owners"); }, 10s));

    // Edited again from the list: the stored values shown, the phone added.
    QListView *owners = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            owners = named<QListView>(QStringLiteral("recordsList"));
            return owners && owners->model()->rowCount() == 1;
        },
        10s));
    // The row reads aloud with the share it shows.
    EXPECT_TRUE(owners->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral(", Almaz Bekele, 40 %")))
        << owners->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().toStdString();
    owners->setCurrentIndex(owners->model()->index(0, 0));
    drainEvents();
    press(shown(static_cast<QAbstractButton *>(nullptr), text("edit")));
    settle();
    EXPECT_TRUE(router().location().endsWith(QStringLiteral("/edit")));
    QLineEdit *share = shown(static_cast<QLineEdit *>(nullptr), text("percentage"));
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(waitUntil([&] { return share->text() == QStringLiteral("40"); }, 10s));
    QLineEdit *phone = shown(static_cast<QLineEdit *>(nullptr), text("phoneNumber"));
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("0911223344"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto stored = storedOwners(tower);
            return stored.size() == 1 && stored.front().phone == QStringLiteral("0911223344");
        },
        10s));
}

// The owners tab of a top-level property's details: an owner added in the editor shown in the tab's
// place, listed once saved; an edit closed without saving leaves the list as it was. A room, which
// has a parent, has no owners tab.
TEST_F(PropertyDetailsWindowTest, ATopLevelPropertysOwnersTabAddsAnOwnerInPlace)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), site);
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto ownerCards = [&] {
        QStringList names;
        for (auto *card : m_window->findChildren<QWidget *>())
            if (card->objectName().startsWith(QLatin1String("ownerCard-")) && card->isVisible())
                names << card->accessibleName();
        return names;
    };

    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    ASSERT_NE(named<QAbstractButton>(QStringLiteral("detailsTab-rentalTerms")), nullptr);
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("detailsTab-owners"))->isVisible())
        << "a room's owners tab";

    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + site).startsWith(QStringLiteral("/property-details")));
    // The owners are on their own tab, not on the property's form.
    QWidget *form = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (form = named<QWidget>(QStringLiteral("propertyFormSheet"))) != nullptr; }, 10s));
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("addOwner")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("detailsTab-owners")); }, 10s));
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("detailsTab-owners"))->accessibleName(), text("owners"));
    ASSERT_TRUE(waitUntil([&] { return named<QLabel>(QStringLiteral("ownersTabEmpty")) != nullptr; }, 10s));
    EXPECT_EQ(named<QLabel>(QStringLiteral("ownersTabEmpty"))->text(), text("noOwnersAdded"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("addOwner")));
    QLineEdit *name = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeOwner(QStringLiteral("Almaz Bekele"), QStringLiteral("60"), &name));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil([&] { return storedOwners(site).size() == 1; }, 10s));
    EXPECT_EQ(storedOwners(site).front().ownershipPercentage, 60);
    ASSERT_TRUE(
        waitUntil([&] { return ownerCards() == QStringList {QStringLiteral("Almaz Bekele, 60 %")}; }, 10s))
        << ownerCards().join(", ").toStdString();
    // The card stands out from the tab in both themes: along a line across its left edge some
    // pixel differs clearly in luminance from the tab beside it.
    for (const bool dark : {false, true}) {
        applyScreenVariant({.size = m_window->size(), .dark = dark});
        // The redraw in the other theme settled: two pictures 100 ms apart alike.
        QImage shot = m_window->grab().toImage();
        waitUntil(
            [&] {
                waitUntil([] { return false; }, 100ms);
                QImage next = m_window->grab().toImage();
                return std::exchange(shot, std::move(next)) == shot;
            },
            3s);
        QWidget *card = nullptr;
        for (auto *each : m_window->findChildren<QWidget *>())
            if (each->objectName().startsWith(QLatin1String("ownerCard-")) && each->isVisible())
                card = each;
        ASSERT_NE(card, nullptr);
        const QPoint edge = card->mapTo(m_window.get(), QPoint(0, card->height() / 2));
        const auto luminance = [&](int x) {
            const QColor c = shot.pixelColor(
                x * shot.width() / m_window->width(), edge.y() * shot.height() / m_window->height());
            const auto channel
                = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double outside = luminance(edge.x() - 4);
        double best = 1;
        for (int x = edge.x(); x <= edge.x() + 8; ++x) {
            const double l = luminance(x);
            best = std::max(best, (std::max(l, outside) + 0.05) / (std::min(l, outside) + 0.05));
        }
        EXPECT_GE(best, 1.3) << (dark ? "dark" : "light");
    }
    applyScreenVariant({.size = m_window->size()});
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-owners")).isEmpty());
    }

    // Edited and left without saving: the list as it was.
    press(shown(static_cast<QAbstractButton *>(nullptr), text("edit") + QStringLiteral(" Almaz Bekele")));
    name = shown(static_cast<QLineEdit *>(nullptr), text("ownerName"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("Almaz Bekele"); }, 10s));
    QWidget *editor
        = m_window->findChild<QWidget *>(QStringLiteral("inline-owner-") + storedOwners(site).front().id);
    ASSERT_NE(editor, nullptr);
    press(visibleNamed<QAbstractButton>(*editor, text("back")));
    ASSERT_TRUE(
        waitUntil([&] { return ownerCards() == QStringList {QStringLiteral("Almaz Bekele, 60 %")}; }, 10s));
    EXPECT_EQ(storedOwners(site).size(), 1u);
    EXPECT_TRUE(router().location().startsWith(QStringLiteral("/property-details")));
}

} // namespace
} // namespace windowtest
