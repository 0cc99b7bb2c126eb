/*
 * Lets the user create monthly or yearly reports as PDF or workbook, and a tax report, and holds
 * the menu that offers them. Both exports are coroutines that share pickAndLoad: it works out
 * whose data to read, lets the user choose properties in a tree, and loads their records. The
 * chosen records then become a job whose generator returns bytes, which are handed to a saver. The
 * page can close during a wait, so it is held in a QPointer and tested again before the next
 * dialog or the saving. Failed reads, renderings and saves end in a toast if the page still shows.
 */
#include "features/lease/presentation/reports/period_report_actions.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/reports/report_savers.h"
#include "features/lease/presentation/reports/tax_calculation_sheet.h"
#include "features/lease/reports/period_report_pdf.h"
#include "features/lease/reports/period_report_workbook.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;
using namespace std::chrono_literals;

// Measured on the window, not on the menu: at 600 the downloads open as a submenu, at 599 as a
// sheet.
constexpr int wideMenuWidth = 600;

// Whose records a report reads: owner is the workspace the data belongs to, user the person signed
// in. The two can differ for someone who is not the landlord.
struct Scope {
    bool landlord = false;
    QString owner;
    QString user;
};

// None when nobody is signed in. The session's workspace owner comes first; if it is missing or
// empty, a landlord is their own owner and anyone else takes the user who created them. A
// non-landlord "e1" created by "o1" without a workspace owner gives owner "o1" and user "e1"; with
// no creator either, the owner is "e1".
std::optional<Scope> scopeOf(const core::UserSession &session)
{
    const std::shared_ptr<const core::User> user = session.user();
    if (!user)
        return std::nullopt;
    Scope scope;
    scope.landlord = user->role == core::UserRole::landlord;
    scope.user = user->userId;
    scope.owner = session.workspaceOwnerId().value_or(QString());
    if (scope.owner.isEmpty())
        scope.owner = scope.landlord ? user->userId : user->createdBy.value_or(user->userId);
    return scope;
}

// A modal that neither a tap outside nor Escape closes: a spinner beside the message.
class Progress {
public:
    Progress(QWidget *page, const QString &message)
    {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("report-progress"));
        auto *row = new QHBoxLayout(content);
        row->addWidget(new core::LoadingSpinner(24));
        m_label = new QLabel(message);
        m_label->setObjectName(QStringLiteral("report-progress-text"));
        m_label->setWordWrap(true);
        row->addWidget(m_label, 1);
        core::CraftedModalOptions options;
        options.isDismissible = false;
        options.maxWidth = 520;
        options.wrapContentWithScroll = false;
        m_modal = core::showCraftedModalBottomSheet(page, content, options);
    }
    // Closing in the destructor takes the modal down on every way out of the enclosing block,
    // which is why the users of this class put it in a block of its own.
    ~Progress() { close(); }
    void setText(const QString &text)
    {
        // The label belongs to the modal's content and can be gone before this object is.
        if (m_label)
            m_label->setText(text);
    }
    // May be called twice, first by an error path and then by the destructor; the cleared pointer
    // makes the second call do nothing.
    void close()
    {
        if (m_modal)
            m_modal->pop();
        m_modal = nullptr;
    }

private:
    QPointer<core::CraftedModal> m_modal;
    QPointer<QLabel> m_label;
};

// Does nothing once the page is gone, so callers can report after a wait without testing the page
// themselves.
void tell(QWidget *page, const routing::PageContext &context, const QString &text, bool error)
{
    if (!page)
        return;
    core::ToastOptions options;
    options.isError = error;
    context.showToast(page, text, options);
}

// Copies the read models into a list of T, converting each one; of a model derived from T only the
// T part is kept. The order stays the same.
template<class T>
QList<T> listOf(const std::vector<auto> &models)
{
    QList<T> out;
    out.reserve(qsizetype(models.size()));
    for (const auto &m : models)
        out.append(m);
    return out;
}

struct Picked {
    pms::PmsReportReadSnapshot snapshot;
};

// Offers the selectable properties and loads the records of the chosen ones; none when the user
// stops, the page went or a read failed (already told).
QCoro::Task<std::optional<pms::PmsReportReadSnapshot>> pickAndLoad(
    QPointer<QWidget> page, routing::PageContext context, ReportServices services)
{
    // The session must be set, as it is read without a test. A missing user or a missing reader
    // ends the export quietly, without a toast.
    const std::optional<Scope> scope = scopeOf(*services.session);
    if (!scope || !services.selectable || !services.snapshot)
        co_return std::nullopt;
    std::vector<properties::PropertyModel> selectable;
    {
        Progress progress(page, context.text(QStringLiteral("reportPreparingSelection")));
        // Gives the event loop a turn, so that the spinner can be painted before the read starts.
        co_await QCoro::sleepFor(20ms);
        try {
            QCoro::Task<std::vector<properties::PropertyModel>> read
                = services.selectable(scope->landlord, scope->owner, scope->user);
            selectable = co_await std::move(read);
        } catch (const std::exception &error) {
            // Closed before the toast, since the destructor would take the modal down only on
            // leaving the block, after the message.
            progress.close();
            tell(page, context,
                context.text(QStringLiteral("taxReportFailed"), {QString::fromUtf8(error.what())}), true);
            co_return std::nullopt;
        }
    }
    // The read may have outlasted the page, and the selection dialog needs it as its opener.
    if (!page)
        co_return std::nullopt;
    if (selectable.empty()) {
        tell(page, context, context.text(QStringLiteral("reportNoProperties")), false);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> picking
        = showReportPropertySelectionDialog(page, context, std::move(selectable));
    // No ids means the user cancelled, which needs no message.
    const std::optional<QStringList> ids = co_await std::move(picking);
    if (!page || !ids)
        co_return std::nullopt;
    pms::PmsReportReadSnapshot snapshot;
    {
        Progress progress(page, context.text(QStringLiteral("reportLoadingData")));
        co_await QCoro::sleepFor(20ms);
        // Each stage the read reports replaces the text while it runs; the reader drops the
        // stages still queued when it ends, before the progress goes.
        auto *shown = &progress;
        const std::function<void(const QString &)> onStage
            = [shown](const QString &stage) { shown->setText(stage); };
        try {
            // Built apart from the await: GCC 12 may destroy a temporary of an awaited expression twice.
            QCoro::Task<pms::PmsReportReadSnapshot> read
                = services.snapshot(scope->landlord, onStage, scope->owner, *ids, scope->user);
            snapshot = co_await std::move(read);
        } catch (const std::exception &error) {
            progress.close();
            tell(page, context,
                context.text(QStringLiteral("taxReportFailed"), {QString::fromUtf8(error.what())}), true);
            co_return std::nullopt;
        }
    }
    if (!page)
        co_return std::nullopt;
    // The properties were chosen from an earlier read, so this one can come back empty; that is
    // told as a notice instead of producing an empty report.
    if (snapshot.isEmpty()) {
        tell(page, context, context.text(QStringLiteral("reportPropertiesGone")), false);
        co_return std::nullopt;
    }
    co_return snapshot;
}

// Without a settings callback the reports run with default settings.
settings::AppSettings settingsOf(const ReportServices &services)
{
    return services.settings ? services.settings() : settings::AppSettings {};
}

} // namespace

// Puts the tax report first and the four downloads behind it. The labels are translation keys,
// which the download sheet translates when it builds its buttons.
AdaptiveReportMenu *periodReportMenu(std::function<void()> taxReport,
    std::function<void(bool pdf, bool monthly)> exportReport, const routing::PageContext &context,
    QWidget *parent)
{
    using core::CraftedMenuEntry;
    // Binds one format and period to an action without arguments: exporter(false, true) later
    // calls exportReport(false, true), the monthly workbook.
    auto exporter = [exportReport](bool pdf, bool monthly) {
        return [exportReport, pdf, monthly] { exportReport(pdf, monthly); };
    };
    return new AdaptiveReportMenu(CraftedMenuEntry::item(QStringLiteral("taxReport"), std::move(taxReport),
                                      0xea5f, false, false, QStringLiteral("tax")),
        {CraftedMenuEntry::item(QStringLiteral("monthlyReportPdf"), exporter(true, true), 0xe415, false,
             false, QStringLiteral("monthlyPdf")),
            CraftedMenuEntry::item(QStringLiteral("monthlyReportExcel"), exporter(false, true), 0xe24d, false,
                false, QStringLiteral("monthlyExcel")),
            CraftedMenuEntry::item(QStringLiteral("yearlyReportPdf"), exporter(true, false), 0xe415, false,
                false, QStringLiteral("yearlyPdf")),
            CraftedMenuEntry::item(QStringLiteral("yearlyReportExcel"), exporter(false, false), 0xe24d, false,
                false, QStringLiteral("yearlyExcel"))},
        context, parent);
}

AdaptiveReportMenu::AdaptiveReportMenu(core::CraftedMenuEntry primaryEntry,
    QList<core::CraftedMenuEntry> downloadEntries, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_primary(std::move(primaryEntry)), m_downloads(std::move(downloadEntries)),
      m_context(context)
{
    setObjectName(QStringLiteral("report-menu"));
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    core::CraftedMenuOptions options;
    options.triggerIcon = 0xe873;
    options.tooltip = m_context.text(QStringLiteral("reports"));
    m_menu = new core::CraftedMenu(options, this);
    m_menu->setObjectName(QStringLiteral("report-menu-popup"));
    box->addWidget(m_menu);
    // Fills the menu before it is first shown; showEvent checks the width again once the widget
    // sits in its real window.
    refresh();
}

// The primary entry is always first and the downloads second. Only the form of the second depends
// on m_wide, so refresh has to set that flag before it calls this.
QList<core::CraftedMenuEntry> AdaptiveReportMenu::entries() const
{
    const QString download = m_context.text(QStringLiteral("downloadReport"));
    QList<core::CraftedMenuEntry> entries {m_primary};
    if (m_wide)
        entries.append(
            core::CraftedMenuEntry::submenu(download, m_downloads, QStringLiteral("download"), 0xf090));
    else
        entries.append(core::CraftedMenuEntry::item(
            download,
            [self = QPointer<AdaptiveReportMenu>(const_cast<AdaptiveReportMenu *>(this))] {
                if (self)
                    self->showDownloadSheet();
            },
            0xf090, false, false, QStringLiteral("download")));
    return entries;
}

// The width that matters is the window's, so the filter sits on the window and moves along when
// the widget lands in another one. A widget that is its own window watches nothing.
void AdaptiveReportMenu::refresh()
{
    if (QWidget *w = window() != this ? window() : nullptr; w != m_watched) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = w;
        if (w)
            w->installEventFilter(this);
    }
    // Without a window around it the menu counts as wide, until refresh runs again inside one.
    const bool wide = !window() || window() == this || window()->width() >= wideMenuWidth;
    // Nothing is rebuilt while the form stays the same, except on the first call, when the menu
    // still has no entries.
    if (wide == m_wide && !m_menu->options().entries.isEmpty())
        return;
    m_wide = wide;
    m_menu->setEntries(entries());
}

bool AdaptiveReportMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_watched)
        refresh();
    // The resize is only observed; the event goes on to the window as usual.
    return QWidget::eventFilter(watched, event);
}

void AdaptiveReportMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// The narrow form of the submenu: one button per download. The sheet is opened before the buttons
// are connected, because their handlers need the modal to close it.
void AdaptiveReportMenu::showDownloadSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("report-download-sheet"));
    auto *v = new QVBoxLayout(content);
    core::CraftedModalOptions options;
    options.title = m_context.text(QStringLiteral("downloadReport"));
    options.titleIcon = core::ModalTitleIcon {0xf090, std::nullopt, std::nullopt};
    core::CraftedModal *modal = nullptr;
    QPointer<core::CraftedModal> guard;
    QList<QPushButton *> rows;
    for (const core::CraftedMenuEntry &entry : m_downloads) {
        if (!entry.isItem() || !entry.onPressed)
            continue;
        auto *row = new QPushButton(m_context.text(entry.label));
        row->setObjectName(QStringLiteral("report-download-") + entry.key);
        row->setEnabled(entry.enabled);
        row->setFlat(true);
        v->addWidget(row);
        rows.append(row);
    }
    modal = core::showCraftedModalBottomSheet(this, content, options);
    guard = modal;
    // The index walks the buttons in step with the entries, so this loop must skip exactly the
    // entries skipped above; otherwise a button would run its neighbour's action.
    int i = 0;
    for (const core::CraftedMenuEntry &entry : m_downloads) {
        if (!entry.isItem() || !entry.onPressed)
            continue;
        QObject::connect(rows[i++], &QPushButton::clicked, content,
            [guard, action = entry.onPressed, self = QPointer<QWidget>(this)] {
                if (!guard)
                    return;
                // The action runs once the sheet is gone, while the page still shows.
                QObject::connect(guard, &core::CraftedModal::finished, [action, self] {
                    if (self)
                        action();
                });
                // Closing comes after the connection to finished, so the signal cannot be missed.
                guard->pop();
            });
    }
}

namespace {

using Selection = properties::MultiPropertySelection;

// Each step apart from its await: GCC 12 may destroy a temporary of an awaited expression twice.
// A tick takes the property's whole subtree: a wholly ticked one is cleared, any other becomes
// wholly ticked (a ticked property with something unticked below is cleared first).
QCoro::Task<> toggleSubtree(std::shared_ptr<Selection> selection, QString id, bool whole,
    std::function<void()> show, QPointer<QWidget> alive)
{
    // Lets a long toggle stop once the sheet has closed. The arguments are copies because the
    // coroutine outlives the signal handler that started it.
    const Selection::KeepGoing keepGoing = [alive] { return bool(alive); };
    // A toggle turns round the property's own state. Take one with three below it, where it and
    // one child are ticked: a single toggle would only clear it, so it is cleared first and the
    // second toggle ticks all four. If the property itself is unticked, one toggle is enough.
    if (!whole && selection->isSelected(id)) {
        QCoro::Task<bool> clearing = selection->toggle(id, keepGoing);
        co_await std::move(clearing);
    }
    if (alive) {
        QCoro::Task<bool> toggling = selection->toggle(id, keepGoing);
        co_await std::move(toggling);
    }
    // The callback uses bare pointers to the sheet's widgets, so it may run only while the sheet
    // lives.
    if (alive)
        show();
}

// The whole tree: cleared first, then filled when ticked.
QCoro::Task<> selectEverything(
    std::shared_ptr<Selection> selection, bool on, std::function<void()> show, QPointer<QWidget> alive)
{
    const Selection::KeepGoing keepGoing = [alive] { return bool(alive); };
    // toggleAll takes no direction, so the wanted state is reached by the number of calls: one if
    // anything is chosen, and another only when the box was ticked. With nothing chosen and the
    // box unticked, neither runs.
    if (!selection->selectedIds().isEmpty()) {
        QCoro::Task<bool> clearing = selection->toggleAll(keepGoing);
        co_await std::move(clearing);
    }
    if (on && alive) {
        QCoro::Task<bool> filling = selection->toggleAll(keepGoing);
        co_await std::move(filling);
    }
    if (alive)
        show();
}

} // namespace

// Returns the ids the user confirmed, or none when the sheet was cancelled or the page closed
// before it opened. The properties are taken by value because their names are read after the first
// wait.
QCoro::Task<std::optional<QStringList>> showReportPropertySelectionDialog(
    QWidget *page, routing::PageContext context, std::vector<properties::PropertyModel> properties)
{
    // The properties as their tree, every one chosen at first; a tick takes a whole subtree.
    auto selection = std::make_shared<properties::MultiPropertySelection>();
    // A copy goes to the selection; the originals stay behind for the names below.
    std::vector<properties::Property> candidates(properties.begin(), properties.end());
    QPointer<QWidget> opener(page);
    // Built apart from the await: GCC 12 may destroy a temporary of an awaited expression twice.
    const properties::MultiPropertySelection::KeepGoing whileOpen = [opener] { return bool(opener); };
    QCoro::Task<bool> preparing = selection->prepare(std::move(candidates), std::nullopt, whileOpen);
    const bool prepared = co_await std::move(preparing);
    if (!prepared || !opener)
        co_return std::nullopt;
    // A property without a name here is shown by its id, through the fallback of names.value.
    QHash<QString, QString> names;
    for (const properties::PropertyModel &p : properties)
        if (p.propertyId)
            names.insert(*p.propertyId, p.propertyName);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("report-property-selection"));
    auto *v = new QVBoxLayout(content);
    auto *all = new QCheckBox(context.text(QStringLiteral("reportSelectAll")));
    all->setObjectName(QStringLiteral("report-select-all"));
    all->setChecked(true);
    v->addWidget(all);
    auto *tree = new QTreeWidget;
    tree->setObjectName(QStringLiteral("report-property-list"));
    tree->setAccessibleName(context.text(QStringLiteral("properties")));
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    // One item per property, its children below it, each with the id it stands for; the size of
    // each subtree, the property included.
    auto sizes = std::make_shared<QHash<QString, qint64>>();
    // Adds an item and, by calling itself, everything below it, then returns the size of that
    // subtree. A root with two children, one of which has a child of its own, gives 1 for each
    // leaf, 2 for the child with one below it and 4 for the root. It captures locals by reference
    // and so must not be kept beyond this function.
    std::function<qint64(QTreeWidgetItem *, const QString &)> add
        = [&](QTreeWidgetItem *parent, const QString &id) {
              auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
              item->setText(0, names.value(id, id));
              item->setData(0, Qt::UserRole, id);
              item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
              qint64 size = 1;
              for (const QString &child : selection->children(id))
                  size += add(item, child);
              sizes->insert(id, size);
              return size;
          };
    for (const QString &root : selection->roots())
        add(nullptr, root);
    // Opens the roots, so their direct children are visible at the start while deeper levels stay
    // folded.
    tree->expandToDepth(0);
    tree->setMinimumHeight(240);
    v->addWidget(tree, 1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(context.text(QStringLiteral("cancel")));
    cancel->setObjectName(QStringLiteral("report-selection-cancel"));
    auto *confirm = new QPushButton(context.text(QStringLiteral("reportConfirm")));
    confirm->setObjectName(QStringLiteral("report-selection-confirm"));
    confirm->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    v->addLayout(buttons);
    // The ticks as the selection holds them: ticked with all below it, partly when only some of
    // it is chosen.
    auto show = [tree, selection, sizes, all, confirm] {
        // Setting a check state emits itemChanged, which the handler below would take for a tick
        // by the user and answer with another toggle.
        const QSignalBlocker quiet(tree);
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it) {
            const QString id = (*it)->data(0, Qt::UserRole).toString();
            // For a subtree of 4, a count of 4 is ticked, 1 to 3 partly ticked and 0 unticked.
            const qint64 chosen = selection->selectedCount(id);
            (*it)->setCheckState(0,
                chosen == sizes->value(id) ? Qt::Checked
                    : chosen > 0           ? Qt::PartiallyChecked
                                           : Qt::Unchecked);
        }
        // Blocked for the same reason: a change of this box would start selectEverything.
        const QSignalBlocker quietAll(all);
        all->setChecked(qsizetype(selection->selectedIds().size()) == selection->size());
        // With nothing chosen the sheet cannot be confirmed, so an answer never holds an empty
        // list.
        confirm->setEnabled(!selection->selectedIds().isEmpty());
    };
    show();
    QPointer<QWidget> alive(content);
    // Connected after the tree is filled and first shown, so building the items starts no toggles.
    // The item's new check state is not read: the selection still holds the state before the tick,
    // which decides between clearing and filling, and show then repaints the ticks from it.
    QObject::connect(
        tree, &QTreeWidget::itemChanged, content, [selection, sizes, show, alive](QTreeWidgetItem *item) {
            const QString id = item->data(0, Qt::UserRole).toString();
            toggleSubtree(selection, id, selection->selectedCount(id) == sizes->value(id), show, alive);
        });
    QObject::connect(all, &QCheckBox::toggled, content,
        [selection, show, alive](bool on) { selectEverything(selection, on, show, alive); });

    core::CraftedModalOptions options;
    options.title = context.text(QStringLiteral("selectProperties"));
    options.wrapContentWithScroll = false;
    QPointer<core::CraftedModal> modal = core::showCraftedModalBottomSheet(page, content, options);
    QObject::connect(cancel, &QPushButton::clicked, content, [modal] {
        if (modal)
            modal->pop();
    });
    // The ids travel as the modal's result. Cancel closes without a value, which the wait below
    // turns into no answer.
    QObject::connect(confirm, &QPushButton::clicked, content, [modal, selection] {
        const QStringList ids = selection->selectedIds();
        if (modal && !ids.isEmpty())
            modal->pop(QVariant(ids));
    });
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer)
        co_return std::nullopt;
    co_return answer->toStringList();
}

// Year and month come from the calendar service, and the month is not padded: month 3 of 2017
// gives "Monthly_Report_2017_3", its yearly report "Yearly_Report_2017". No extension is included;
// exportPeriodReport adds ".xlsx" for the workbook and passes the bare name for the PDF.
QString periodReportFileName(const core::DateTime &periodDate, bool monthly)
{
    const QString year = QString::number(Calendar::getYear(periodDate));
    if (monthly)
        return QStringLiteral("Monthly_Report_") + year + QLatin1Char('_')
            + QString::number(Calendar::getMonth(periodDate));
    return QStringLiteral("Yearly_Report_") + year;
}

// Runs from the choice of properties to the saved file. The arguments are copies, because the
// caller's objects may be gone by the time a wait ends.
QCoro::Task<> exportPeriodReport(QPointer<QWidget> page, routing::PageContext context,
    ReportServices services, bool pdf, core::DateTime periodDate, bool monthly)
{
    // Read before the first wait, so one set of settings holds for the whole report. The copy
    // lives as long as the coroutine, which the pointer given to the render context below relies
    // on.
    const settings::AppSettings settings = settingsOf(services);
    const std::optional<pms::PmsReportReadSnapshot> snapshot = co_await pickAndLoad(page, context, services);
    if (!snapshot || !page)
        co_return;
    PeriodReportInput input;
    input.agreements = listOf<lease::Agreement>(snapshot->slice.agreements);
    input.contracts = listOf<lease::Contract>(snapshot->slice.contracts);
    input.payments = listOf<lease::Payment>(snapshot->slice.payments);
    input.tenants = listOf<lease::Tenant>(snapshot->slice.tenants);
    input.properties = listOf<properties::Property>(snapshot->slice.properties);
    input.logs = listOf<properties::PropertyLog>(snapshot->logs);
    input.periodDate = periodDate;
    input.monthly = monthly;
    // Declared outside the block so that the bytes outlive the progress modal, which closes before
    // the saving starts.
    QByteArray bytes;
    {
        Progress progress(page,
            context.text(
                pdf ? QStringLiteral("reportGeneratingPdf") : QStringLiteral("reportGeneratingExcel")));
        co_await QCoro::sleepFor(20ms);
        try {
            ReportRenderContext::Options options;
            // The PDF assets are requested only for the format that uses them.
            options.withPdfAssets = pdf;
            // Every call is made apart from its await: GCC 12 may destroy a temporary of an awaited
            // expression twice.
            QCoro::Task<ReportRenderContext> capturing = ReportRenderContext::capture(
                page.data(), context.translations(), input.properties, &settings, options);
            // The capture reads input.properties, so it has to finish before the input is moved
            // into the job.
            ReportRenderContext render = co_await std::move(capturing);
            QFuture<lease::RentalResult<QByteArray>> work;
            if (pdf)
                work = generatePeriodReportPdf(
                    PeriodReportJob {std::move(render), std::move(input), settings.baseCurrencyCode});
            else
                work = generatePeriodWorkbook(
                    PeriodWorkbookJob {std::move(render), std::move(input), settings.baseCurrencyCode});
            const lease::RentalResult<QByteArray> result = co_await work;
            // An error returned by the generator is thrown, so that it takes the same way out as
            // an exception: close the progress, show the text, stop.
            if (!result)
                throw std::runtime_error(result.error().text().toStdString());
            bytes = *result;
        } catch (const std::exception &error) {
            progress.close();
            tell(page, context,
                context.text(QStringLiteral("taxReportFailed"), {QString::fromUtf8(error.what())}), true);
            co_return;
        }
    }
    if (!page)
        co_return;
    const QString name = periodReportFileName(periodDate, monthly);
    QCoro::Task<core::Result<QString>> saving = pdf
        ? downloadPdfFile(name, bytes, page)
        : downloadExcelFile(name + QStringLiteral(".xlsx"), bytes, page);
    const core::Result<QString> saved = co_await std::move(saving);
    // A failed save is told only while the page is still there.
    if (!saved && page)
        tell(page, context,
            context.text(QStringLiteral("reportSaveFailed"), {saved.error().customErrorMessage}), true);
}

// Gathers the records as an export does, but then only opens the tax sheet and ends. The report
// itself is made later, from onGenerate.
QCoro::Task<> startTaxReport(
    QPointer<QWidget> page, routing::PageContext context, ReportServices services, core::DateTime yearDate)
{
    const settings::AppSettings settings = settingsOf(services);
    const std::optional<pms::PmsReportReadSnapshot> snapshot = co_await pickAndLoad(page, context, services);
    if (!snapshot || !page)
        co_return;
    // Shared because onGenerate and the coroutine it starts go on using the job after this
    // function has finished.
    auto job = std::make_shared<tax::TaxJob>();
    job->reportDate = yearDate;
    job->payments = listOf<lease::Payment>(snapshot->slice.payments);
    job->agreements = listOf<lease::Agreement>(snapshot->slice.agreements);
    job->contracts = listOf<lease::Contract>(snapshot->slice.contracts);
    job->tenants = listOf<lease::Tenant>(snapshot->slice.tenants);
    job->properties = listOf<properties::Property>(snapshot->slice.properties);
    job->logs = listOf<properties::PropertyLog>(snapshot->logs);
    job->currencyCode = settings.baseCurrencyCode;
    tax::TaxCalculationBottomSheet::Inputs inputs;
    inputs.reportDate = yearDate;
    inputs.payments = job->payments;
    inputs.propertyLogs = job->logs;
    inputs.onGenerate = [page, context, job, settings](tax::TaxReportRequest request) -> void {
        // Stored before the coroutine starts, since the generator receives nothing but the job.
        job->request = std::move(request);
        // The lambda captures nothing and gets everything as arguments. Arguments are copied into
        // the coroutine's frame, whereas captures would vanish with this temporary lambda at the
        // first wait.
        [](QPointer<QWidget> page, routing::PageContext context, std::shared_ptr<tax::TaxJob> job,
            settings::AppSettings settings) -> QCoro::Task<> {
            QByteArray bytes;
            {
                Progress progress(page, context.text(QStringLiteral("generatingTaxReport")));
                co_await QCoro::sleepFor(20ms);
                try {
                    ReportRenderContext::Options options;
                    options.withPdfAssets = true;
                    QCoro::Task<ReportRenderContext> capturing = ReportRenderContext::capture(
                        page.data(), context.translations(), job->properties, &settings, options);
                    // The render context depends on the page and is captured here, after the user
                    // has asked for the report, then kept in the job for the generator.
                    job->context = co_await std::move(capturing);
                    QFuture<lease::RentalResult<QByteArray>> work = tax::generateTaxReportPdf(*job);
                    const lease::RentalResult<QByteArray> result = co_await work;
                    // As in the period export, a returned error is thrown to share the handling of
                    // exceptions.
                    if (!result)
                        throw std::runtime_error(result.error().text().toStdString());
                    bytes = *result;
                } catch (const std::exception &error) {
                    progress.close();
                    tell(page, context,
                        context.text(QStringLiteral("taxReportFailed"), {QString::fromUtf8(error.what())}),
                        true);
                    co_return;
                }
            }
            // Saving needs the page, so a report finished after it closed is dropped without a
            // message.
            if (!page)
                co_return;
            QCoro::Task<core::Result<QString>> saving
                = downloadPdfFile(tax::taxReportFileName(job->reportDate), bytes, page);
            const core::Result<QString> saved = co_await std::move(saving);
            if (!saved && page)
                tell(page, context,
                    context.text(QStringLiteral("reportSaveFailed"), {saved.error().customErrorMessage}),
                    true);
        }(page, context, job, settings);
    };
    tax::TaxSheetSettings sheet {settings.selectedCountryCode, settings.baseCurrencyCode};
    tax::TaxCalculationBottomSheet::show(page, std::move(inputs), sheet, services.countries, context);
}

} // namespace reports
