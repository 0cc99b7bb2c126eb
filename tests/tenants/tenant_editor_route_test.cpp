// The tenant editor's routes over the real read model: an edit opened by address (as from a
// reminder, a typed or restored address) reads its tenant itself; pictures of the editor.

#include "read_model/read_repository_fixture.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/kit/stored_record_notice.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/tenants/presentation/pages/tenant_editor_page.h"
#include "features/tenants/presentation/pages/tenant_editor_route_page.h"
#include "support/quiet_lease_writes.h"
#include "support/screens.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace readmodeltest;

namespace {

const QString editorOwner = QStringLiteral("owner-1");

} // namespace

class TenantEditorRouteTest : public ReadRepositoryTest {
protected:
    void SetUp() override
    {
        ReadRepositoryTest::SetUp();
        core::User landlord;
        landlord.userId = editorOwner;
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        leases = std::make_unique<leasing::LeaseBloc>(session, writes, reads, notifier);
        addProperty(editorOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(editorOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("S1"));
        addTenant(editorOwner, QStringLiteral("T1"), QStringLiteral("R1"), QStringLiteral("Abebe"));
        settle();
    }
    void TearDown() override
    {
        leases->close();
        drainEvents();
        ReadRepositoryTest::TearDown();
    }
    std::unique_ptr<lease::TenantEditorRoutePage> openByAddress(const QString &tenantId)
    {
        auto page = std::make_unique<lease::TenantEditorRoutePage>(
            lease::TenantEditorRoutePage::Services {m_repository.get(), &session, leases.get(), {}}, tenantId,
            std::nullopt, router.context());
        page->resize(1280, 720);
        page->show();
        waitUntil([&] { return page->editor() || !page->errorText().isEmpty(); });
        drainEvents();
        return page;
    }

    // The editor's text field named by the text of `key`.
    QLineEdit *fieldOf(lease::TenantEditPage *editor, const char *key) const
    {
        for (auto *edit : editor->findChildren<QLineEdit *>())
            if (edit->accessibleName() == router.context().text(QString::fromLatin1(key)))
                return edit;
        return nullptr;
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    QuietLeaseWrites writes;
    EmptyLeaseReads reads;
    std::unique_ptr<leasing::LeaseBloc> leases;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// Opened without the book's row, the editor reads the tenant and shows it where it stands; an id
// the workspace does not hold says so.
TEST_F(TenantEditorRouteTest, AnEditOpenedByAddressReadsItsTenant)
{
    auto page = openByAddress(QStringLiteral("T1"));
    ASSERT_NE(page->editor(), nullptr) << page->errorText().toStdString();
    EXPECT_EQ(page->editor()->currentTenant()->tenantId, QStringLiteral("T1"));
    EXPECT_EQ(page->editor()->linkedPropertyId(), QStringLiteral("R1"));
    bool shown = false;
    for (auto *edit : page->editor()->findChildren<QLineEdit *>())
        shown = shown || edit->text() == QStringLiteral("Abebe");
    EXPECT_TRUE(shown);

    ScreenOptions options;
    options.apply = [this](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    };
    writeScreens(*page, QStringLiteral("tenant-editor"), options);

    auto unknown = openByAddress(QStringLiteral("T9"));
    EXPECT_EQ(unknown->editor(), nullptr);
    EXPECT_EQ(unknown->errorText(), router.context().text(QStringLiteral("tenantNotResolved")));
}

// A change of the tenant made elsewhere reaches the editor shown: the fields the user left take it,
// what the user typed stays and the page says so, with a way back to the stored values (the editor
// kept the tenant as opened and its save wrote that back over the change).
TEST_F(TenantEditorRouteTest, AChangeMadeElsewhereReachesTheEditorAndKeepsWhatIsTyped)
{
    environment.changes().followData(notifier);
    auto page = openByAddress(QStringLiteral("T1"));
    lease::TenantEditPage *editor = page->editor();
    ASSERT_NE(editor, nullptr) << page->errorText().toStdString();
    const auto field = [&](const char *key) { return fieldOf(editor, key); };
    // A language or theme change draws the notice anew.
    const auto notice = [&]() -> core::StoredRecordNotice * {
        for (auto *shown : editor->findChildren<core::StoredRecordNotice *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    ASSERT_NE(field("phone"), nullptr);
    field("phone")->setFocus();
    QTest::keyClicks(field("phone"), QStringLiteral("0911"));

    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("T1"),
        QStringLiteral("tenant_last_name"), QStringLiteral("Alemu"));
    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("T1"),
        QStringLiteral("tenant_phone"), QStringLiteral("0922"));
    settle();
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return editor->storedChanged(); }));
    drainEvents();
    EXPECT_EQ(field("lastName")->text(), QStringLiteral("Alemu"));
    EXPECT_EQ(field("phone")->text(), QStringLiteral("0911"));
    EXPECT_EQ(editor->currentTenant()->tenantPhone, QStringLiteral("0922"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->message(), router.context().text(QStringLiteral("storedTenantChanged")));
    writeScreens(*page, QStringLiteral("tenant-editor-changed-elsewhere"),
        {.apply = [this](const ScreenVariant &variant) {
            applyScreenVariant(variant);
            environment.setTheme(core::KitTheme::current());
        }});

    ASSERT_NE(notice(), nullptr) << "the notice stays in every look";
    QTest::mouseClick(notice()->useStoredButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !editor->storedChanged() && notice() == nullptr; }));
    EXPECT_EQ(field("phone")->text(), QStringLiteral("0922"));
    EXPECT_EQ(field("firstName")->text(), QStringLiteral("Abebe"));

    // Nothing typed: a change elsewhere just shows, without a notice.
    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("T1"),
        QStringLiteral("tenant_first_name"), QStringLiteral("Almaz"));
    settle();
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return field("firstName")->text() == QStringLiteral("Almaz"); }));
    EXPECT_FALSE(editor->storedChanged());
    EXPECT_EQ(notice(), nullptr);
}

// A change elsewhere that leaves the tenant as it was (the property it is linked to renamed) is no
// change of the tenant: what the user typed stays without a notice. The editor said the stored
// tenant had changed whenever it read again while anything was typed.
TEST_F(TenantEditorRouteTest, AReadAgainThatLeavesTheTenantAsItWasBringsNoNotice)
{
    environment.changes().followData(notifier);
    auto page = openByAddress(QStringLiteral("T1"));
    lease::TenantEditPage *editor = page->editor();
    ASSERT_NE(editor, nullptr) << page->errorText().toStdString();
    QLineEdit *phone = nullptr;
    for (auto *edit : editor->findChildren<QLineEdit *>())
        if (edit->accessibleName() == router.context().text(QStringLiteral("phone")))
            phone = edit;
    ASSERT_NE(phone, nullptr);
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("0911"));

    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R1"),
        QStringLiteral("property_name"), QStringLiteral("Room 1A"));
    settle();
    notifier.notify(core::DataType::property);
    auto *choice = editor->findChild<QComboBox *>(QStringLiteral("tenant-property-selector"));
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(waitUntil([&] { return choice->currentText().contains(QStringLiteral("Room 1A")); }))
        << choice->currentText().toStdString();
    drainEvents();
    EXPECT_FALSE(editor->storedChanged());
    for (auto *shown : editor->findChildren<core::StoredRecordNotice *>())
        EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(phone->text(), QStringLiteral("0911"));
}

// Rows that land through the read model's projection alone, with no change notice (a sync's), reach
// the editor shown: the field the user left takes the stored value and what the user typed stays.
// The editor followed change notices only, so such a change never reached it.
TEST_F(TenantEditorRouteTest, ATenantProjectedWithoutANoticeReachesTheEditorAndKeepsWhatIsTyped)
{
    environment.changes().followData(notifier);
    environment.changes().followProjection(m_service->propertyUpdates());
    auto page = openByAddress(QStringLiteral("T1"));
    lease::TenantEditPage *editor = page->editor();
    ASSERT_NE(editor, nullptr) << page->errorText().toStdString();
    const auto field = [&](const char *key) { return fieldOf(editor, key); };
    ASSERT_NE(field("phone"), nullptr);
    field("phone")->setFocus();
    QTest::keyClicks(field("phone"), QStringLiteral("0911"));

    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("T1"),
        QStringLiteral("tenant_last_name"), QStringLiteral("Alemu"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return field("lastName")->text() == QStringLiteral("Alemu"); }))
        << "the projected tenant did not reach the editor";
    EXPECT_EQ(field("phone")->text(), QStringLiteral("0911"));
    EXPECT_EQ(editor->currentTenant()->tenantLastName, QStringLiteral("Alemu"));
}
