/*
 * Drives the tenant management page through real widgets, mouse clicks and key presses against a
 * test database, and checks what it shows, opens and removes. A test fills the tables, opens the
 * page through the fixture and waits until reader and list model are idle before it compares rows,
 * geometry or pixels. The fixture owns session, router, environment and ad service, which the page
 * uses by pointer or reference, so a page must not outlive its test. Locale, theme, image folders,
 * ad service and shell navigation are process-wide, so tests that set them mostly put them back
 * themselves or in the fixture's tear-down.
 */
#include "read_model/read_repository_fixture.h"

#include "core/main_shell_branch.h"
#include "shared/navigation_service.h"

#include "config/router/router.h"
#include "config/theme/app_theme.h"
#include "core/data_change_notifier.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/ads/services/native_ads_service.h"
#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "features/tenants/presentation/pages/tenant_management_page.h"
#include "features/tenants/presentation/widgets/tenant_card.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace readmodeltest;

namespace {

const QString bookOwner = QStringLiteral("owner-1");

template<class Widget>
Widget *shownNamed(QWidget &root, const QString &name)
{
    // isVisible() is true only when the ancestors are shown too, so this finds what a user could
    // reach now. A hidden widget with the same accessible name is passed over, and null doubles as
    // the proof that a control is absent.
    for (Widget *widget : root.findChildren<Widget *>())
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

// A square picture in one colour, as the editor stores a tenant's photo; with `portrait`, a head
// and shoulders over it.
QString tenantPicture(const QString &folder, const QString &name, QColor colour, bool portrait = false)
{
    // With a side of 120 the shoulders' ellipse runs from y 78 to 148 and is cut off by the lower
    // edge, while the head spans x 38 to 82 and so is centred on 60.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    // The block ends the painter's life before the image is saved; a QPainter must be finished
    // with its image before the image is used elsewhere.
    if (portrait) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour.darker(170));
        painter.drawEllipse(QRectF(20, 78, 80, 70));
        painter.drawEllipse(QRectF(38, 22, 44, 50));
    }
    const QString path = folder + u'/' + name;
    // QImage::save picks the format from the file name's suffix, so the name passed in must carry
    // one, such as "abebe.png".
    image.save(path);
    return path;
}

// A house ad with a button, as the tenant book's place gets one.
ads::AdModel bookPromotion()
{
    ads::AdModel ad;
    ad.id = 11;
    ad.adType = ads::AdType::manualImage;
    ad.adFormat = ads::AdFormat::native;
    ad.title = QStringLiteral("Screen your next tenant");
    ad.description = QStringLiteral("References and ID checked within a day.");
    ad.clickUrl = QStringLiteral("https://example.com/screening");
    ad.ctaText = QStringLiteral("Learn how");
    return ad;
}

// Compares the whole text of a visible label, not a part of it: "5 total" is found only where a
// label says exactly that.
bool showsText(QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>())
        if (label->isVisible() && label->text() == text)
            return true;
    return false;
}

} // namespace

class TenantManagementPageTest : public ReadRepositoryTest {
protected:
    // The base goes first, because the projection followed in the last step comes from the base's
    // repository. The landlord gets the same user id as the rows the helpers insert; with another
    // id the book would belong to somebody else.
    void SetUp() override
    {
        ReadRepositoryTest::SetUp();
        core::User landlord;
        landlord.userId = bookOwner;
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        environment.changes().followSession(session);
        environment.changes().followProjection(m_repository->propertyUpdates());
    }
    // An absent property, last name or business is written as SQL NULL rather than as an empty
    // text. The property set here is a direct assignment; a lease is a separate Contract row, so a
    // leased tenant such as T1 has no property of its own.
    void addBookTenant(const QString &id, const std::optional<QString> &property, const QString &first,
        const std::optional<QString> &last, const std::optional<QString> &business = std::nullopt,
        const QString &phone = QString())
    {
        insert(QStringLiteral("Tenant"),
            {{QStringLiteral("tenant_id"), id}, {QStringLiteral("user_id"), bookOwner},
                {QStringLiteral("property_id"),
                    property ? core::SqlValue(*property) : core::SqlValue(nullptr)},
                {QStringLiteral("tenant_first_name"), first},
                {QStringLiteral("tenant_last_name"), last ? core::SqlValue(*last) : core::SqlValue(nullptr)},
                {QStringLiteral("business_name"),
                    business ? core::SqlValue(*business) : core::SqlValue(nullptr)},
                {QStringLiteral("tenant_phone"), phone}});
    }
    // Bole Site > Tower > Room 1 leased by Abebe; Piassa assigned to Bethel; Chala and Dawit
    // nowhere; Eden's lease ended.
    void buildBook()
    {
        // Parents are added before the places inside them: S1, then B1 in S1, then R1 and R2 in
        // B1. The chain lets a search for the building find the tenant who leases a room in it.
        addProperty(bookOwner, QStringLiteral("S1"), QStringLiteral("Bole Site"), QStringLiteral("site"));
        addProperty(bookOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        addProperty(bookOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(bookOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(bookOwner, QStringLiteral("R2"), QStringLiteral("Room 2"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addBookTenant(QStringLiteral("T1"), std::nullopt, QStringLiteral("Abebe"), QStringLiteral("Bekele"),
            std::nullopt, QStringLiteral("0911 22 33 44"));
        // No end date, so this lease is still running and T1 counts as leased.
        addContract(bookOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
        addBookTenant(QStringLiteral("T2"), QStringLiteral("S2"), QStringLiteral("Bethel"),
            QStringLiteral("Alemu"), QStringLiteral("Bethel Cafe"));
        addBookTenant(QStringLiteral("T3"), std::nullopt, QStringLiteral("Chala"), std::nullopt);
        addBookTenant(QStringLiteral("T4"), std::nullopt, QStringLiteral("Dawit"), QStringLiteral("Haile"),
            QStringLiteral("Dawit Trading"), QStringLiteral("+251 911 000 111"));
        addBookTenant(QStringLiteral("T5"), std::nullopt, QStringLiteral("Eden"), QStringLiteral("Tesfaye"));
        addContract(bookOwner, QStringLiteral("C5"), QStringLiteral("T5"), QStringLiteral("R2"),
            QStringLiteral("2023-01-01T00:00:00.000000"), QStringLiteral("2023-12-31T00:00:00.000000"));
        // The lease's planned end is given when the contract is added; the day it really ended is
        // a column of its own, written here. With it T5 counts among the tenants without a place,
        // although a contract row still names them.
        exec(QStringLiteral("UPDATE Contract SET contract_ended_on = ? WHERE contract_id = 'C5'"),
            {QStringLiteral("2023-12-31T00:00:00.000000")});
        settle();
    }
    using TenantRemoval = std::function<QCoro::Task<core::Result<void>>(QString)>;
    // Opens the page at 1280 by 720, wide enough for three columns of cards, and returns it only
    // after its first read, so callers may look at rows at once. Tests about selecting or removing
    // pass their own removal; the rest leave it empty.
    std::unique_ptr<lease::TenantManagementPage> openPage(TenantRemoval removeTenant = {})
    {
        auto page = std::make_unique<lease::TenantManagementPage>(
            lease::TenantManagementServices {
                m_repository.get(), &session, nullptr, {}, std::move(removeTenant)},
            router.context());
        page->resize(1280, 720);
        page->show();
        settled(*page);
        return page;
    }
    // The reader answered and the list read what it will.
    static void settled(lease::TenantManagementPage &page)
    {
        // Three things must hold together: a first answer has arrived, no further read is running
        // and the list model has finished loading. A call made right after an input can pass on
        // the old state, so callers wait first for the change they caused.
        waitUntil([&] {
            return page.reader().state().hasResolved && !page.reader().isReading()
                && !page.listModel().isLoading();
        });
        // Lets queued layout and paint work run, so that geometry asked for next belongs to the
        // rows just read.
        drainEvents();
    }
    // Gives the ids in the order of the model's rows, so an index in this list is also a model
    // row. A row without an id yields an empty string and keeps its position.
    static QStringList shownIds(lease::TenantManagementPage &page)
    {
        QStringList ids;
        for (const auto &row : page.listModel().rows())
            ids << row.tenant.tenantId.value_or(QString());
        return ids;
    }
    QString text(const QString &key) const { return router.context().text(key); }
    // Promotions served to the pages' ad places from here on.
    void serveAds()
    {
        // The service answers through a coroutine, so the ad appears some time after the page
        // opens and tests have to wait for its card. The global pointer does not own the service;
        // m_ads does.
        m_ads = std::make_unique<ads::NativeAdsService>(
            []() -> QCoro::Task<QList<ads::AdModel>> { co_return QList<ads::AdModel> {bookPromotion()}; },
            session);
        ads::setNativeAdsService(m_ads.get());
    }
    // The global pointer is cleared before the service is disposed, so nothing can fetch a
    // disposed service through it. Tests that never called serveAds() have no service and skip
    // this.
    void TearDown() override
    {
        if (m_ads) {
            ads::setNativeAdsService(nullptr);
            m_ads->dispose();
        }
        ReadRepositoryTest::TearDown();
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The ad service uses the session, and the router is built from registry and
    // environment, so each stands below what it needs.
    core::UserSession session;
    std::unique_ptr<ads::NativeAdsService> m_ads;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// The book's cards stand in columns of 340 (at most five), one column below 720, 8 apart, and wrap
// at the window's width.
TEST_F(TenantManagementPageTest, TheBookLaysItsCardsInColumnsOf340)
{
    buildBook();
    auto page = openPage();
    auto *list = page->findChild<lease::CardGridView *>();
    ASSERT_NE(list, nullptr);
    // By width alone 1280 / 340 gives 3 and 2000 / 340 gives 5. A width of 700 would hold two
    // columns, but it lies under the 720 limit and so gets one, as does 400.
    for (const auto &[width, columns] : {std::pair {1280, 3}, {2000, 5}, {700, 1}, {400, 1}}) {
        page->resize(width, 900);
        drainEvents();
        EXPECT_EQ(list->columns(), columns) << width;
        const QRect first = list->visualRect(page->listModel().index(0));
        const QRect second = list->visualRect(page->listModel().index(1));
        EXPECT_LE(first.right(), list->viewport()->width()) << width;
        if (columns > 1) {
            EXPECT_EQ(second.top(), first.top()) << width;
            // The cells share the viewport's width in whole pixels, so rounding may lose up to one
            // pixel a column: a viewport of 1250 in three columns gives cells of 416, together
            // 1248. The gap between cards therefore lies inside the cells and not between them.
            EXPECT_GE(first.width() * columns, list->viewport()->width() - columns) << width;
            EXPECT_LE(first.width() * columns, list->viewport()->width()) << width;
        } else {
            EXPECT_GT(second.top(), first.bottom() - 1) << width;
        }
    }
}

// The ad stands in a row of its own above the cards, whole with its button (the cards' cells are
// too low for it), scrolls with them and leaves every card its row; above the empty state when a
// search finds none.
TEST_F(TenantManagementPageTest, TheAdStandsWholeInARowOfItsOwnAboveTheCards)
{
    buildBook();
    serveAds();
    auto page = openPage();
    auto *list = page->findChild<lease::CardGridView *>();
    auto *slot = page->findChild<QWidget *>(QStringLiteral("promotionSlot"));
    ASSERT_NE(slot, nullptr);
    for (const QSize size : {QSize(1280, 720), QSize(400, 800)}) {
        SCOPED_TRACE(size.width());
        page->resize(size);
        // The ad is fetched asynchronously, and the card is looked up anew at each try and again
        // after the wait, so no pointer is kept from before the resize.
        ASSERT_TRUE(waitUntil([&] {
            auto *card = slot->findChild<ads::PromotionCard *>();
            return card && card->actionButton() && card->actionButton()->isVisible();
        }));
        drainEvents();
        // As a child of the viewport the slot moves with the scrolled cards and shares their
        // coordinates.
        EXPECT_EQ(slot->parentWidget(), list->viewport());
        auto *card = slot->findChild<ads::PromotionCard *>();
        // The button's own geometry is relative to its parent inside the ad, so it is mapped to
        // the viewport before it is compared with the cards' cells.
        const QRect button(
            card->actionButton()->mapTo(list->viewport(), QPoint()), card->actionButton()->size());
        EXPECT_TRUE(list->viewport()->rect().contains(button)) << "the ad's button shows whole";
        EXPECT_TRUE(slot->rect().contains(card->geometry()));
        const QRect first = list->visualRect(page->listModel().index(0));
        EXPECT_GT(first.top(), button.bottom()) << "the first card under the ad";
        // With several columns the second card stands beside the first. In one column it starts
        // right below: QRect::bottom() is the last pixel row inside the rectangle, hence the + 1.
        EXPECT_EQ(list->visualRect(page->listModel().index(1)).top(),
            list->columns() > 1 ? first.top() : first.bottom() + 1);
        // The room kept for the ad belongs to no card, and the click below shows that hit testing
        // is shifted along with the drawing: the middle of the first cell still yields row 0.
        EXPECT_FALSE(list->indexAt(button.center()).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        EXPECT_EQ(list->currentIndex().row(), 0);
    }

    auto *search = shownNamed<QLineEdit>(*page, text(QStringLiteral("searchTenants")));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("nobody"));
    ASSERT_TRUE(waitUntil([&] { return showsText(*page, text(QStringLiteral("noMatchingTenants"))); }));
    settled(*page);
    // With no rows the list gives way to the empty state, so the slot moves from the viewport to
    // the page itself. The list must then keep no height reserved for it, or a gap would remain
    // above the cards when they return.
    EXPECT_EQ(slot->parentWidget(), page.get());
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(list->leadingHeight(), 0);
    search->clear();
    // Clearing the search brings the list back and the slot returns to the viewport; both are
    // awaited, since the read behind them is asynchronous.
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && slot->parentWidget() == list->viewport(); }));
}

TEST_F(TenantManagementPageTest, FilterAndSearchNarrowTheBookAndTheCountersStayTheScopes)
{
    buildBook();
    auto page = openPage();
    EXPECT_EQ(shownIds(*page), (QStringList {"T1", "T2", "T3", "T4", "T5"}));
    // In order: 5 tenants in total, 1 leased (T1), 1 assigned to a property (T2) and 3 with
    // neither (T3, T4 and T5, whose lease has ended).
    EXPECT_EQ(page->reader().state().counts, (pms::TenantDashboardCounts {5, 1, 1, 3}));
    EXPECT_TRUE(showsText(*page, QStringLiteral("5 total")));
    EXPECT_EQ(page->listModel().data(page->listModel().index(0), Qt::AccessibleTextRole).toString(),
        QStringLiteral("Tenant Details: Abebe Bekele"));

    auto *filter = shownNamed<QComboBox>(*page, text(QStringLiteral("filter")));
    auto *search = shownNamed<QLineEdit>(*page, text(QStringLiteral("searchTenants")));
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(search, nullptr);
    // One step of the run: the row of the filter box, the text typed into the search, and the ids
    // that must remain. Row 0 is the whole book, 1 the leased, 2 the assigned and 3 those with no
    // place.
    struct Case {
        int filter;
        QString typed;
        QStringList expected;
    };
    // "tower" finds T1 through the building above its leased room, "0911" through its phone number
    // and "trading" finds T4 through the business name, whatever the case of the letters. T4's
    // number has no "0911" in it. The case with no result must stay last, because the checks after
    // the loop need the empty list it leaves.
    const std::vector<Case> cases {
        {2, {}, {"T2"}},
        {3, {}, {"T3", "T4", "T5"}},
        {0, QStringLiteral("tower"), {"T1"}},
        {0, QStringLiteral("0911"), {"T1"}},
        {0, QStringLiteral("trading"), {"T4"}},
        {3, QStringLiteral("eden"), {"T5"}},
        {1, QStringLiteral("eden"), {}},
    };
    for (const Case &c : cases) {
        // The filter is moved by arrow keys as a user would, one row a press. Setting the index in
        // code would not emit QComboBox's activated signal.
        filter->setFocus();
        while (filter->currentIndex() < c.filter)
            QTest::keyClick(filter, Qt::Key_Down);
        // The cases go up and down the box, for instance from row 3 to row 0, so both directions
        // are needed; one of the two loops does nothing.
        while (filter->currentIndex() > c.filter)
            QTest::keyClick(filter, Qt::Key_Up);
        // The old text is selected so that typing replaces it. An empty search types nothing and
        // would leave the selection standing, hence the Backspace below.
        search->selectAll();
        QTest::keyClicks(search, c.typed);
        if (c.typed.isEmpty())
            QTest::keyClick(search, Qt::Key_Backspace);
        // The search goes out once typing rests.
        ASSERT_TRUE(
            waitUntil([&] { return page->reader().state().request.search == search->text().trimmed(); }));
        // Waiting for the request first is necessary: while the typing delay runs, the reader is
        // still idle with the old answer and this call would return at once.
        settled(*page);
        EXPECT_EQ(shownIds(*page), c.expected) << c.filter << " " << c.typed.toStdString();
        // The counters describe the whole book, so they stay at 5 even when filter and search
        // leave no card.
        EXPECT_EQ(page->reader().state().counts.total, 5);
    }
    // Nothing matches: the no-match card, then Clear Filters brings the whole book back.
    EXPECT_TRUE(showsText(*page, text(QStringLiteral("noMatchingTenants"))));
    auto *clear = shownNamed<QPushButton>(*page, text(QStringLiteral("clearFilters")));
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    settled(*page);
    EXPECT_EQ(shownIds(*page).size(), 5);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(filter->currentIndex(), 0);
}

TEST_F(TenantManagementPageTest, AnEmptyWorkspaceSaysSoAndTheActionsWaitForAChosenCard)
{
    // No book was built, so the read succeeds with no rows. That is a different message from the
    // one for a search without matches.
    auto page = openPage();
    EXPECT_TRUE(showsText(*page, text(QStringLiteral("noTenantsYet"))));
    // Editing needs a current card and there is none, so the button is absent rather than
    // disabled, while adding a tenant depends on no card.
    EXPECT_EQ(shownNamed<QAbstractButton>(*page, text(QStringLiteral("editTenant"))), nullptr);
    EXPECT_TRUE(shownNamed<QPushButton>(*page, text(QStringLiteral("addTenant")))->isEnabled());
}

// Each card draws its edit, contracts and remove buttons; the current card's are real buttons over
// their drawing, reached by Tab after the list, and follow the card the arrows move to. A click on a
// drawn button of another card acts on that card.
TEST_F(TenantManagementPageTest, TheCurrentCardsButtonsAreReachedByTabAndClickedOnAnyCard)
{
    buildBook();
    // Gathers the router's locations over both window widths, newest last, so the checks below
    // look at the last entry or at the growth of the list.
    QStringList pushed;
    QObject::connect(
        &router, &routing::Router::locationChanged, &router, [&](const QString &at) { pushed << at; });
    for (const int width : {1280, 400}) {
        auto page
            = openPage([](QString) -> QCoro::Task<core::Result<void>> { co_return core::Result<void> {}; });
        page->resize(width, 800);
        drainEvents();
        auto *list = page->findChild<lease::CardGridView *>();
        ASSERT_NE(list, nullptr);
        const QStringList names {text(QStringLiteral("tenantCardPhoto")), text(QStringLiteral("editTenant")),
            text(QStringLiteral("tenantContracts")), text(QStringLiteral("removeTenant"))};
        // No current card: no card buttons.
        for (const QString &name : names)
            EXPECT_EQ(shownNamed<QAbstractButton>(*page, name), nullptr) << width;
        list->setFocus();
        // Home sets a known start at the first card and Down goes to the card beneath it. Which
        // row that is depends on the number of columns, so only a row above 0 is asked for.
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        drainEvents();
        const int current = list->currentIndex().row();
        ASSERT_GT(current, 0) << width;
        const QRect card = list->visualRect(list->currentIndex());
        QStringList order;
        // Walks the focus chain as Tab would, skipping widgets that take no Tab focus, are hidden
        // or are disabled. It stops at the first stop that is not a button on the viewport; the
        // chain is a ring, so coming back to the list ends it as well.
        for (QWidget *next = list->nextInFocusChain(); next != list; next = next->nextInFocusChain()) {
            if (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(page.get()) || !next->isEnabled())
                continue;
            auto *button = qobject_cast<QAbstractButton *>(next);
            if (!button || next->parentWidget() != list->viewport())
                break;
            order << button->accessibleName();
            // The button is a direct child of the viewport, so its geometry and the card's
            // rectangle are in the same coordinates.
            EXPECT_TRUE(card.contains(button->geometry())) << width;
        }
        // Compares names and order together: photo, edit, contracts, remove. A missing, additional
        // or swapped button fails here.
        EXPECT_EQ(order, names) << width;

        // Space on the Tab-reached contracts button opens the current card's tenant's contracts.
        const QString currentId = page->listModel().rowAt(current).tenant.tenantId.value_or(QString());
        auto *contracts = shownNamed<QAbstractButton>(*page, names[2]);
        ASSERT_NE(contracts, nullptr);
        contracts->setFocus();
        QTest::keyClick(contracts, Qt::Key_Space);
        drainEvents();
        // QList::value() returns an empty string for an index out of range, so if nothing was
        // pushed the comparison fails instead of crashing.
        EXPECT_EQ(pushed.value(pushed.size() - 1), routing::RoutePaths::tenantContracts(currentId)) << width;

        // A click on another card's drawn contracts button: that tenant's contracts.
        const QModelIndex other = page->listModel().index(current == 0 ? 1 : 0);
        // Real buttons exist only over the current card; on other cards they are merely drawn.
        // Their places come from the same chain of helpers: cell, then the card's content inside
        // the cell, then the rectangles of avatar and buttons.
        const lease::TenantCardGeometry drawn
            = lease::tenantCardGeometry(lease::TenantCardDelegate::contentOf(list->visualRect(other)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, drawn.contracts.center());
        drainEvents();
        // The click does two things: it makes the card current and performs the drawn button's
        // action.
        EXPECT_EQ(list->currentIndex(), other) << width;
        EXPECT_EQ(pushed.value(pushed.size() - 1),
            routing::RoutePaths::tenantContracts(
                page->listModel().rowAt(other.row()).tenant.tenantId.value_or(QString())))
            << width;
        // The buttons moved onto that card.
        EXPECT_TRUE(
            list->visualRect(other).contains(shownNamed<QAbstractButton>(*page, names[0])->geometry()));

        // In selection mode the card buttons go, and a click on where one was chooses the card.
        page->selection().start();
        drainEvents();
        for (const QString &name : names)
            EXPECT_EQ(shownNamed<QAbstractButton>(*page, name), nullptr) << width;
        // Remembers how many locations were reported, because in selection mode the click on the
        // remove button's old place must choose the card and open nothing.
        const qsizetype before = pushed.size();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, drawn.remove.center());
        drainEvents();
        EXPECT_EQ(pushed.size(), before);
        EXPECT_TRUE(page->selection().isSelected(
            page->listModel().rowAt(other.row()).tenant.tenantId.value_or(QString())));
        page->selection().cancel();
    }
}

TEST_F(TenantManagementPageTest, ADataChangeWhileHiddenReadsOnceWhenShownAgain)
{
    buildBook();
    auto page = openPage();
    page->hide();
    addBookTenant(QStringLiteral("T6"), std::nullopt, QStringLiteral("Fikir"), std::nullopt);
    // The new row was written straight into the table, so this notice is what tells the page that
    // tenants have changed. Draining the events gives a page that reacted while hidden the chance
    // to show it.
    core::DataChangeNotifier::instance().notifyBatch({core::DataType::tenant});
    drainEvents();
    EXPECT_EQ(shownIds(*page).size(), 5); // hidden: only marked
    page->show();
    settled(*page);
    EXPECT_TRUE(shownIds(*page).contains(QStringLiteral("T6")));
}

// In selection mode cards are chosen by click or Space and removed in one run after one question,
// each through the repository; another search drops the choice.
TEST_F(TenantManagementPageTest, ChosenCardsAreRemovedInOneRunAfterOneQuestion)
{
    buildBook();
    QStringList removed;
    // Notes the id and really deletes the row, so the book read afterwards is shorter. The list of
    // removed ids is declared before the page and therefore outlives the callback that refers to
    // it.
    auto page = openPage([&](QString id) -> QCoro::Task<core::Result<void>> {
        removed << id;
        exec(QStringLiteral("DELETE FROM Tenant WHERE tenant_id = ?"), {id});
        settle();
        co_return core::Result<void> {};
    });
    auto *list = page->findChild<QListView *>();
    // Looks the row up anew for each use, because rows shift after a removal: T3 is row 2 at first
    // and row 1 once T2 is gone.
    const auto row = [&](const QString &id) { return int(shownIds(*page).indexOf(id)); };
    const auto clickCard = [&](const QString &id) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(page->listModel().index(row(id))).center());
    };
    auto *select = shownNamed<QAbstractButton>(*page, core::kitText(QStringLiteral("selectRecords")));
    ASSERT_NE(select, nullptr);
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(page->selection().selectionMode());
    // The single-card actions wait while several are chosen.
    EXPECT_EQ(shownNamed<QAbstractButton>(*page, text(QStringLiteral("editTenant"))), nullptr);

    clickCard(QStringLiteral("T2"));
    clickCard(QStringLiteral("T4"));
    // The arrows move between the cards of the grid without choosing; Space chooses.
    list->setFocus();
    // The last click left T4 current. In three columns T4 opens the second line, so Left has to
    // step back over the line's end to T3.
    QTest::keyClick(list, Qt::Key_Left);
    ASSERT_EQ(list->currentIndex().row(), row(QStringLiteral("T3")));
    EXPECT_EQ(page->selection().selectedIds(), (QStringList {"T2", "T4"}));
    QTest::keyClick(list, Qt::Key_Space);
    // The ids are kept in the order they were chosen, not in the order of the rows, so T3 comes
    // last. A second Space takes it out again.
    EXPECT_EQ(page->selection().selectedIds(), (QStringList {"T2", "T4", "T3"}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(page->selection().selectedIds(), (QStringList {"T2", "T4"}));
    // The view's own selection has to agree with the page's set of chosen ids, since the two are
    // kept separately.
    EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 2);

    auto *remove = shownNamed<QAbstractButton>(*page, core::kitText(QStringLiteral("deleteSelected")));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    core::CraftedDialog *dialog = nullptr;
    // The dialog opens asynchronously, so the lambda stores the pointer as soon as the dialog
    // exists. Nothing may be removed before its confirm button is clicked.
    ASSERT_TRUE(waitUntil([&] { return (dialog = page->findChild<core::CraftedDialog *>()) != nullptr; }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Waits for both the end of the run and the two removals. The flag alone would also be down
    // before the run has started.
    ASSERT_TRUE(waitUntil([&] { return !page->selection().deleting() && removed.size() == 2; }));
    EXPECT_EQ(removed, (QStringList {"T2", "T4"}));
    // The list is read again after the removals, so the shorter book arrives later than the end of
    // the run.
    ASSERT_TRUE(waitUntil([&] {
        return shownIds(*page) == QStringList {"T1", "T3", "T5"};
    })) << shownIds(*page).join(u',').toStdString();

    // A new search is another scope: the choice goes.
    if (!page->selection().selectionMode())
        QTest::mouseClick(shownNamed<QAbstractButton>(*page, core::kitText(QStringLiteral("selectRecords"))),
            Qt::LeftButton);
    clickCard(QStringLiteral("T1"));
    EXPECT_EQ(page->selection().selectedIds(), QStringList {"T1"});
    QTest::keyClicks(
        shownNamed<QLineEdit>(*page, text(QStringLiteral("searchTenants"))), QStringLiteral("a"));
    // The choice is dropped for the new search, so the test must first see that search go out
    // after the typing delay.
    ASSERT_TRUE(waitUntil([&] { return page->reader().state().request.search == QStringLiteral("a"); }));
    settled(*page);
    EXPECT_TRUE(page->selection().selectedIds().isEmpty());
    EXPECT_FALSE(page->selection().selectionMode());
    // Outside selection mode the view may still mark its one current card, so up to one selected
    // index is allowed.
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().size() <= 1);
}

// The floating selection buttons over the list's end cover no card once the list is scrolled to
// its end, in selection mode or not, wide or narrow.
// A tenant's photo takes the place of the initial once it is read, a picture that cannot be read
// leaves the initial and is not read again; a click on the photo opens the workspace on the tenant
// tab, a double click elsewhere on the card on the ledger tab.
TEST_F(TenantManagementPageTest, ACardsPhotoShowsOnceReadAndOpensTheTenantTab)
{
    QTemporaryDir media;
    core::KitImageLoader &loader = core::KitImageLoader::instance();
    // The image loader is shared by the whole process. The test points it at its own temporary
    // folder and clears that at the end, before the folder is deleted.
    loader.setLocalFolders({media.path()});
    buildBook();
    const QString photo = tenantPicture(media.path(), QStringLiteral("abebe.png"), Qt::red);
    QFile broken(media.path() + QStringLiteral("/dawit.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    exec(QStringLiteral("UPDATE Tenant SET tenant_picture_url = ? WHERE tenant_id = 'T1'"), {photo});
    exec(QStringLiteral("UPDATE Tenant SET tenant_picture_url = ? WHERE tenant_id = 'T4'"),
        {QStringLiteral(" ") + broken.fileName() + QStringLiteral(" ")});
    settle();
    QVariantMap opened;
    // A small route takes the place of the tenant workspace: it keeps the extras passed along and
    // returns a bare label owned by the given parent. It has to be added before a click can
    // navigate to it.
    routing::RouteDefinition workspace;
    workspace.path = QStringLiteral("/tabview");
    workspace.page = [&](const routing::PageRequest &request) {
        opened = request.route.extraMap();
        return new QLabel(request.parent);
    };
    router.addRoute(std::move(workspace));
    auto page = openPage();
    auto *list = page->findChild<lease::CardGridView *>();
    ASSERT_NE(list, nullptr);
    const auto rowOf = [&](const QString &id) {
        const QStringList ids = shownIds(*page);
        return page->listModel().index(int(ids.indexOf(id)));
    };
    // The photo is painted by the delegate and is no widget of its own, so its place is calculated
    // from the card's cell, as the delegate's helpers lay it out.
    const auto avatarOf = [&](const QString &id) {
        return lease::tenantCardGeometry(lease::TenantCardDelegate::contentOf(list->visualRect(rowOf(id))))
            .avatar;
    };
    // Off the middle, where the initial's letter stands.
    const auto avatarColour = [&](const QString &id) {
        const QRect avatar = avatarOf(id);
        // grab() renders the viewport at each call, so polling this also paints the cards again
        // and shows a photo that has been read in the meantime. The sample is taken 8 pixels in
        // from the avatar's left edge, halfway down.
        return list->viewport()->grab().toImage().pixelColor(avatar.left() + 8, avatar.center().y());
    };
    const int decodesBefore = loader.decodeCount();
    ASSERT_TRUE(waitUntil([&] { return avatarColour(QStringLiteral("T1")) == QColor(Qt::red); }))
        << avatarColour(QStringLiteral("T1")).name().toStdString();
    // Behind an initial the avatar is filled with the theme's primaryContainer, so this colour
    // means that no photo is drawn.
    const QColor initial = QColor::fromRgb(core::KitTheme::current().scheme.primaryContainer);
    EXPECT_EQ(avatarColour(QStringLiteral("T3")), initial) << "no picture: the initial";
    waitUntil([&] { return loader.decodeCount() >= decodesBefore + 2; });
    drainEvents();
    EXPECT_EQ(avatarColour(QStringLiteral("T4")), initial) << "a broken picture: the initial";
    // Redrawn many times, neither picture is read again.
    const int decodes = loader.decodeCount();
    for (int i = 0; i < 3; ++i) {
        list->viewport()->repaint();
        drainEvents();
    }
    // An unchanged count shows that the good picture is reused and that the failed one is
    // remembered too; otherwise each repaint would try the broken file again.
    EXPECT_EQ(loader.decodeCount(), decodes);

    const QRect card = list->visualRect(rowOf(QStringLiteral("T1")));
    // The first point is the middle of the avatar and expects tab 1. The second lies at the card's
    // horizontal middle, 20 pixels below the top of its cell, away from the photo, and expects tab
    // 3.
    for (const auto &[point, tab] : {std::pair {avatarOf(QStringLiteral("T1")).center(), 1},
             std::pair {QPoint(card.center().x(), card.top() + 20), 3}}) {
        // Emptied before each click, so the wait below can only be ended by the navigation this
        // click causes.
        opened.clear();
        // The photo opens at a click; the card, as a list's item, at a double click.
        if (tab == 1)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        else
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); })) << tab;
        EXPECT_EQ(opened.value(QStringLiteral("initialTab")).toInt(), tab);
        // T1 has no property of its own in the Tenant table, so R1 and C1 can only come from its
        // running lease.
        EXPECT_EQ(opened.value(QStringLiteral("propertyId")).toString(), QStringLiteral("R1"));
        EXPECT_EQ(opened.value(QStringLiteral("initialContractIdToExpand")).toString(), QStringLiteral("C1"));
        // Goes back to the start so that the next click is a new navigation to the workspace.
        router.go(QStringLiteral("/"));
        drainEvents();
    }
    // The photo by keyboard: the current card's photo button opens the tenant tab too.
    list->setCurrentIndex(rowOf(QStringLiteral("T1")));
    drainEvents();
    auto *photoButton = shownNamed<QAbstractButton>(*page, text(QStringLiteral("tenantCardPhoto")));
    ASSERT_NE(photoButton, nullptr);
    opened.clear();
    photoButton->setFocus();
    QTest::keyClick(photoButton, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.value(QStringLiteral("initialTab")).toInt(), 1);
    // The page goes first, so no card can ask for a picture after the loader's folders are
    // cleared.
    page.reset();
    loader.setLocalFolders({});
}

TEST_F(TenantManagementPageTest, TheListScrollsItsLastCardClearOfTheFloatingButtons)
{
    buildBook();
    auto page = openPage([](QString) -> QCoro::Task<core::Result<void>> { co_return core::Result<void> {}; });
    auto *list = page->findChild<QListView *>();
    auto *buttons = page->findChild<QWidget *>(QStringLiteral("tenant-selection-actions"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(buttons, nullptr);
    for (const auto &[size, selecting] :
        {std::pair {QSize(1280, 720), false}, {QSize(1280, 720), true}, {QSize(400, 800), true}}) {
        // Starts or cancels selection only when the mode differs from the one wanted: the second
        // and third rounds both select, so the third leaves it alone.
        if (selecting != page->selection().selectionMode())
            selecting ? page->selection().start() : page->selection().cancel();
        page->resize(size);
        drainEvents();
        // Nothing holds the page wider than the window.
        EXPECT_EQ(page->width(), size.width());
        ASSERT_TRUE(buttons->isVisible());
        list->scrollToBottom();
        // Sets the bar to its maximum explicitly, so the view stands at the very end of its range,
        // including any room kept after the last card.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        drainEvents();
        const QModelIndex last = page->listModel().index(page->listModel().rowCount() - 1);
        // visualRect() is relative to the viewport, while the buttons float over the page, so the
        // card is moved into the page's coordinates before the two are compared.
        const QRect card(list->viewport()->mapTo(page.get(), list->visualRect(last).topLeft()),
            list->visualRect(last).size());
        EXPECT_FALSE(card.intersects(buttons->geometry()))
            << size.width() << " " << selecting << ": card " << card.y() << "+" << card.height()
            << ", buttons from " << buttons->geometry().y();
        // Makes the check above meaningful: a last card scrolled out of sight would not touch the
        // buttons either.
        EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(last))) << size.width();
    }
}

// A failed read says so in the user's language with a Retry; a lower layer's raw English stays in
// the tooltip. Retry reads the book again.
TEST_F(TenantManagementPageTest, AFailedReadInAmharicReadsInAmharicAndRetryReadsAgain)
{
    buildBook();
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // With its table renamed the read fails with a genuine database error, and renaming it back
    // later is enough for Retry to succeed. The language is set before the page is built.
    exec(QStringLiteral("ALTER TABLE Tenant RENAME TO TenantGone"));
    auto page = openPage();
    ASSERT_TRUE(waitUntil([&] { return page->reader().state().error.has_value(); }));
    settled(*page);
    QPushButton *retry = shownNamed<QPushButton>(*page, text(QStringLiteral("retry")));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(showsText(*page, text(QStringLiteral("unableToLoadTenants"))));
    QStringList shown;
    // Looks for three Latin letters in a row in any visible label, so an untranslated English word
    // is caught while one or two stray letters pass.
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))))
            shown << label->text();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    bool tooltip = false;
    // The raw error must be the exact tooltip of some widget, so the detail can still be found
    // although no label shows it.
    for (QWidget *widget : page->findChildren<QWidget *>())
        tooltip = tooltip || widget->toolTip() == *page->reader().state().error;
    EXPECT_TRUE(tooltip) << "the raw reason in a tooltip";

    exec(QStringLiteral("ALTER TABLE TenantGone RENAME TO Tenant"));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->listModel().rowCount() == 5; }));
    settled(*page);
    EXPECT_FALSE(page->reader().state().error.has_value());
    // The language holds for the whole process and later tests expect English. The page is
    // destroyed first, so it does not have to follow the change.
    page.reset();
    runTask(LocaleSettings::setLocale(AppLocale::en));
}

// Outside selection mode the floating select button covers no card, scrolled or not: a sixth
// tenant fills the wide window's last column under the ad, and the narrow window's third card
// stands where the button floats.
TEST_F(TenantManagementPageTest, TheFloatingSelectButtonCoversNoCardUnscrolled)
{
    buildBook();
    addBookTenant(QStringLiteral("T6"), std::nullopt, QStringLiteral("Fikir"), QStringLiteral("Worku"));
    settle();
    serveAds();
    auto page = openPage([](QString) -> QCoro::Task<core::Result<void>> { co_return core::Result<void> {}; });
    auto *list = page->findChild<lease::CardGridView *>();
    auto *buttons = page->findChild<core::BulkSelectionActions *>(QStringLiteral("tenant-selection-actions"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(buttons, nullptr);
    auto *slot = page->findChild<QWidget *>(QStringLiteral("promotionSlot"));
    for (const QSize size : {QSize(1280, 720), QSize(400, 800)}) {
        SCOPED_TRACE(size.width());
        page->resize(size);
        // Both the sixth row and the ad must be there before measuring: the ad pushes the cards
        // down, and without it they would stand in other places.
        ASSERT_TRUE(waitUntil([&] {
            auto *card = slot->findChild<ads::PromotionCard *>();
            return page->listModel().rowCount() == 6 && card && card->isVisible();
        }));
        drainEvents();
        list->verticalScrollBar()->setValue(0);
        drainEvents();
        ASSERT_TRUE(buttons->selectionButton()->isVisible());
        // Button and cards have different parents, so both are mapped to the window before they
        // are compared.
        const QRect button(
            buttons->selectionButton()->mapTo(page->window(), QPoint()), buttons->selectionButton()->size());
        int seen = 0;
        for (int row = 0; row < page->listModel().rowCount(); ++row) {
            const QRect cell = list->visualRect(page->listModel().index(row));
            // Only the part of a cell inside the viewport counts; a card further down the list
            // cannot be covered and is skipped.
            const QRect shown = cell.intersected(list->viewport()->rect());
            if (shown.isEmpty())
                continue;
            ++seen;
            // The delete button's place is worked out from the whole cell, even if the card is
            // partly cut off, because the delegate lays it out from the whole cell too.
            const QRect remove = lease::tenantCardGeometry(lease::TenantCardDelegate::contentOf(cell)).remove;
            const QRect removeInWindow(
                list->viewport()->mapTo(page->window(), remove.topLeft()), remove.size());
            const QRect shownInWindow(list->viewport()->mapTo(page->window(), shown.topLeft()), shown.size());
            EXPECT_FALSE(removeInWindow.intersects(button))
                << "card " << row << "'s delete button at " << removeInWindow.y() << ", the button at "
                << button.y();
            EXPECT_FALSE(shownInWindow.intersects(button)) << "card " << row;
        }
        // Guards against an empty success: with no card in view the loop would have compared
        // nothing.
        EXPECT_GE(seen, 2);
    }
}

// On a phone-wide window inside the phone shell, whose navigation bar covers the window's bottom 72
// pixels, Add Tenant stands above the bar.
TEST_F(TenantManagementPageTest, OnAPhoneAddTenantStandsAboveTheShellBar)
{
    buildBook();
    auto page = openPage([](QString) -> QCoro::Task<core::Result<void>> { co_return core::Result<void> {}; });
    // The shell is imitated by its values alone: 72 pixels of clearance and the mobile chrome
    // flag, installed on the page. The resize to phone width follows, so the layout is made with
    // them in place.
    core::CraftedBottomSheetShellScope::Values shell;
    shell.targetClearance = 72;
    shell.mobileChrome = true;
    core::CraftedBottomSheetShellScope::install(page.get(), shell);
    page->resize(400, 800);
    drainEvents();
    auto *add = page->findChild<QPushButton *>(QStringLiteral("tenant-management-add-tenant-fab"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
    // Maps the button's lower edge to the window: in a window 800 high it may reach y 728 at most.
    EXPECT_LE(add->mapTo(page->window(), QPoint(0, add->height())).y(), page->window()->height() - 72);
}

// A narrow window has no shell rail to leave the book by: its back button goes to the branch used
// before; a wide window shows none.
TEST_F(TenantManagementPageTest, ANarrowBookHasItsOwnWayBack)
{
    buildBook();
    auto page = openPage();
    std::optional<int> left;
    int marker = 0;
    // Registers a pretended shell whose current branch is the tenants' and which records the
    // branch it is told to go to. The address of marker serves as the key to unregister with,
    // which must happen before these locals go, as the callback writes to one of them.
    NavigationService::instance().registerShellNavigation(
        [] { return core::MainShellBranches::tenantsIndex; }, [&](int branch, bool) { left = branch; },
        &marker);
    const QString back = text(QStringLiteral("back"));
    const auto shownBack = [&]() -> QPushButton * {
        for (auto *button : page->findChildren<QPushButton *>())
            if (button->isVisible() && button->accessibleName() == back)
                return button;
        return nullptr;
    };
    EXPECT_EQ(shownBack(), nullptr);
    page->resize(400, 800);
    drainEvents();
    QPushButton *button = shownBack();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // Asks only that the shell was told to change branch; which branch it names is not checked.
    EXPECT_TRUE(left.has_value());
    NavigationService::instance().unregisterShellNavigation(&marker);
}

TEST_F(TenantManagementPageTest, Screens)
{
    QTemporaryDir media;
    core::KitImageLoader::instance().setLocalFolders({media.path()});
    buildBook();
    serveAds();
    exec(QStringLiteral("UPDATE Tenant SET tenant_picture_url = ? WHERE tenant_id = 'T1'"),
        {tenantPicture(media.path(), QStringLiteral("abebe.png"), QColor(0xd9, 0xb8, 0x8f), true)});
    settle();
    auto page = openPage([](QString) -> QCoro::Task<core::Result<void>> { co_return core::Result<void> {}; });
    // The photo is read asynchronously, so the test forces a repaint and waits for a new decode
    // before it takes pictures; otherwise they could show the initial instead.
    const int decodes = core::KitImageLoader::instance().decodeCount();
    page->findChild<QListView *>()->viewport()->repaint();
    waitUntil([&] { return core::KitImageLoader::instance().decodeCount() > decodes; });
    drainEvents();
    // Makes the first card current, so its real buttons appear in the pictures.
    page->findChild<QListView *>()->setCurrentIndex(page->listModel().index(0));
    ScreenOptions options;
    // Called with a variant's settings to switch theme and language. Font, seed and the
    // exact-primary setting are carried over from the current theme, and the new theme is built
    // completely before it replaces the one being read from.
    options.apply = [this](const ScreenVariant &variant) {
        const Theme &now = core::KitTheme::current();
        const Theme theme = variant.dark ? AppTheme::dark(now.font, now.pinExactPrimary, now.seed)
                                         : AppTheme::light(now.font, now.pinExactPrimary, now.seed);
        core::KitTheme::instance().setTheme(theme);
        runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
        // The theme is handed to the environment as well, because the page receives its theme from
        // there and not only from the shared KitTheme.
        environment.setTheme(theme);
    };
    const QStringList files = writeScreens(*page, QStringLiteral("tenants"), options);
    // The number of pictures is checked only when an output folder is set; without one the run
    // still goes through the page in both states.
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(files.size(), 8);
    }
    settled(*page);
    // Two cards chosen for removal.
    page->selection().start();
    page->selection().toggle(QStringLiteral("T2"));
    page->selection().toggle(QStringLiteral("T4"));
    const QStringList selecting = writeScreens(*page, QStringLiteral("tenants-selecting"), options);
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(selecting.size(), 8);
    }
    // The choice belongs to the page's state and not to its look, so switching theme and language
    // for the pictures must leave it as it was.
    EXPECT_EQ(page->selection().selectedIds(), (QStringList {"T2", "T4"}));
    settled(*page);
    page.reset();
    core::KitImageLoader::instance().setLocalFolders({});
}
