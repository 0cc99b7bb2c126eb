// The tenant editor's routes over the real read model: an edit opened by address (as from a
// reminder, a typed or restored address) reads its tenant itself; pictures of the editor.

#include "read_repository_fixture.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/controllers/lease/lease_bloc.h"
#include "features/lease/presentation/pages/tenants/tenant_editor_page.h"
#include "features/lease/presentation/pages/tenants/tenant_editor_route_page.h"
#include "support/quiet_lease_writes.h"
#include "support/screens.h"

#include <QLineEdit>

using namespace readmodeltest;

namespace {

const QString editorOwner = QStringLiteral("owner-1");

} // namespace

// Puts one landlord in the session and one tenant, T1 in room R1, in the store, then opens the
// editor's route page over the real repository.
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
    // The controller is closed and the pending events are run while the fixture is still whole;
    // only then does the base class do its own teardown.
    void TearDown() override
    {
        leases->close();
        drainEvents();
        ReadRepositoryTest::TearDown();
    }
    // Builds the page with a tenant id and no tenant row, shows it and waits until the read ends
    // one way or the other, with an editor or an error text. The page is given pointers to the
    // fixture's repository, session and controller, so the caller must let go of it before
    // TearDown.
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

    // Members are destroyed in reverse order, so the controller goes before the session, notifier,
    // writes and reads it was built from, and the router before its registry and environment. Keep
    // that order when adding members.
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
    // The name is looked for in all line edits, so the check doesn't depend on which field carries
    // it.
    for (auto *edit : page->editor()->findChildren<QLineEdit *>())
        shown = shown || edit->text() == QStringLiteral("Abebe");
    EXPECT_TRUE(shown);

    ScreenOptions options;
    // The environment took the theme that was current when it was built, so each variant's theme
    // has to be passed on to it after being applied.
    options.apply = [this](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    };
    writeScreens(*page, QStringLiteral("tenant-editor"), options);

    auto unknown = openByAddress(QStringLiteral("T9"));
    EXPECT_EQ(unknown->editor(), nullptr);
    EXPECT_EQ(unknown->errorText(), router.context().text(QStringLiteral("tenantNotResolved")));
}
