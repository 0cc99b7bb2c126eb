// The tenant editor over a real lease controller whose tenant writes are recorded: the tenant's
// picture and ID image picked, prepared, removed and sent with the save, and the phone's form.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/tenants/presentation/pages/tenant_editor_page.h"
#include "features/tenants/presentation/widgets/tenant_media_card.h"
#include "support/event_loop.h"
#include "support/quiet_lease_writes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace tenanteditor {

// One recorded write. An empty optional means the save carried no bytes for that image, which is
// separate from asking for its removal; a creation leaves both removal flags false.
struct SentTenant {
    lease::TenantModel tenant;
    std::optional<QByteArray> picture;
    std::optional<QByteArray> id;
    bool removePicture = false;
    bool removeId = false;
};

class EditorWrites final : public QuietLeaseWrites {
public:
    std::vector<SentTenant> sent;
    // The id image comes before the picture here, while SentTenant holds the picture first. Both
    // have the same type, so a mix-up would compile; the tests tell them apart by their bytes.
    QCoro::Task<core::Result<lease::TenantModel>> createTenant(core::User, std::optional<QByteArray> id,
        std::optional<QByteArray> picture, lease::TenantModel tenant) override
    {
        sent.push_back({tenant, picture, id});
        // The id is set after the tenant is copied into the record, so sent keeps what the editor
        // passed and only the answer carries "t-new".
        tenant.tenantId = QStringLiteral("t-new");
        co_return tenant;
    }
    QCoro::Task<core::Result<lease::TenantModel>> updateTenant(lease::Tenant tenant,
        std::optional<QByteArray> id, std::optional<QByteArray> picture, bool removeId,
        bool removePicture) override
    {
        // Both pairs change places on the way into the record: id and picture, removeId and
        // removePicture.
        sent.push_back({lease::TenantModel {tenant}, picture, id, removePicture, removeId});
        lease::TenantModel stored {tenant};
        // The answer drops the address of a removed image, as a store would, so the editor's
        // current tenant can be checked after the save. A newly sent image leaves its old address
        // in place.
        if (removePicture)
            stored.tenantPictureUrl.reset();
        if (removeId)
            stored.tenantIdUrl.reset();
        co_return stored;
    }
};

class TenantEditorPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::User landlord;
        landlord.userId = QStringLiteral("owner-1");
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        leases = std::make_unique<leasing::LeaseBloc>(session, writes, reads, notifier);
    }
    void TearDown() override
    {
        // The page goes first because it was given the lease controller by reference. Events are
        // drained before the controller closes and again after, so work queued by either step runs
        // while the fixture still stands.
        page.reset();
        drainEvents();
        leases->close();
        drainEvents();
    }
    void open(std::optional<lease::TenantModel> tenant)
    {
        lease::TenantEditorData data;
        data.tenant = std::move(tenant);
        // Stands in for choosing and preparing a file. It notes the size asked for and answers
        // with bytes that name it, so a request for 1920 gives "image 1920" and a test can see
        // which card's image reached which argument.
        page = std::make_unique<lease::TenantEditPage>(std::move(data), *leases, router.context(),
            [this](int maxDimension, int) -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
                asked << maxDimension;
                // Each short sleep hands control back to the event loop, so a test can look at the
                // page in the middle of a preparation. The loop ends only when the test clears
                // held.
                while (held)
                    co_await QCoro::sleepFor(1ms);
                co_return core::PreparedLocalMedia {QByteArray("image ") + QByteArray::number(maxDimension)};
            });
        page->resize(1280, 900);
        page->show();
        drainEvents();
    }
    lease::TenantMediaCard *card(const char *name)
    {
        return page->findChild<lease::TenantMediaCard *>(QString::fromLatin1(name));
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The visibility check
    // needs the page to be shown already, which open() does.
    static void click(QPushButton *button)
    {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    }
    QPushButton *save() { return page->findChild<QPushButton *>(QStringLiteral("tenantEditorSave")); }
    // Finds a field by its accessible name, compared with the router's text for the key, so it
    // follows the language in use. Gives null when no field matches.
    QLineEdit *field(const QString &key)
    {
        for (auto *edit : page->findChildren<QLineEdit *>())
            if (edit->accessibleName() == router.context().text(key))
                return edit;
        return nullptr;
    }
    // The count alone is not enough: a write is recorded before its answer returns to the editor.
    // Waiting for the save button as well lets a test read the stored tenant or save again.
    bool saved(std::size_t count)
    {
        return waitUntil([&] { return writes.sent.size() == count && save()->isEnabled(); }, 5s);
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    EditorWrites writes;
    EmptyLeaseReads reads;
    QList<int> asked;
    bool held = false;
    core::ServiceRegistry registry;
    // The router is built from the registry and this environment, so both are declared before it.
    // The controller and page come last and are therefore destroyed first.
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<leasing::LeaseBloc> leases;
    std::unique_ptr<lease::TenantEditPage> page;
};

// A new tenant's picture and ID image are prepared at their sizes and go with the creation; while
// one is being prepared nothing else can be started.
TEST_F(TenantEditorPageTest, ThePickedPictureAndIdImageGoWithTheNewTenant)
{
    open(std::nullopt);
    auto *picture = card("tenantPictureCard");
    auto *id = card("tenantIdCard");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(picture->pickButton()->text(), QStringLiteral("Choose image"));
    EXPECT_FALSE(picture->removeButton()->isVisible());
    QTest::keyClicks(field(QStringLiteral("firstName")), QStringLiteral("Abebe"));

    click(picture->pickButton());
    ASSERT_TRUE(waitUntil([&] { return !page->isPreparingImage(); }, 5s));
    EXPECT_EQ(picture->pickButton()->text(), QStringLiteral("Replace"));
    EXPECT_TRUE(picture->removeButton()->isVisible());

    // Set before the click so that the preparation stops in its waiting loop and the busy state
    // can be checked.
    held = true;
    click(id->pickButton());
    EXPECT_EQ(id->pickButton()->text(), QStringLiteral("Preparing…"));
    EXPECT_FALSE(id->pickButton()->isEnabled());
    EXPECT_FALSE(picture->pickButton()->isEnabled());
    EXPECT_FALSE(save()->isEnabled());
    held = false;
    ASSERT_TRUE(waitUntil([&] { return !page->isPreparingImage(); }, 5s));
    // One request for each pick, in click order: 1920 for the picture, then 2400 for the ID image.
    EXPECT_EQ(asked, (QList<int> {1920, 2400}));

    click(save());
    ASSERT_TRUE(waitUntil([&] { return writes.sent.size() == 1; }, 5s));
    EXPECT_EQ(writes.sent[0].tenant.tenantFirstName, QStringLiteral("Abebe"));
    EXPECT_EQ(writes.sent[0].picture, QByteArray("image 1920"));
    EXPECT_EQ(writes.sent[0].id, QByteArray("image 2400"));
}

// A stored picture removed is removed by the save and not sent; a new pick after a removal undoes
// it; once saved the marks are cleared.
TEST_F(TenantEditorPageTest, AStoredImageRemovedIsRemovedByTheSaveAndAPickUndoesTheRemoval)
{
    lease::TenantModel stored;
    stored.tenantId = QStringLiteral("t1");
    stored.tenantFirstName = QStringLiteral("Abebe");
    // No image is written at these paths; an address on the tenant is enough for the card to offer
    // "Replace".
    stored.tenantPictureUrl = QStringLiteral("/nowhere/picture.jpg");
    stored.tenantIdUrl = QStringLiteral("/nowhere/id.jpg");
    open(stored);
    auto *picture = card("tenantPictureCard");
    auto *id = card("tenantIdCard");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pickButton()->text(), QStringLiteral("Replace"));

    click(picture->removeButton());
    EXPECT_FALSE(picture->removeButton()->isVisible());
    EXPECT_EQ(picture->pickButton()->text(), QStringLiteral("Choose image"));
    // Removing and then picking on the same card must leave only the new image: removeId false and
    // the bytes "image 2400".
    click(id->removeButton());
    click(id->pickButton());
    ASSERT_TRUE(waitUntil([&] { return !page->isPreparingImage(); }, 5s));

    click(save());
    ASSERT_TRUE(saved(1));
    EXPECT_TRUE(writes.sent[0].removePicture);
    EXPECT_EQ(writes.sent[0].picture, std::nullopt);
    EXPECT_FALSE(writes.sent[0].removeId);
    EXPECT_EQ(writes.sent[0].id, QByteArray("image 2400"));

    // The editor stays open on the stored tenant; a second save sends no image and removes nothing.
    EXPECT_EQ(page->currentTenant()->tenantPictureUrl, std::nullopt);
    click(save());
    ASSERT_TRUE(saved(2));
    // Marks left over from the first save would show here as a repeated removal or a second copy
    // of the ID image.
    EXPECT_FALSE(writes.sent[1].removePicture);
    EXPECT_EQ(writes.sent[1].id, std::nullopt);
}

// The editor's phone keeps the international form as typed.
TEST_F(TenantEditorPageTest, ThePhoneTakesTheInternationalForm)
{
    open(std::nullopt);
    QLineEdit *phone = field(QStringLiteral("phone"));
    ASSERT_NE(phone, nullptr);
    phone->setFocus();
    // Digits, plus, spaces, brackets and the hyphen stay; the final x is a letter and must be
    // refused.
    QTest::keyClicks(phone, QStringLiteral("+251 (911) 22-33x"));
    EXPECT_EQ(phone->text(), QStringLiteral("+251 (911) 22-33"));
}

} // namespace tenanteditor
