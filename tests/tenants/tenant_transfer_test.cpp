/*
 * Exports tenants to JSON and to a workbook, imports them again through the real dialogs, and
 * checks the files, the stored rows and what the user is shown. The fixture puts a landlord in the
 * session and sends each created tenant into the database that the repository reads, so a second
 * import meets what the first one added. Imports run as coroutines while a polling loop finds the
 * visible dialogs and clicks them, and a filled result marks the end. Separate tests cover the
 * JSON parser, the file filters, the toast texts and the column mapper.
 */
#include "read_model/read_repository_fixture.h"

#include "config/router/router.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/backup/data/spreadsheet_decoder.h"
#include "features/tenants/presentation/pages/tenant_transfer_menu.h"
#include "features/tenants/tenants_module.h"
#include "support/dropdown_driver.h"
#include "support/quiet_lease_writes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace readmodeltest;

namespace {

// Used for the session's user, the stored rows and the read requests alike; otherwise book() would
// not find what an import stored.
const QString transferOwner = QStringLiteral("owner-1");

// A row can be shorter than the column asked for; the missing cell then reads as empty text.
QString cellAt(const backup::SpreadsheetRow &row, std::size_t column)
{
    return column < row.size() ? backup::cellText(row[column]) : QString();
}

// Stores each created tenant as the lease repository would, in the owner's workspace.
class StoringWrites final : public QuietLeaseWrites {
public:
    // The fixture points this at storeTenant.
    std::function<void(const lease::TenantModel &)> store;
    // Asked before anything is counted or stored, so a refused tenant uses up no number.
    std::function<bool(const lease::TenantModel &)> fails = [](const lease::TenantModel &) { return false; };
    // After each stored tenant, with the count so far.
    std::function<void(int)> afterEach;
    // Counts the successful stores and also numbers the ids: "imported-1", "imported-2" and so on.
    int created = 0;

    QCoro::Task<core::Result<lease::TenantModel>> createTenant(
        core::User, std::optional<QByteArray>, std::optional<QByteArray>, lease::TenantModel tenant) override
    {
        if (fails(tenant))
            co_return std::unexpected(core::Failure::generic(QStringLiteral("store is full")));
        // The id must be set before the store, which dereferences it.
        tenant.tenantId = QStringLiteral("imported-%1").arg(++created);
        store(tenant);
        if (afterEach)
            afterEach(created);
        co_return tenant;
    }
};

} // namespace

class TenantTransferTest : public ReadRepositoryTest {
protected:
    void SetUp() override
    {
        ReadRepositoryTest::SetUp();
        core::User landlord;
        landlord.userId = transferOwner;
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        writes.store = [this](const lease::TenantModel &tenant) { storeTenant(tenant); };
        ASSERT_TRUE(folder.isValid());
    }
    // Needs a tenant id. The row goes to transferOwner whatever owner the model names, and
    // optional fields without a value are stored as SQL null, not as empty text.
    void storeTenant(const lease::TenantModel &tenant)
    {
        const auto value = [](const std::optional<QString> &text) {
            return text ? core::SqlValue(*text) : core::SqlValue(nullptr);
        };
        insert(QStringLiteral("Tenant"),
            {{QStringLiteral("tenant_id"), *tenant.tenantId}, {QStringLiteral("user_id"), transferOwner},
                {QStringLiteral("tenant_first_name"), tenant.tenantFirstName},
                {QStringLiteral("tenant_last_name"), value(tenant.tenantLastName)},
                {QStringLiteral("business_name"), value(tenant.businessName)},
                {QStringLiteral("tenant_phone"), value(tenant.tenantPhone)}});
    }
    // Built anew for each call, with pointers to the fixture's members. Saving is replaced by a
    // recorder, so an export ends in `saved` instead of asking for a place on disk.
    lease::TenantTransferServices services()
    {
        lease::TenantTransferServices s {m_repository.get(), &session, &writes, {}, {}};
        s.save = [this](QString name, QByteArray bytes, QWidget *) -> QCoro::Task<> {
            saved.emplace_back(std::move(name), std::move(bytes));
            co_return;
        };
        return s;
    }
    // The counter gives each file its own name, tenants-0.json, then tenants-1.json. The file is
    // closed when the function returns, so the bytes are written out before an import opens it.
    QString writeFile(const QByteArray &bytes)
    {
        const QString path = folder.filePath(QStringLiteral("tenants-%1.json").arg(files++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs the import and answers its question with Import.
    int importConfirmed(const QString &path)
    {
        // The question of an earlier run is gone first.
        drainEvents();
        std::optional<int> created;
        // The lambda captures nothing and takes what it needs as parameters. It is a temporary
        // that is gone after this statement, while the coroutine lives on, so captures would
        // dangle; parameters are kept in the coroutine's frame.
        auto task = [](TenantTransferTest *self, QString file, std::optional<int> &out) -> QCoro::Task<> {
            out = co_await lease::importTenantsFromJson(
                &self->page, self->router.context(), self->services(), file);
        }(this, path, created);
        // The question appears at some later turn of the event loop, so each poll looks for it
        // again and the wait ends when the import has set its result.
        waitUntil([&] {
            for (auto *dialog : page.findChildren<core::CraftedDialog *>())
                // The progress sheet has no confirm button.
                if (dialog->isVisible() && dialog->confirmButton())
                    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            return created.has_value();
        });
        // -1 means that no result came within the wait, which keeps it apart from 0, an import
        // that added nothing.
        return created.value_or(-1);
    }
    // The workbook import of `file` through the program's own reader; its count into `out`.
    QCoro::Task<> importWorkbook(QString file, std::optional<int> &out)
    {
        // A local of the coroutine, so the services last as long as the import that uses them.
        lease::TenantTransferServices with = services();
        with.analyzeWorkbook = lease::analyzeTenantWorkbook;
        with.decodeSheet = lease::decodeTenantSheet;
        out = co_await lease::importTenantsFromWorkbook(&page, router.context(), with, file);
    }
    // Reads the tenants back through the repository instead of trusting the count in `writes`, so
    // a tenant that was counted but not stored would show up as missing.
    std::vector<lease::TenantModel> book()
    {
        pms::TenantReadRequest request;
        request.ownerId = request.userId = transferOwner;
        request.isLandlord = true;
        request.limit = 150;
        return runTask(lease::readAllTenants(*m_repository, request));
    }

    core::UserSession session;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    // Built from the registry and the environment, so it must be declared after both.
    routing::Router router {registry, environment};
    StoringWrites writes;
    QWidget page;
    QTemporaryDir folder;
    int files = 0;
    // Name and bytes of each export, in the order of saving.
    std::vector<std::pair<QString, QByteArray>> saved;
};

TEST_F(TenantTransferTest, TheExportsHoldEveryTenantOnceInListOrderAsStored)
{
    // More than one page of 150.
    for (int i = 0; i < 160; ++i)
        storeTenant({{QStringLiteral("t-%1").arg(i, 3, 10, QLatin1Char('0')), transferOwner,
            QStringLiteral("Tenant%1").arg(i, 3, 10, QLatin1Char('0'))}});
    // Zemen sorts after Tenant000 to Tenant159 and so is the last of 161, at index 160. The phone
    // has a leading zero and spaces, which would be lost if it were written as a number.
    storeTenant({{QStringLiteral("t-z"), transferOwner, QStringLiteral("Zemen"), std::nullopt, std::nullopt,
        QStringLiteral("0911 00 11 22")}});
    page.show();
    runTask(lease::exportTenants(&page, router.context(), services(), false));
    // The last argument picks the format: false gave the JSON file, true gives the workbook.
    runTask(lease::exportTenants(&page, router.context(), services(), true));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].first, QStringLiteral("tavenor-tenants.json"));
    EXPECT_EQ(saved[1].first, QStringLiteral("tavenor-tenants.xlsx"));

    // The ordered type keeps the keys as they stand in the file. The plain json type sorts them,
    // and the check of their order would mean nothing.
    const auto json = nlohmann::ordered_json::parse(saved[0].second.toStdString());
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> {"format", "version", "exportedAt", "tenants"}));
    EXPECT_EQ(json["format"], "tavenor_tenants");
    EXPECT_EQ(json["version"], 1);
    const QString stamp = QString::fromStdString(json["exportedAt"].get<std::string>());
    EXPECT_TRUE(stamp.endsWith(QLatin1Char('Z'))) << stamp.toStdString();
    ASSERT_EQ(json["tenants"].size(), 161u);
    EXPECT_EQ(json["tenants"][0]["firstName"], "Tenant000");
    // A missing last name or business name is written as an empty string; the key is not left out.
    EXPECT_EQ(json["tenants"][160],
        (nlohmann::ordered_json {
            {"firstName", "Zemen"}, {"lastName", ""}, {"phone", "0911 00 11 22"}, {"businessName", ""}}));

    // The workbook's one sheet opens on its headers; a phone stays the text it was.
    const backup::DecodedSpreadsheetWorkbook workbook
        = runTask(backup::analyzeSpreadsheetWorkbook(saved[1].second));
    EXPECT_EQ(workbook.sheetNames, QStringList {QStringLiteral("Tenants")});
    const backup::DecodedSpreadsheetSheet sheet = runTask(backup::decodeSpreadsheetSheet(saved[1].second));
    // One header row and 161 tenants, so Zemen is in row 161.
    ASSERT_EQ(sheet.rows.size(), 162u);
    EXPECT_EQ(backup::extractHeaders(sheet.rows[0]),
        (QStringList {"First Name", "Last Name", "Phone", "Business Name"}));
    EXPECT_EQ(cellAt(sheet.rows[161], 0), QStringLiteral("Zemen"));
    EXPECT_EQ(cellAt(sheet.rows[161], 2), QStringLiteral("0911 00 11 22"));
}

TEST_F(TenantTransferTest, TheJsonReaderTakesOnlyATenantExport)
{
    struct Case {
        const char *json;
        std::optional<lease::TenantJsonError> error;
        std::vector<lease::TenantTransferRow> rows;
    };
    using E = lease::TenantJsonError;
    // Empty input counts as unreadable, while text that is no JSON, a version given as text,
    // another format name or a tenants value that is no list count as not an export. A list
    // without one usable first name has an error of its own. In the last case " Abebe " is
    // trimmed, the number becomes phone text and the null becomes an empty last name, while "x"
    // and the entry without a first name are passed over.
    const std::vector<Case> cases {
        {"", E::unreadable, {}},
        {"not json", E::notTenantExport, {}},
        {R"({"format":"tavenor_tenants","version":"1","tenants":[]})", E::notTenantExport, {}},
        {R"({"format":"other","version":1,"tenants":[]})", E::notTenantExport, {}},
        {R"({"format":"tavenor_tenants","version":1,"tenants":{}})", E::notTenantExport, {}},
        {R"({"format":"tavenor_tenants","version":1,"tenants":[{"firstName":"  "},3]})", E::noNames, {}},
        {R"({"format":"tavenor_tenants","version":1,"tenants":[{"firstName":" Abebe ","phone":911223344,)"
         R"("lastName":null},"x",{"lastName":"Only"}]})",
            std::nullopt, {{"Abebe", "", "911223344", ""}}},
    };
    for (const Case &c : cases) {
        const auto parsed = lease::parseTenantExportJson(QByteArray(c.json));
        if (c.error) {
            // Must stop the test here, since asking for the error of a result that holds a value
            // is undefined.
            ASSERT_FALSE(parsed) << c.json;
            EXPECT_EQ(parsed.error(), *c.error) << c.json;
        } else {
            ASSERT_TRUE(parsed) << c.json;
            EXPECT_EQ(*parsed, c.rows) << c.json;
        }
    }
}

TEST_F(TenantTransferTest, AnImportIntoAnotherWorkspaceAddsTheTenantsOnceAndARerunAddsNothing)
{
    // The models have no id and name another owner, as tenants from a different workspace.
    std::vector<lease::TenantModel> exported {
        {{std::nullopt, QStringLiteral("elsewhere"), QStringLiteral("Abebe"), QStringLiteral("Bekele"),
            std::nullopt, QStringLiteral("0911")}},
        {{std::nullopt, QStringLiteral("elsewhere"), QStringLiteral("Sara"), std::nullopt,
            QStringLiteral("Sara Cafe")}}};
    // Has the same name and business name as the second exported tenant, which is what the import
    // must recognise.
    storeTenant({{QStringLiteral("held"), transferOwner, QStringLiteral("Sara"), std::nullopt,
        QStringLiteral("Sara Cafe")}});
    page.show();
    const QString path
        = writeFile(lease::tenantExportJson(exported, core::DateTime::utc(2026, 1, 2, 3, 4, 5)));
    EXPECT_EQ(importConfirmed(path), 1); // Sara was already there
    EXPECT_EQ(book().size(), 2u);
    // Nobody clicks Import this time, so the rerun has to end by itself, without waiting for an
    // answer to its question.
    const std::optional<int> again
        = runTask(lease::importTenantsFromJson(&page, router.context(), services(), path));
    EXPECT_EQ(again, 0);
    EXPECT_EQ(book().size(), 2u);
    EXPECT_EQ(writes.created, 1);
}

TEST_F(TenantTransferTest, AFirstRowThatFailsEndsTheImport)
{
    std::vector<lease::TenantModel> exported;
    for (const char *name : {"Abel", "Bini", "Caleb"})
        exported.push_back({{std::nullopt, std::nullopt, QString::fromLatin1(name)}});
    page.show();
    // Abel is the first row. Had the import gone on after him, Bini and Caleb would have been
    // stored and the result would be 2.
    writes.fails
        = [](const lease::TenantModel &tenant) { return tenant.tenantFirstName == QStringLiteral("Abel"); };
    EXPECT_EQ(
        importConfirmed(writeFile(lease::tenantExportJson(exported, core::DateTime::utc(2026, 1, 2)))), 0);
    EXPECT_EQ(writes.created, 0);
    // Now the second row fails. Abel and Caleb are still added, which gives 2: a failure ends the
    // run only when it hits the first row.
    writes.fails
        = [](const lease::TenantModel &tenant) { return tenant.tenantFirstName == QStringLiteral("Bini"); };
    EXPECT_EQ(
        importConfirmed(writeFile(lease::tenantExportJson(exported, core::DateTime::utc(2026, 1, 2)))), 2);
}

TEST_F(TenantTransferTest, CancelStopsAnImportBeforeItsNextRowAndKeepsWhatWasAdded)
{
    std::vector<lease::TenantModel> exported;
    for (int i = 0; i < 5; ++i)
        exported.push_back({{std::nullopt, std::nullopt, QStringLiteral("Tenant %1").arg(i)}});
    page.show();
    QString shown;
    // The landlord presses Cancel on the progress sheet while the second row is written.
    writes.afterEach = [&](int count) {
        // Runs inside createTenant for the second row, so the import can notice the cancel only
        // before the third.
        if (count != 2)
            return;
        // The text is read while the second row is still being written, so it counts just the
        // finished one: "1 of 5".
        for (auto *label : page.window()->findChildren<QLabel *>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Importing tenants")))
                shown = label->text();
        // The parent's name is checked as well, so that another dialog's Cancel button is not
        // pressed by mistake.
        for (auto *button : page.window()->findChildren<QPushButton *>())
            if (button->isVisible() && button->accessibleName() == QStringLiteral("Cancel")
                && button->parentWidget()->objectName() == QStringLiteral("tenantImportProgress"))
                QTest::mouseClick(button, Qt::LeftButton);
    };
    EXPECT_EQ(
        importConfirmed(writeFile(lease::tenantExportJson(exported, core::DateTime::utc(2026, 1, 2)))), 2);
    EXPECT_EQ(shown, QStringLiteral("Importing tenants… 1 of 5"));
    EXPECT_EQ(book().size(), 2u);
    // The sheet goes once the run ends.
    EXPECT_TRUE(waitUntil([&] {
        auto *sheet = page.window()->findChild<QWidget *>(QStringLiteral("tenantImportProgress"));
        return !sheet || !sheet->isVisible();
    }));
}

// A workbook exported from one workspace comes into another through the column mapper, which
// finds the export's headers by itself: the tenants the workspace lacks are added once, and a
// rerun adds nothing.
// The menu's workbook import asks only for the files its reader can read: .xlsx and .ods, not an
// older .xls; the JSON import for .json.
TEST_F(TenantTransferTest, TheImportsAskForTheFilesTheyCanRead)
{
    page.show();
    // Each name is the text key of a menu entry, paired with the patterns its file filter must
    // hold.
    for (const auto &[entry, wanted] : {std::pair {"importTenantsFromExcel", QStringList {"*.xlsx", "*.ods"}},
             {"importTenantsFromJson", QStringList {"*.json"}}}) {
        drainEvents();
        std::optional<QString> asked;
        lease::TenantTransferServices s = services();
        // Records the filter and answers as if the user had chosen no file, so the transfer ends
        // without reading anything.
        s.chooseFile = [&asked](QWidget *, const QString &filter) -> std::optional<QString> {
            asked = filter;
            return std::nullopt;
        };
        std::optional<int> created;
        auto task = [](QWidget *from, const routing::PageContext &context, lease::TenantTransferServices with,
                        std::optional<int> &out) -> QCoro::Task<> {
            out = co_await lease::runTenantTransfer(from, context, std::move(with));
        }(&page, router.context(), std::move(s), created);
        // The button is looked for by its translated text, so the test does not depend on the
        // language in use.
        const QString label = router.context().text(QString::fromLatin1(entry));
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto *candidate : page.window()->findChildren<QAbstractButton *>())
                if (candidate->isVisible() && candidate->accessibleName() == label)
                    button = candidate;
            return button != nullptr;
        })) << entry;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return created.has_value(); })) << entry;
        ASSERT_TRUE(asked.has_value()) << entry;
        // Takes what follows the opening bracket and drops the closing one: a filter that ends in
        // "(*.xlsx *.ods)" gives "*.xlsx *.ods", which the split below turns into two patterns.
        const QString patterns = asked->mid(asked->indexOf(u'(') + 1).chopped(1);
        EXPECT_EQ(patterns.split(u' '), wanted) << asked->toStdString();
        // Choosing no file is reported as zero tenants added, not as a missing result.
        EXPECT_EQ(*created, 0);
    }
}

TEST_F(TenantTransferTest, AWorkbookExportComesIntoAnotherWorkspaceThroughTheMapper)
{
    std::vector<lease::TenantModel> exported {
        {{std::nullopt, QStringLiteral("elsewhere"), QStringLiteral("Abebe"), QStringLiteral("Bekele"),
            std::nullopt, QStringLiteral("0911 22 33 44")}},
        {{std::nullopt, QStringLiteral("elsewhere"), QStringLiteral("Sara"), std::nullopt,
            QStringLiteral("Sara Cafe")}}};
    storeTenant({{QStringLiteral("held"), transferOwner, QStringLiteral("Sara"), std::nullopt,
        QStringLiteral("Sara Cafe")}});
    page.show();
    const QString path = folder.filePath(QStringLiteral("tenants.xlsx"));
    {
        // The inner block closes the file, so the workbook is complete on disk before the import
        // opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lease::tenantExportWorkbook(exported));
    }
    // Keeps the last selection seen while the mapper was visible, so it can be checked once the
    // mapper is gone.
    std::optional<lease::TenantWorkbookSelection> mapped;
    // One whole import. The mapper and the question come one after the other, so each poll deals
    // with whichever is visible.
    const auto run = [&] {
        drainEvents();
        std::optional<int> created;
        auto task = importWorkbook(path, created);
        waitUntil([&] {
            for (auto *mapper : page.findChildren<lease::TenantColumnMapper *>())
                if (mapper->isVisible()) {
                    // Copied before the click, which may close the mapper.
                    mapped = mapper->selection();
                    auto *next = mapper->findChild<QPushButton *>(QStringLiteral("tenantImportContinue"));
                    if (next && next->isEnabled())
                        QTest::mouseClick(next, Qt::LeftButton);
                }
            // The question (the mapper's sheet is a dialog without buttons of its own).
            for (auto *dialog : page.findChildren<core::CraftedDialog *>())
                if (dialog->isVisible() && dialog->confirmButton())
                    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            return created.has_value();
        });
        return created.value_or(-1);
    };
    EXPECT_EQ(run(), 1); // Sara was already there
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->sheet, QStringLiteral("Tenants"));
    // The export's columns are First Name, Last Name, Phone and Business Name, numbered 0 to 3.
    // The second field is for a whole name in one column, which the export does not have, so it
    // stays empty.
    EXPECT_EQ(mapped->mapping, (lease::TenantColumnMapping {0, std::nullopt, 1, 2, 3}));
    const auto tenants = book();
    ASSERT_EQ(tenants.size(), 2u);
    const auto abebe = std::ranges::find_if(
        tenants, [](const lease::TenantModel &t) { return t.tenantFirstName == QStringLiteral("Abebe"); });
    // Stops the test if Abebe is missing, because the iterator is dereferenced next.
    ASSERT_NE(abebe, tenants.end());
    EXPECT_EQ(abebe->tenantLastName, QStringLiteral("Bekele"));
    EXPECT_EQ(abebe->tenantPhone, QStringLiteral("0911 22 33 44"));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(writes.created, 1);
}

// A file the workbook reader refuses is told in the user's language, within the import's own
// failure text.
TEST_F(TenantTransferTest, AnUnreadableWorkbookIsToldInTheUsersLanguage)
{
    page.show();
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *causeKey;
    };
    // Both files are saved under an .xlsx name, so the cause shown has to come from their content
    // and not from the extension.
    const Case cases[] = {
        {"older", QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(64, '\0'), "olderExcelWorkbook"},
        {"text", QByteArrayLiteral("Unit,Rent\n101,5000\n"), "notXlsxOrOdsWorkbook"},
    };
    // English comes last, so a full run leaves the shared locale there; other tests here look for
    // English texts such as "Importing tenants".
    for (const AppLocale locale : {AppLocale::am, AppLocale::en})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (locale == AppLocale::am ? " am" : " en"));
            runTask(LocaleSettings::setLocale(locale));
            const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.bytes);
            }
            drainEvents();
            std::optional<int> created;
            auto task = importWorkbook(path, created);
            // No click is needed: the refusal comes before the mapper or the question would open,
            // and the result is 0.
            ASSERT_TRUE(waitUntil([&] { return created.has_value(); }));
            EXPECT_EQ(*created, 0);
            core::ToastCard *toast = core::CraftedToast::current();
            ASSERT_NE(toast, nullptr);
            const auto text = [this](const char *key, const QStringList &args = {}) {
                return router.context().text(QString::fromLatin1(key), args);
            };
            // In English the toast shows a known refusal alone.
            EXPECT_TRUE(toast->message().endsWith(text(c.causeKey))) << toast->message().toStdString();
            if (locale == AppLocale::am) {
                // The whole message must be the import's own failure text with the translated
                // cause set into it. The two checks below make sure that no English wording from
                // the reader slips through.
                EXPECT_EQ(toast->message(), text("couldNotImportExcel", {text(c.causeKey)}));
                EXPECT_FALSE(toast->message().contains(QLatin1String("workbook")));
                EXPECT_FALSE(toast->message().contains(QLatin1String("zip")));
            }
        }
    EXPECT_EQ(writes.created, 0);
}

// A column the mapper found by its header can be skipped again from its field's list, and a name
// column skipped takes Continue away.
// Another sheet chosen maps its own headers, and the keyboard stays on the sheet's chooser.
TEST_F(TenantTransferTest, AnotherSheetMapsItsHeadersAndKeepsTheFocus)
{
    // The sheet names come first, then the headers of each sheet. "Remark" on the first sheet fits
    // no field, so a mapping can come only from the second.
    lease::TenantWorkbook workbook {{QStringLiteral("Notes"), QStringLiteral("Tenants")},
        {{QStringLiteral("Notes"), {QStringLiteral("Remark")}},
            {QStringLiteral("Tenants"), {QStringLiteral("Tenant_Name"), QStringLiteral("Mobile")}}}};
    lease::TenantColumnMapper mapper(workbook, router.context());
    mapper.show();
    // Without an active window the application has no focus widget, and the focus check at the end
    // could not pass.
    mapper.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mapper));
    // Looks the chooser up again at each use, so the test does not depend on the same widget
    // surviving a change of sheet.
    const auto sheetChooser = [&] {
        for (auto *field :
            mapper.findChildren<core::CraftedDropdownField *>(QStringLiteral("tenantImportSheet")))
            if (field->isVisible())
                return field;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<core::CraftedDropdownField *>(nullptr);
    };
    ASSERT_NE(sheetChooser(), nullptr);
    ASSERT_TRUE(pickDropdownEntry(sheetChooser(), QStringLiteral("Tenants")));
    ASSERT_TRUE(waitUntil([&] { return mapper.selection().sheet == QStringLiteral("Tenants"); }));
    drainEvents();
    // "Tenant_Name" is taken as the whole name, field 1 from column 0, and "Mobile" as the phone,
    // field 3 from column 1.
    EXPECT_EQ(mapper.selection().mapping,
        (lease::TenantColumnMapping {std::nullopt, 0, std::nullopt, 1, std::nullopt}));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(sheetChooser(), nullptr);
    // The focus may be on a widget inside the chooser, so an ancestor match counts too.
    EXPECT_TRUE(focus && (focus == sheetChooser() || sheetChooser()->isAncestorOf(focus)))
        << (focus ? focus->objectName().toStdString() : "no focus");
}

TEST_F(TenantTransferTest, AFoundColumnCanBeSkippedAgain)
{
    lease::TenantWorkbook workbook {{QStringLiteral("Tenants")},
        {{QStringLiteral("Tenants"),
            {QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Phone")}}}};
    lease::TenantColumnMapper mapper(workbook, router.context());
    mapper.show();
    ASSERT_EQ(mapper.selection().mapping, (lease::TenantColumnMapping {0, std::nullopt, 1, 2, std::nullopt}));
    // The field's index is part of its chooser's object name: skip(3) works on
    // "tenantImportColumn_3".
    const auto skip = [&](int field) {
        const bool picked = pickDropdownEntry(mapper.findChild<core::CraftedDropdownField *>(
                                                  QStringLiteral("tenantImportColumn_%1").arg(field)),
            QStringLiteral("Skip this field"));
        drainEvents();
        return picked;
    };
    // Field 3 is the phone. It is optional, so Continue stays enabled.
    ASSERT_TRUE(skip(3));
    EXPECT_EQ(mapper.selection().mapping[3], std::nullopt);
    auto *next = mapper.findChild<QPushButton *>(QStringLiteral("tenantImportContinue"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->isEnabled());
    // Field 0, the first name, was the one usable name column here, as no whole-name column was
    // found. The last name is still mapped, but it is not enough to go on with.
    ASSERT_TRUE(skip(0));
    EXPECT_EQ(mapper.selection().mapping[0], std::nullopt);
    EXPECT_FALSE(next->isEnabled());
}
