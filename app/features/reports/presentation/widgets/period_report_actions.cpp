/*
 * Drives the report menu and the two flows behind it, the period export and the tax report. Both
 * flows first let the user pick properties and load their records, then copy these into a job,
 * render it off a captured context and save the bytes. They are coroutines, so the page is held as
 * a QPointer and checked again after long waits, and a modal covers each stage of work. The modal
 * and its callbacks share one small state that tells the job's own end from a cancel by the user.
 */
#include "features/reports/presentation/widgets/period_report_actions.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/reports/data/period_report_workbook.h"
#include "features/reports/data/report_worker.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "features/reports/presentation/widgets/tax_calculation_sheet.h"
#include "i18n/refusal_texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;
using namespace std::chrono_literals;

// From this window width on, the downloads open as a submenu: 600 is wide, 599 gets the sheet.
constexpr int wideMenuWidth = 600;

// Who is asking for the report, in the form the readers of properties and records take it.
struct Scope {
    bool landlord = false;
    QString owner;
    QString user;
};

// The owner is the session's workspace owner when there is one. Without it a landlord is the
// owner, and another user falls back to whoever created the account, then to the user's own id. A
// user "u7" who is no landlord and was created by "u1" reads with owner "u1" and user "u7". Nobody
// signed in gives none.
std::optional<Scope> scopeOf(const core::UserSession &session)
{
    const std::shared_ptr<const core::User> user = session.user();
    if (!user)
        return std::nullopt;
    Scope scope;
    scope.landlord = user->role == core::UserRole::landlord;
    scope.user = user->userId;
    scope.owner = session.workspaceOwnerId().value_or(QString());
    // An absent workspace owner was turned into an empty string above, so this covers both an
    // absent and an empty one.
    if (scope.owner.isEmpty())
        scope.owner = scope.landlord ? user->userId : user->createdBy.value_or(user->userId);
    return scope;
}

// A modal that neither a tap outside nor Escape closes, titled with the report it makes: a spinner
// beside the message and, for a long job, how far it is and a Cancel that stops it and closes the
// modal at once. Its own close button is a Cancel too: whatever closes it before the job does
// stops the job.
class Progress {
public:
    // What the modal offers for stopping. Setting render brings the bar and the Cancel button even
    // when cancellable is false; cancellable alone brings the button without a bar.
    struct Stop {
        bool cancellable = false;
        // Read while it runs, when the job tells how far it is.
        std::shared_ptr<RenderProgress> render;
    };

    // The plain form has no bar and no Cancel button, yet closing the modal still counts as a
    // cancel.
    Progress(QWidget *page, const routing::PageContext &context, const QString &title, const QString &message)
        : Progress(page, context, title, message, Stop {false, {}})
    {
    }
    Progress(QWidget *page, const routing::PageContext &context, const QString &title, const QString &message,
        Stop stop)
        : m_render(std::move(stop.render))
    {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("report-progress"));
        auto *column = new QVBoxLayout(content);
        auto *row = new QHBoxLayout;
        row->addWidget(new core::LoadingSpinner(24));
        m_label = new QLabel(message);
        m_label->setObjectName(QStringLiteral("report-progress-text"));
        m_label->setWordWrap(true);
        row->addWidget(m_label, 1);
        column->addLayout(row);
        if (m_render) {
            auto *bar = new QProgressBar(content);
            bar->setObjectName(QStringLiteral("report-progress-bar"));
            bar->setAccessibleName(message);
            bar->setRange(0, 100);
            bar->setValue(0);
            // The figure would sit on the filled part in a dark text; the bar alone says how far.
            bar->setTextVisible(false);
            column->addWidget(bar);
            auto *timer = new QTimer(content);
            // Shows whole percents, cut and not rounded: a fraction of 0.456 sets 45. The timer
            // belongs to the content, so the polling stops when the content goes, and the lambda
            // keeps the progress object alive until then.
            QObject::connect(timer, &QTimer::timeout, bar,
                [bar, render = m_render] { bar->setValue(int(render->fraction() * 100)); });
            timer->start(100);
        }
        if (stop.cancellable || m_render) {
            auto *cancel = new QPushButton(context.text(QStringLiteral("cancel")), content);
            cancel->setObjectName(QStringLiteral("report-progress-cancel"));
            cancel->setAccessibleName(cancel->text());
            column->addWidget(cancel, 0, Qt::AlignRight);
            // The modal may outlive this object while it leaves: the button holds what it sets.
            QObject::connect(cancel, &QPushButton::clicked, content,
                [state = m_state, render = m_render] { cancelJob(*state, render.get()); });
        }
        core::CraftedModalOptions options;
        options.isDismissible = false;
        options.title = title;
        // Runs however the modal went. With ended already set it was the job that closed it, so
        // nothing is cancelled; otherwise the user closed it and the job is told to stop. It holds
        // the shared state and not this object, which may be gone by then.
        options.onDismissed = [state = m_state, render = m_render] {
            if (!state->ended)
                cancelJob(*state, render.get());
            state->modal = nullptr;
        };
        options.maxWidth = 520;
        options.wrapContentWithScroll = false;
        m_state->modal = core::showCraftedModalBottomSheet(page, content, options);
    }
    // Leaving the block that holds a Progress closes its modal. The flows use this to have it on
    // its way out before the next dialog, toast or save begins.
    ~Progress() { close(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The label goes with the modal, so a stage reported after that is ignored.
    void setText(const QString &text)
    {
        if (m_label)
            m_label->setText(text);
    }
    // The job's own end: closes the modal without stopping anything.
    void close()
    {
        // Set before the pop, or the dismissal that follows would be taken for a cancel. Calling
        // close() again does nothing, which the destructor relies on after an early close in a
        // failure branch.
        m_state->ended = true;
        if (m_state->modal)
            m_state->modal->pop();
        m_state->modal = nullptr;
    }
    // Cancelled, or closed by the user and on its way out.
    bool cancelled() const
    {
        // The second half covers the time in which the modal is already closing by the user's hand
        // but its dismissal has not yet been reported. After close() only a cancel made earlier
        // still counts.
        return m_state->cancelled || (!m_state->ended && m_state->modal && m_state->modal->isClosing());
    }

private:
    // Shared by the Progress, its Cancel button and the dismissal callback, as any one of them may
    // outlast the others.
    struct State {
        // Turns null by itself when the modal is deleted.
        QPointer<core::CraftedModal> modal;
        bool cancelled = false;
        bool ended = false;
    };
    // Marks the cancel first, then tells the renderer, then closes the modal. Without a renderer
    // nothing interrupts the running work; the flow sees the mark when its await returns and drops
    // the result.
    static void cancelJob(State &state, RenderProgress *render)
    {
        state.cancelled = true;
        if (render)
            render->cancel();
        if (state.modal)
            state.modal->pop();
        state.modal = nullptr;
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<RenderProgress> m_render;
    QPointer<QLabel> m_label;
};

// Does nothing when the page is gone, so callers may report after an await without checking first.
void tell(QWidget *page, const routing::PageContext &context, const QString &text, bool error)
{
    if (!page)
        return;
    core::ToastOptions options;
    options.isError = error;
    context.showToast(page, text, options);
}

void tellCancelled(QWidget *page, const routing::PageContext &context)
{
    tell(page, context, context.text(QStringLiteral("operationCancelled")), false);
}

// A failure with its reason, a refusal of a lower layer read in the user's language.
void tellFailure(
    QWidget *page, const routing::PageContext &context, const QString &key, const QString &reason)
{
    tell(page, context, context.text(key, {RefusalTexts::shown(context.translations(), reason)}), true);
}

// Copies the models in their order into a list of T; each model has to convert to T implicitly.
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
    QPointer<QWidget> page, routing::PageContext context, ReportServices services, QString title)
{
    // The session has to be set. With nobody signed in, or without either reader, the flow ends
    // without a message.
    const std::optional<Scope> scope = scopeOf(*services.session);
    if (!scope || !services.selectable || !services.snapshot)
        co_return std::nullopt;
    std::vector<properties::PropertyModel> selectable;
    {
        // The inner block ends this modal before the property picker opens.
        Progress progress(page, context, title, context.text(QStringLiteral("reportPreparingSelection")));
        // Gives the event loop a turn, so that the modal can appear before the read starts.
        co_await QCoro::sleepFor(20ms);
        try {
            QCoro::Task<std::vector<properties::PropertyModel>> read
                = services.selectable(scope->landlord, scope->owner, scope->user);
            selectable = co_await std::move(read);
        } catch (const std::exception &error) {
            // A read that fails after the user has cancelled is not reported as a failure.
            if (progress.cancelled())
                co_return std::nullopt;
            // Closed by hand here, since the failure is told while the Progress is still in scope.
            progress.close();
            tellFailure(page, context, QStringLiteral("taxReportFailed"), QString::fromUtf8(error.what()));
            co_return std::nullopt;
        }
        // This modal has no Cancel button, but its own close button ends up here too.
        if (progress.cancelled()) {
            tellCancelled(page, context);
            co_return std::nullopt;
        }
    }
    // The page may have been destroyed during the read.
    if (!page)
        co_return std::nullopt;
    if (selectable.empty()) {
        tell(page, context, context.text(QStringLiteral("reportNoProperties")), false);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> picking
        = showReportPropertySelectionDialog(page, context, std::move(selectable));
    const std::optional<QStringList> ids = co_await std::move(picking);
    // No ids means the picker was cancelled or confirmed with nothing chosen.
    if (!page || !ids)
        co_return std::nullopt;
    pms::PmsReportReadSnapshot snapshot;
    {
        // Can be cancelled but has no bar, as the read reports stages and not a fraction.
        Progress progress(
            page, context, title, context.text(QStringLiteral("reportLoadingData")), {true, {}});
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
            if (progress.cancelled())
                co_return std::nullopt;
            progress.close();
            tellFailure(page, context, QStringLiteral("taxReportFailed"), QString::fromUtf8(error.what()));
            co_return std::nullopt;
        }
        // A cancelled load is dropped when it comes.
        if (progress.cancelled()) {
            tellCancelled(page, context);
            co_return std::nullopt;
        }
    }
    if (!page)
        co_return std::nullopt;
    // The chosen properties can disappear between the picking and the load, so an empty result is
    // told and ends the flow like a cancel.
    if (snapshot.isEmpty()) {
        tell(page, context, context.text(QStringLiteral("reportPropertiesGone")), false);
        co_return std::nullopt;
    }
    co_return snapshot;
}

// Without a settings reader the defaults apply.
settings::AppSettings settingsOf(const ReportServices &services)
{
    return services.settings ? services.settings() : settings::AppSettings {};
}

} // namespace

// Builds the menu from one callback for the tax report and one for the four exports. The labels
// are translation keys; the last argument of each entry is its key, which also names its row in
// the download sheet, such as "report-download-monthlyPdf".
AdaptiveReportMenu *periodReportMenu(std::function<void()> taxReport,
    std::function<void(bool pdf, bool monthly)> exportReport, const routing::PageContext &context,
    QWidget *parent)
{
    using core::CraftedMenuEntry;
    // Binds one choice of format and period to an action without arguments: exporter(false, true)
    // makes the monthly workbook.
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

// The entries are first filled by refresh() at the end, once the inner menu exists.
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
    // A key: the trigger is named in the language in force whenever it is built.
    options.tooltip = QStringLiteral("reports");
    m_menu = new core::CraftedMenu(options, this);
    m_menu->setObjectName(QStringLiteral("report-menu-popup"));
    box->addWidget(m_menu);
    // The download entry carries a text already translated, so a change of language needs the
    // entries built anew and not just redrawn.
    m_context.onAppearanceChanged(this, [this] {
        m_menu->setAccessibleName(m_context.text(QStringLiteral("reports")));
        m_menu->setEntries(entries());
    });
    refresh();
}

// The tax entry comes first, followed by the downloads as a submenu in a wide window or as one
// item that opens the sheet in a narrow one.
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
                // The entry may fire after this widget has gone.
                if (self)
                    self->showDownloadSheet();
            },
            0xf090, false, false, QStringLiteral("download")));
    return entries;
}

// Keeps the menu in step with the window around it. It moves the event filter when the widget has
// changed windows, then rebuilds the entries only when the width crosses the limit: from 640 to
// 590 rebuilds, from 590 to 500 does not.
void AdaptiveReportMenu::refresh()
{
    // While the widget has no parent it is its own window, and then there is nothing to watch.
    if (QWidget *w = window() != this ? window() : nullptr; w != m_watched) {
        // The old window has to lose the filter, or its resizes would keep arriving here.
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = w;
        if (w)
            w->installEventFilter(this);
    }
    // Without a surrounding window the menu counts as wide.
    const bool wide = !window() || window() == this || window()->width() >= wideMenuWidth;
    // The check for empty entries lets the first call fill the menu even when m_wide already holds
    // the right value.
    if (wide == m_wide && !m_menu->options().entries.isEmpty())
        return;
    m_wide = wide;
    m_menu->setEntries(entries());
}

// Only looks at the resize and passes the event on, so the window still handles it.
bool AdaptiveReportMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_watched)
        refresh();
    return QWidget::eventFilter(watched, event);
}

// The widget may have been placed in another window since it was built, so the window and its
// width are read again when it shows.
void AdaptiveReportMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// Lists the downloads as buttons in a modal. It goes over the entries twice: the rows must exist
// before the modal can be shown, and their clicks need the modal in order to close it.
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
        row->setAccessibleName(row->text());
        row->setEnabled(entry.enabled);
        row->setFlat(true);
        v->addWidget(row);
        rows.append(row);
    }
    modal = core::showCraftedModalBottomSheet(this, content, options);
    guard = modal;
    // Counts the rows, not the entries. The loop below has to skip exactly what the first one
    // skipped, or a button would get another entry's action.
    int i = 0;
    for (const core::CraftedMenuEntry &entry : m_downloads) {
        if (!entry.isItem() || !entry.onPressed)
            continue;
        QObject::connect(rows[i++], &QPushButton::clicked, content,
            [guard, action = entry.onPressed, self = QPointer<QWidget>(this)] {
                // A click that arrives after the sheet has been deleted does nothing.
                if (!guard)
                    return;
                // The action runs once the sheet is gone, while the page still shows.
                QObject::connect(guard, &core::CraftedModal::finished, [action, self] {
                    if (self)
                        action();
                });
                guard->pop();
            });
    }
}

// Opens the picker and waits until its dialog has closed. The result is none when the user cancels
// or confirms an empty choice.
QCoro::Task<std::optional<QStringList>> showReportPropertySelectionDialog(
    QWidget *page, routing::PageContext context, std::vector<properties::PropertyModel> properties)
{
    // The shared picker over the properties as their tree, every one chosen at first, in the
    // hierarchy view; a property reads chosen only with everything below it, and a tick takes its
    // whole subtree.
    std::vector<properties::Property> candidates(properties.begin(), properties.end());
    // Shared with the confirm callback, which the picker keeps and which must not point into this
    // coroutine's frame.
    auto answer = std::make_shared<std::optional<QStringList>>();
    properties::MultiPropertySelectionDialog::Options options;
    options.confirmLabel = context.text(QStringLiteral("reportConfirm"));
    options.wholeSubtrees = true;
    // An empty choice leaves the answer unset, so the caller treats it like a cancel.
    options.onConfirm = [answer](QStringList ids) {
        if (!ids.isEmpty())
            *answer = std::move(ids);
    };
    auto *picker
        = properties::MultiPropertySelectionDialog::open(page, std::move(candidates), std::move(options));
    // Confirmed (the answer given first) or cancelled.
    if (QPointer<core::CraftedDialog> dialog = picker->dialog())
        co_await qCoro(dialog.data(), &core::CraftedDialog::closed);
    co_return *answer;
}

// The renderer used when the services bring none of their own. Both formats get the same progress
// object, so the bar and Cancel work alike for either.
QFuture<lease::RentalResult<QByteArray>> renderPeriodReport(bool pdf, PeriodReportJob job)
{
    if (pdf)
        return generatePeriodReportPdf(std::move(job));
    return generatePeriodWorkbook(
        PeriodWorkbookJob {std::move(job.context), std::move(job.input), job.currencyCode, job.progress});
}

// Year and month come from the calendar service, and the month has no leading zero: year 2017 and
// month 5 give "Monthly_Report_2017_5". The caller adds the extension for a workbook.
QString periodReportFileName(const core::DateTime &periodDate, bool monthly)
{
    const QString year = QString::number(Calendar::getYear(periodDate));
    if (monthly)
        return QStringLiteral("Monthly_Report_") + year + QLatin1Char('_')
            + QString::number(Calendar::getMonth(periodDate));
    return QStringLiteral("Yearly_Report_") + year;
}

// Runs the whole export: pick and load, capture the render context, render, save. The arguments
// are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> exportPeriodReport(QPointer<QWidget> page, routing::PageContext context,
    ReportServices services, bool pdf, core::DateTime periodDate, bool monthly)
{
    // Read once before the first wait, so a change made while the user picks does not mix two sets
    // of settings in one report.
    const settings::AppSettings settings = settingsOf(services);
    // The report's own name, as the menu offers it.
    const QString title = context.text(monthly
            ? (pdf ? QStringLiteral("monthlyReportPdf") : QStringLiteral("monthlyReportExcel"))
            : (pdf ? QStringLiteral("yearlyReportPdf") : QStringLiteral("yearlyReportExcel")));
    const std::optional<pms::PmsReportReadSnapshot> snapshot
        = co_await pickAndLoad(page, context, services, title);
    // pickAndLoad has already told the user whatever there was to tell.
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
    // Declared outside the block, so that the bytes outlive the modal and the saving starts after
    // it has been closed.
    QByteArray bytes;
    {
        // Shared by three holders: the job carries it to the renderer, the bar reads its fraction
        // and Cancel sets its stop.
        auto render = std::make_shared<RenderProgress>();
        Progress progress(page, context, title,
            context.text(
                pdf ? QStringLiteral("reportGeneratingPdf") : QStringLiteral("reportGeneratingExcel")),
            {true, render});
        co_await QCoro::sleepFor(20ms);
        try {
            ReportRenderContext::Options options;
            // Only a PDF asks for the PDF assets; a workbook is captured without them.
            options.withPdfAssets = pdf;
            // Every call is made apart from its await: GCC 12 may destroy a temporary of an awaited
            // expression twice.
            QCoro::Task<ReportRenderContext> capturing = ReportRenderContext::capture(
                page.data(), context.translations(), input.properties, &settings, options);
            ReportRenderContext captured = co_await std::move(capturing);
            // Cancelled during the capture, so the rendering is not started at all.
            if (progress.cancelled()) {
                tellCancelled(page, context);
                co_return;
            }
            // Moves the input away. The capture above reads input.properties, so it has to come
            // first.
            PeriodReportJob job {std::move(captured), std::move(input), settings.baseCurrencyCode, render};
            // A renderer given by the services takes the place of the built-in one.
            QFuture<lease::RentalResult<QByteArray>> work = services.render
                ? services.render(pdf, std::move(job))
                : renderPeriodReport(pdf, std::move(job));
            const lease::RentalResult<QByteArray> result = co_await work;
            // Checked before the result, so a render that ended in an error because it was
            // cancelled is told as a cancel and not as a failure.
            if (progress.cancelled()) {
                tellCancelled(page, context);
                co_return;
            }
            // Thrown so that a refused render and an exception from the capture are told in one
            // place below.
            if (!result)
                throw std::runtime_error(result.error().text().toStdString());
            bytes = *result;
        } catch (const std::exception &error) {
            if (progress.cancelled())
                co_return;
            progress.close();
            tellFailure(page, context, QStringLiteral("taxReportFailed"), QString::fromUtf8(error.what()));
            co_return;
        }
    }
    if (!page)
        co_return;
    const QString name = periodReportFileName(periodDate, monthly);
    // The PDF name is passed without an extension, the workbook name with ".xlsx".
    QCoro::Task<core::Result<QString>> saving = pdf
        ? downloadPdfFile(name, bytes, page)
        : downloadExcelFile(name + QStringLiteral(".xlsx"), bytes, page);
    const core::Result<QString> saved = co_await std::move(saving);
    if (!saved && page)
        tellFailure(page, context, QStringLiteral("reportSaveFailed"), saved.error().customErrorMessage);
}

// Loads the records and opens the tax sheet, and is then finished. The PDF is made later by the
// sheet's onGenerate callback, which may run more than once over the same records.
QCoro::Task<> startTaxReport(
    QPointer<QWidget> page, routing::PageContext context, ReportServices services, core::DateTime yearDate)
{
    const settings::AppSettings settings = settingsOf(services);
    const std::optional<pms::PmsReportReadSnapshot> snapshot
        = co_await pickAndLoad(page, context, services, context.text(QStringLiteral("taxReport")));
    if (!snapshot || !page)
        co_return;
    // Shared with the callback, which needs the loaded records after this coroutine has ended.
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
    // Puts the sheet's figures into the job and starts a coroutine of its own, as the sheet
    // expects a plain function and does not wait for the PDF.
    inputs.onGenerate = [page, context, job, settings](tax::TaxReportRequest request) -> void {
        job->request = std::move(request);
        // Captures nothing and takes all it needs as parameters. Parameters are copied into the
        // coroutine's frame, whereas captures would live in the lambda object, which is gone after
        // the first suspension.
        [](QPointer<QWidget> page, routing::PageContext context, std::shared_ptr<tax::TaxJob> job,
            settings::AppSettings settings) -> QCoro::Task<> {
            QByteArray bytes;
            {
                // Shown without a bar or a Cancel button. Closing the modal does not interrupt the
                // worker; the finished PDF is dropped by the check after the await.
                Progress progress(page, context, context.text(QStringLiteral("taxReport")),
                    context.text(QStringLiteral("generatingTaxReport")));
                co_await QCoro::sleepFor(20ms);
                try {
                    ReportRenderContext::Options options;
                    options.withPdfAssets = true;
                    QCoro::Task<ReportRenderContext> capturing = ReportRenderContext::capture(
                        page.data(), context.translations(), job->properties, &settings, options);
                    // Captured anew for each Generate, so the PDF follows the language and
                    // calendar in force at that moment.
                    job->context = co_await std::move(capturing);
                    // The worker gets a copy of the job, so a later Generate that changes the
                    // shared one does not touch a running render.
                    QFuture<lease::RentalResult<QByteArray>> work = tax::generateTaxReportPdf(*job);
                    const lease::RentalResult<QByteArray> result = co_await work;
                    // Comes before the look at the result, so a dropped report is told as
                    // cancelled whether or not it succeeded.
                    if (progress.cancelled()) {
                        tellCancelled(page, context);
                        co_return;
                    }
                    if (!result)
                        throw std::runtime_error(result.error().text().toStdString());
                    bytes = *result;
                } catch (const std::exception &error) {
                    if (progress.cancelled())
                        co_return;
                    progress.close();
                    tellFailure(
                        page, context, QStringLiteral("taxReportFailed"), QString::fromUtf8(error.what()));
                    co_return;
                }
            }
            // Nothing is saved once the page is gone.
            if (!page)
                co_return;
            QCoro::Task<core::Result<QString>> saving
                = downloadPdfFile(tax::taxReportFileName(job->reportDate), bytes, page);
            const core::Result<QString> saved = co_await std::move(saving);
            if (!saved && page)
                tellFailure(
                    page, context, QStringLiteral("reportSaveFailed"), saved.error().customErrorMessage);
        }(page, context, job, settings);
    };
    // The sheet gets country and currency from the settings read at the start, the same currency
    // the job carries.
    tax::TaxSheetSettings sheet {settings.selectedCountryCode, settings.baseCurrencyCode};
    tax::TaxCalculationBottomSheet::show(page, std::move(inputs), sheet, services.countries, context);
}

} // namespace reports
