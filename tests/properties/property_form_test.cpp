/*
 * Checks the property form from its plain values up to the stored row. The first tests work on
 * PropertyFormState, the path and column helpers and PropertyOwnerDraft without a store; those on
 * PropertyFormSheetTest show a real PropertyDetailsPage, type and click in it, and read the store
 * afterwards. Saves, reads and picture choices finish later, so the tests wait on a condition
 * before they check. A redraw replaces the page's widgets, so they are looked up again by name
 * instead of being kept. Theme and language are shared by the whole process, and a test that
 * switches them by hand switches them back.
 */
#include "properties/property_form_fixture.h"

#include "config/router/router.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/stored_record_notice.h"
#include "core/service_registry.h"
#include "i18n/translations.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

using namespace properties;
using namespace formtest;
using Field = PropertyFormState::Field;

// Starts each case from the same good site and spoils one thing in it, so an error that turns up
// can be traced to that one change. The first case changes nothing and shows that the starting
// point has no errors of its own.
TEST(PropertyFormState, BadInputIsNamedBesideItsField)
{
    struct Case {
        const char *name;
        std::function<void(PropertyFormState &)> setUp;
        QList<Field> errors;
    };
    // The site state is made for a fixed level, so the case without a level lifts typeLocked
    // before it clears the type. "." and "12.5.0" hold only characters that a number may hold and
    // still are no numbers.
    const Case cases[] = {
        {"a good site", [](auto &) {}, {}},
        {"no name", [](auto &s) { s.name.clear(); }, {Field::name}},
        {"blanks for a name", [](auto &s) { s.name = QStringLiteral("   "); }, {Field::name}},
        {"no level chosen", [](auto &s) { s.typeLocked = false, s.type.reset(); }, {Field::type}},
        {"an area that is no number", [](auto &s) { s.area = QStringLiteral("."); }, {Field::area}},
        {"a price that is no number", [](auto &s) { s.price = QStringLiteral("12.5.0"); }, {Field::price}},
        {"shares over 100 %",
            [](auto &s) {
                // 70 + 40 = 110 is over the limit, while either share alone is within it, so the
                // error has to come from the sum.
                s.owners = {ownerWith(QStringLiteral("a"), 70), ownerWith(QStringLiteral("b"), 40)};
            },
            {Field::owners}},
    };
    for (const Case &c : cases) {
        PropertyFormState s = site(QStringLiteral("Bole Residences"));
        c.setUp(s);
        // The whole list of keys is compared, so a case also fails when a second field is blamed
        // along with the right one.
        EXPECT_EQ(s.errors().keys(), c.errors) << c.name;
    }
    // Blanks count as no name: the text is judged after trimming, and the message is the one for a
    // missing name.
    PropertyFormState blank = site(QStringLiteral("  "));
    EXPECT_EQ(blank.errors().value(Field::name), QStringLiteral("Property name is required"));
}

// Fills the state with text as a user types it, padded and grouped, and reads the values that
// toProperty() makes of it: "1,000" becomes 1000, "12,500.50" becomes 12500.5, and an address of
// blanks becomes no address. The expected numbers have exact binary forms, so they can be compared
// with plain equality.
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

    // Extra decimals are cut and not rounded: 12.345 with two decimals gives 12.34. Separators are
    // dropped, and text without a digit leaves nothing; Qt takes a null and an empty QString as
    // equal, so QString() stands for either here.
    const std::tuple<QString, int, QString> filters[] = {
        {QStringLiteral("12.345"), 2, QStringLiteral("12.34")},
        {QStringLiteral("1,000"), 2, QStringLiteral("1000")},
        {QStringLiteral("12.34"), 1, QStringLiteral("12.3")},
        {QStringLiteral("abc"), 2, QString()},
    };
    for (const auto &[typed, decimals, kept] : filters)
        EXPECT_EQ(PropertyFormState::filterDecimal(typed, decimals), kept) << typed.toStdString();
}

// Gives the same owner to a site and to a floor, so the level is the one thing that decides
// whether toProperty() passes the owner on.
TEST(PropertyFormState, OwnersEnteredBeforeTheFirstSaveGoWithTheCreate)
{
    PropertyFormState s = site(QStringLiteral("Bole"));
    s.owners = {ownerWith(QStringLiteral("a"), 60)};
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(s.toProperty().owners);
    EXPECT_EQ(s.toProperty().owners->size(), 1u);
    // A floor has no owners of its own.
    PropertyFormState floor = PropertyFormState::forCreate(core::PropertyType::floor, QStringLiteral("b1"));
    floor.name = QStringLiteral("2nd Floor");
    // The owner is set although a floor takes none, so the check below shows that toProperty()
    // drops it, not that there was nothing to pass on.
    floor.owners = {ownerWith(QStringLiteral("a"), 60)};
    EXPECT_FALSE(floor.toProperty().owners);
    EXPECT_FALSE(floor.showsRoomDetails());
    EXPECT_TRUE(
        PropertyFormState::forCreate(core::PropertyType::building, QStringLiteral("s1")).showsRoomDetails());
}

// Follows which rows the form shows and which of them stand open. The first flag given to these
// calls says whether the address row belongs to the form; the calls on one state must pass the
// same flags, since "all expanded" is judged over the rows that those flags let show.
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
    // The keys are compared as a list, so their order counts too. A fresh state has its shown rows
    // open, which the toggles further down start from.
    for (const auto &c : cases) {
        EXPECT_EQ(c.state.visibleFieldKeys(c.address, true), c.keys) << c.what;
        EXPECT_TRUE(c.state.areAllExpanded(c.address, true)) << c.what;
    }

    PropertyFormState s = PropertyFormState::forCreate(core::PropertyType::floor, QStringLiteral("b1"));
    // With the shown rows open, the first toggle closes them. A floor shows no room details, so
    // that flag is passed over and stays true.
    s.toggleExpandAll(false, true);
    EXPECT_FALSE(s.areAllExpanded(false, true));
    EXPECT_FALSE(s.expandedFields.value(K::name));
    EXPECT_TRUE(s.expandedFields.value(K::roomDetails)) << "a hidden row keeps its state";
    // Less hides the optional rows; More brings them back open.
    s.toggleShowMore();
    EXPECT_EQ(s.visibleFieldKeys(false, true), (QStringList {K::name, K::area}));
    // Bringing the optional rows back opens them, though the toggle above had closed the condition
    // row. The name row was not hidden in between and keeps its closed state, so the form is now
    // partly open, the mixed case that the next toggle has to settle by opening.
    s.toggleShowMore();
    EXPECT_TRUE(s.expandedFields.value(K::condition));
    EXPECT_FALSE(s.expandedFields.value(K::name));
    s.toggleExpandAll(false, true);
    EXPECT_TRUE(s.areAllExpanded(false, true)) << "one closed row: Expand opens them all";

    s.bedrooms = QStringLiteral("3");
    // A count left blank reads as 0 beside one that is given, but with both blank the summary is
    // empty and not "0 Beds, 0 Baths".
    EXPECT_EQ(s.roomSummary(), QStringLiteral("3 Beds, 0 Baths"));
    s.bedrooms.clear();
    EXPECT_EQ(s.roomSummary(), QString());
}

// Checks the list a currency drop-down is filled from: codes are trimmed and put in capitals
// before they are compared, a blank code is left out, and a code used by a stored property is kept
// even when the catalogue has no record of it.
TEST(PropertyFormState, TheCurrencyChoiceHoldsEachCodeOnceAndTheStoredOne)
{
    // "usd " and "USD" are one currency once trimmed and put in capitals, and the record with the
    // blank code must not become an entry. Four records therefore leave two codes.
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
    // The stored code "etb" matches the catalogue's ETB despite its small letters, so it adds no
    // third entry.
    const QList<core::Currency> plain
        = PropertyFormState::availableListingCurrencies(catalogue, QStringLiteral("etb"));
    EXPECT_EQ(codes(plain), (QStringList {QStringLiteral("ETB"), QStringLiteral("USD")}));
    EXPECT_EQ(plain[1].name, QStringLiteral("Dollar")) << "the later record of a code wins";
    // A stored code the catalogue lacks stays, under its own code.
    const QList<core::Currency> kept
        = PropertyFormState::availableListingCurrencies(catalogue, QStringLiteral("xaf"));
    // No record describes XAF, so the code itself serves as its name and symbol as well, as the
    // lookup below shows. That lookup normalises its argument too: " xaf" finds XAF.
    EXPECT_EQ(
        codes(kept), (QStringList {QStringLiteral("ETB"), QStringLiteral("USD"), QStringLiteral("XAF")}));
    EXPECT_EQ(PropertyFormState::listingCurrencyForCode(QStringLiteral(" xaf"), kept),
        (core::Currency {QStringLiteral("XAF"), QStringLiteral("XAF"), QStringLiteral("XAF")}));
    // No code: the birr, without adding it.
    EXPECT_EQ(PropertyFormState::listingCurrencyForCode(QString(), {}).symbol, QStringLiteral("Br"));
    EXPECT_EQ(PropertyFormState::availableListingCurrencies({}, QString()).size(), 0);
}

// A row stored anew under an open form: what the user left takes it, what the user changed stays.
TEST(PropertyFormState, AStoredRowWrittenElsewhereFillsOnlyTheFieldsLeftAsTheyWere)
{
    // The row as it was when the form opened. A merge weighs three things, namely this row, the
    // form's text and the row stored since. Without the first it could not tell a value the user
    // typed from one that is merely out of date.
    Property opened;
    opened.propertyId = QStringLiteral("s1");
    opened.propertyType = QStringLiteral("site");
    opened.propertyName = QStringLiteral("Bole");
    opened.propertyAddress = QStringLiteral("Road A");
    opened.propertyArea = 1000;
    // name_, address and area are the texts expected in the form after the merge. taken means that
    // a field the user had left took a new stored value; kept means that a typed value stays in
    // the form although the stored row has another.
    struct Case {
        const char *name;
        std::function<void(PropertyFormState &)> type;
        std::function<void(Property &)> elsewhere;
        QString name_, address, area;
        bool taken, kept;
    };
    // In the second case the two changes fall on different fields, so the form ends with Plaza and
    // Road B and both flags are set. In the fourth "1,250" and 1250 are the same number: the text
    // keeps its separator, nothing is taken, and nothing stands against the stored row.
    const Case cases[] = {
        {"nothing typed, a rename", [](auto &) {}, [](auto &p) { p.propertyName = QStringLiteral("Plaza"); },
            QStringLiteral("Plaza"), QStringLiteral("Road A"), QStringLiteral("1000"), true, false},
        {"the address typed, a rename", [](auto &s) { s.address = QStringLiteral("Road B"); },
            [](auto &p) { p.propertyName = QStringLiteral("Plaza"); }, QStringLiteral("Plaza"),
            QStringLiteral("Road B"), QStringLiteral("1000"), true, true},
        {"the address typed, the same address stored", [](auto &s) { s.address = QStringLiteral("Road B"); },
            [](auto &p) { p.propertyAddress = QStringLiteral("Road B"); }, QStringLiteral("Bole"),
            QStringLiteral("Road B"), QStringLiteral("1000"), false, false},
        {"the area typed with a separator, stored as typed",
            [](auto &s) { s.area = QStringLiteral("1,250"); }, [](auto &p) { p.propertyArea = 1250; },
            QStringLiteral("Bole"), QStringLiteral("Road A"), QStringLiteral("1,250"), false, false},
        {"the name typed, another name stored", [](auto &s) { s.name = QStringLiteral("Mine"); },
            [](auto &p) { p.propertyName = QStringLiteral("Plaza"); }, QStringLiteral("Mine"),
            QStringLiteral("Road A"), QStringLiteral("1000"), false, true},
    };
    for (const Case &c : cases) {
        PropertyFormState form = PropertyFormState::forEdit(opened);
        c.type(form);
        // The later row starts as a copy of the opened one and differs in one field, so a merge
        // that touches another field shows up in the texts compared below.
        Property stored = opened;
        c.elsewhere(stored);
        const core::StoredMerge merged = form.mergeStored(stored);
        EXPECT_EQ(form.name, c.name_) << c.name;
        EXPECT_EQ(form.address, c.address) << c.name;
        EXPECT_EQ(form.area, c.area) << c.name;
        EXPECT_EQ(merged.taken, c.taken) << c.name;
        EXPECT_EQ(merged.kept, c.kept) << c.name;
        // The new row becomes the form's stored row in each case, also where no field took a value
        // from it.
        EXPECT_EQ(form.stored, stored) << c.name;
    }
}

// Walks from a property up through its parents and expects the result turned round, with the top
// first. The names are the ids in capitals, so the expected list can be read straight off the
// rows.
TEST(PropertyFormParts, ThePathRunsFromTheTopToTheStartAndStopsAtALoop)
{
    const auto model = [](const char *id, std::optional<QString> parent) {
        PropertyModel m;
        m.propertyId = QString::fromLatin1(id);
        m.propertyName = QString::fromLatin1(id).toUpper();
        m.parentId = std::move(parent);
        return m;
    };
    // The rows stand out of order on purpose of the lookup by id: f1 leads to b1 and b1 to s1,
    // which has no parent. x and y name each other as parent and so form a loop.
    const std::vector<PropertyModel> rows {model("f1", QStringLiteral("b1")), model("s1", std::nullopt),
        model("b1", QStringLiteral("s1")), model("x", QStringLiteral("y")), model("y", QStringLiteral("x"))};
    QStringList names;
    for (const PropertyModel &m : propertyAncestorChain(rows, QStringLiteral("f1")))
        names << m.propertyName;
    EXPECT_EQ(names, (QStringList {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("F1")}));
    // A start that is not among the rows gives an empty path and not an error.
    EXPECT_TRUE(propertyAncestorChain(rows, QStringLiteral("gone")).empty());
    // From x the walk reaches y, whose parent is x again. It stops there with the two rows it has;
    // without that stop it would never end.
    EXPECT_EQ(propertyAncestorChain(rows, QStringLiteral("x")).size(), 2u);
}

TEST(PropertyFormParts, TheSectionsStandInTwoColumnsFrom900)
{
    // The columns take the sections as their own.
    auto *leading = new QWidget, *details = new QWidget, *listing = new QWidget, *picture = new QWidget;
    // A bare QWidget asks for no space. The minimum size gives the sections a height, so that
    // their positions differ and the comparisons below mean something.
    for (QWidget *w : {leading, details, listing, picture})
        w->setMinimumSize(50, 40);
    PropertyFormColumns columns(leading, details, listing, picture);
    // 899 and 900 are the two sides of the switch: the last width with one column and the first
    // with two.
    columns.resize(899, 600);
    columns.show();
    drainEvents();
    EXPECT_FALSE(columns.sideBySide());
    // mapTo gives positions in the coordinates of the columns widget. A section's own y() counts
    // from its direct parent, and sections with different parents could not be compared by it.
    EXPECT_GT(listing->mapTo(&columns, QPoint()).y(), details->mapTo(&columns, QPoint()).y())
        << "narrow: the listing under the details";
    EXPECT_GT(picture->mapTo(&columns, QPoint()).y(), listing->mapTo(&columns, QPoint()).y());
    columns.resize(900, 600);
    drainEvents();
    EXPECT_TRUE(columns.sideBySide());
    // The picture and the listing change places with the width. Narrow, the order runs details,
    // listing, picture; wide, the second column holds the picture first and the listing under it.
    EXPECT_GT(listing->mapTo(&columns, QPoint()).x(), details->mapTo(&columns, QPoint()).x());
    EXPECT_GT(listing->mapTo(&columns, QPoint()).y(), picture->mapTo(&columns, QPoint()).y())
        << "wide: the picture over the listing";
    // Without the optional sections one column stays at any width.
    PropertyFormColumns single(nullptr, new QWidget, nullptr, nullptr);
    // 1400 is far beyond the width that brings two columns, so only the absent sections can be
    // what keeps this at one.
    single.resize(1400, 400);
    single.show();
    drainEvents();
    EXPECT_FALSE(single.sideBySide());
}

// Checks a draft against the owners already in the form, then its own field errors, and last the
// way from a draft to an owner and back.
TEST(PropertyOwnerDraft, TheCombinedShareStaysWithin100)
{
    // 60 + 40 fills the 100 % exactly, so a new owner with any noticeable share goes over.
    const std::vector<PropertyOwner> owners
        = {ownerWith(QStringLiteral("a"), 60), ownerWith(QStringLiteral("b"), 40)};
    // id names the owner being edited; an empty id means a new one, whose share comes on top of
    // the others.
    struct Case {
        QString id, share;
        bool fits;
    };
    // A new owner fits with 0 or with no share given, and 0.5 makes 100.5. For "a" the 60 it
    // already holds is left out first: 70 + 40 = 110 is refused, while 60.0000005 + 40 is over by
    // so little that it passes as a rounding remainder.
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
    // There are no other owners here, and 120 is reported on the share itself; the total does not
    // appear in the list beside it.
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
    // The draft has no id, so toOwner() makes one. The name is trimmed, and the e-mail left blank
    // becomes an absent value instead of an empty string.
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

// Goes through a whole create by hand: type the fields, add an owner in the editor, save, and read
// the row back from the store.
TEST_F(PropertyFormSheetTest, ASiteWithItsOwnersIsCreatedInOneWrite)
{
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forCreate(core::PropertyType::site, std::nullopt));
    sheet.resize(480, 900);
    sheet.show();
    // Focus and keys need a window that is really on screen, so typing starts only after this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool saved = false;
    // The save goes on after the click has returned. The callback tells when it is through, and
    // reading the store before that could find no row yet.
    sheet.onSaved = [&](const Property &) { saved = true; };
    type(&sheet, QStringLiteral("name"), QStringLiteral("  Bole Residences  "));
    type(&sheet, QStringLiteral("area"), QStringLiteral("1,000"));
    // The site does not exist yet, so there is no row to add an owner to. ownerSave puts Hana into
    // the form, and propertySave further down stores the site together with her.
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
    // One row with the owner inside it. The blanks around the typed name are gone, and "1,000" has
    // become a number.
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
    // Finds the button by its accessible name, which is what a screen reader speaks, so the search
    // also checks that the owners' buttons can be told apart. Hidden buttons are passed over
    // because the rows of an earlier drawing can outlive a redraw.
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
    // Opening the menu moves the focus into it, so the keys from here on go to the focused entry
    // and no longer to the button.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ownerEdit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Fatal, since Return on the wrong entry would open the editor and the checks below would fail
    // for a misleading reason.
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
    // The menu puts the focus on Edit when opened with the mouse as well, so the entry is reached
    // through the focus here too.
    auto *edit = QApplication::focusWidget();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->objectName(), QStringLiteral("ownerEdit"));
    QTest::mouseClick(edit, Qt::LeftButton);
    drainEvents();
    ASSERT_NE(openEditor(page), nullptr);
    EXPECT_EQ(openEditor(page)->draft().name, QStringLiteral("Abel"));

    // A stored site loses the deleted owner in the store too.
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    // The owners are written through the repository, not through a page, so the stored site holds
    // both before the second page is built from it.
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
    // Same keys as before, but for Abel this time, so the store has to be left with Hana.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Nobody presses Save here: on a stored site the deletion is written at once. The write ends
    // later, so the row is read anew on each pass until Abel is gone.
    ASSERT_TRUE(waitUntil([&] {
        const auto owners = StorePropertyMapper::toModel(this->stored().front()).owners;
        return owners && names(*owners) == QStringList {QStringLiteral("Hana")};
    }));
}

// While an edited property is read again its text fields turn a spinner and take no typing, also
// when drawn anew meanwhile; a property being created never waits.
TEST_F(PropertyFormSheetTest, TheTextFieldsWaitWhileTheStoredPropertyIsReadAgain)
{
    // Lets the test decide when the page counts as reading its property again. isRefreshing()
    // answers from the flag, but the fields on screen do not watch it: showRefreshing() has to
    // follow a change of the flag for them to show it.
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
    // Looks the fields up on each call, because a redraw replaces them. A field that is absent or
    // hidden is left out, so the length of the list says how many are on screen.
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
    // Fatal, because the loops below would pass without checking anything if the list were empty.
    ASSERT_EQ(fields(page).size(), 4);
    for (auto *f : fields(page))
        EXPECT_FALSE(f->isLoading()) << f->objectName().toStdString();

    page.setRereading(true);
    for (auto *f : fields(page))
        EXPECT_TRUE(f->isLoading()) << f->objectName().toStdString();
    auto *name = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
    const QString before = name->text();
    // The key is sent straight to the line edit, so it is the waiting field that has to turn it
    // away.
    QTest::keyClicks(name->effectiveController(), QStringLiteral("x"));
    EXPECT_EQ(name->text(), before);
    // The new theme and language make the page build its fields anew while it is still reading,
    // and the new ones must start out waiting.
    applyScreenVariant({.size = {400, 800}, .dark = true, .amharic = true});
    drainEvents();
    // Carries out the pending deletions, so that a search by name cannot return a field of the
    // earlier drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(fields(page).size(), 4);
    for (auto *f : fields(page))
        EXPECT_TRUE(f->isLoading()) << "drawn anew: " << f->objectName().toStdString();

    page.setRereading(false);
    for (auto *f : fields(page))
        EXPECT_FALSE(f->isLoading()) << f->objectName().toStdString();
    // Looked up again because the redraw replaced the field that this pointer was set to.
    name = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
    QTest::keyClicks(name->effectiveController(), QStringLiteral("x"));
    EXPECT_EQ(name->text(), before + QStringLiteral("x"));
    // Puts the look back to the variant's defaults, since the tests that follow share it.
    applyScreenVariant({.size = {1280, 720}});
    drainEvents();

    // isRefreshing() answers true for this page as well. The fields stay free because the state
    // has no stored property behind it to wait for.
    RereadingPage creating(*m_bloc, site(QStringLiteral("Bole")));
    creating.show();
    creating.setRereading(true);
    ASSERT_FALSE(fields(creating).isEmpty());
    for (auto *f : fields(creating))
        EXPECT_FALSE(f->isLoading()) << "creating: " << f->objectName().toStdString();
}

// Tries to save a form with three faults at once and expects each named at its place, then tries
// an owner whose share does not fit. In both parts the refusal has to come before anything
// changes.
TEST_F(PropertyFormSheetTest, BadInputWritesNothing)
{
    // No level is given, so the form has a type row that can be left without an answer.
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forCreate(std::nullopt, std::nullopt));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // A copy of the tables as a whole, so that a stray write to some other table is noticed as
    // well as one to the properties.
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
    // The form refuses before a save begins, so it is not left waiting for one that does not come.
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
    // Hana takes the full 100 %, so Abel's 1 % below would make 101.
    typeInto(editor, QStringLiteral("owner_ownershipPercentage"), QStringLiteral("100"));
    click(editor, QStringLiteral("ownerSave"));
    drainEvents();
    click(&sheet, QStringLiteral("addOwner"));
    drainEvents();
    // Fetched again: the editor that Hana was entered in has been closed, and the pointer to it
    // must not be used any more.
    editor = openEditor(sheet);
    ASSERT_NE(editor, nullptr);
    typeInto(editor, QStringLiteral("owner_name"), QStringLiteral("Abel"));
    typeInto(editor, QStringLiteral("owner_ownershipPercentage"), QStringLiteral("1"));
    click(editor, QStringLiteral("ownerSave"));
    auto *error = editor->findChild<QLabel *>(QStringLiteral("ownerError"));
    EXPECT_EQ(error->text(), QStringLiteral("Combined ownership cannot exceed 100%."));
    // Still Hana alone. The refused draft stays in its editor and does not reach the form's
    // values.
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
    // A row is named after its key without the blanks: "Property Name" is found as
    // propertyRow-PropertyName. It is looked up on each call, as a redraw may have replaced it.
    const auto row = [&](const char *key) {
        return page.findChild<core::ExpandableItem *>(
            QStringLiteral("propertyRow-") + QString::fromLatin1(key).remove(QLatin1Char(' ')));
    };
    const auto expandAll
        = [&] { return page.findChild<PropertyActionButton *>(QStringLiteral("propertyExpandAll")); };
    ASSERT_NE(row("Property Name"), nullptr);
    EXPECT_TRUE(row("Property Name")->isExpanded());
    // The label names what the next press will do: Collapse while the rows are open, and Expand as
    // soon as one of them is closed.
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
    // Marked in two ways, as the form's choice and as a checked button, and both must agree.
    EXPECT_TRUE(building->isSelected());
    EXPECT_TRUE(building->isChecked());
    EXPECT_FALSE(page.findChild<PropertyTypeTile *>(QStringLiteral("propertyType_site"))->isSelected());
    EXPECT_EQ(row("Property Type")->displayedValue(), QStringLiteral("Building"));

    // Collapse closes every row; a save without a name opens the name row with its message.
    click(&page, QStringLiteral("propertyExpandAll"));
    drainEvents();
    // Two presses are needed. The area row was closed above, so the first press opens everything,
    // and the second one closes it.
    click(&page, QStringLiteral("propertyExpandAll"));
    drainEvents();
    EXPECT_FALSE(row("Property Name")->isExpanded());
    // A closed row without a value reads "Not Set" instead of showing nothing.
    EXPECT_EQ(row("Property Name")->displayedValue(), QStringLiteral("Not Set"));
    const auto before = allTables();
    click(&page, QStringLiteral("propertySave"));
    drainEvents();
    EXPECT_TRUE(row("Property Name")->isExpanded());
    // The area has no message, so its row stays closed: a refused save opens the rows that need
    // attention, not the whole form.
    EXPECT_FALSE(row("Property Area")->isExpanded());
    EXPECT_EQ(page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"))->errorText(),
        QStringLiteral("Property name is required"));
    EXPECT_EQ(allTables(), before);

    // Less: only the details remain; More: listing open again.
    click(&page, QStringLiteral("propertyShowMore"));
    drainEvents();
    // The section taken away is deleted later, and a search by name could still find it before
    // that has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("propertyListingSection")), nullptr);
    EXPECT_EQ(page.findChild<PropertyActionButton *>(QStringLiteral("propertyShowMore"))->options().label,
        QStringLiteral("More"));
    click(&page, QStringLiteral("propertyShowMore"));
    drainEvents();
    ASSERT_NE(page.findChild<QWidget *>(QStringLiteral("propertyListingSection")), nullptr);
    // Open again although Collapse had closed it above, since More brings the optional rows back
    // open.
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
    // Holds the three levels above the room. The room itself is not among them, because the page
    // is given it directly.
    const QMap<QString, PropertyModel> rows {{QStringLiteral("s1"), model("s1", "site", std::nullopt)},
        {QStringLiteral("b1"), model("b1", "building", QStringLiteral("s1"))},
        {QStringLiteral("f1"), model("f1", "floor", QStringLiteral("b1"))}};
    // The id is taken by value, so the coroutine keeps a copy of its own. The captured map lives
    // in the lambda object and not in the coroutine, so that object has to last as long as a read
    // may run.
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
    // loadHierarchy() returns before the path has been read, so the breadcrumb is waited for.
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
    // The expected text goes through the same translation key as the row, so the check follows the
    // value and not one wording.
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
    // The drop-down is driven by what it shows, so the code is first turned into the label of its
    // entry. The form's values must then hold the code and not that label.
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
    // There is no breadcrumb to wait for here. Pending events are run first, so that one built by
    // mistake would have had its chance to appear.
    drainEvents();
    EXPECT_EQ(site.findChild<QWidget *>(QStringLiteral("propertyFormBreadcrumb")), nullptr);
}

// Draws the form filled in, with the owner editor open and with its rows closed. It checks how
// many pictures come of it, not what is in them.
TEST_F(PropertyFormSheetTest, Screens)
{
    // Reported as skipped rather than passed, so a run without a folder does not look as if the
    // pictures had been made.
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    PropertyFormState state = PropertyFormState::forCreate(core::PropertyType::site, std::nullopt);
    state.name = QStringLiteral("Bole Residences");
    state.area = QStringLiteral("1,200");
    state.listingPurpose = core::PropertyListingPurpose::rent;
    state.price = QStringLiteral("18,500");
    state.owners = {ownerWith(QStringLiteral("a"), 60)};
    PropertyDetailsPage sheet(*m_bloc, state);
    // A picker that hands back nothing, so this page cannot end up with a picture of its own.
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

TEST_F(PropertyFormSheetTest, AnEditIsStoredWithItsNewValues)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    // The local name is in scope from its own initializer on and hides the fixture's stored(), so
    // the method has to be called through this-> in this test.
    const PropertyModel stored = StorePropertyMapper::toModel(this->stored().front());
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forEdit(stored));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool saved = false;
    sheet.onSaved = [&](const Property &) { saved = true; };
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("propertyType_site")), nullptr); // the level stays
    // type() selects the old name first, so this replaces it. The blank at the end has to be gone
    // from the stored row.
    type(&sheet, QStringLiteral("name"), QStringLiteral("Bole Heights "));
    click(&sheet, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    EXPECT_EQ(this->stored().front().propertyName, QStringLiteral("Bole Heights"));
    // The form tells of its own write: nothing behind it does.
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->message(), QStringLiteral("Property updated"));
}

// A stored property opened and left as it was holds no unsaved changes, though the form fills in
// what the row leaves empty (the listing currency) and trims its name; something typed does.
TEST_F(PropertyFormSheetTest, AFormLeftAsOpenedHoldsNoUnsavedChanges)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    PropertyModel stored = StorePropertyMapper::toModel(this->stored().front());
    // Changed in the model alone, after reading. The missing currency and the blank after the name
    // are the two things the form puts right by itself, so comparing the form's values with the
    // raw row would already report a change.
    stored.listingCurrencyCode.reset();
    stored.propertyName = QStringLiteral("Bole ");
    PropertyDetailsPage sheet(*m_bloc, PropertyFormState::forEdit(stored));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_FALSE(sheet.hasUnsavedChanges());
    // The same words as in the model with one more added: a real edit, not something trimming
    // could explain.
    type(&sheet, QStringLiteral("name"), QStringLiteral("Bole Heights"));
    EXPECT_TRUE(sheet.hasUnsavedChanges());
}

// The same property changed elsewhere while the form is open: the fields the user left take the
// change, what the user typed stays and the form says so, with a way to take the stored row; a save
// then replaces only what the user changed (it wrote the whole row as opened, undoing the change).
TEST_F(PropertyFormSheetTest, AChangeMadeElsewhereKeepsWhatIsTypedAndASaveWritesOnlyThat)
{
    store::Property row = addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    // The page hears of stored changes through its context: the environment follows the notifier,
    // and followStored() ties the page to the context. These objects are declared before the page,
    // so they are destroyed after it and outlast whatever it keeps of them.
    environment.changes().followData(m_notifier);
    routing::Router router {registry, environment};
    const routing::PageContext context {environment, router};
    PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(StorePropertyMapper::toModel(row)));
    // What the page calls to read its row again. The store holds this one property, so the first
    // row is the right one.
    page.readStored = [this]() -> QCoro::Task<std::optional<Property>> {
        co_return std::optional<Property>(StorePropertyMapper::toModel(stored().front()));
    };
    page.followStored(context);
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    const auto textOf = [&](const char *field) { return fieldText(page, field); };
    // A language or theme change draws the form, and its notice, anew.
    const auto notice = [&] { return shownNotice(page); };
    // Writes to the store behind the page's back and then announces it. The order matters:
    // announced first, the page could read the row as it was before the change.
    const auto changeElsewhere = [&](const std::function<void(store::Property &)> &change) {
        store::Property now = stored().front();
        change(now);
        m_store->upsert(now);
        m_notifier.notify(core::DataType::property);
    };

    type(&page, QStringLiteral("address"), QStringLiteral("Road B"));
    // The change touches a field the user left and the one just typed into. The name has to follow
    // to Bole Plaza, while the address stays Road B against the stored Road C.
    changeElsewhere([](store::Property &p) {
        p.propertyName = QStringLiteral("Bole Plaza");
        p.propertyAddress = QStringLiteral("Road C");
    });
    ASSERT_TRUE(waitUntil([&] { return page.storedChanged(); }));
    drainEvents();
    EXPECT_EQ(textOf("name"), QStringLiteral("Bole Plaza"));
    EXPECT_EQ(textOf("address"), QStringLiteral("Road B"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->message(), SlangUtils::tr(QStringLiteral("storedPropertyChanged")));
    // The environment keeps a theme besides the kit's own, so the step between two pictures sets
    // both. The redraws this causes are what the notice has to survive.
    writeScreens(
        page, QStringLiteral("property-form-changed-elsewhere"), {.apply = [&](const ScreenVariant &variant) {
            applyScreenVariant(variant);
            environment.setTheme(core::KitTheme::current());
        }});
    ASSERT_NE(notice(), nullptr) << "the notice stays in every look";

    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    // The save joins both sides: the name comes from the change made elsewhere, and Road B
    // replaces the Road C that was stored meanwhile.
    EXPECT_EQ(stored().front().propertyName, QStringLiteral("Bole Plaza"));
    EXPECT_EQ(stored().front().propertyAddress, QStringLiteral("Road B"));
    // After the save the form and the row agree, so nothing is left to warn about.
    EXPECT_FALSE(page.storedChanged());

    // Typed again, then the stored row taken in place of it.
    saved = false;
    type(&page, QStringLiteral("name"), QStringLiteral("Mine"));
    // The change and the typing fall on different fields. The form still counts the row as
    // changed, because it holds "Mine" while the row says Bole Plaza, and the area is filled in
    // beside it.
    changeElsewhere([](store::Property &p) { p.propertyArea = 500; });
    ASSERT_TRUE(waitUntil([&] { return page.storedChanged(); }));
    drainEvents();
    EXPECT_EQ(textOf("area"), QStringLiteral("500"));
    EXPECT_EQ(textOf("name"), QStringLiteral("Mine"));
    ASSERT_NE(notice(), nullptr);
    QTest::mouseClick(notice()->useStoredButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page.storedChanged() && notice() == nullptr; }));
    EXPECT_EQ(textOf("name"), QStringLiteral("Bole Plaza"));
    // Road B is itself the stored address by now, written by the save above, so taking the stored
    // row leaves it in place.
    EXPECT_EQ(textOf("address"), QStringLiteral("Road B"));
}

// The form as the edit route builds it, over the store's writes as the program makes them: a write
// that tells no change notice of its own (another part of the program) reaches the form once the
// read model has projected it. A name typed and renamed elsewhere stays, with the notice, and "Use
// stored values" takes the stored name; a field left follows silently; a row read again unchanged
// (another property written) is no change of this one and brings no notice. The form never read
// the row again on such a write, and said the row changed whenever anything typed met a re-read.
TEST_F(PropertyFormSheetTest, ARenameMadeElsewhereShowsTheNoticeAndAnUnchangedRowNone)
{
    const store::Property row = addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    // Left alone at first; the last part of the test writes to this one to have the other row read
    // again without a change.
    addProperty(QStringLiteral("s2"), QStringLiteral("site"), std::nullopt);
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    environment.changes().followData(m_notifier);
    // editElsewhere() goes through the repository and not through the bloc, so the page hears of
    // its writes through this stream and not through the notifier.
    environment.changes().followProjection(m_fakeReadSide.projected.stream());
    routing::Router router {registry, environment};
    const routing::PageContext context {environment, router};
    PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(StorePropertyMapper::toModel(row)));
    // Reads through the fake read side, which records its calls; readsBefore() counts them to see
    // whether the page has read the row again.
    page.readStored = [this]() -> QCoro::Task<std::optional<Property>> {
        const std::optional<PropertyModel> model
            = co_await m_fakeReadSide.getPropertyForEdit(true, owner(), QStringLiteral("s1"), owner());
        co_return model ? std::optional<Property>(*model) : std::nullopt;
    };
    page.followStored(context);
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto textOf = [&](const char *field) { return fieldText(page, field); };
    const auto notice = [&] { return shownNotice(page); };
    // Starts from the row as stored, so fields that the change does not name keep their values,
    // and runs the write to its end before returning. A property that is not found fails here
    // instead of being written half empty.
    const auto editElsewhere = [&](const QString &id, const std::function<void(Property &)> &change) {
        std::optional<Property> edited;
        for (const store::Property &p : stored())
            if (p.propertyId == id)
                edited = StorePropertyMapper::toModel(p);
        ASSERT_TRUE(edited.has_value());
        change(*edited);
        ASSERT_TRUE(runTask(m_repository->editProperty(*edited)).has_value());
    };
    const auto readsBefore = [&] { return m_fakeReadSide.calls.count(QStringLiteral("edit s1")); };

    type(&page, QStringLiteral("name"), QStringLiteral("Mine"));
    editElsewhere(QStringLiteral("s1"), [](Property &p) {
        p.propertyName = QStringLiteral("Bole Plaza");
        p.propertyArea = 500;
    });
    // Nobody typed into the area, so its new value is the sign that the row was read again and
    // merged. Only then is it worth looking at the notice and the name.
    ASSERT_TRUE(waitUntil([&] { return textOf("area") == QStringLiteral("500"); }))
        << "the row was not read again";
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));
    EXPECT_TRUE(page.storedChanged());
    EXPECT_EQ(textOf("name"), QStringLiteral("Mine"));
    QTest::mouseClick(notice()->useStoredButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page.storedChanged() && notice() == nullptr; }));
    EXPECT_EQ(textOf("name"), QStringLiteral("Bole Plaza"));

    // Typed again; another property written: this row is read again as it was.
    type(&page, QStringLiteral("name"), QStringLiteral("Mine again"));
    // Counted before the write, so that a later read can be told from the earlier ones.
    const qsizetype reads = readsBefore();
    editElsewhere(QStringLiteral("s2"), [](Property &p) { p.propertyName = QStringLiteral("Kazanchis"); });
    // The checks below expect that nothing happens, and they would pass at once if the page had
    // not reacted yet. Waiting for one more read makes sure that the unchanged row has really been
    // fetched.
    ASSERT_TRUE(waitUntil([&] { return readsBefore() > reads; }));
    drainEvents();
    EXPECT_FALSE(page.storedChanged());
    EXPECT_EQ(notice(), nullptr);
    // What was typed stays as it is; a row read again without a change gives no reason to touch it
    // or to speak of it.
    EXPECT_EQ(textOf("name"), QStringLiteral("Mine again"));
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
    // The purpose comes first because the rent period has a field only while the purpose is rent.
    // The price field is named after the purpose too, which is why rentPrice can be typed into
    // just after.
    choose("listingPurpose", SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::rent)));
    choose("rentPeriod", SlangUtils::tr(core::translationKey(core::RentPeriod::year)));
    type(&page, QStringLiteral("rentPrice"), QStringLiteral("18,500"));
    // The editor is left open with a half-finished owner, who is not part of the form's owners yet
    // and has to be carried over by the redraw separately.
    click(&page, QStringLiteral("addOwner"));
    drainEvents();
    ASSERT_NE(openEditor(page), nullptr);
    typeInto(openEditor(page), QStringLiteral("owner_name"), QStringLiteral("Hana"));

    applyScreenVariant({.size = {400, 800}, .dark = true, .amharic = true});
    drainEvents();
    const auto textOf = [&](const char *field) { return fieldText(page, field); };
    EXPECT_EQ(textOf("name"), QStringLiteral("Bole Residences"));
    EXPECT_EQ(textOf("address"), QStringLiteral("Bole Road"));
    // The separator is still there: the form keeps the typed text and does not rebuild it from a
    // number.
    EXPECT_EQ(textOf("area"), QStringLiteral("1,250.5"));
    EXPECT_EQ(textOf("rentPrice"), QStringLiteral("18,500"));
    ASSERT_NE(dropdown("rentPeriod"), nullptr);
    EXPECT_EQ(dropdown("rentPeriod")->value().toInt(), int(core::RentPeriod::year));
    // Each redraw takes the form it replaces away, its save action too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // findChildren also counts hidden widgets, so one result means that the replaced form is gone
    // and not just out of sight.
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("propertySave")).size(), 1);
    PropertyOwnerEditor *editor = openEditor(page);
    ASSERT_NE(editor, nullptr) << "the owner editor stays open";
    EXPECT_EQ(editor->draft().name, QStringLiteral("Hana"));
    applyScreenVariant({.size = {1280, 720}});
    drainEvents();
    // One save action, in the language shown (each redraw left its old one over the form).
    QList<QAbstractButton *> saves = page.findChildren<QAbstractButton *>(QStringLiteral("propertySave"));
    // The deletions of this second redraw may still be pending, so hidden buttons are taken out
    // before counting.
    saves.removeIf([](const QAbstractButton *each) { return !each->isVisible(); });
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.front()->text(), SlangUtils::tr(QStringLiteral("create")));

    // Only here does the draft become an owner of the form, after two redraws. Save then writes
    // her along with the other values.
    click(openEditor(page), QStringLiteral("ownerSave"));
    drainEvents();
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    const auto model = StorePropertyMapper::toModel(rows.front());
    EXPECT_EQ(model.propertyName, QStringLiteral("Bole Residences"));
    EXPECT_EQ(model.propertyAddress, QStringLiteral("Bole Road"));
    // "1,250.5" has turned into a number on its way to the store, as has the price of "18,500".
    EXPECT_EQ(model.propertyArea, 1250.5);
    EXPECT_EQ(model.listingPurpose, core::PropertyListingPurpose::rent);
    EXPECT_EQ(model.rentPeriod, core::RentPeriod::year);
    EXPECT_EQ(model.listingPrice, 18500.0);
    ASSERT_TRUE(model.owners);
    ASSERT_EQ(model.owners->size(), 1u);
    EXPECT_EQ(model.owners->front().name, QStringLiteral("Hana"));
}

// By keyboard the form is a way through, not a loop: Tab from its first field runs down it to Save,
// wide (two columns) and narrow; and a redraw while the keyboard is outside the page (the
// workspace's tabs) leaves it there.
TEST_F(PropertyFormSheetTest, TabRunsDownTheFormToSaveAndARedrawLeavesTheKeyboardOutside)
{
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    // The page and the button are children of the host, which deletes them at the end of the test.
    auto *page = new PropertyDetailsPage(*m_bloc, site(QStringLiteral("Bole")), &host);
    // A place outside the page for the focus to stand on, as needed in the last part.
    auto *outside = new QPushButton(QStringLiteral("Asset"), &host);
    column->addWidget(outside);
    column->addWidget(page);
    host.resize(1280, 900);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The same page is resized, not built anew, so the order of the fields has to follow when the
    // columns change.
    for (const QSize size : {QSize(1280, 900), QSize(480, 900)}) {
        host.resize(size);
        drainEvents();
        auto *name = page->findChild<core::CraftedTextFormField *>(QStringLiteral("property_name"));
        ASSERT_NE(name, nullptr);
        name->effectiveController()->setFocus();
        QStringList passed;
        // The limit of 40 turns a focus that runs in a circle into a failed check instead of an
        // endless loop. The names passed on the way are collected for the failure message, so it
        // shows where the order went wrong.
        for (int i = 0; i < 40 && QApplication::focusWidget()->objectName() != QStringLiteral("propertySave");
             ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            drainEvents();
            passed << WindowDriver::nameOf(QApplication::focusWidget());
        }
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "propertySave")
            << size.width() << ": " << passed.join(QStringLiteral(" > ")).toStdString();
    }

    outside->setFocus();
    applyScreenVariant({.size = {1280, 900}, .dark = true});
    drainEvents();
    // A form that moved the focus back to one of its own fields after rebuilding them would take
    // the keyboard away from this button.
    EXPECT_EQ(QApplication::focusWidget(), outside);
    // Back to the light look for the tests that follow.
    applyScreenVariant({.size = {1280, 900}});
    drainEvents();
}

// Takes the purpose from rent to sale and back, and expects the period to start afresh and not to
// return with the earlier choice.
TEST_F(PropertyFormSheetTest, TheRentPeriodShowsMonthAgainAfterThePurposeLeftRent)
{
    PropertyDetailsPage page(*m_bloc, site(QStringLiteral("Bole")));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto dropdown = [&](const char *name) {
        return page.findChild<core::CraftedDropdownField *>(QString::fromLatin1(name));
    };
    // A choice redraws the form. The old one is deleted at the end of each step, so that
    // dropdown() cannot find a field from the drawing before.
    const auto pick = [&](const char *name, const QString &label) {
        ASSERT_TRUE(pickDropdownEntry(dropdown(name), label)) << name;
        drainEvents();
        // The form drawn before goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto rent = SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::rent));
    pick("listingPurpose", rent);
    // Week is picked because it differs from the month expected at the end; with month here, a
    // kept choice and a fresh one would look the same.
    pick("rentPeriod", SlangUtils::tr(core::translationKey(core::RentPeriod::week)));
    pick("listingPurpose", SlangUtils::tr(core::translationKey(core::PropertyListingPurpose::sale)));
    EXPECT_EQ(dropdown("rentPeriod"), nullptr);
    // The price field changes its name with the purpose, so a sale is priced in a field of its
    // own.
    EXPECT_NE(page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_salePrice")), nullptr);
    pick("listingPurpose", rent);
    ASSERT_NE(dropdown("rentPeriod"), nullptr);
    // Checked in the drop-down and in the form's values, since the two could drift apart and the
    // save takes the values.
    EXPECT_EQ(dropdown("rentPeriod")->value().toInt(), int(core::RentPeriod::month));
    EXPECT_EQ(page.formValues().rentPeriod, core::RentPeriod::month);
}

// A save that fails is named under the form, writes nothing and leaves the form ready for another.
TEST_F(PropertyFormSheetTest, AFailedSaveIsNamedAndTheFormSavesAgain)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    const PropertyModel row = StorePropertyMapper::toModel(this->stored().front());
    // Gives the message on screen. A label that is absent and one that is hidden both read as an
    // empty text, which means that no failure is shown.
    const auto failure = [](QWidget &page) {
        auto *label = page.findChild<QLabel *>(QStringLiteral("propertyFormError"));
        return label && label->isVisible() ? label->text() : QString();
    };
    {
        // The property went away while the form was open.
        PropertyDetailsPage page(*m_bloc, PropertyFormState::forEdit(row));
        // The row is still in the store; it is this reader that reports it gone. The tables can
        // therefore be compared before and after, and a write would show.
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
        // The outcome and the texts are put into variables, and the language is set back before
        // the first assertion. A fatal assertion leaves the test at once and would otherwise leave
        // the later tests in Amharic.
        const bool saved = waitUntil([&] { return !page.isSaving(); });
        // Must be read while Amharic is still set, as tr() answers in the current language.
        const QString amharic = SlangUtils::tr(QStringLiteral("propertyUnavailableNoAccess"));
        const QString shown = failure(page);
        runTask(LocaleSettings::setLocale(AppLocale::en));
        ASSERT_TRUE(saved);
        EXPECT_EQ(shown, amharic);
        // If the translation were missing and English came back, the comparison above would
        // compare English with English and pass. This rules that out.
        EXPECT_NE(amharic, QStringLiteral("This property is unavailable or you no longer have access."));
    }
    PropertyDetailsPage page(*m_bloc, site(QStringLiteral("Piassa")));
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    // Kept so that the same user can be put back later. Without a user in the session the save
    // fails, and the page and its values stay in use for the second try.
    const auto user = m_session.user();
    m_session.updateUser(std::nullopt);
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return !failure(page).isEmpty(); }));
    EXPECT_FALSE(page.isSaving());
    // The one row is the site added at the start; the failed save left no second one.
    EXPECT_EQ(this->stored().size(), 1u);
    m_session.updateUser(*user);
    click(&page, QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    // A save that goes through also takes the earlier message away.
    EXPECT_TRUE(failure(page).isEmpty());
    EXPECT_EQ(this->stored().size(), 2u);
}

namespace {

// Builds a small picture of one colour in memory, encoded as a real PNG, so the picture test needs
// no file on disk.
QByteArray pngPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x4F7CAC));
    QByteArray bytes;
    // The buffer writes into bytes through a pointer, so bytes is declared first and outlives it.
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
    // This property is not put into the store. The first half of the test looks only at what the
    // page holds ready for a save, which is why one single row is expected at the very end.
    Property stored = site(QStringLiteral("Bole")).toProperty();
    stored.propertyId = QStringLiteral("s1");
    stored.propertyPictureUrls = QStringList {QStringLiteral("media/a.png"), QStringLiteral("media/b.png")};
    // Decides what the next choice gives: with a text the picker throws it as a refusal, without
    // one it hands back the PNG.
    std::optional<QString> refusal;
    const auto picker = [&]() -> PropertyPicturePicker {
        // Holds refusal by reference, so a text set later counts for the next press. The page
        // using it lives in the inner block and is gone before refusal is.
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
        // A redraw can leave an older widget of the same name for a while, so the one on screen is
        // picked out of them.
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
        // These are the stored pictures that a save would take away. The new file is held apart
        // from them, so cancelling can undo both.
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

        // The button reads Cancel at this point: it drops the new file and clears the list of
        // removals, which brings the two stored pictures back.
        QTest::mouseClick(visible("propertyPictureRemove"), Qt::LeftButton);
        drainEvents();
        EXPECT_FALSE(page.pictureFile());
        EXPECT_TRUE(page.removePictureUrls().isEmpty());
        EXPECT_EQ(summary(), QStringLiteral("Picture: Uploaded"));

        // The same button again, now reading Delete. With no new file to drop, it marks the stored
        // pictures instead.
        QTest::mouseClick(visible("propertyPictureRemove"), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(page.removePictureUrls(), *stored.propertyPictureUrls);
        EXPECT_EQ(summary(), QStringLiteral("Picture: Not Set"));
        EXPECT_EQ(label("propertyPicturePick"), QStringLiteral("Select Image"));
        // Nothing is left to cancel or delete, so the button goes away.
        EXPECT_EQ(visible("propertyPictureRemove"), nullptr);

        refusal = QStringLiteral("The picture is larger than 25 MB.");
        QTest::mouseClick(visible("propertyPicturePick"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            auto *error = qobject_cast<QLabel *>(visible("propertyPictureError"));
            return error && error->text() == *refusal;
        }));
        EXPECT_FALSE(page.pictureFile());
        // The refusal has ended the choice, so the page is not stuck in it and the next press can
        // try again.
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
    // The picture is handed back once the test lets it.
    auto release = std::make_shared<QTimer>();
    release->setSingleShot(true);
    // The picker waits for the timer, which nothing starts until further down, so the page stays
    // in its choosing state for as long as the test needs. The lambda shares ownership of the
    // timer with the test.
    page.setPicturePicker([release]() -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
        co_await qCoro(release.get(), &QTimer::timeout);
        co_return core::PreparedLocalMedia {pngPicture()};
    });
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool saved = false;
    page.onSaved = [&](const Property &) { saved = true; };
    const auto shownSave = [&]() -> QWidget * {
        for (auto *save : page.findChildren<QWidget *>(QStringLiteral("propertySave")))
            if (save->isVisible())
                return save;
        return nullptr;
    };
    click(&page, QStringLiteral("propertyPicturePick"));
    ASSERT_TRUE(waitUntil([&] { return page.isPickingPicture(); }));
    drainEvents();
    // While a picture is being chosen the save is unavailable, also to a screen reader.
    ASSERT_NE(shownSave(), nullptr);
    EXPECT_FALSE(shownSave()->isEnabled());
    // Fires on a later turn of the event loop. The test has already waited for the choice to
    // begin; a timeout sent before the picker was listening would be missed, and the picture would
    // not arrive.
    release->start(0);
    ASSERT_TRUE(waitUntil([&] { return page.pictureFile().has_value(); }));
    drainEvents();
    ASSERT_NE(shownSave(), nullptr);
    EXPECT_TRUE(shownSave()->isEnabled());
    // Presses the button on screen. click() takes the first of that name and could hit one from an
    // earlier drawing.
    for (auto *save : page.findChildren<QWidget *>(QStringLiteral("propertySave")))
        if (save->isVisible())
            QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const auto rows = this->stored();
    ASSERT_EQ(rows.size(), 1u);
    const auto model = StorePropertyMapper::toModel(rows.front());
    ASSERT_TRUE(model.propertyPictureUrls);
    // One picture was picked and one address is stored for it. On failure the addresses are
    // printed, to show what was stored in its place.
    EXPECT_EQ(model.propertyPictureUrls->size(), 1) << model.propertyPictureUrls->join(" | ").toStdString();
}
