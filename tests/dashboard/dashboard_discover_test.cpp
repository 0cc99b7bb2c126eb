/*
 * Drives the dashboard's discover carousel as a real widget, fed by a promotions service whose
 * answers come from a list the fixture holds. Features given to the view become pages, the
 * service's promotion is put in between them once its answer arrives, and the tests wait for the
 * page count to see it. The session decides whether there is a promotion at all, and the image
 * loader, shared by the whole process, decides which picture files may be read. The view has to go
 * before the service it points to.
 */
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/ads/services/native_ads_service.h"
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The view's page is compared with a second call of this, so it must return an equal promotion
// every time. The https address matters: with an http one the card gets no action button.
ads::AdModel discoverPromotion()
{
    ads::AdModel ad;
    ad.id = 7;
    ad.adType = ads::AdType::manualImage;
    ad.adFormat = ads::AdFormat::native;
    ad.title = QStringLiteral("Insure your buildings");
    ad.description = QStringLiteral("Cover for fire and water damage, priced per floor.");
    ad.clickUrl = QStringLiteral("https://example.com/insurance");
    ad.ctaText = QStringLiteral("Get a quote");
    return ad;
}

QList<lease::DashboardFeature> discoverFeatures(const QStringList &pictures = {})
{
    QList<lease::DashboardFeature> features;
    for (const QString &title : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        lease::DashboardFeature feature;
        feature.title = title;
        feature.category = QStringLiteral("Category");
        feature.value = QStringLiteral("1,000");
        feature.icon = 0xe8e5;
        // The number of features so far is the index of this one. Past the end of the list value()
        // gives an empty string, so features without a picture need no entry.
        feature.imageUrl = pictures.value(int(features.size()));
        features.append(feature);
    }
    return features;
}

// Writes a real image file, since the loader is tested with paths on disk, and returns its path.
QString discoverPicture(const QString &folder, const QString &name)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, QColor(0x2e, 0x7d, 0x32));
    gradient.setColorAt(1, QColor(0x15, 0x65, 0xc0));
    painter.fillRect(image.rect(), gradient);
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

// The discover view over a promotions service that answers with the given inventory, signed in.
class DashboardDiscoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::User user;
        user.userId = QStringLiteral("owner-1");
        user.role = core::UserRole::landlord;
        // The user is signed in before the service is built, so the service finds a landlord from
        // the start.
        session.updateUser(user);
        service = std::make_shared<ads::NativeAdsService>(
            [this]() -> QCoro::Task<QList<ads::AdModel>> {
                // Read at each call, so a test can change the inventory and have the next answer
                // show it. The return may move from this local copy, which leaves the fixture's
                // list as it was.
                QList<ads::AdModel> answered = inventory;
                co_return answered;
            },
            session);
        view = std::make_unique<lease::DashboardDiscoverView>(core::KitTheme::current());
        view->resize(1000, 600);
    }
    void TearDown() override
    {
        // The view holds a plain pointer to the service, so it is destroyed first. The folders
        // belong to a loader shared by all tests and are cleared for the next one.
        view.reset();
        service->dispose();
        core::KitImageLoader::instance().setLocalFolders({});
    }

    QList<ads::AdModel> inventory {discoverPromotion()};
    core::UserSession session;
    std::shared_ptr<ads::NativeAdsService> service;
    std::unique_ptr<lease::DashboardDiscoverView> view;
};

// Three features and the promotion make four pages, in the order A, promotion, B, C.
TEST_F(DashboardDiscoverTest, APromotionOpensAsTheSecondPageOfThreeAndGoesWithoutMovingTheFeature)
{
    view->setAdService(service.get());
    view->setContent(discoverFeatures(), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 4; }, 5s));
    EXPECT_EQ(view->adIndex(), 1);
    // Nobody touched the carousel yet: it opens on the promotion and stays there 8 s.
    EXPECT_EQ(view->currentIndex(), 1);
    EXPECT_EQ(view->pages()[1].ad, discoverPromotion());
    // The interval is only looked at while a turn is scheduled; whether one is scheduled is the
    // subject of the next test.
    if (view->isRotationScheduled()) {
        EXPECT_EQ(view->rotationInterval(), lease::DashboardDiscoverView::adRotationMs);
    }
    ads::PromotionCard *card = view->promotionCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible()) << "the card itself stands on the current page";
    ASSERT_NE(card->actionButton(), nullptr);
    EXPECT_EQ(card->actionButton()->accessibleName(), QStringLiteral("Get a quote"));
    EXPECT_EQ(view->findChild<QAbstractButton *>(QStringLiteral("dashboard-dot-1"))->accessibleName(),
        QStringLiteral("Ad"));

    // On the fourth page (feature C) the promotion leaves the inventory: C stays current.
    view->goToPage(3);
    ASSERT_TRUE(waitUntil([&] { return view->currentIndex() == 3; }, 5s));
    // The inventory list itself stays as it is: it is the user leaving the session that takes the
    // promotion away.
    session.updateUser(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 3; }, 5s));
    EXPECT_EQ(view->adIndex(), std::nullopt);
    // C moves from index 3 to index 2 as the page before it goes, so the title is compared and not
    // the index.
    EXPECT_EQ(view->pages()[view->currentIndex()].title, QStringLiteral("C"));
    EXPECT_EQ(view->promotionCard(), nullptr);
}

// The carousel holds still while the keyboard is on one of its cards' controls or a sheet or a
// dialog covers it, and turns again once that ends (the focused card turned away from under the
// focus, and the pages turned behind an open sheet).
TEST_F(DashboardDiscoverTest, TheCarouselHoldsWhileFocusedOrCoveredAndTurnsAfter)
{
    QWidget window;
    window.resize(1000, 600);
    view->setParent(&window);
    // The fixture owns the view, and a parent deletes its children. The guard is declared after
    // the window, so it runs first and takes the view out before the window could delete it too.
    const auto release = qScopeGuard([&] { view->setParent(nullptr); });
    view->setContent(discoverFeatures(), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    auto *outside = new QPushButton(QStringLiteral("Outside"), &window);
    window.show();
    // Keyboard focus only takes effect in the active window, and the rest of the test rests on who
    // has the focus.
    QApplication::setActiveWindow(&window);
    outside->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->isRotationScheduled(); }));

    auto *open = view->findChild<QAbstractButton *>(QStringLiteral("dashboard-feature-open"));
    ASSERT_NE(open, nullptr);
    open->setFocus(Qt::TabFocusReason);
    // The events are run before checking that nothing is scheduled, so that the view has seen the
    // change of focus.
    drainEvents();
    EXPECT_FALSE(view->isRotationScheduled()) << "turns under the focus";
    outside->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return view->isRotationScheduled(); })) << "never turns again";

    auto *body = new QLabel(QStringLiteral("Sheet"));
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(outside, body, {});
    drainEvents();
    EXPECT_FALSE(view->isRotationScheduled()) << "turns behind the sheet";
    modal->pop();
    EXPECT_TRUE(waitUntil([&] { return view->isRotationScheduled(); }, 5s)) << "never turns again";
}

// The first half gives the view a service but no features: it has no pages and does not ask for a
// placement. In the second half the promotion keeps its page and loses only its button.
TEST_F(DashboardDiscoverTest, NoFeaturesOrAnInsecureLinkShowNoPromotionPageOrAction)
{
    view->setAdService(service.get());
    view->setContent({}, {}, QStringLiteral("All"), 0, core::KitTheme::current());
    view->show();
    drainEvents();
    EXPECT_TRUE(view->pages().isEmpty());
    EXPECT_FALSE(service->hasActivePlacements()) << "a place without features is not enabled";

    // Changed before the view has features, so the promotion it then gets carries the http
    // address.
    inventory.front().clickUrl = QStringLiteral("http://example.com/insurance");
    view->setContent(discoverFeatures(), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 4; }, 5s));
    ASSERT_NE(view->promotionCard(), nullptr);
    EXPECT_EQ(view->promotionCard()->actionButton(), nullptr);
}

TEST_F(DashboardDiscoverTest, CoverPicturesAreReadOnlyFromTheMediaFolders)
{
    QTemporaryDir media, elsewhere;
    // Set before the view receives the addresses, as the folders decide what may be read when a
    // picture is asked for.
    core::KitImageLoader::instance().setLocalFolders({media.path()});
    const QString inside = discoverPicture(media.path(), QStringLiteral("cover.png"));
    const QString outside = discoverPicture(elsewhere.path(), QStringLiteral("cover.png"));
    view->setContent(
        discoverFeatures({inside, outside}), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    view->show();
    // Once the permitted picture is there, the other has had its chance too, and its absence means
    // something.
    ASSERT_TRUE(waitUntil([&] { return view->hasPicture(0); }, 5s));
    drainEvents();
    EXPECT_FALSE(view->hasPicture(1));
    EXPECT_FALSE(view->hasPicture(2)) << "a card without an address has no picture";
}

// Writes pictures of the view for people to look at, and runs only where a folder for them is set.
// The first set shows the promotion, on which the carousel opens, the second the feature with a
// cover.
TEST_F(DashboardDiscoverTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    QTemporaryDir media;
    core::KitImageLoader::instance().setLocalFolders({media.path()});
    const QString cover = discoverPicture(media.path(), QStringLiteral("cover.png"));
    view->setAdService(service.get());
    view->setContent(discoverFeatures({cover}), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 4 && view->hasPicture(0); }, 5s));
    ScreenOptions options;
    options.apply = [this, cover](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        // The theme is handed over with the content, so after each variant the content is set
        // again with the theme now in force.
        view->setContent(discoverFeatures({cover}), {}, QStringLiteral("All"), 0, core::KitTheme::current());
    };
    EXPECT_FALSE(writeScreens(*view, QStringLiteral("dashboard-discover-ad"), options).isEmpty());
    view->goToPage(0);
    ASSERT_TRUE(waitUntil([&] { return view->currentIndex() == 0; }, 5s));
    EXPECT_FALSE(writeScreens(*view, QStringLiteral("dashboard-discover-cover"), options).isEmpty());
}

} // namespace
