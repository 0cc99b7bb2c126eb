// The spreadsheet import in the window.

#include "window/backup_fixture.h"

namespace windowtest {
namespace {

// Drives the spreadsheet import through the window's own controls and then reads the stored rows
// to judge the outcome. The first test maps a ready workbook, corrects a missing building name,
// reads the check in two languages, confirms it, and imports the same data again to see that the
// counts stay put. The second builds a workbook whose unit sizes sit on another sheet and joins
// them by unit name. In both, the order is mapping, check, confirm, stored rows; the first also
// asserts that the check stores no property.
TEST_F(BackupWindowTest, AWorkbookFromLibreOfficeIsImportedOnceWithItsTenantsLeasesAndPayments)
{
    start(Session::signedIn);
    const QString workbook = testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx");
    mapPortfolio(workbook);
    // Each choice rebuilds the sheet's controls; the keyboard stays on the chooser it used, also
    // when the language changes. (The file dialog took the window's activation with it.)
    m_window->activateWindow();
    // Qt reports no focus widget while none of the application's windows is active, so the focus
    // checks below mean nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Gives the object name of the chooser holding the focus, or an empty string. It climbs the
    // parents because the focus may sit on a child inside the chooser, and it compares names
    // because a rebuild puts a new widget in place of the old one.
    const auto focusedChooser = [] {
        for (QWidget *at = QApplication::focusWidget(); at; at = at->parentWidget())
            if (qobject_cast<core::CraftedDropdownField *>(at))
                return at->objectName();
        return QString();
    };
    // The column is cleared and then set to Amount again, so the mapping ends with the amount
    // mapped. The payments counted later depend on that.
    choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Clear / Ignore"));
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Amount"));
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    // Object names do not change with the language, so the same name is expected after the switch.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("excel-import-mapping"));
    // A new building needs its name.
    click(QStringLiteral("importTabLease"));
    auto *building = find<QLineEdit>(QStringLiteral("importBuildingName"));
    // Emptied on purpose: the process click that follows must be turned back.
    building->clear();
    click(QStringLiteral("importTabPayments"));
    click(QStringLiteral("importProcess"));
    // The field is looked up afresh, as it is again for the typing below; the earlier pointer is
    // not used once the tabs have changed.
    EXPECT_NE(find<QLineEdit>(QStringLiteral("importBuildingName")), nullptr) << "back on the lease tab";
    EXPECT_TRUE(rows<store::Property>().empty());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("importBuildingName")), QStringLiteral("Sunrise"));
    click(QStringLiteral("importTabPayments"));

    // The check tells what will be made and which rows cannot be read, and why.
    click(QStringLiteral("importProcess"));
    // The two rows listed as unreadable below are not part of these counts.
    EXPECT_EQ(textOf(QStringLiteral("importPreviewSummary")),
        QStringLiteral("3 units, 2 tenants, 2 leases and 2 payments\nIn the building \"Sunrise\""));
    auto *rejected = find<QPlainTextEdit>(QStringLiteral("importRejectedRows"));
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->toPlainText(),
        QStringLiteral(
            "Row 6: Tenant provided but missing start/end dates\nRow 7: Rent amount is not a number"));
    // In Amharic the check reads in Amharic, the rows it leaves out too.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    {
        const Translations &amharic = *LocaleSettings::instance().translations(AppLocale::am);
        // A key without a translation gives an empty string here, so the shown text would not
        // match it.
        const auto am
            = [&](const char *key) { return amharic[QString::fromLatin1(key)].value_or(QString()); };
        auto *shown = find<QPlainTextEdit>(QStringLiteral("importRejectedRows"));
        ASSERT_NE(shown, nullptr);
        // The same rows, 6 and 7, are expected as in English; the number fills the {row}
        // placeholder of each sentence.
        EXPECT_EQ(shown->toPlainText(),
            am("importRowTenantWithoutDates").replace(QStringLiteral("{row}"), QStringLiteral("6"))
                + QStringLiteral("\n")
                + am("importRowRentNotNumber").replace(QStringLiteral("{row}"), QStringLiteral("7")));
        EXPECT_EQ(textOf(QStringLiteral("importHeaderRowNote")),
            am("importHeaderRowNote").replace(QStringLiteral("{0}"), QStringLiteral("2")));
    }
    // Back to English before going on, since the texts compared below, such as "Import
    // Successful", are English.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    // The title row above the column names is named, not skipped in silence.
    EXPECT_EQ(textOf(QStringLiteral("importHeaderRowNote")),
        QStringLiteral("The column names were read from row 2; the rows above it were left out as titles."));
    EXPECT_TRUE(rows<store::Property>().empty()) << "the check writes nothing";
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("excel-import-check"));
    }
    click(QStringLiteral("importConfirm"));
    // The result names what was made.
    QString made;
    // A toast does not stay, so its detail is copied while it is the current one. The wait ends as
    // soon as the copy is not empty.
    ASSERT_TRUE(waitUntil(
        [&] {
            const core::ToastCard *toast = core::CraftedToast::current();
            if (toast && toast->message() == QStringLiteral("Import Successful"))
                made = toast->detail();
            return !made.isEmpty();
        },
        20s));
    EXPECT_EQ(made,
        QStringLiteral(
            "Created \"Sunrise\". Units: 3 rooms and 0 whole floors. Made 1 floor, 2 tenants and 2 "
            "leases. Recorded 2 payments."));
    // Done, the page goes back to where the user was.
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));

    // The table holds more than rooms, so the rows are filtered by type. The lists here are sorted
    // before comparing, so the order of the stored rows does not matter.
    QStringList rooms;
    for (const store::Property &p : rows<store::Property>())
        if (p.propertyType == core::PropertyType::room)
            rooms << p.propertyName;
    rooms.sort();
    EXPECT_EQ(rooms, (QStringList {"101", "102", "103"}));
    QStringList tenants;
    // The last name is optional. Without one, "Sara" would become "Sara " and the trim takes the
    // space off again.
    for (const store::Tenant &t : rows<store::Tenant>())
        tenants << (t.tenantFirstName + u' ' + t.tenantLastName.value_or(QString())).trimmed();
    tenants.sort();
    EXPECT_EQ(tenants, (QStringList {"Sara Tesfaye", "አበበ ከበደ"}));
    QList<double> rents;
    // A lease stored without a rent counts as 0 and so fails the comparison instead of being
    // passed over.
    for (const store::Agreement &a : rows<store::Agreement>())
        rents << a.rentPrice.value_or(0);
    std::sort(rents.begin(), rents.end());
    EXPECT_EQ(rents, (QList<double> {4500, 12500}));
    QList<double> paid;
    for (const store::Payment &p : rows<store::Payment>())
        paid << p.paidAmount.value_or(0);
    std::sort(paid.begin(), paid.end());
    // 4500 equals the one rent and 37500 is three times the other, 12500, so the amounts are
    // checked apart from the rents.
    EXPECT_EQ(paid, (QList<double> {4500, 37500}));
    EXPECT_EQ(rows<store::Contract>().size(), 2u);

    // The same workbook again (saved as ODS this time) adds nothing twice.
    const std::size_t properties = rows<store::Property>().size();
    // The property count is taken just before the second import and compared with itself, because
    // the table also holds rows that are not rooms.
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.ods"));
    EXPECT_EQ(rows<store::Property>().size(), properties);
    EXPECT_EQ(rows<store::Tenant>().size(), 2u);
    EXPECT_EQ(rows<store::Contract>().size(), 2u);
    EXPECT_EQ(rows<store::Payment>().size(), 2u);
}

// The leases on the master sheet, the units' details on a sheet of their own in another order: each
// unit takes its details by its name, the linking key.
TEST_F(BackupWindowTest, UnitDetailsOnASheetOfTheirOwnAreMatchedByTheLinkingKey)
{
    // The folder is deleted with this object, so it has to live until the workbook has been read.
    QTemporaryDir folder;
    const QString workbook
        = backuptest::writeXlsx(folder, QStringLiteral("split.xlsx"), [](lxw_workbook *book) {
              // Units is added first and holds the leases; the page is expected to pick it as the
              // master sheet by itself.
              lxw_worksheet *units = workbook_add_worksheet(book, "Units");
              const char *headers[] = {"Room/Unit Name", "Tenant Name", "Lease Start Date", "Lease End Date",
                  "Rent Price", "Payment Cycle"};
              for (int column = 0; column < 6; ++column)
                  worksheet_write_string(units, 0, lxw_col_t(column), headers[column], nullptr);
              lxw_format *date = workbook_add_format(book);
              // A spreadsheet stores a date as a plain number, and the cell's format is what marks
              // it as a date.
              format_set_num_format(date, "dd/mm/yyyy");
              const std::pair<const char *, const char *> leases[] = {{"A1", "Sara"}, {"A2", "Abebe"}};
              for (int line = 0; line < 2; ++line) {
                  // Row 0 holds the headers, so lease 0 (A1) goes to row 1 and lease 1 (A2) to row
                  // 2.
                  const lxw_row_t at = lxw_row_t(line + 1);
                  lxw_datetime from {2026, 1, 1, 0, 0, 0};
                  lxw_datetime to {2026, 12, 31, 0, 0, 0};
                  worksheet_write_string(units, at, 0, leases[line].first, nullptr);
                  worksheet_write_string(units, at, 1, leases[line].second, nullptr);
                  worksheet_write_datetime(units, at, 2, &from, date);
                  worksheet_write_datetime(units, at, 3, &to, date);
                  worksheet_write_number(units, at, 4, 4000, nullptr);
                  worksheet_write_number(units, at, 5, 1, nullptr);
              }
              lxw_worksheet *details = workbook_add_worksheet(book, "Details");
              worksheet_write_string(details, 0, 0, "Unit", nullptr);
              worksheet_write_string(details, 0, 1, "Size", nullptr);
              // A2 comes first here but second on the Units sheet. Matching by position would give
              // A1 the size 55 instead of 40.
              worksheet_write_string(details, 1, 0, "A2", nullptr);
              worksheet_write_number(details, 1, 1, 55, nullptr);
              worksheet_write_string(details, 2, 0, "A1", nullptr);
              worksheet_write_number(details, 2, 1, 40, nullptr);
          });
    start(Session::signedIn);
    menu("desktop-file-import-excel");
    ASSERT_EQ(router().location(), QStringLiteral("/backup/import"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("importBuildingName")), QStringLiteral("Split"));
    // The answer is set up before the click that opens the dialog.
    answerFileDialog(workbook);
    click(QStringLiteral("importChooseFile"));
    ASSERT_EQ(shownChoice(QStringLiteral("importMasterSheet")), QStringLiteral("Units"));
    EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_unitName")), QStringLiteral("Room/Unit Name"));
    EXPECT_NE(find<QLabel>(QStringLiteral("importLinked_property_unitName")), nullptr)
        << "mapped via the skeleton";

    // The unit name stays linked; another field is linked and unlinked again.
    click(QStringLiteral("importUnlink_unitName"));
    // The unit name is the linking key, so its unlink button leaves the shared chooser where it
    // is.
    EXPECT_NE(find<core::CraftedDropdownField>(QStringLiteral("importSkeleton_unitName")), nullptr);
    click(QStringLiteral("importLink_tenantName"));
    // Linking carries the chosen column up to the shared chooser, and unlinking hands it back to
    // the tenant section: "Tenant Name" is expected in both places.
    EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_tenantName")), QStringLiteral("Tenant Name"));
    EXPECT_NE(find<QLabel>(QStringLiteral("importLinked_tenant_tenantName")), nullptr);
    click(QStringLiteral("importUnlink_tenantName"));
    EXPECT_EQ(shownChoice(QStringLiteral("importColumn_tenant_tenantName")), QStringLiteral("Tenant Name"));

    // The property details come from the other sheet, its rows matched by the unit's name there.
    // Each choice builds the page again where the user had scrolled to.
    const auto importScroll = [&] {
        // Finds the visible scroll area that contains the property section. It is searched for on
        // each call because a rebuild may replace it, and null means that none is shown.
        QScrollArea *shown = nullptr;
        for (auto *scroll : router().currentPage()->findChildren<QScrollArea *>())
            if (scroll->isVisible()
                && scroll->findChild<QWidget *>(QStringLiteral("importSheetSource_property")))
                shown = scroll;
        return shown;
    };
    const auto scrollToSection = [&] {
        if (QScrollArea *scroll = importScroll())
            if (auto *source = scroll->findChild<QWidget *>(QStringLiteral("importSheetSource_property")))
                scroll->verticalScrollBar()->setValue(source->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
    };
    scrollToSection();
    ASSERT_NE(importScroll(), nullptr);
    // The position is read back from the bar, which may have limited it. It must be above 0, or a
    // page that jumped to the top would pass as well.
    const int scrolled = importScroll()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    choose(QStringLiteral("importSheetSource_property"), QStringLiteral("Sheet: Details"));
    // With another sheet as the source, the section needs its own column for the unit name, so
    // that its rows can be matched.
    EXPECT_NE(find<QLabel>(QStringLiteral("importKeyMatching_property")), nullptr);
    auto *matching = find<core::CraftedDropdownField>(QStringLiteral("importColumn_property_unitName"));
    ASSERT_NE(matching, nullptr);
    EXPECT_EQ(matching->accessibleName(), QStringLiteral("Match Room/Unit Name (Required)"));
    // The position may come back only after the new layout, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return importScroll()->verticalScrollBar()->value() == scrolled; }))
        << importScroll()->verticalScrollBar()->value() << " after a rebuild, was " << scrolled;
    choose(QStringLiteral("importColumn_property_unitName"), QStringLiteral("Unit"));
    choose(QStringLiteral("importColumn_property_unitArea"), QStringLiteral("Size"));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        ScreenOptions options;
        // Each variant can change the window's size and with it the section's place, so the
        // scrolling is done anew for every picture. The timer is tied to the window and is dropped
        // with it.
        options.apply = [&](const ScreenVariant &variant) {
            applyScreenVariant(variant);
            // Once the window has its new size.
            QTimer::singleShot(100, m_window.get(), scrollToSection);
        };
        writeScreens(*m_window, QStringLiteral("excel-import-sheets"), options);
    }
    click(QStringLiteral("importProcess"));
    // No payment columns exist in this workbook, hence 0 payments.
    EXPECT_EQ(textOf(QStringLiteral("importPreviewSummary")),
        QStringLiteral("2 units, 2 tenants, 2 leases and 0 payments\nIn the building \"Split\""));
    click(QStringLiteral("importConfirm"));
    ASSERT_TRUE(waitUntil([&] { return rows<store::Contract>().size() == 2; }, 20s));

    // Keyed by the room's name, so each size is checked against its own unit.
    std::map<QString, double> areas;
    for (const store::Property &p : rows<store::Property>())
        if (p.propertyType == core::PropertyType::room)
            areas[p.propertyName] = p.propertyArea.value_or(0);
    EXPECT_EQ(areas, (std::map<QString, double> {{"A1", 40}, {"A2", 55}}));
}

} // namespace
} // namespace windowtest
