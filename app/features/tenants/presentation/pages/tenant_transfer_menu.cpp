/*
 * Lets the user pick an export or import of tenants from a sheet and carries the choice through as
 * a chain of coroutines. An export reads the tenants, builds the file on a worker thread and hands
 * the bytes to a save step. Both imports turn a file into transfer rows by their own route and
 * then meet in one shared step, which drops known tenants, asks, and creates the rest one at a
 * time. Page and account can change during a wait, so the page is watched through a QPointer, and
 * imports compare the session's scope signature with the one taken at their start. Problems are
 * told as toasts on the page, and the import functions return how many tenants were created.
 */
#include "features/tenants/presentation/pages/tenant_transfer_menu.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/error_text.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "i18n/refusal_texts.h"
#include "shared/file_export.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace lease {

namespace {

// Without a signed-in user the landlord flag is false, and without a workspace the owner id is an
// empty string, so callers check the session before relying on the result.
pms::TenantReadRequest transferRequest(const core::UserSession &session)
{
    pms::TenantReadRequest request;
    request.ownerId = session.workspaceOwnerId().value_or(QString());
    request.userId = session.currentUserId();
    request.isLandlord = session.user() && session.user()->role == core::UserRole::landlord;
    request.limit = 150;
    return request;
}

// The reason of the failure being handled, in the user's language where it is a known one (the
// archive reader calls any file that is no zip "Not a zip archive").
QString failureCause(const routing::PageContext &context)
{
    // Works only inside a catch block: std::current_exception() is null once the handler has
    // ended. The match is on the end of the text, so a prefix put before the archive reader's
    // message does not hide it.
    const QString cause = core::errorText(std::current_exception());
    if (cause.endsWith(QLatin1String("Not a zip archive")))
        return context.text(QStringLiteral("notXlsxOrOdsWorkbook"));
    return RefusalTexts::shown(cause);
}

void tellError(QWidget *page, const routing::PageContext &context, const QString &message)
{
    context.showToast(page, message, {.isError = true});
}

// Shows the question with the count filled in and waits until the dialog has closed. The answer is
// true only if the confirm callback ran; closing the dialog in another way leaves it false.
QCoro::Task<bool> confirmImport(
    QWidget *page, const routing::PageContext &context, int count, const QString &messageKey)
{
    core::CraftedDialogOptions options;
    options.title = context.text(QStringLiteral("importTenantsQuestion"));
    options.message = context.text(messageKey, {QString::number(count)});
    options.confirmText = context.text(QStringLiteral("import"));
    options.cancelText = context.text(QStringLiteral("cancel"));
    options.icon = 0xe7fe;
    options.deduplicate = false;
    // Shared between this coroutine and the dialog's callback, so the flag stays valid whichever
    // of the two is gone first.
    auto confirmed = std::make_shared<bool>(false);
    options.onConfirm = [confirmed] { *confirmed = true; };
    auto *dialog = new core::CraftedDialog(options, page);
    QPointer<core::CraftedDialog> alive(dialog);
    core::CraftedDialog::open(dialog, page, true);
    // Opening hands control to the dialog code, so the pointer is checked again before its closed
    // signal is awaited.
    if (alive)
        co_await qCoro(alive.data(), &core::CraftedDialog::closed);
    co_return *confirmed;
}

// The run of an import over its rows: how far it is, and a Cancel that stops it before the next row.
class ImportProgress {
public:
    ImportProgress(QWidget *page, const routing::PageContext &context, int total)
        : m_context(context), m_total(total)
    {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("tenantImportProgress"));
        auto *column = new QVBoxLayout(content);
        auto *row = new QHBoxLayout;
        row->addWidget(new core::LoadingSpinner(24));
        m_label = new QLabel(content);
        m_label->setWordWrap(true);
        row->addWidget(m_label, 1);
        column->addLayout(row);
        auto *cancel = new QPushButton(context.text(QStringLiteral("cancel")), content);
        cancel->setAccessibleName(cancel->text());
        column->addWidget(cancel, 0, Qt::AlignRight);
        // Only sets a flag, which the import loop reads before it starts a row. A row already
        // being written is finished and counted. The button is disabled so that the press is seen
        // to have been taken.
        QObject::connect(cancel, &QPushButton::clicked, content, [this, cancel] {
            m_cancelled = true;
            cancel->setEnabled(false);
        });
        // Needs m_label, which is why it comes after the label is built; it fills in the text for
        // 0 rows before the sheet is shown.
        setDone(0);
        core::CraftedModalOptions options;
        options.isDismissible = false;
        options.maxWidth = 520;
        options.wrapContentWithScroll = false;
        m_modal = core::showCraftedModalBottomSheet(page, content, options);
    }
    // Closes the sheet however the run ends, so leaving the scope or resetting the owning pointer
    // is enough. The pointer is null if the sheet has already been destroyed, for instance along
    // with its page.
    ~ImportProgress()
    {
        if (m_modal)
            m_modal->pop();
    }
    ImportProgress(const ImportProgress &) = delete;
    ImportProgress &operator=(const ImportProgress &) = delete;

    bool cancelled() const { return m_cancelled; }
    void setDone(int done)
    {
        if (m_label)
            m_label->setText(m_context.text(QStringLiteral("importingTenantsProgress"),
                {QString::number(done), QString::number(m_total)}));
    }

private:
    // A copy, unlike the references passed between the functions here, so the progress text does
    // not depend on the caller's object.
    routing::PageContext m_context;
    int m_total;
    bool m_cancelled = false;
    // The label belongs to the sheet's content and is deleted with it; the QPointer turns a late
    // setDone into a no-op.
    QPointer<QLabel> m_label;
    QPointer<core::CraftedModal> m_modal;
};

// Adds the rows the workspace lacks (a rerun adds nothing) after the question, one by one under a
// progress sheet until the page or the account goes or Cancel is pressed; a first row that fails
// ends it. Tells what was added.
QCoro::Task<int> createImportedTenants(QWidget *page, const routing::PageContext &context,
    TenantTransferServices services, QString scope, std::vector<TenantTransferRow> rows,
    QString confirmationKey, QString failureKey)
{
    QPointer<QWidget> alive(page);
    core::UserSession *session = services.session;
    // Holding the shared pointer keeps this user object alive over the waits below, even if the
    // session moves on to another user meanwhile.
    const std::shared_ptr<const core::User> user = session->user();
    if (!user) {
        tellError(page, context, context.text(QStringLiteral("signInToImportTenants")));
        co_return 0;
    }
    // Keys of the tenants already present, and later also of the rows accepted from the file.
    // Stored tenants are first turned into transfer rows so that both sides get their key from the
    // same function.
    QSet<QString> held;
    try {
        // Held in a local: a range over a co_await temporary is unsafe with GCC 12.
        const std::vector<TenantModel> current
            = co_await readAllTenants(*services.query, transferRequest(*session));
        for (const TenantModel &tenant : current)
            held.insert(tenantTransferKey(tenantTransferRowOf(tenant)));
    } catch (...) {
        if (alive)
            tellError(page, context, context.text(failureKey, {failureCause(context)}));
        co_return 0;
    }
    // The scope was taken before the file was read. If it differs now, the rows were chosen for
    // another account or workspace and must not be written to this one.
    if (!alive || session->scopeSignature() != scope)
        co_return 0;
    std::vector<TenantTransferRow> fresh;
    for (const TenantTransferRow &row : rows)
        if (!held.contains(tenantTransferKey(row))) {
            // Adding the key at once also drops repeats within the file. With A and C stored and a
            // file of A, B, B, C, D, only the first B and D get through, so the question asks
            // about 2 tenants.
            held.insert(tenantTransferKey(row));
            fresh.push_back(row);
        }
    if (fresh.empty()) {
        context.showToast(page, context.text(QStringLiteral("tenantsAlreadyImported")), {.isInfo = true});
        co_return 0;
    }
    // The count is of the new rows, not of the rows in the file. The wait may be long, so page and
    // scope are checked again afterwards.
    const bool confirmed = co_await confirmImport(page, context, int(fresh.size()), confirmationKey);
    if (!alive || !confirmed || session->scopeSignature() != scope)
        co_return 0;
    int created = 0;
    int failed = 0;
    auto progress = std::make_unique<ImportProgress>(page, context, int(fresh.size()));
    for (const TenantTransferRow &row : fresh) {
        // Checked before each row, because the write in the previous round was a wait in which the
        // page, the account or the Cancel flag could have changed. Tenants created until then
        // stay.
        if (!alive || session->scopeSignature() != scope || progress->cancelled())
            break;
        TenantModel tenant;
        tenant.tenantFirstName = row.firstName;
        // Text that is empty or only blanks becomes no value, and other text is stored trimmed.
        // The first name is passed on as it came.
        const auto optional = [](const QString &text) {
            return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text.trimmed());
        };
        tenant.tenantLastName = optional(row.lastName);
        tenant.tenantPhone = optional(row.phone);
        tenant.businessName = optional(row.businessName);
        const core::Result<TenantModel> stored
            = co_await services.writes->createTenant(*user, std::nullopt, std::nullopt, tenant);
        // Once one row has been created, failures are only counted and the run goes on: stored,
        // refused, stored gives created 2 and failed 1, with the progress at 3.
        stored ? ++created : ++failed;
        // A first row that fails ends the import.
        if (failed > 0 && created == 0)
            break;
        if (alive)
            progress->setDone(created + failed);
    }
    // Takes the progress sheet down before the summary toast is shown.
    progress.reset();
    // One notice for the whole run instead of one per row. It is sent even if the page has gone or
    // the run was cut short, because the created tenants are stored and other listeners have to
    // read again.
    if (created > 0)
        core::DataChangeNotifier::instance().notify(core::DataType::tenant);
    if (alive && session->scopeSignature() == scope) {
        // Any failure selects the text with both numbers; otherwise the singular text is used for
        // exactly one. A first row that fails gives 0 created and 1 failed, shown as an error,
        // while a partial success such as 2 and 1 is shown as information.
        const QString summary = failed > 0 ? context.text(QStringLiteral("importedTenantsWithFailures"),
                                    {QString::number(created), QString::number(failed)})
                                           : context.text(created == 1 ? QStringLiteral("importedOneTenant")
                                                                       : QStringLiteral("importedTenants"),
                                               {QString::number(created)});
        context.showToast(page, summary, {.isError = created == 0, .isInfo = created > 0});
    }
    co_return created;
}

} // namespace

// Not a coroutine itself: it passes on the query's own task, so a failure surfaces in the try
// block around the caller's co_await.
QCoro::Task<std::vector<TenantModel>> readAllTenants(TenantListQuery &query, pms::TenantReadRequest request)
{
    return query.getAllTenants(std::move(request));
}

// Returns the number of tenants created, which is 0 after an export, a closed sheet or an
// abandoned step. The context is a reference still used after the waits, so it has to outlive the
// run.
QCoro::Task<int> runTenantTransfer(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services)
{
    QPointer<QWidget> alive(page);
    // One level of four actions: a desktop has no phone contacts to offer beside them.
    struct Choice {
        // Both the tile's object name and the value the sheet returns. The prefix and the full key
        // are compared below, so a changed key has to be changed there too.
        const char *key;
        char32_t icon;
        const char *title;
        const char *subtitle;
    };
    constexpr Choice choices[] = {
        {"export-excel", 0xe24d, "exportTenantsToExcel", "exportTenantsToExcelHint"},
        {"export-json", 0xe86f, "exportTenantsToJson", "exportTenantsToJsonHint"},
        {"import-excel", 0xe24d, "importTenantsFromExcel", "importTenantsFromExcelHint"},
        {"import-json", 0xe86f, "importTenantsFromJson", "importTenantsFromJsonHint"},
    };
    QList<QWidget *> rows;
    for (const Choice &choice : choices) {
        if (services.importOnly && QByteArrayView(choice.key).startsWith("export"))
            continue;
        core::AppPreferenceTile::Options row;
        row.icon = choice.icon;
        row.title = context.text(QString::fromLatin1(choice.title));
        row.subtitle = context.text(QString::fromLatin1(choice.subtitle));
        row.tappable = true;
        auto *tile = new core::AppPreferenceTile(row);
        tile->setObjectName(QStringLiteral("tenantTransfer-") + QString::fromLatin1(choice.key));
        tile->setAccessibleDescription(row.subtitle);
        const QString chosen = QString::fromLatin1(choice.key);
        // A click closes the sheet with the tile's key as its result, which resumes the wait on
        // modal->result() below. The key is captured by value because the loop has moved on by
        // then.
        QObject::connect(tile, &QAbstractButton::clicked, tile, [tile, chosen] {
            if (core::CraftedModal *modal = core::CraftedModal::of(tile))
                modal->pop(chosen);
        });
        rows.append(tile);
    }
    auto *options = new core::PreferenceOptionsGroup(rows);
    core::CraftedModalOptions sheet;
    sheet.title = context.text(
        services.importOnly ? QStringLiteral("importTenants") : QStringLiteral("importOrExportTenants"));
    sheet.titleIcon = core::ModalTitleIcon {0xe8d4, std::nullopt, std::nullopt};
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(page, options, sheet);
    const std::optional<QVariant> result = co_await modal->result();
    // A sheet closed without a choice gives no result and ends the run quietly.
    if (!alive || !result)
        co_return 0;
    const QString key = result->toString();
    if (key == QLatin1String("export-excel") || key == QLatin1String("export-json")) {
        co_await exportTenants(page, context, services, key == QLatin1String("export-excel"));
        co_return 0;
    }
    const bool workbook = key == QLatin1String("import-excel");
    if (!workbook && key != QLatin1String("import-json"))
        co_return 0;
    // A supplied chooser takes the place of the native file dialog. The dialog reports a cancel as
    // an empty path, which is turned into no value so that both kinds of chooser are handled
    // alike.
    const auto choose = services.chooseFile ? services.chooseFile : [](QWidget *from, const QString &filter) {
        const QString path = QFileDialog::getOpenFileName(from, QString(), QString(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    // The workbook reader takes .xlsx and .ods; an older .xls it cannot read is not offered.
    const std::optional<QString> path = choose(page,
        workbook ? context.text(QStringLiteral("importFileFilter")) + QStringLiteral(" (*.xlsx *.ods)")
                 : QStringLiteral("JSON (*.json)"));
    if (!alive || !path)
        co_return 0;
    if (workbook) {
        QCoro::Task<int> importing = importTenantsFromWorkbook(page, context, std::move(services), *path);
        co_return co_await std::move(importing);
    }
    QCoro::Task<int> importing = importTenantsFromJson(page, context, std::move(services), *path);
    co_return co_await std::move(importing);
}

// Reads the tenants, builds the file and saves it, in that order; a failure on the way is told on
// the page and ends the export before anything is saved.
QCoro::Task<> exportTenants(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, bool workbook)
{
    QPointer<QWidget> alive(page);
    const auto failure = [&context](const QString &cause) {
        return context.text(QStringLiteral("couldNotExportTenants"), {cause});
    };
    // Comes before the request is built, since the read below dereferences the session and needs a
    // real workspace owner.
    if (!services.session || !services.session->user() || !services.session->workspaceOwnerId()) {
        tellError(page, context, failure(context.text(QStringLiteral("signInToExportTenants"))));
        co_return;
    }
    std::vector<TenantModel> tenants;
    try {
        tenants = co_await readAllTenants(*services.query, transferRequest(*services.session));
    } catch (...) {
        if (alive)
            tellError(page, context, failure(failureCause(context)));
        co_return;
    }
    if (!alive)
        co_return;
    // The file is made on a worker: a book of thousands takes longer than a frame.
    QFuture<QByteArray> making
        = QtConcurrent::run([tenants = std::move(tenants), workbook, now = core::Clock::system().now()] {
              // The worker owns the moved tenants and a time taken before it started, so it
              // touches neither the page nor the session. Only the JSON form carries the time.
              return workbook ? tenantExportWorkbook(tenants) : tenantExportJson(tenants, now);
          });
    const QByteArray bytes = co_await making;
    if (!alive)
        co_return;
    // Empty bytes are taken to mean that the file could not be built, so no empty file is offered
    // for saving.
    if (bytes.isEmpty()) {
        tellError(page, context, failure(context.text(QStringLiteral("couldNotCreateWorkbook"))));
        co_return;
    }
    const QString name = workbook ? tenantExportWorkbookName : tenantExportJsonName;
    if (services.save)
        co_await services.save(name, bytes, page);
    else
        co_await saveFileWithPicker(name, bytes, page);
}

QCoro::Task<int> importTenantsFromJson(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, QString path)
{
    QPointer<QWidget> alive(page);
    core::UserSession *session = services.session;
    // Taken before the first wait, so that a switch of account at any later point can be noticed.
    // Without a session it stays empty, and the check after the read ends the import.
    const QString scope = session ? session->scopeSignature() : QString();
    // The file is read and parsed on a worker; only bytes and rows cross.
    QFuture<std::expected<std::vector<TenantTransferRow>, TenantJsonError>> reading
        = QtConcurrent::run([path] {
              // A file that cannot be opened goes to the parser as empty bytes, so its verdict
              // covers that case too and no separate error has to cross threads.
              QFile file(path);
              const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              return parseTenantExportJson(bytes);
          });
    const auto parsed = co_await reading;
    if (!alive || !session || session->scopeSignature() != scope)
        co_return 0;
    if (!parsed) {
        // The last branch takes whatever error is neither of the two named, so a new
        // TenantJsonError value would be told as missing valid names until it gets its own case.
        const QString reason = parsed.error() == TenantJsonError::unreadable
            ? QStringLiteral("jsonFileUnreadable")
            : parsed.error() == TenantJsonError::notTenantExport ? QStringLiteral("chooseTenantExportJson")
                                                                 : QStringLiteral("noValidTenantNamesJson");
        tellError(page, context, context.text(reason));
        co_return 0;
    }
    QCoro::Task<int> creating = createImportedTenants(page, context, services, scope, *parsed,
        QStringLiteral("importTenantsConfirmation"), QStringLiteral("couldNotImportJson"));
    co_return co_await std::move(creating);
}

// Works in two passes over the same bytes: the first finds the sheets, from which the user picks
// one and maps its columns, and the second decodes only the picked sheet. Each wait is followed by
// a check that page and scope still hold.
QCoro::Task<int> importTenantsFromWorkbook(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, QString path)
{
    QPointer<QWidget> alive(page);
    core::UserSession *session = services.session;
    const QString scope = session ? session->scopeSignature() : QString();
    // The captures by reference stay valid over the waits because the locals live in this
    // coroutine's frame.
    const auto live = [&] { return alive && session && session->scopeSignature() == scope; };
    const auto failed = [&](const QString &cause) {
        if (alive)
            tellError(page, context, context.text(QStringLiteral("couldNotImportExcel"), {cause}));
    };
    // Both hooks are needed, as one lists the sheets and the other reads the chosen one; with
    // either unset the import ends before the file is touched.
    if (!services.analyzeWorkbook || !services.decodeSheet)
        co_return 0;
    QFuture<QByteArray> reading = QtConcurrent::run([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    const QByteArray bytes = co_await reading;
    if (!live())
        co_return 0;
    // Covers a file that could not be opened as well as one with nothing in it, since the worker
    // returns empty bytes for both.
    if (bytes.isEmpty()) {
        tellError(page, context, context.text(QStringLiteral("excelFileUnreadable")));
        co_return 0;
    }
    TenantWorkbook workbook;
    try {
        QCoro::Task<TenantWorkbook> analysing = services.analyzeWorkbook(bytes);
        workbook = co_await std::move(analysing);
    } catch (...) {
        failed(failureCause(context));
        co_return 0;
    }
    if (!live())
        co_return 0;
    if (workbook.sheetNames.isEmpty()) {
        tellError(page, context, context.text(QStringLiteral("excelHasNoWorksheets")));
        co_return 0;
    }
    QCoro::Task<std::optional<TenantWorkbookSelection>> mapping = mapTenantColumns(page, context, workbook);
    const std::optional<TenantWorkbookSelection> selection = co_await std::move(mapping);
    // No selection means the mapping step was left without a choice, which is no error and gets no
    // message.
    if (!live() || !selection)
        co_return 0;
    std::vector<QStringList> rows;
    try {
        QCoro::Task<std::vector<QStringList>> decoding = services.decodeSheet(bytes, selection->sheet);
        rows = co_await std::move(decoding);
    } catch (...) {
        failed(failureCause(context));
        co_return 0;
    }
    if (!live())
        co_return 0;
    // A sheet of 0 or 1 rows is refused here; from 2 rows on, the mapping decides which of them
    // yield tenants.
    if (rows.size() < 2) {
        tellError(page, context, context.text(QStringLiteral("sheetHasNoTenantRows")));
        co_return 0;
    }
    std::vector<TenantTransferRow> tenants = tenantRowsFromSheet(rows, selection->mapping);
    // Rows were present, but none gave a tenant under the chosen mapping, so this gets a different
    // message from the short sheet above.
    if (tenants.empty()) {
        tellError(page, context, context.text(QStringLiteral("noValidTenantNames")));
        co_return 0;
    }
    // The scope passed on is the one from the start of the import, so the shared step still
    // notices a switch made during the file read or the column mapping.
    QCoro::Task<int> creating
        = createImportedTenants(page, context, std::move(services), scope, std::move(tenants),
            QStringLiteral("importTenantsConfirmationExcel"), QStringLiteral("couldNotImportExcel"));
    co_return co_await std::move(creating);
}

} // namespace lease
