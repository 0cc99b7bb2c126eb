#include "core/data_change_notifier.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/create/add_property_sheets.h"
#include "features/properties/presentation/pages/create/bulk_counter.h"
#include "features/properties/presentation/pages/create/bulk_create_sheet.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "features/properties/presentation/widgets/forms/property_type_option_tile.h"
#include "properties/property_fixture.h"
#include "shared/lease_kit/lease_notices.h"
#include "support/dropdown_driver.h"
#include "support/screens.h"
#include "support/window_driver.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace properties;
using Field = PropertyFormState::Field;

namespace {

PropertyOwner ownerWith(const QString &id, std::optional<double> share)
{
    return PropertyOwner::create(QStringLiteral("Owner ") + id, id, std::nullopt, std::nullopt, share);
}

PropertyFormState site(const QString &name)
{
    PropertyFormState s = PropertyFormState::forCreate(core::PropertyType::site, std::nullopt);
    s.name = name;
    return s;
}

// The named counter of a bulk sheet moved to the value with the keyboard.
void slide(QWidget &root, const QString &name, int value)
{
    auto *counter = root.findChild<BulkCounter *>(name);
    ASSERT_NE(counter, nullptr) << name.toStdString();
    ASSERT_TRUE(WindowDriver::slideTo(counter, value)) << name.toStdString();
    drainEvents();
}

int countOf(QWidget &root, const QString &name)
{
    auto *counter = root.findChild<BulkCounter *>(name);
    return counter ? counter->value() : -1;
}

} // namespace

TEST(PropertyFormState, BadInputIsNamedBesideItsField)
{
    struct Case {
        const char *name;
        std::function<void(PropertyFormState &)> setUp;
        QList<Field> errors;
    };
    const Case cases[] = {
        {"a good site", [](auto &) {}, {}},
        {"no name", [](auto &s) { s.name.clear(); }, {Field::name}},
        {"blanks for a name", [](auto &s) { s.name = QStringLiteral("   "); }, {Field::name}},
        {"no level chosen", [](auto &s) { s.typeLocked = false, s.type.reset(); }, {Field::type}},
        {"an area that is no number", [](auto &s) { s.area = QStringLiteral("."); }, {Field::area}},
        {"a price that is no number", [](auto &s) { s.price = QStringLiteral("12.5.0"); }, {Field::price}},
        {"shares over 100 %",
            [](auto &s) {
                s.owners = {ownerWith(QStringLiteral("a"), 70), ownerWith(QStringLiteral("b"), 40)};
            },
            {Field::owners}},
    };
    for (const Case &c : cases) {
        PropertyFormState s = site(QStringLiteral("Bole Residences"));
        c.setUp(s);
        EXPECT_EQ(s.errors().keys(), c.errors) << c.name;
    }
    PropertyFormState blank = site(QStringLiteral("  "));
    EXPECT_EQ(blank.errors().value(Field::name), QStringLiteral("Property name is required"));
}

TEST(PropertyFormState, NumbersReadWithTheirThousandSeparators)
{
    PropertyFormState s = site(QStringLiteral("  Bole Residences "));
    s.area = QStringLiteral("1,000");
    s.price = QStringLiteral("12,500.50");
    s.bathrooms = QStringLiteral("1.5");
    s.address = QStringLiteral("  ");
    s.listingPurpose = core::PropertyListingPurpose::sale;
    const Property p = s.toProperty();
    EXPECT_EQ(p.propertyName, QStringLiteral("Bole Residences"));
    EXPECT_EQ(p.propertyArea, 1000.0);
    EXPECT_EQ(p.listingPrice, 12500.5);
    EXPECT_EQ(p.bathroomCount, 1.5);
    EXPECT_FALSE(p.propertyAddress);
    EXPECT_FALSE(p.rentPeriod); // only a rent has a period
    EXPECT_EQ(p.propertyType, QStringLiteral("site"));

    const std::tuple<QString, int, QString> filters[] = {
        {QStringLiteral("12.345"), 2, QStringLiteral("12.34")},
        {QStringLiteral("1,000"), 2, QStringLiteral("1000")},
        {QStringLiteral("12.34"), 1, QStringLiteral("12.3")},
        {QStringLiteral("abc"), 2, QString()},
    };
    for (const auto &[typed, decimals, kept] : filters)
        EXPECT_EQ(PropertyFormState::filterDecimal(typed, decimals), kept) << typed.toStdString();
}

TEST(PropertyFormState, OwnersEnteredBeforeTheFirstSaveGoWithTheCreate)
{
    PropertyFormState s = site(QStringLiteral("Bole"));
    s.owners = {ownerWith(QStringLiteral("a"), 60)};
    ASSERT_TRUE(s.toProperty().owners);
    EXPECT_EQ(s.toProperty().owners->size(), 1u);
    // A floor has no owners of its own.
    PropertyFormState floor = PropertyFormState::forCreate(core::PropertyType::floor, QStringLiteral("b1"));
    floor.name = QStringLiteral("2nd Floor");
    floor.owners = {ownerWith(QStringLiteral("a"), 60)};
    EXPECT_FALSE(floor.toProperty().owners);
    EXPECT_FALSE(floor.showsRoomDetails());
    EXPECT_TRUE(
        PropertyFormState::forCreate(core::PropertyType::building, QStringLiteral("s1")).showsRoomDetails());
}

TEST(PropertyFormState, TheShownRowsFollowTheLevelAndFoldTogether)
{
    using K = PropertyFormState::FieldKey;
    const struct {
        const char *what;
        PropertyFormState state;
        bool address;
        QStringList keys;
    } cases[] = {
        {"a root without a type asks for one and has rooms",
            PropertyFormState::forCreate(std::nullopt, std::nullopt), true,
            {K::name, K::type, K::address, K::area, K::roomDetails, K::marketType, K::condition, K::picture}},
        {"a floor under a building has no rooms",
            PropertyFormState::forCreate(core::PropertyType::floor, QStringLiteral("b1")), false,
            {K::name, K::area, K::marketType, K::condition, K::picture}},
        {"a building has them",
            PropertyFormState::forCreate(core::PropertyType::building, QStringLiteral("s1")), false,
            {K::name, K::area, K::roomDetails, K::marketType, K::condition, K::picture}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.state.visibleFieldKeys(c.address, true), c.keys) << c.what;
        EXPECT_TRUE(c.state.areAllExpanded(c.address, true)) << c.what;
    }

    PropertyFormState s = PropertyFormState::forCreate(core::PropertyType::floor, QStringLiteral("b1"));
    s.toggleExpandAll(false, true);
    EXPECT_FALSE(s.areAllExpanded(false, true));
    EXPECT_FALSE(s.expandedFields.value(K::name));
    EXPECT_TRUE(s.expandedFields.value(K::roomDetails)) << "a hidden row keeps its state";
    // Less hides the optional rows; More brings them back open.
    s.toggleShowMore();
    EXPECT_EQ(s.visibleFieldKeys(false, true), (QStringList {K::name, K::area}));
    s.toggleShowMore();
    EXPECT_TRUE(s.expandedFields.value(K::condition));
    EXPECT_FALSE(s.expandedFields.value(K::name));
    s.toggleExpandAll(false, true);
    EXPECT_TRUE(s.areAllExpanded(false, true)) << "one closed row: Expand opens them all";

    s.bedrooms = QStringLiteral("3");
    EXPECT_EQ(s.roomSummary(), QStringLiteral("3 Beds, 0 Baths"));
    s.bedrooms.clear();
    EXPECT_EQ(s.roomSummary(), QString());
}

TEST(PropertyFormState, TheCurrencyChoiceHoldsEachCodeOnceAndTheStoredOne)
{
    const QList<core::Currency> catalogue {
        {QStringLiteral("usd "), QStringLiteral("US Dollar"), QStringLiteral("$")},
        {QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")},
        {QStringLiteral(" "), QStringLiteral("Blank"), QString()},
        {QStringLiteral("USD"), QStringLiteral("Dollar"), QStringLiteral("$")}};
    const auto codes = [](const QList<core::Currency> &list) {
        QStringList out;
        for (const core::Currency &c : list)
            out << c.code;
        return out;
    };
    const QList<core::Currency> plain
        = PropertyFormState::availableListingCurrencies(catalogue, QStringLiteral("etb"));
    EXPECT_EQ(codes(plain), (QStringList {QStringLiteral("ETB"), QStringLiteral("USD")}));
    EXPECT_EQ(plain[1].name, QStringLiteral("Dollar")) << "the later record of a code wins";
    // A stored code the catalogue lacks stays, under its own code.
    const QList<core::Currency> kept
        = PropertyFormState::availableListingCurrencies(catalogue, QStringLiteral("xaf"));
    EXPECT_EQ(
        codes(kept), (QStringList {QStringLiteral("ETB"), QStringLiteral("USD"), QStringLiteral("XAF")}));
    EXPECT_EQ(PropertyFormState::listingCurrencyForCode(QStringLiteral(" xaf"), kept),
        (core::Currency {QStringLiteral("XAF"), QStringLiteral("XAF"), QStringLiteral("XAF")}));
    // No code: the birr, without adding it.
    EXPECT_EQ(PropertyFormState::listingCurrencyForCode(QString(), {}).symbol, QStringLiteral("Br"));
    EXPECT_EQ(PropertyFormState::availableListingCurrencies({}, QString()).size(), 0);
}

TEST(PropertyFormParts, ThePathRunsFromTheTopToTheStartAndStopsAtALoop)
{
    const auto model = [](const char *id, std::optional<QString> parent) {
        PropertyModel m;
        m.propertyId = QString::fromLatin1(id);
        m.propertyName = QString::fromLatin1(id).toUpper();
        m.parentId = std::move(parent);
        return m;
    };
    const std::vector<PropertyModel> rows {model("f1", QStringLiteral("b1")), model("s1", std::nullopt),
        model("b1", QStringLiteral("s1")), model("x", QStringLiteral("y")), model("y", QStringLiteral("x"))};
    QStringList names;
    for (const PropertyModel &m : propertyAncestorChain(rows, QStringLiteral("f1")))
        names << m.propertyName;
    EXPECT_EQ(names, (QStringList {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("F1")}));
    EXPECT_TRUE(propertyAncestorChain(rows, QStringLiteral("gone")).empty());
    EXPECT_EQ(propertyAncestorChain(rows, QStringLiteral("x")).size(), 2u);
}

TEST(PropertyFormParts, TheSectionsStandInTwoColumnsFrom900)
{
    // The columns take the sections as their own.
    auto *leading = new QWidget, *details = new QWidget, *listing = new QWidget, *picture = new QWidget;
    for (QWidget *w : {leading, details, listing, picture})
        w->setMinimumSize(50, 40);
    PropertyFormColumns columns(leading, details, listing, picture);
    columns.resize(899, 600);
    columns.show();
    drainEvents();
    EXPECT_FALSE(columns.sideBySide());
    EXPECT_GT(listing->mapTo(&columns, QPoint()).y(), details->mapTo(&columns, QPoint()).y())
        << "narrow: the listing under the details";
    EXPECT_GT(picture->mapTo(&columns, QPoint()).y(), listing->mapTo(&columns, QPoint()).y());
    columns.resize(900, 600);
    drainEvents();
    EXPECT_TRUE(columns.sideBySide());
    EXPECT_GT(listing->mapTo(&columns, QPoint()).x(), details->mapTo(&columns, QPoint()).x());
    EXPECT_GT(listing->mapTo(&columns, QPoint()).y(), picture->mapTo(&columns, QPoint()).y())
        << "wide: the picture over the listing";
    // Without the optional sections one column stays at any width.
    PropertyFormColumns single(nullptr, new QWidget, nullptr, nullptr);
    single.resize(1400, 400);
    single.show();
    drainEvents();
    EXPECT_FALSE(single.sideBySide());
}

TEST(PropertyOwnerDraft, TheCombinedShareStaysWithin100)
{
    const std::vector<PropertyOwner> owners
        = {ownerWith(QStringLiteral("a"), 60), ownerWith(QStringLiteral("b"), 40)};
    struct Case {
        QString id, share;
        bool fits;
    };
    const Case cases[] = {
        {{}, QStringLiteral("0"), true},
        {{}, QStringLiteral("0.5"), false},
        {{}, QString(), true},
        {QStringLiteral("a"), QStringLiteral("70"), false},
        {QStringLiteral("a"), QStringLiteral("60.0000005"), true},
    };
    for (const Case &c : cases) {
        PropertyOwnerDraft d;
        d.id = c.id;
        d.name = QStringLiteral("Hana");
        d.share = c.share;
        const auto errors = d.errors(owners);
        EXPECT_EQ(errors.contains(PropertyOwnerDraft::Field::total), !c.fits) << c.share.toStdString();
        if (!c.fits) {
            EXPECT_EQ(errors.value(PropertyOwnerDraft::Field::total),
                QStringLiteral("Combined ownership cannot exceed 100%."));
        }
    }
    PropertyOwnerDraft bad;
    bad.name = QStringLiteral("  ");
    bad.email = QStringLiteral("hana@");
    bad.share = QStringLiteral("120");
    EXPECT_EQ(bad.errors({}).keys(),
        (QList<PropertyOwnerDraft::Field> {PropertyOwnerDraft::Field::name, PropertyOwnerDraft::Field::email,
            PropertyOwnerDraft::Field::share}));
    PropertyOwnerDraft kept;
    kept.name = QStringLiteral(" Hana ");
    kept.share = QStringLiteral("25");
    const PropertyOwner owner = kept.toOwner();
    EXPECT_EQ(owner.name, QStringLiteral("Hana"));
    EXPECT_FALSE(owner.id.isEmpty());
    EXPECT_EQ(owner.ownershipPercentage, 25.0);
    EXPECT_FALSE(owner.email);
    // An owner opened again keeps the share as stored when saved unchanged (33.33 is not 33.3).
    const PropertyOwner stored = ownerWith(QStringLiteral("c"), 33.33);
    EXPECT_EQ(PropertyOwnerDraft::of(stored).share, QStringLiteral("33.33"));
    EXPECT_EQ(PropertyOwnerDraft::of(stored).toOwner().ownershipPercentage, 33.33);
}

namespace {

class PropertyFormSheetTest : public proptest::PropertyStoreTest {
protected:
    void SetUp() override
    {
        PropertyStoreTest::SetUp();
        m_repository = std::make_unique<PropertyRepositoryImpl>(repository());
        m_bloc = std::make_unique<catalogue::PropertyBloc>(*m_repository, m_session, m_notifier);
    }
    void TearDown() override
    {
        m_bloc.reset();
        m_repository.reset();
        PropertyStoreTest::TearDown();
    }

    static void type(QWidget *sheet, const QString &field, const QString &text)
    {
        auto *f = sheet->findChild<core::CraftedTextFormField *>(QStringLiteral("property_") + field);
        ASSERT_NE(f, nullptr) << field.toStdString();
        QLineEdit *edit = f->effectiveController();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void typeInto(QWidget *root, const QString &name, const QString &text)
    {
        auto *f = root->findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        QTest::keyClicks(f->effectiveController(), text);
    }
    // The editor on screen (a closed one may wait for its deletion).
    static PropertyOwnerEditor *openEditor(QWidget &sheet)
    {
        for (auto *editor : sheet.findChildren<PropertyOwnerEditor *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    static void click(QWidget *root, const QString &name)
    {
        auto *button = root->findChild<QWidget *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::vector<store::Property> stored() { return m_store->get<store::Property>(store::StoreQuery {}); }

    core::DataChangeNotifier m_notifier;
    std::unique_ptr<PropertyRepositoryImpl> m_repository;
    std::unique_ptr<catalogue::PropertyBloc> m_bloc;
};

} // namespace

TEST_F(PropertyFormSheetTest, ASiteWithItsOwnersIsCreatedInOneWrite)
{
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forCreate(core::PropertyType::site, std::nullopt));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool saved = false;
    sheet.onSaved = [&](const Property &) { saved = true; };
    type(&sheet, QStringLiteral("name"), QStringLiteral("  Bole Residences  "));
    type(&sheet, QStringLiteral("area"), QStringLiteral("1,000"));
    click(&sheet, QStringLiteral("addOwner"));
    drainEvents();
    auto *editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    typeInto(editor, QStringLiteral("owner_name"), QStringLiteral("Hana Tesfaye"));
    typeInto(editor, QStringLiteral("owner_ownershipPercentage"), QStringLiteral("60"));
    click(editor, QStringLiteral("ownerSave"));
    drainEvents();
    click(&sheet, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().propertyName, QStringLiteral("Bole Residences"));
    EXPECT_EQ(rows.front().propertyArea, 1000.0);
    const auto model = StorePropertyMapper::toModel(rows.front());
    ASSERT_TRUE(model.owners);
    ASSERT_EQ(model.owners->size(), 1u);
    EXPECT_EQ(model.owners->front().name, QStringLiteral("Hana Tesfaye"));
}

// Each owner's "Owner actions" menu, named after the owner and reached by keyboard, edits or
// deletes that owner alone, in the form and, for a stored site, in the store.
TEST_F(PropertyFormSheetTest, EachOwnerHasAnActionsMenuThatEditsOrDeletesIt)
{
    const auto trigger = [](QWidget &page, const QString &owner) -> QAbstractButton * {
        const QString name = QStringLiteral("Owner actions ") + owner;
        for (auto *button : page.findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == name)
                return button;
        return nullptr;
    };
    const auto names = [](const std::vector<PropertyOwner> &list) {
        QStringList out;
        for (const PropertyOwner &o : list)
            out << o.name;
        return out;
    };
    PropertyOwner hana = ownerWith(QStringLiteral("a"), 60);
    hana.name = QStringLiteral("Hana");
    PropertyOwner abel = ownerWith(QStringLiteral("b"), 40);
    abel.name = QStringLiteral("Abel");
    PropertyFormState state = site(QStringLiteral("Bole"));
    state.owners = {hana, abel};
    PropertyDetailsPage page(*m_bloc, state);
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // Space opens the menu on Edit; Down and Return choose Delete, which takes Hana alone.
    QAbstractButton *hanaMenu = trigger(page, QStringLiteral("Hana"));
    ASSERT_NE(hanaMenu, nullptr);
    EXPECT_EQ(hanaMenu->toolTip(), QStringLiteral("Owner actions"));
    hanaMenu->setFocus();
    QTest::keyClick(hanaMenu, Qt::Key_Space);
    drainEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ownerEdit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ownerDelete"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(names(page.formValues().owners), QStringList {QStringLiteral("Abel")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows drawn before
    EXPECT_EQ(trigger(page, QStringLiteral("Hana")), nullptr);
    EXPECT_EQ(openEditor(page), nullptr) << "deleting opens no editor";

    // Edit opens the editor on that owner.
    QAbstractButton *abelMenu = trigger(page, QStringLiteral("Abel"));
    ASSERT_NE(abelMenu, nullptr);
    QTest::mouseClick(abelMenu, Qt::LeftButton);
    drainEvents();
    auto *edit = QApplication::focusWidget();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->objectName(), QStringLiteral("ownerEdit"));
    QTest::mouseClick(edit, Qt::LeftButton);
    drainEvents();
    ASSERT_NE(openEditor(page), nullptr);
    EXPECT_EQ(openEditor(page)->draft().name, QStringLiteral("Abel"));

    // A stored site loses the deleted owner in the store too.
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    for (const PropertyOwner &owner : {hana, abel})
        ASSERT_TRUE(runTask(m_repository->addOwnerToProperty(owner, QStringLiteral("s1"))).has_value());
    const PropertyModel model = StorePropertyMapper::toModel(this->stored().front());
    ASSERT_TRUE(model.owners && model.owners->size() == 2u);
    PropertyDetailsPage storedPage(*m_bloc, PropertyFormState::forEdit(model));
    storedPage.resize(480, 900);
    storedPage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&storedPage));
    QAbstractButton *storedMenu = trigger(storedPage, QStringLiteral("Abel"));
    ASSERT_NE(storedMenu, nullptr);
    QTest::mouseClick(storedMenu, Qt::LeftButton);
    drainEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        const auto owners = StorePropertyMapper::toModel(this->stored().front()).owners;
        return owners && names(*owners) == QStringList {QStringLiteral("Hana")};
    }));
}

// While an edited property is read again its text fields turn a spinner and take no typing, also
// when drawn anew meanwhile; a property being created never waits.
TEST_F(PropertyFormSheetTest, TheTextFieldsWaitWhileTheStoredPropertyIsReadAgain)
{
    struct RereadingPage : PropertyDetailsPage {
        using PropertyDetailsPage::PropertyDetailsPage;
        bool isRefreshing() const override { return rereading; }
        void setRereading(bool on)
        {
            rereading = on;
            showRefreshing();
        }
        bool rereading = false;
    };
    const auto fields = [](QWidget &page) {
        QList<core::CraftedTextFormField *> out;
        for (const char *name :
            {"property_name", "property_address", "property_area", "property_rentPrice"}) {
            auto *f = page.findChild<core::CraftedTextFormField *>(QString::fromLatin1(name));
            if (f && f->isVisible())
                out << f;
        }
        return out;
    };
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    RereadingPage page(*m_bloc, PropertyFormState::forEdit(StorePropertyMapper::toModel(stored().front())));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_EQ(fields(page).size(), 4);
    for (auto *f : fields(page))
        EXPECT_FALSE(f->isLoading()) << f->objectName().toStdString();

    page.setRereading(true);
    for (auto *f : fields(page))
        EXPECT_TRUE(f->isLoading()) << f->objectName().toStdString();
    auto *name = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
    const QString before = name->text();
    QTest::keyClicks(name->effectiveController(), QStringLiteral("x"));
    EXPECT_EQ(name->text(), before);
    applyScreenVariant({.size = {400, 800}, .dark = true, .amharic = true});
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(fields(page).size(), 4);
    for (auto *f : fields(page))
        EXPECT_TRUE(f->isLoading()) << "drawn anew: " << f->objectName().toStdString();

    page.setRereading(false);
    for (auto *f : fields(page))
        EXPECT_FALSE(f->isLoading()) << f->objectName().toStdString();
    name = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
    QTest::keyClicks(name->effectiveController(), QStringLiteral("x"));
    EXPECT_EQ(name->text(), before + QStringLiteral("x"));
    applyScreenVariant({.size = {1280, 720}});
    drainEvents();

    RereadingPage creating(*m_bloc, site(QStringLiteral("Bole")));
    creating.show();
    creating.setRereading(true);
    ASSERT_FALSE(fields(creating).isEmpty());
    for (auto *f : fields(creating))
        EXPECT_FALSE(f->isLoading()) << "creating: " << f->objectName().toStdString();
}

TEST_F(PropertyFormSheetTest, BadInputWritesNothing)
{
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forCreate(std::nullopt, std::nullopt));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto before = allTables();
    type(&sheet, QStringLiteral("name"), QStringLiteral("   "));
    type(&sheet, QStringLiteral("rentPrice"), QStringLiteral("."));
    click(&sheet, QStringLiteral("propertySave"));
    drainEvents();
    auto *name = sheet.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
    EXPECT_EQ(name->errorText(), QStringLiteral("Property name is required"));
    auto *price = sheet.findChild<core::CraftedTextFormField *>(QStringLiteral("property_rentPrice"));
    EXPECT_FALSE(price->errorText().isEmpty());
    auto *typeError = sheet.findChild<QLabel *>(QStringLiteral("propertyTypeError"));
    ASSERT_NE(typeError, nullptr);
    EXPECT_EQ(typeError->text(), QStringLiteral("Property type is required"));
    EXPECT_FALSE(sheet.isSaving());
    EXPECT_EQ(allTables(), before);

    // An owner share beyond the others' is refused in the editor and kept out of the form.
    click(&sheet, QStringLiteral("propertyType_site"));
    drainEvents();
    click(&sheet, QStringLiteral("addOwner"));
    drainEvents();
    auto *editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    typeInto(editor, QStringLiteral("owner_name"), QStringLiteral("Hana"));
    typeInto(editor, QStringLiteral("owner_ownershipPercentage"), QStringLiteral("100"));
    click(editor, QStringLiteral("ownerSave"));
    drainEvents();
    click(&sheet, QStringLiteral("addOwner"));
    drainEvents();
    editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    typeInto(editor, QStringLiteral("owner_name"), QStringLiteral("Abel"));
    typeInto(editor, QStringLiteral("owner_ownershipPercentage"), QStringLiteral("1"));
    click(editor, QStringLiteral("ownerSave"));
    auto *error = editor->findChild<QLabel *>(QStringLiteral("ownerError"));
    EXPECT_EQ(error->text(), QStringLiteral("Combined ownership cannot exceed 100%."));
    EXPECT_EQ(sheet.formValues().owners.size(), 1u);
}

// The rows fold to what they hold, open again where a message stands, and Less and More take
// the optional sections away and back.
TEST_F(PropertyFormSheetTest, TheRowsFoldToTheirValuesAndOpenWhereAMessageStands)
{
    PropertyDetailsPage page(*m_bloc, PropertyFormState::forCreate(std::nullopt, std::nullopt));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto row = [&](const char *key) {
        return page.findChild<core::ExpandableItem *>(
            QStringLiteral("propertyRow-") + QString::fromLatin1(key).remove(QLatin1Char(' ')));
    };
    const auto expandAll
        = [&] { return page.findChild<PropertyActionButton *>(QStringLiteral("propertyExpandAll")); };
    ASSERT_NE(row("Property Name"), nullptr);
    EXPECT_TRUE(row("Property Name")->isExpanded());
    EXPECT_EQ(expandAll()->options().label, QStringLiteral("Collapse"));

    // A typed value shows in its row once closed.
    type(&page, QStringLiteral("area"), QStringLiteral("120"));
    QTest::mouseClick(row("Property Area")->header(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(row("Property Area")->isExpanded());
    EXPECT_EQ(row("Property Area")->displayedValue(), QStringLiteral("120"));
    EXPECT_EQ(expandAll()->options().label, QStringLiteral("Expand")) << "one row is closed";

    // The level tiles: the one chosen carries the mark and names the row.
    click(&page, QStringLiteral("propertyType_building"));
    drainEvents();
    auto *building = page.findChild<PropertyTypeTile *>(QStringLiteral("propertyType_building"));
    ASSERT_NE(building, nullptr);
    EXPECT_TRUE(building->isSelected());
    EXPECT_TRUE(building->isChecked());
    EXPECT_FALSE(page.findChild<PropertyTypeTile *>(QStringLiteral("propertyType_site"))->isSelected());
    EXPECT_EQ(row("Property Type")->displayedValue(), QStringLiteral("Building"));

    // Collapse closes every row; a save without a name opens the name row with its message.
    click(&page, QStringLiteral("propertyExpandAll"));
    drainEvents();
    click(&page, QStringLiteral("propertyExpandAll"));
    drainEvents();
    EXPECT_FALSE(row("Property Name")->isExpanded());
    EXPECT_EQ(row("Property Name")->displayedValue(), QStringLiteral("Not Set"));
    const auto before = allTables();
    click(&page, QStringLiteral("propertySave"));
    drainEvents();
    EXPECT_TRUE(row("Property Name")->isExpanded());
    EXPECT_FALSE(row("Property Area")->isExpanded());
    EXPECT_EQ(page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"))->errorText(),
        QStringLiteral("Property name is required"));
    EXPECT_EQ(allTables(), before);

    // Less: only the details remain; More: listing open again.
    click(&page, QStringLiteral("propertyShowMore"));
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("propertyListingSection")), nullptr);
    EXPECT_EQ(page.findChild<PropertyActionButton *>(QStringLiteral("propertyShowMore"))->options().label,
        QStringLiteral("More"));
    click(&page, QStringLiteral("propertyShowMore"));
    drainEvents();
    ASSERT_NE(page.findChild<QWidget *>(QStringLiteral("propertyListingSection")), nullptr);
    EXPECT_TRUE(row("Property Condition")->isExpanded());
    // What was typed stays through each redraw.
    EXPECT_EQ(page.formValues().area, QStringLiteral("120"));
}

// The header of an edited room names the site, building and floor above it, not the room; a site
// has none. The market type and condition rows take the icon and name of their value.
TEST_F(PropertyFormSheetTest, TheHeaderShowsThePathAboveThePropertyAndTheRowsTheirValues)
{
    const auto model = [](const char *id, const char *type, std::optional<QString> parent) {
        PropertyModel m;
        m.propertyId = QString::fromLatin1(id);
        m.propertyName = QStringLiteral("Name ") + QString::fromLatin1(id);
        m.propertyType = QString::fromLatin1(type);
        m.parentId = std::move(parent);
        return m;
    };
    const QMap<QString, PropertyModel> rows {{QStringLiteral("s1"), model("s1", "site", std::nullopt)},
        {QStringLiteral("b1"), model("b1", "building", QStringLiteral("s1"))},
        {QStringLiteral("f1"), model("f1", "floor", QStringLiteral("b1"))}};
    const auto reader = [rows](QString id) -> QCoro::Task<std::optional<PropertyModel>> {
        co_return rows.contains(id) ? std::optional(rows.value(id)) : std::nullopt;
    };
    PropertyModel room = model("r1", "room", QStringLiteral("f1"));
    room.propertyCondition = core::AssetCondition::moveInReady;
    room.marketPropertyType = core::MarketPropertyType::office;
    PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(room));
    page.readProperty = reader;
    page.resize(1280, 800);
    page.show();
    page.loadHierarchy();
    ASSERT_TRUE(
        waitUntil([&] { return page.findChild<QWidget *>(QStringLiteral("propertyFormBreadcrumb")); }));
    for (const char *id : {"s1", "b1", "f1"})
        EXPECT_NE(
            page.findChild<QWidget *>(QStringLiteral("propertyFormAncestor-") + QLatin1String(id)), nullptr)
            << id;
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("propertyFormAncestor-r1")), nullptr);
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("propertyFormPublicListing")), nullptr)
        << "no listing without a signed-in account's page";
    auto *condition = page.findChild<core::ExpandableItem *>(QStringLiteral("propertyRow-PropertyCondition"));
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(
        condition->displayedValue(), SlangUtils::tr(core::translationKey(core::AssetCondition::moveInReady)));
    auto *market = page.findChild<core::ExpandableItem *>(QStringLiteral("propertyRow-PropertyItemType"));
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->displayedValue(), QStringLiteral("Office"));
    // The currency is a searchable choice that holds the stored code.
    auto *currency = page.findChild<core::CraftedDropdownField *>(QStringLiteral("property_currency"));
    ASSERT_NE(currency, nullptr);
    EXPECT_EQ(currency->options().mode, core::DropdownMode::search);
    EXPECT_EQ(currency->value().toString(), QStringLiteral("ETB"));
    ASSERT_TRUE(pickDropdownEntry(currency, currency->listLabel(QStringLiteral("USD"))));
    drainEvents();
    EXPECT_EQ(page.formValues().currencyCode, QStringLiteral("USD"));
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(page, QStringLiteral("property-form-room-edit")).size(), 8);
    }

    PropertyDetailsPage site(*m_bloc, PropertyFormState::forEdit(rows.value(QStringLiteral("s1"))));
    site.readProperty = reader;
    site.show();
    site.loadHierarchy();
    drainEvents();
    EXPECT_EQ(site.findChild<QWidget *>(QStringLiteral("propertyFormBreadcrumb")), nullptr);
}

TEST_F(PropertyFormSheetTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    PropertyFormState state = PropertyFormState::forCreate(core::PropertyType::site, std::nullopt);
    state.name = QStringLiteral("Bole Residences");
    state.area = QStringLiteral("1,200");
    state.listingPurpose = core::PropertyListingPurpose::rent;
    state.price = QStringLiteral("18,500");
    state.owners = {ownerWith(QStringLiteral("a"), 60)};
    PropertyDetailsPage sheet(*m_bloc, state);
    sheet.setPicturePicker(
        []() -> QCoro::Task<std::optional<core::PreparedLocalMedia>> { co_return std::nullopt; });
    sheet.resize(1280, 720);
    sheet.show();
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-form")).size(), 8);
    click(&sheet, QStringLiteral("addOwner"));
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-form-owner-editor")).size(), 8);
    // Every row closed on what it holds.
    click(&sheet, QStringLiteral("propertyExpandAll"));
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-form-collapsed")).size(), 8);
}

TEST_F(PropertyFormSheetTest, BulkCountersStayWithinTheirBoundsThenAGoodLayoutIsStored)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), QStringLiteral("s1"));
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 700);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    const auto before = allTables();
    // Nothing to add yet: Create has no action and writes nothing.
    click(&sheet, QStringLiteral("bulkCreate"));
    drainEvents();
    EXPECT_FALSE(sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkCreate"))->options().enabled);
    EXPECT_EQ(allTables(), before);

    const struct {
        const char *name;
        int maximum;
        const char *caption;
    } counters[] = {
        {"bulk_floor_-1", 20, "Floors"},
        {"bulk_basement_-1", 5, "Basements"},
        {"bulk_room_-1", 50, "Rooms per floor"},
    };
    for (const auto &c : counters) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        auto *counter = sheet.findChild<BulkCounter *>(name);
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->slider()->accessibleName(), QString::fromLatin1(c.caption));
        EXPECT_FALSE(counter->decreaseButton()->isEnabled()) << "at 0";
        EXPECT_TRUE(counter->increaseButton()->isEnabled());
        // End takes the slider to its maximum, where the increase button stops.
        counter->slider()->setFocus();
        QTest::keyClick(counter->slider(), Qt::Key_End);
        drainEvents();
        counter = sheet.findChild<BulkCounter *>(name);
        EXPECT_EQ(counter->value(), c.maximum);
        EXPECT_EQ(counter->findChild<QLabel *>(QStringLiteral("caption"))->text(),
            QStringLiteral("%1: %2").arg(QString::fromLatin1(c.caption)).arg(c.maximum));
        EXPECT_FALSE(counter->increaseButton()->isEnabled());
        QTest::mouseClick(counter->increaseButton(), Qt::LeftButton);
        QTest::keyClick(counter->slider(), Qt::Key_Right);
        drainEvents();
        counter = sheet.findChild<BulkCounter *>(name);
        EXPECT_EQ(counter->value(), c.maximum);
        QTest::mouseClick(counter->decreaseButton(), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(countOf(sheet, name), c.maximum - 1);
        slide(sheet, name, 0);
    }

    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    slide(sheet, QStringLiteral("bulk_room_-1"), 3);
    // A narrow sheet shows its summary only when asked, pinned above the form.
    EXPECT_FALSE(sheet.showSummary());
    EXPECT_EQ(sheet.findChild<properties::PropertyCreationSummary *>(), nullptr);
    sheet.setSummaryVisibility(true);
    drainEvents();
    auto *pinned
        = sheet.findChild<properties::PropertyCreationSummary *>(QStringLiteral("bulkPinnedSummary"));
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->findChild<QLabel *>(QStringLiteral("summaryTotal"))->text(), QStringLiteral("8"));
    EXPECT_EQ(pinned->values().floors, 2);
    EXPECT_EQ(pinned->values().rooms, 6);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    int floorsStored = 0, roomsStored = 0;
    for (const auto &row : stored()) {
        floorsStored += row.propertyType == core::PropertyType::floor;
        roomsStored += row.propertyType == core::PropertyType::room;
    }
    EXPECT_EQ(floorsStored, 2);
    EXPECT_EQ(roomsStored, 6);
}

TEST_F(PropertyFormSheetTest, CustomRoomCountsGiveEachNewLevelItsOwnRooms)
{
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    const auto counter = [&](const QString &name) { return sheet.findChild<BulkCounter *>(name); };
    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    slide(sheet, QStringLiteral("bulk_basement_-1"), 1);
    slide(sheet, QStringLiteral("bulk_room_-1"), 4);
    click(&sheet, QStringLiteral("bulk_custom_-1"));
    drainEvents();
    ASSERT_EQ(counter(QStringLiteral("bulk_room_-1")), nullptr) << "one count per level instead";
    // Each level under its name, starting from the equal counts (a basement holds none by default).
    QStringList captions;
    QList<int> values;
    for (int i = 0; i < 3; ++i) {
        auto *c = counter(QStringLiteral("bulk_level_-1_%1").arg(i));
        ASSERT_NE(c, nullptr) << i;
        captions << c->slider()->accessibleName();
        values << c->value();
    }
    EXPECT_EQ(captions, (QStringList {"Basement Floor 1", "Ground Floor", "1st Floor"}));
    EXPECT_EQ(values, (QList<int> {0, 4, 4}));
    slide(sheet, QStringLiteral("bulk_level_-1_0"), 1);
    slide(sheet, QStringLiteral("bulk_level_-1_2"), 3);
    // A third floor adds its level; the floors counter keeps the focus through the rebuild.
    slide(sheet, QStringLiteral("bulk_floor_-1"), 3);
    ASSERT_TRUE(waitUntil([&] { return counter(QStringLiteral("bulk_level_-1_3")) != nullptr; }));
    EXPECT_TRUE(counter(QStringLiteral("bulk_floor_-1"))->slider()->hasFocus());
    EXPECT_EQ(
        counter(QStringLiteral("bulk_level_-1_3"))->slider()->accessibleName(), QStringLiteral("2nd Floor"));
    slide(sheet, QStringLiteral("bulk_level_-1_0"), 1);
    slide(sheet, QStringLiteral("bulk_level_-1_1"), 2);
    slide(sheet, QStringLiteral("bulk_level_-1_2"), 3);
    slide(sheet, QStringLiteral("bulk_level_-1_3"), 0);
    EXPECT_EQ(sheet.summaryValues().rooms, 6);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    QHash<QString, QString> nameOf;
    for (const auto &row : stored())
        nameOf.insert(row.propertyId.value_or(QString()), row.propertyName);
    QMap<QString, int> roomsUnder;
    for (const auto &row : stored())
        if (row.propertyType == core::PropertyType::room)
            ++roomsUnder[nameOf.value(row.parentId.value_or(QString()))];
    EXPECT_EQ(roomsUnder.size(), 3) << "the top floor holds none";
    EXPECT_EQ(roomsUnder.value(QStringLiteral("Ground Floor")), 2);
    EXPECT_EQ(roomsUnder.value(QStringLiteral("1st Floor")), 3);
    roomsUnder.remove(QStringLiteral("Ground Floor"));
    roomsUnder.remove(QStringLiteral("1st Floor"));
    EXPECT_EQ(roomsUnder.values(), QList<int> {1}) << "the basement";
}

// Equal or Custom is one segmented choice: each segment is named, the arrows move the choice and
// the sheet follows it.
TEST_F(PropertyFormSheetTest, TheRoomCountChoiceIsOneSegmentedControlTheArrowsMove)
{
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    // The visible one: the sheet drawn before may wait for its deletion, the one drawn anew shows on
    // a later turn.
    const auto segment = [&](const char *name) {
        for (auto *button : sheet.findChildren<QAbstractButton *>(QString::fromLatin1(name)))
            if (button->isVisible())
                return button;
        return static_cast<QAbstractButton *>(nullptr);
    };
    const auto shown = [&](const char *name) { return waitUntil([&] { return segment(name) != nullptr; }); };
    ASSERT_TRUE(shown("bulk_equal_-1"));
    ASSERT_TRUE(shown("bulk_custom_-1"));
    EXPECT_EQ(segment("bulk_equal_-1")->accessibleName(), QStringLiteral("Equal"));
    EXPECT_EQ(segment("bulk_custom_-1")->accessibleName(), QStringLiteral("Custom"));
    EXPECT_TRUE(segment("bulk_equal_-1")->isChecked());
    EXPECT_EQ(segment("bulk_equal_-1")->parentWidget(), segment("bulk_custom_-1")->parentWidget());
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    segment("bulk_equal_-1")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(segment("bulk_equal_-1"), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return sheet.findChild<BulkCounter *>(QStringLiteral("bulk_level_-1_0")); }));
    EXPECT_EQ(sheet.findChild<BulkCounter *>(QStringLiteral("bulk_room_-1")), nullptr);
    ASSERT_TRUE(shown("bulk_custom_-1"));
    EXPECT_TRUE(segment("bulk_custom_-1")->isChecked());
    EXPECT_TRUE(waitUntil([&] {
        auto *custom = segment("bulk_custom_-1");
        return custom && custom->hasFocus();
    })) << "the focus stays on the choice over the rebuild";
    QTest::keyClick(segment("bulk_custom_-1"), Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return sheet.findChild<BulkCounter *>(QStringLiteral("bulk_room_-1")); }));
    ASSERT_TRUE(shown("bulk_equal_-1"));
    EXPECT_TRUE(segment("bulk_equal_-1")->isChecked());
}

// The value stands over the handle while the slider is held or moved by keys, and goes with it.
TEST(BulkCounter, ShowsItsValueOverTheHandleWhileMoved)
{
    BulkCounter counter(QStringLiteral("Floors"), 20, 3);
    counter.resize(320, 80);
    counter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&counter));
    QLabel *bubble = counter.valueBubble();
    EXPECT_FALSE(bubble->isVisible());
    counter.slider()->setFocus();
    QTest::keyClick(counter.slider(), Qt::Key_Right);
    EXPECT_EQ(counter.value(), 4);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->text(), QStringLiteral("4"));
    const int at4 = bubble->geometry().center().x();
    QTest::keyClick(counter.slider(), Qt::Key_End);
    EXPECT_EQ(bubble->text(), QStringLiteral("20"));
    EXPECT_GT(bubble->geometry().center().x(), at4);
    EXPECT_LE(bubble->geometry().right(), counter.width()) << "kept inside the counter";
    EXPECT_LT(bubble->geometry().bottom(), counter.slider()->geometry().center().y()) << "above the handle";
    ASSERT_TRUE(waitUntil([&] { return !bubble->isVisible(); }, std::chrono::seconds(5)));

    // Held with the mouse: shown until released.
    // At 20 the handle stands at the slider's far end.
    const QPoint press(counter.slider()->width() - 4, counter.slider()->height() / 2);
    QTest::mousePress(counter.slider(), Qt::LeftButton, {}, press);
    EXPECT_TRUE(counter.isDragging());
    EXPECT_TRUE(bubble->isVisible());
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(counter, QStringLiteral("bulk-counter-held")).size(), 8);
    }
    QTest::mouseRelease(counter.slider(), Qt::LeftButton, {}, press);
    EXPECT_FALSE(bubble->isVisible());
}

TEST_F(PropertyFormSheetTest, ABuildingGroupIsRemovedAndTheOthersKeepWhatWasTyped)
{
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto field
        = [&](const QString &name) { return sheet.findChild<core::CraftedTextFormField *>(name); };
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = field(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulk-remove-0")), nullptr) << "one group stays";
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    for (const char *name : {"Tower B", "Tower C"}) {
        click(&sheet, QStringLiteral("bulk-add-group"));
        drainEvents();
        set(QStringLiteral("bulk_name_%1").arg(sheet.state().groups.size() - 1), QString::fromLatin1(name));
    }
    slide(sheet, QStringLiteral("bulk_floor_2"), 4);
    click(&sheet, QStringLiteral("bulk-remove-1"));
    drainEvents();
    ASSERT_EQ(sheet.state().groups.size(), 2);
    EXPECT_EQ(field(QStringLiteral("bulk_name_1"))->text(), QStringLiteral("Tower C"));
    EXPECT_EQ(countOf(sheet, QStringLiteral("bulk_floor_1")), 4);
    EXPECT_EQ(sheet.summaryValues().buildings, 2);
    click(&sheet, QStringLiteral("bulk-remove-0"));
    drainEvents();
    ASSERT_EQ(sheet.state().groups.size(), 1);
    EXPECT_EQ(field(QStringLiteral("bulk_name_0"))->text(), QStringLiteral("Tower C"));
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulk-remove-0")), nullptr);
}

TEST_F(PropertyFormSheetTest, ALaterBuildingTakesAnEarlierSiteFromTheDropdown)
{
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = sheet.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    const auto reuse = [&](int group) {
        return sheet.findChild<core::AppPreferenceSwitch *>(QStringLiteral("bulk-reuse-site-%1").arg(group));
    };
    EXPECT_NE(sheet.findChild<QWidget *>(QStringLiteral("bulkIntroBanner")), nullptr);
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    click(&sheet, QStringLiteral("bulk-add-group"));
    drainEvents();
    EXPECT_EQ(reuse(0), nullptr) << "the first group has its own site";
    ASSERT_NE(reuse(1), nullptr);
    EXPECT_FALSE(reuse(1)->isEnabled()) << "no earlier site to take";

    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
    set(QStringLiteral("bulk_site_1"), QStringLiteral("Elsewhere"));
    drainEvents();
    ASSERT_TRUE(reuse(1)->isEnabled());
    EXPECT_EQ(reuse(1)->accessibleName(), QStringLiteral("Use a site already entered 2"));
    QTest::mouseClick(reuse(1), Qt::LeftButton);
    drainEvents();
    ASSERT_NE(reuse(1), nullptr);
    EXPECT_TRUE(reuse(1)->value());
    EXPECT_EQ(sheet.findChild<core::CraftedTextFormField *>(QStringLiteral("bulk_site_1")), nullptr);
    auto *choice = sheet.findChild<core::CraftedDropdownField *>(QStringLiteral("bulk-site-choice-1"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->optionList(), (QList<QVariant> {QVariant(0)}));
    EXPECT_EQ(choice->listLabel(QVariant(0)), QStringLiteral("Bole"));
    // A new name for the first site goes with the group that took it.
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Piassa"));
    drainEvents();
    EXPECT_EQ(sheet.summaryValues().sites, 1);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    QMap<QString, std::optional<QString>> parents;
    QString siteId;
    for (const auto &row : stored()) {
        parents.insert(row.propertyName, row.parentId);
        if (row.propertyType == core::PropertyType::site) {
            EXPECT_EQ(row.propertyName, QStringLiteral("Piassa"));
            siteId = row.propertyId.value_or(QString());
        }
    }
    EXPECT_EQ(parents.value(QStringLiteral("Tower A")), siteId);
    EXPECT_EQ(parents.value(QStringLiteral("Tower B")), siteId);
    EXPECT_FALSE(parents.contains(QStringLiteral("Elsewhere")));
}

TEST_F(PropertyFormSheetTest, AFailedBulkRequestLeavesTheWayToReviewWhatWasSaved)
{
    // A floor sheet pointed at a building: the controller refuses it.
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::floor, QStringLiteral("b1"));
    sheet.resize(480, 760);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    int reviewed = 0;
    sheet.onReviewProperties = [&] { ++reviewed; };
    slide(sheet, QStringLiteral("bulk_room_-1"), 3);
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulkReviewProperties")), nullptr);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(
        waitUntil([&] { return sheet.findChild<QWidget *>(QStringLiteral("bulkNotice")) != nullptr; }));
    auto *notice = sheet.findChild<LeaseNoticeBanner *>(QStringLiteral("bulkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->showsMessage()) << "the reason stands under the warning";
    EXPECT_FALSE(sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkCreate"))->options().enabled);
    auto *review = sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkReviewProperties"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->options().label, QStringLiteral("Review Properties"));
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet-recovery")).size(), 8);
    }
    click(&sheet, QStringLiteral("bulkReviewProperties"));
    EXPECT_EQ(reviewed, 1);
}

TEST_F(PropertyFormSheetTest, TheBannerSaysWhatEachLevelCreates)
{
    const struct {
        core::PropertyType level;
        const char *text;
    } cases[] = {
        {core::PropertyType::site, "Quickly scaffold a new building, floors, and rooms."},
        {core::PropertyType::building, "Add floors and rooms under the current building."},
        {core::PropertyType::floor, "Create multiple rooms in a floor with one action."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BulkCreateSheet::subtitleFor(c.level), QString::fromUtf8(c.text));
    EXPECT_FALSE(BulkCreateSheet::subtitleFor(core::PropertyType::room));
    BulkCreateSheet room(*m_bloc, core::PropertyType::room, QStringLiteral("r1"));
    EXPECT_EQ(room.findChild<QWidget *>(QStringLiteral("bulkIntroBanner")), nullptr);
}

TEST_F(PropertyFormSheetTest, EveryBulkFieldIsCaptionedWithWhatItHolds)
{
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    addProperty(QStringLiteral("f1"), QStringLiteral("floor"), QStringLiteral("b1"));
    struct Case {
        core::PropertyType level;
        std::optional<QString> parent;
        QList<std::pair<QString, QString>> fields; // object name, caption
        QList<std::pair<QString, QString>> counters; // object name, accessible name
    };
    const QList<Case> cases {
        {core::PropertyType::site, std::nullopt,
            {{"bulk_site_0", "Site Name"}, {"bulk_name_0", "Building Name *"}},
            {{"bulk_floor_0", "Floors"}, {"bulk_basement_0", "Basements"},
                {"bulk_room_0", "Rooms per floor"}}},
        {core::PropertyType::building, QStringLiteral("b1"), {},
            {{"bulk_floor_-1", "Floors"}, {"bulk_basement_-1", "Basements"},
                {"bulk_room_-1", "Rooms per floor"}}},
        {core::PropertyType::floor, QStringLiteral("f1"), {}, {{"bulk_room_-1", "Rooms per floor"}}},
    };
    for (const Case &c : cases) {
        BulkCreateSheet sheet(*m_bloc, c.level, c.parent);
        sheet.resize(480, 700);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        for (const auto &[name, caption] : c.fields) {
            SCOPED_TRACE(name.toStdString());
            auto *field = sheet.findChild<core::CraftedTextFormField *>(name);
            ASSERT_NE(field, nullptr);
            // A filled field hides its hint: the caption above it says what it holds.
            auto *label = field->parentWidget()->findChild<QLabel *>(QStringLiteral("caption"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), caption);
            EXPECT_TRUE(label->isVisible());
            // A screen reader reads the caption without the required mark.
            QString read = caption;
            read.remove(QStringLiteral(" *"));
            EXPECT_EQ(field->effectiveController()->accessibleName(), read);
        }
        for (const auto &[name, read] : c.counters) {
            SCOPED_TRACE(name.toStdString());
            auto *counter = sheet.findChild<BulkCounter *>(name);
            ASSERT_NE(counter, nullptr);
            EXPECT_EQ(counter->findChild<QLabel *>(QStringLiteral("caption"))->text(),
                read + QStringLiteral(": 0"));
            EXPECT_EQ(counter->slider()->accessibleName(), read);
            EXPECT_EQ(counter->increaseButton()->accessibleName(), QStringLiteral("Increase ") + read);
            EXPECT_EQ(counter->decreaseButton()->accessibleName(), QStringLiteral("Decrease ") + read);
        }
    }
}

TEST_F(PropertyFormSheetTest, BulkScreens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = sheet.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    slide(sheet, QStringLiteral("bulk_floor_0"), 5);
    slide(sheet, QStringLiteral("bulk_room_0"), 4);
    click(&sheet, QStringLiteral("bulk-add-group"));
    drainEvents();
    set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
    slide(sheet, QStringLiteral("bulk_floor_1"), 3);
    slide(sheet, QStringLiteral("bulk_basement_1"), 1);
    // The second tower's rooms level by level.
    click(&sheet, QStringLiteral("bulk_custom_1"));
    drainEvents();
    slide(sheet, QStringLiteral("bulk_level_1_1"), 6);
    drainEvents();
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet")).size(), 8);
    auto *reuse = sheet.findChild<QWidget *>(QStringLiteral("bulk-reuse-site-1"));
    ASSERT_NE(reuse, nullptr);
    QTest::mouseClick(reuse, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet-reused-site")).size(), 8);
}

TEST_F(PropertyFormSheetTest, AnEditIsStoredWithItsNewValues)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    const PropertyModel stored = StorePropertyMapper::toModel(this->stored().front());
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forEdit(stored));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool saved = false;
    sheet.onSaved = [&](const Property &) { saved = true; };
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("propertyType_site")), nullptr); // the level stays
    type(&sheet, QStringLiteral("name"), QStringLiteral("Bole Heights "));
    click(&sheet, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    EXPECT_EQ(this->stored().front().propertyName, QStringLiteral("Bole Heights"));
}

// The page holds the form's values: a redraw in another theme and language builds the fields from
// them, with an open owner editor and what was typed into it, and the save takes them all.
TEST_F(PropertyFormSheetTest, ThePageKeepsWhatWasTypedOverARedrawAndSavesIt)
{
    PropertyDetailsPage page(*m_bloc, PropertyFormState::forCreate(core::PropertyType::site, std::nullopt));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    type(&page, QStringLiteral("name"), QStringLiteral("Bole Residences"));
    type(&page, QStringLiteral("address"), QStringLiteral("Bole Road"));
    type(&page, QStringLiteral("area"), QStringLiteral("1,250.5"));
    const auto dropdown = [&](const char *name) {
        return page.findChild<core::CraftedDropdownField *>(QString::fromLatin1(name));
    };
    const auto choose = [&](const char *name, const QString &label) {
        ASSERT_TRUE(pickDropdownEntry(dropdown(name), label)) << name;
        drainEvents();
    };
    choose("listingPurpose", SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::rent)));
    choose("rentPeriod", SlangUtils::tr(core::translationKey(core::RentPeriod::year)));
    type(&page, QStringLiteral("rentPrice"), QStringLiteral("18,500"));
    click(&page, QStringLiteral("addOwner"));
    drainEvents();
    ASSERT_NE(openEditor(page), nullptr);
    typeInto(openEditor(page), QStringLiteral("owner_name"), QStringLiteral("Hana"));

    applyScreenVariant({.size = {400, 800}, .dark = true, .amharic = true});
    drainEvents();
    const auto textOf = [&](const char *field) {
        auto *f = page.findChild<core::CraftedTextFormField *>(
            QStringLiteral("property_") + QLatin1String(field));
        return f ? f->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(textOf("name"), QStringLiteral("Bole Residences"));
    EXPECT_EQ(textOf("address"), QStringLiteral("Bole Road"));
    EXPECT_EQ(textOf("area"), QStringLiteral("1,250.5"));
    EXPECT_EQ(textOf("rentPrice"), QStringLiteral("18,500"));
    ASSERT_NE(dropdown("rentPeriod"), nullptr);
    EXPECT_EQ(dropdown("rentPeriod")->value().toInt(), int(core::RentPeriod::year));
    // Each redraw takes the form it replaces away, its save action too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("propertySave")).size(), 1);
    PropertyOwnerEditor *editor = openEditor(page);
    ASSERT_NE(editor, nullptr) << "the owner editor stays open";
    EXPECT_EQ(editor->draft().name, QStringLiteral("Hana"));
    applyScreenVariant({.size = {1280, 720}});
    drainEvents();
    // One save action, in the language shown (each redraw left its old one over the form).
    QList<QAbstractButton *> saves = page.findChildren<QAbstractButton *>(QStringLiteral("propertySave"));
    saves.removeIf([](const QAbstractButton *each) { return !each->isVisible(); });
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.front()->text(), SlangUtils::tr(QStringLiteral("create")));

    click(openEditor(page), QStringLiteral("ownerSave"));
    drainEvents();
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    const auto model = StorePropertyMapper::toModel(rows.front());
    EXPECT_EQ(model.propertyName, QStringLiteral("Bole Residences"));
    EXPECT_EQ(model.propertyAddress, QStringLiteral("Bole Road"));
    EXPECT_EQ(model.propertyArea, 1250.5);
    EXPECT_EQ(model.listingPurpose, core::PropertyListingPurpose::rent);
    EXPECT_EQ(model.rentPeriod, core::RentPeriod::year);
    EXPECT_EQ(model.listingPrice, 18500.0);
    ASSERT_TRUE(model.owners);
    ASSERT_EQ(model.owners->size(), 1u);
    EXPECT_EQ(model.owners->front().name, QStringLiteral("Hana"));
}

TEST_F(PropertyFormSheetTest, TheRentPeriodShowsMonthAgainAfterThePurposeLeftRent)
{
    PropertyDetailsPage page(*m_bloc, site(QStringLiteral("Bole")));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto dropdown = [&](const char *name) {
        return page.findChild<core::CraftedDropdownField *>(QString::fromLatin1(name));
    };
    const auto pick = [&](const char *name, const QString &label) {
        ASSERT_TRUE(pickDropdownEntry(dropdown(name), label)) << name;
        drainEvents();
        // The form drawn before goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto rent = SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::rent));
    pick("listingPurpose", rent);
    pick("rentPeriod", SlangUtils::tr(core::translationKey(core::RentPeriod::week)));
    pick("listingPurpose", SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::sale)));
    EXPECT_EQ(dropdown("rentPeriod"), nullptr);
    EXPECT_NE(page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_salePrice")), nullptr);
    pick("listingPurpose", rent);
    ASSERT_NE(dropdown("rentPeriod"), nullptr);
    EXPECT_EQ(dropdown("rentPeriod")->value().toInt(), int(core::RentPeriod::month));
    EXPECT_EQ(page.formValues().rentPeriod, core::RentPeriod::month);
}

// A save that fails is named under the form, writes nothing and leaves the form ready for another.
TEST_F(PropertyFormSheetTest, AFailedSaveIsNamedAndTheFormSavesAgain)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    const PropertyModel row = StorePropertyMapper::toModel(this->stored().front());
    const auto failure = [](QWidget &page) {
        auto *label = page.findChild<QLabel *>(QStringLiteral("propertyFormError"));
        return label && label->isVisible() ? label->text() : QString();
    };
    {
        // The property went away while the form was open.
        PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(row));
        page.readStored = []() -> QCoro::Task<std::optional<Property>> { co_return std::nullopt; };
        page.resize(480, 900);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const auto before = allTables();
        type(&page, QStringLiteral("name"), QStringLiteral("Renamed"));
        click(&page, QStringLiteral("propertySave"));
        ASSERT_TRUE(waitUntil([&] { return !page.isSaving(); }));
        EXPECT_EQ(
            failure(page), QStringLiteral("This property is unavailable or you no longer have access."));
        EXPECT_EQ(allTables(), before);
    }
    {
        // An Amharic reader is told the same in Amharic.
        runTask(LocaleSettings::setLocale(AppLocale::am));
        PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(row));
        page.readStored = []() -> QCoro::Task<std::optional<Property>> { co_return std::nullopt; };
        page.resize(480, 900);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        type(&page, QStringLiteral("name"), QStringLiteral("Renamed"));
        click(&page, QStringLiteral("propertySave"));
        const bool saved = waitUntil([&] { return !page.isSaving(); });
        const QString amharic = SlangUtils::tr(QStringLiteral("propertyUnavailableNoAccess"));
        const QString shown = failure(page);
        runTask(LocaleSettings::setLocale(AppLocale::en));
        ASSERT_TRUE(saved);
        EXPECT_EQ(shown, amharic);
        EXPECT_NE(amharic, QStringLiteral("This property is unavailable or you no longer have access."));
    }
    PropertyDetailsPage page(*m_bloc, site(QStringLiteral("Piassa")));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    const auto user = m_session.user();
    m_session.updateUser(std::nullopt);
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return !failure(page).isEmpty(); }));
    EXPECT_FALSE(page.isSaving());
    EXPECT_EQ(this->stored().size(), 1u);
    m_session.updateUser(*user);
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    EXPECT_TRUE(failure(page).isEmpty());
    EXPECT_EQ(this->stored().size(), 2u);
}

namespace {

QByteArray pngPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x4F7CAC));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The picture row: a new picture replaces the stored ones until it is cancelled, Delete marks them
// all, a refused file is named beside the row, and a picture picked for a new property is stored.
TEST_F(PropertyFormSheetTest, APictureIsPickedCancelledDeletedAndStored)
{
    Property stored = site(QStringLiteral("Bole")).toProperty();
    stored.propertyId = QStringLiteral("s1");
    stored.propertyPictureUrls = QStringList {QStringLiteral("media/a.png"), QStringLiteral("media/b.png")};
    std::optional<QString> refusal;
    const auto picker = [&]() -> PropertyPicturePicker {
        return [&refusal]() -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
            if (refusal)
                throw core::LocalMediaException(*refusal);
            co_return core::PreparedLocalMedia {pngPicture()};
        };
    };
    {
        PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(stored));
        page.setPicturePicker(picker());
        page.resize(480, 900);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const auto visible = [&](const char *name) -> QWidget * {
            for (auto *w : page.findChildren<QWidget *>(QString::fromLatin1(name)))
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        const auto label = [&](const char *name) {
            auto *button = qobject_cast<PropertyActionButton *>(visible(name));
            return button ? button->options().label : QStringLiteral("<none>");
        };
        const auto summary = [&] { return visible("propertyPicturePreview")->accessibleName(); };
        EXPECT_EQ(summary(), QStringLiteral("Picture: Uploaded"));
        EXPECT_EQ(label("propertyPicturePick"), QStringLiteral("Change"));
        EXPECT_EQ(label("propertyPictureRemove"), QStringLiteral("Delete"));

        QTest::mouseClick(visible("propertyPicturePick"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return page.pictureFile().has_value(); }));
        drainEvents();
        EXPECT_EQ(page.removePictureUrls(), *stored.propertyPictureUrls) << "a new picture replaces both";
        EXPECT_EQ(summary(), QStringLiteral("Picture: Selected"));
        EXPECT_EQ(label("propertyPictureRemove"), QStringLiteral("Cancel"));
        if (!screensFolder().isEmpty()) {
            // Tall enough to show the picture under the fields.
            EXPECT_EQ(
                writeScreens(page, QStringLiteral("property-form-picture"), {.wideSize = QSize(1280, 1100)})
                    .size(),
                8);
        }

        QTest::mouseClick(visible("propertyPictureRemove"), Qt::LeftButton);
        drainEvents();
        EXPECT_FALSE(page.pictureFile());
        EXPECT_TRUE(page.removePictureUrls().isEmpty());
        EXPECT_EQ(summary(), QStringLiteral("Picture: Uploaded"));

        QTest::mouseClick(visible("propertyPictureRemove"), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(page.removePictureUrls(), *stored.propertyPictureUrls);
        EXPECT_EQ(summary(), QStringLiteral("Picture: Not Set"));
        EXPECT_EQ(label("propertyPicturePick"), QStringLiteral("Select Image"));
        EXPECT_EQ(visible("propertyPictureRemove"), nullptr);

        refusal = QStringLiteral("The picture is larger than 25 MB.");
        QTest::mouseClick(visible("propertyPicturePick"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            auto *error = qobject_cast<QLabel *>(visible("propertyPictureError"));
            return error && error->text() == *refusal;
        }));
        EXPECT_FALSE(page.pictureFile());
        EXPECT_FALSE(page.isPickingPicture());
        // A known refusal reads as the user's language has it, without the layer's lead-in.
        refusal = QStringLiteral("Bad state: The selected file is empty.");
        QTest::mouseClick(visible("propertyPicturePick"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            auto *error = qobject_cast<QLabel *>(visible("propertyPictureError"));
            return error && error->text() == QStringLiteral("The selected file is empty.");
        }));
        refusal.reset();
    }

    PropertyDetailsPage page(*m_bloc, site(QStringLiteral("Piassa")));
    page.setPicturePicker(picker());
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    click(&page, QStringLiteral("propertyPicturePick"));
    ASSERT_TRUE(waitUntil([&] { return page.pictureFile().has_value(); }));
    drainEvents();
    for (auto *save : page.findChildren<QWidget *>(QStringLiteral("propertySave")))
        if (save->isVisible())
            QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const auto rows = this->stored();
    ASSERT_EQ(rows.size(), 1u);
    const auto model = StorePropertyMapper::toModel(rows.front());
    ASSERT_TRUE(model.propertyPictureUrls);
    EXPECT_EQ(model.propertyPictureUrls->size(), 1) << model.propertyPictureUrls->join(" | ").toStdString();
}

TEST(PropertyCreationSummary, ShowsTheCountsItIsGiven)
{
    EXPECT_EQ(PropertyCreationSummary::totalCaption(1), QStringLiteral("Total Unit"));
    EXPECT_EQ(PropertyCreationSummary::totalCaption(0), QStringLiteral("Total Units"));
    EXPECT_EQ(PropertyCreationSummary::totalCaption(2), QStringLiteral("Total Units"));

    using Stats = QList<PropertyCreationSummary::Stat>;
    PropertyCreationSummary::Values none;
    EXPECT_EQ(PropertyCreationSummary::totalStats(none), (Stats {{"Rooms", "0"}}));
    PropertyCreationSummary::Values some;
    some.sites = 1;
    some.floors = 3;
    some.rooms = 12;
    EXPECT_EQ(
        PropertyCreationSummary::totalStats(some), (Stats {{"Site", "1"}, {"Floors", "3"}, {"Rooms", "12"}}));

    struct Case {
        const char *name;
        BulkBuildingPlan plan;
        bool existingSite;
        Stats stats;
    };
    const Case cases[] = {
        {"uneven levels",
            BulkBuildingPlan(QStringLiteral(" Bole "), QStringLiteral("Tower A"), 3, 2, {0, 0, 4, 4, 4}),
            false,
            {{"Building", "Tower A"}, {"Site", "Bole"}, {"Floors", "3"}, {"Basements", "2"}, {"Rooms", "12"},
                {"Rooms per floor", "0 / 0 / 4 / 4 / 4"}}},
        {"even levels", BulkBuildingPlan(std::nullopt, QStringLiteral("Annex"), 2, 0, {3, 3}), false,
            {{"Building", "Annex"}, {"Site", "Standalone building"}, {"Floors", "2"}, {"Rooms", "6"},
                {"Rooms per floor", "3"}}},
        {"no levels, no name", BulkBuildingPlan(QStringLiteral("  "), QStringLiteral(" "), 0, 0, {}), false,
            {{"Building", "—"}, {"Site", "Standalone building"}, {"Floors", "0"}, {"Rooms", "0"}}},
        {"an existing site", BulkBuildingPlan(QStringLiteral("Bole"), QStringLiteral("C"), 1, 0, {2}), true,
            {{"Building", "C"}, {"Site", "Existing site"}, {"Floors", "1"}, {"Rooms", "2"},
                {"Rooms per floor", "2"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PropertyCreationSummary::planStats(c.plan, c.existingSite), c.stats) << c.name;
}

TEST(AddPropertyOptions, EachLevelOffersItsBulkSheet)
{
    struct Case {
        core::PropertyType type;
        const char *single;
        const char *bulk;
        core::PropertyType sheet;
    };
    const Case cases[] = {
        {core::PropertyType::site, "Add Single Property Unit", "Create Building Complex",
            core::PropertyType::site},
        {core::PropertyType::building, "Add Single Building Unit", "Create Building Hierarchy",
            core::PropertyType::site},
        {core::PropertyType::floor, "Add Single Floor Unit", "Create Multiple  Floors",
            core::PropertyType::building},
        {core::PropertyType::room, "Add Single Room Unit", "Create Multiple Rooms",
            core::PropertyType::floor},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AddPropertyOptionsSheet::singleTitle(c.type), QString::fromUtf8(c.single));
        const auto bulk = AddPropertyOptionsSheet::bulkOptionData(c.type);
        EXPECT_EQ(bulk.title, QString::fromUtf8(c.bulk));
        EXPECT_EQ(bulk.sheetType, c.sheet);
    }
    AddPropertyOptionsSheet sheet(core::PropertyType::room, QStringLiteral("f1"), {}, {});
    sheet.resize(639, 400);
    sheet.show();
    drainEvents();
    EXPECT_FALSE(sheet.sideBySide());
    sheet.resize(640, 400);
    drainEvents();
    EXPECT_TRUE(sheet.sideBySide());
}

TEST_F(PropertyFormSheetTest, TheBulkChoiceOfAFloorOpensTheBuildingSheetThatStoresTheFloors)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), QStringLiteral("s1"));
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    showAddPropertyOptions(&window, *m_bloc, core::PropertyType::floor, QStringLiteral("b1"));
    drainEvents();
    auto *options = window.findChild<AddPropertyOptionsSheet *>();
    ASSERT_NE(options, nullptr);
    auto *bulkOption = options->findChild<QWidget *>(QStringLiteral("addBulkOption"));
    ASSERT_NE(bulkOption, nullptr);
    EXPECT_EQ(bulkOption->accessibleName(), QStringLiteral("Create Multiple  Floors"));
    bulkOption->setFocus();
    QTest::keyClick(bulkOption, Qt::Key_Space);
    BulkCreateSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<BulkCreateSheet *>();
        return sheet && sheet->isVisible() && !window.findChild<AddPropertyOptionsSheet *>();
    }));
    EXPECT_EQ(sheet->state().level(), core::PropertyType::building);
    // A rebuilt summary leaves its old copy waiting for deletion.
    const auto shownSummary = [](QWidget *root) -> PropertyCreationSummary * {
        for (auto *summary : root->findChildren<PropertyCreationSummary *>(QStringLiteral("bulkSummary")))
            if (summary->isVisible())
                return summary;
        return nullptr;
    };
    // Wide: the summary stands beside the form until the header toggle hides it.
    ASSERT_TRUE(waitUntil([&] { return sheet->isWide(); }));
    EXPECT_NE(shownSummary(sheet), nullptr);
    auto *toggle = window.findChild<QToolButton *>(QStringLiteral("bulk-summary-toggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    drainEvents();
    EXPECT_EQ(sheet->summaryVisibility(), false);
    EXPECT_EQ(shownSummary(sheet), nullptr);
    toggle->click();
    drainEvents();
    ASSERT_NE(shownSummary(sheet), nullptr);

    slide(*sheet, QStringLiteral("bulk_floor_-1"), 3);
    slide(*sheet, QStringLiteral("bulk_room_-1"), 2);
    EXPECT_EQ(shownSummary(sheet)->values().total, 9);
    click(sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return !window.findChild<BulkCreateSheet *>(); }, std::chrono::seconds(5)));
    int floorsStored = 0, roomsStored = 0;
    for (const auto &row : stored()) {
        floorsStored += row.propertyType == core::PropertyType::floor;
        roomsStored += row.propertyType == core::PropertyType::room;
    }
    EXPECT_EQ(floorsStored, 3);
    EXPECT_EQ(roomsStored, 6);
}

TEST_F(PropertyFormSheetTest, TheSingleChoiceOpensTheFormAndClosesWithTheStoredRoom)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    showAddPropertyOptions(&window, *m_bloc, core::PropertyType::building, QStringLiteral("s1"));
    drainEvents();
    auto *single = window.findChild<QWidget *>(QStringLiteral("addSingleOption"));
    ASSERT_NE(single, nullptr);
    QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(40, 20));
    PropertyDetailsPage *form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        form = window.findChild<PropertyDetailsPage *>(QStringLiteral("single-property-create-form"));
        return form && form->isVisible();
    }));
    type(form, QStringLiteral("name"), QStringLiteral("Tower C"));
    click(form, QStringLiteral("propertySave"));
    ASSERT_TRUE(
        waitUntil([&] { return !window.findChild<PropertyDetailsPage *>(); }, std::chrono::seconds(5)));
    bool found = false;
    for (const auto &row : stored())
        found |= row.propertyName == QLatin1String("Tower C") && row.parentId == QStringLiteral("s1")
            && row.propertyType == core::PropertyType::building;
    EXPECT_TRUE(found);
}

TEST_F(PropertyFormSheetTest, CreationSheetScreens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    QWidget window;
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<core::CraftedModal> modal;
    // Each variant opens the sheet again, so that its title is in the variant's language too.
    const auto reopen = [&](std::function<core::CraftedModal *()> open) {
        return [&, open](const ScreenVariant &variant) {
            if (modal)
                modal->pop();
            ASSERT_TRUE(waitUntil([&] { return !modal; }));
            applyScreenVariant(variant);
            window.resize(variant.size);
            modal = open();
            drainEvents();
        };
    };
    ScreenOptions options;
    options.apply = reopen([&] {
        return showAddPropertyOptions(&window, *m_bloc, core::PropertyType::building, QStringLiteral("s1"));
    });
    EXPECT_EQ(writeScreens(window, QStringLiteral("property-add-options"), options).size(), 8);

    const auto set = [&](const QString &name, const QString &text) {
        auto *f = window.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    options.apply = reopen([&] {
        core::CraftedModal *opened = showBulkCreatePropertySheet(&window, *m_bloc, core::PropertyType::site,
            AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).title, {}, std::nullopt,
            AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).icon);
        drainEvents();
        set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
        set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
        slide(window, QStringLiteral("bulk_floor_0"), 5);
        slide(window, QStringLiteral("bulk_room_0"), 4);
        click(&window, QStringLiteral("bulk-add-group"));
        drainEvents();
        set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
        slide(window, QStringLiteral("bulk_floor_1"), 3);
        drainEvents();
        // Narrow: the summary pinned above the form.
        if (window.width() < 600)
            if (auto *sheet = window.findChild<BulkCreateSheet *>())
                sheet->setSummaryVisibility(true);
        return opened;
    });
    EXPECT_EQ(writeScreens(window, QStringLiteral("property-bulk-modal"), options).size(), 8);
    if (modal)
        modal->pop();
}
