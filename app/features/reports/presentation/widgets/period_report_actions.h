#pragma once

#include "config/router/page_context.h"
#include "core/country.h"
#include "core/date_time.h"
#include "core/kit/crafted_menu.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/settings/domain/app_settings.h"
#include "read_model/rows/pms_ledger_read_slice.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace core {
class UserSession;
}

namespace reports {

// The "Reports" button of a page: a first entry, then "Download report" with the download choices,
// as a submenu on windows 600 wide or more and as a bottom sheet of its actions on narrower ones.
class AdaptiveReportMenu : public QWidget {
    Q_OBJECT
public:
    AdaptiveReportMenu(core::CraftedMenuEntry primaryEntry, QList<core::CraftedMenuEntry> downloadEntries,
        const routing::PageContext &context, QWidget *parent = nullptr);

    core::CraftedMenu *menu() const { return m_menu; }
    // The entries as the window's width has them now.
    QList<core::CraftedMenuEntry> entries() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showDownloadSheet();
    void refresh();

    core::CraftedMenuEntry m_primary;
    QList<core::CraftedMenuEntry> m_downloads;
    routing::PageContext m_context;
    core::CraftedMenu *m_menu = nullptr;
    bool m_wide = true;
    // The window whose width is followed; the menu may be built before it is placed in it.
    QPointer<QWidget> m_watched;
};

// The Reports menu of a period: the tax report first, then the monthly and yearly reports as a PDF
// or a workbook, each handing its format and period kind to `exportReport`.
AdaptiveReportMenu *periodReportMenu(std::function<void()> taxReport,
    std::function<void(bool pdf, bool monthly)> exportReport, const routing::PageContext &context,
    QWidget *parent);

// The properties a report covers: every one offered in its place in the tree, with a tick that takes
// its whole subtree, all chosen at first; the answer is the chosen ids, never an empty list, or none
// when closed.
QCoro::Task<std::optional<QStringList>> showReportPropertySelectionDialog(
    QWidget *page, routing::PageContext context, std::vector<properties::PropertyModel> properties);

// What the report road reads with.
struct ReportServices {
    // The properties the user may report on, and the records of the chosen ones (the read model's).
    std::function<QCoro::Task<std::vector<properties::PropertyModel>>(
        bool isLandlord, QString owner, QString user)>
        selectable;
    std::function<QCoro::Task<pms::PmsReportReadSnapshot>(bool isLandlord,
        std::function<void(const QString &)> onProgress, QString owner, QStringList ids, QString user)>
        snapshot;
    core::UserSession *session = nullptr;
    std::function<settings::AppSettings()> settings;
    QList<core::Country> countries;
    // Writes the document on its worker, telling the job's progress and stopping at its cancel; the
    // period report's own PDF or workbook when empty.
    std::function<QFuture<lease::RentalResult<QByteArray>>(bool pdf, PeriodReportJob job)> render;
};

// The period report's own PDF (or workbook) of the job, on its worker.
QFuture<lease::RentalResult<QByteArray>> renderPeriodReport(bool pdf, PeriodReportJob job);

// "Monthly_Report_2024_3", "Yearly_Report_2024", "Tax_Report_2024": the year and month of the
// period date in the calendar in force.
QString periodReportFileName(const core::DateTime &periodDate, bool monthly);

// The monthly or yearly portfolio report of the properties the user picks, written as a PDF or a
// workbook on its worker under a progress dialog (how far it is, and Cancel) and saved under the
// reports folder.
QCoro::Task<> exportPeriodReport(QPointer<QWidget> page, routing::PageContext context,
    ReportServices services, bool pdf, core::DateTime periodDate, bool monthly);
// The tax sheet over the picked properties' payments and expenses; its request becomes the tax
// report PDF.
QCoro::Task<> startTaxReport(
    QPointer<QWidget> page, routing::PageContext context, ReportServices services, core::DateTime yearDate);

} // namespace reports
