// The leasing workspace's entry and its asset tab: the property chosen, created, renamed or gone.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// The rail's Leasing entry opens the workspace with no room: its tabs say a room is needed instead
// of calling the property unavailable, and the room chosen in the picker opens on the tenant tab.
TEST_F(LeaseWorkspaceWindowTest, TheLeasingEntryWithoutARoomAsksForOneAndOpensTheRoomChosen)
{
    ASSERT_TRUE(click(QStringLiteral("Leasing")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitFor(QStringLiteral("Choose property"))) << names().toStdString();
    const auto unavailable = [&] {
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(QStringLiteral("no longer have access")))
                return true;
        return false;
    };
    EXPECT_FALSE(unavailable());
    screens(QStringLiteral("workspace-no-room"));
    // The tenant tab asks for the property first and goes back to the asset tab for it.
    ASSERT_TRUE(click(QStringLiteral("Tenant")));
    ASSERT_TRUE(click(QStringLiteral("Go to property details")));
    ASSERT_TRUE(waitUntil([&] { return workspace()->selectedIndex() == 0; }, 15s));
    // By keyboard: Tab to the banner's action, Space opens the picker.
    ASSERT_TRUE(tabTo(QStringLiteral("Choose property")));
    ASSERT_TRUE(keyToFocus(Qt::Key_Space));
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitUntil([&] { return workspace() && workspace()->selectedIndex() == 1; }, 15s));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));
    EXPECT_EQ(workspace()->propertyId(), m_room102);
    EXPECT_EQ(object<QWidget>(QStringLiteral("createPropertyFirst")), nullptr);
}

// The rail's Leasing entry without a property: its asset tab is the form of a new property under
// the choice of an existing one; the property created there opens on its tenant tab.
TEST_F(LeaseWorkspaceWindowTest, TheLeasingEntryCreatesAPropertyAndOpensItOnItsTenantTab)
{
    ASSERT_TRUE(click(QStringLiteral("Leasing")));
    settle();
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            auto *save = object<QWidget>(QStringLiteral("propertySave"));
            return choose && choose->isVisible() && save && save->isVisible();
        },
        15s));
    EXPECT_EQ(object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text(),
        QStringLiteral("Choose property"));
    screens(QStringLiteral("workspace-new-property"));
    // The type's row opens first.
    if (!clickObject(QStringLiteral("propertyType_building"))) {
        ASSERT_TRUE(click(QStringLiteral("Property Type")));
        ASSERT_TRUE(clickObject(QStringLiteral("propertyType_building")));
    }
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral("Megenagna Tower")));
    // The choice of another property waits while the save runs.
    auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
    ASSERT_NE(choose, nullptr);
    ASSERT_TRUE(choose->isEnabled());
    struct EnabledWatch : QObject {
        bool disabled = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
                disabled = true;
            return false;
        }
    } watch;
    choose->installEventFilter(&watch);
    ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
    EXPECT_TRUE(watch.disabled);
    ASSERT_TRUE(waitUntil(
        [&] {
            return workspace() && !workspace()->propertyId().isEmpty() && workspace()->selectedIndex() == 1;
        },
        15s));
    const QString created = workspace()->propertyId();
    const auto stored
        = runTask(m_registry.get<properties::PropertyRepository>()->getPropertiesByUserId(*user(), false));
    ASSERT_TRUE(stored.has_value());
    const auto found = std::ranges::find_if(
        *stored, [&](const properties::Property &p) { return p.propertyId == created; });
    ASSERT_NE(found, stored->end());
    EXPECT_EQ(found->propertyName, QStringLiteral("Megenagna Tower"));
    EXPECT_EQ(found->propertyType, QStringLiteral("building"));
    EXPECT_EQ(workspace()->propertyType(), core::PropertyType::building);
}

// The asset page of a property's workspace offers the choice of another property, which opens on
// its tenant tab; changes typed and not saved are lost only once the user agreed.
TEST_F(LeaseWorkspaceWindowTest, TheAssetPageOpensAnotherPropertyChosenOnItsTenantTab)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible() && choose->text().contains(QStringLiteral("Bole Site"));
        },
        15s));
    // A name typed and not saved: the choice asks first, and Cancel keeps the site and the name.
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral(" East")));
    choose->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitFor(QStringLiteral("Discard")));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    settle();
    EXPECT_EQ(workspace()->propertyId(), m_site);
    name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->findChild<QLineEdit *>()->text(), QStringLiteral("Bole Site East"));
    // Discard lets the chosen property open.
    object<QAbstractButton>(QStringLiteral("leasing-select-property"))->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(click(QStringLiteral("Discard")));
    ASSERT_TRUE(waitUntil([&] { return workspace() && workspace()->propertyId() == m_room102; }, 15s));
    EXPECT_EQ(workspace()->selectedIndex(), 1);
    EXPECT_GT(workspace()->generation(), 0);
}

// The guided setup's workspace hands the property chosen on its asset page to the guide, which goes
// on with it at the tenant step, its progress kept, instead of opening it inside the workspace.
TEST_F(LeaseWorkspaceWindowTest, TheGuidedSetupGoesOnWithThePropertyChosenInItsWorkspace)
{
    core::PreferencesStore &preferences = *m_registry.get<core::PreferencesStore>();
    const QString progress = QStringLiteral("property_setup_v1_") + m_userId + QLatin1Char('_') + m_userId;
    preferences.setString(progress,
        QStringLiteral(R"({"step":2,"roomId":"%1","propertyType":"site","attempted":false})").arg(m_site));
    router().go(QStringLiteral("/property-setup"));
    settle();
    const auto guided = [&](const QString &id) {
        auto *pane = object<QWidget>(QStringLiteral("guided-workspace-") + id);
        return pane && pane->isVisible() ? pane : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return guided(m_site) != nullptr; }, 15s)) << names().toStdString();
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible();
        },
        15s));
    choose->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitUntil([&] { return guided(m_room102) != nullptr; }, 15s)) << names().toStdString();
    EXPECT_EQ(guided(m_site), nullptr);
    QWidget *pane = guided(m_room102);
    auto *shown = qobject_cast<leasing::TabViewWrapper *>(pane)
        ? qobject_cast<leasing::TabViewWrapper *>(pane)
        : pane->findChild<leasing::TabViewWrapper *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->propertyId(), m_room102);
    EXPECT_EQ(shown->selectedIndex(), 1) << "the tenant step";
    const QString kept = preferences.getString(progress).value_or(QString());
    EXPECT_TRUE(kept.contains(QStringLiteral(R"("step":3)"))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(m_room102)) << kept.toStdString();
}

// The asset page's choice of property names the property as stored now: a rename made elsewhere
// reaches it while the page is shown, and the name the user is typing stays in its field.
TEST_F(LeaseWorkspaceWindowTest, TheAssetPagesChoiceNamesThePropertyAsRenamedElsewhere)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    const auto chooserSays = [&](const QString &name) {
        auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
        return choose && choose->isVisible() && choose->text() == name;
    };
    ASSERT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Site")); }, 15s));
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral(" East")));

    auto repository = m_registry.get<properties::PropertyRepository>();
    const auto all = runTask(repository->getPropertiesByUserId(*user(), false));
    ASSERT_TRUE(all.has_value());
    const auto site
        = std::ranges::find_if(*all, [&](const properties::Property &p) { return p.propertyId == m_site; });
    ASSERT_NE(site, all->end());
    properties::Property renamed = *site;
    renamed.propertyName = QStringLiteral("Bole Centre");
    ASSERT_TRUE(runTask(repository->editProperty(renamed)).has_value());
    // As the property controller does after its writes.
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    EXPECT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Centre")); }, 15s))
        << object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text().toStdString();
    const auto typed = [&] {
        QWidget *field = object<QWidget>(QStringLiteral("property_name"));
        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
        return edit ? edit->text() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return typed() == QStringLiteral("Bole Site East"); }, 15s))
        << typed().toStdString();

    // The name typed saved here: the choice names the property so at once.
    ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
    EXPECT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Site East")); }, 15s))
        << object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text().toStdString();
}

// A top-level property's workspace rail lists its owners among its sections: each entry opens its
// tab, and a tab chosen on the page marks its entry.
TEST_F(LeaseWorkspaceWindowTest, ATopLevelPropertysRailOpensItsOwnersAndRentalTerms)
{
    m_window->resize(1600, 900);
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return workspace()->usesRail(); }, 5s));
    properties::PropertyDetailsPage *details = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            details = object<properties::PropertyDetailsPage>(QStringLiteral("propertyDetailsPage"));
            return details && details->showsTabs();
        },
        15s));
    if (!workspace()->assetGroupOpen()) {
        ASSERT_TRUE(click(QStringLiteral("Asset")));
    }
    ASSERT_TRUE(waitUntil([&] { return workspace()->assetGroupOpen(); }, 5s));
    using Tab = properties::PropertyDetailsPage::Tab;
    ASSERT_TRUE(click(QStringLiteral("Owners")));
    ASSERT_TRUE(waitUntil([&] { return details->selectedTab() == Tab::owners; }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Rental terms")));
    ASSERT_TRUE(waitUntil([&] { return details->selectedTab() == Tab::rentalTerms; }, 5s));
    details->selectTab(Tab::issues);
    const auto railMarks = [&](const QString &objectName) {
        auto *entry = object<core::AppRailButton>(objectName);
        return entry && entry->isSelected();
    };
    EXPECT_TRUE(waitUntil([&] { return railMarks(QStringLiteral("workspace-asset-2")); }, 5s));
}

// A property deleted after the picker listed it opens nothing: the asset page says the room is gone
// and stays on its own property.
TEST_F(LeaseWorkspaceWindowTest, APropertyDeletedSinceThePickerListedItIsNotOpened)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible() && choose->text().contains(QStringLiteral("Bole Site"));
        },
        15s));
    ToastsShown toasts;
    choose->click();
    const QString picker = QStringLiteral("Properties to choose from");
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")})
        ASSERT_TRUE(enterRow(picker, level)) << rows(picker).join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return rows(picker).size() == 3; }, 15s))
        << rows(picker).join(", ").toStdString();
    // Gone from the store before the read model has heard of it (a deletion through the repository
    // is projected within a few turns of the event loop, and the picker then reads its rows again
    // without it): the picker still lists the room.
    {
        core::Statement remove = store::VadarRepository::instance().database().prepare(
            QStringLiteral("DELETE FROM \"Property\" WHERE property_id = ?"));
        remove.bind(1, m_room102);
        remove.exec();
    }
    ASSERT_TRUE(store::VadarRepository::instance()
                    .get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), m_room102))
                    .empty());
    ASSERT_TRUE(enterRow(picker, QStringLiteral("102")));
    const QString gone = SlangUtils::tr(QStringLiteral("setupRoomUnavailable"));
    EXPECT_EQ(
        gone, QStringLiteral("This room is no longer available. Review your properties before continuing."));
    ASSERT_TRUE(waitUntil([&] { return toasts.said().contains(gone); }, 15s))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
    settle();
    EXPECT_EQ(workspace()->propertyId(), m_site);
    EXPECT_EQ(workspace()->selectedIndex(), 0);
}

} // namespace
} // namespace windowtest
