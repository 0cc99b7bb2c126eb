#pragma once

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/report_render_context.h"

#include <QFuture>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace reports {

// Installs the captured calendar and locale on the calling thread for the life of the scope and
// puts the previous ones back, also when rendering fails.
class ReportCalendarScope {
public:
    explicit ReportCalendarScope(const ReportRenderContext &context)
        : m_ethiopian(core::EthiopianCalendarService::isEthiopianCalendar()),
          m_locale(core::EthiopianCalendarService::dateLocale())
    {
        core::EthiopianCalendarService::setCalendarType(context.useEthiopianCalendar);
        core::EthiopianCalendarService::setDateLocale(QLocale(context.localeName));
    }
    ~ReportCalendarScope()
    {
        core::EthiopianCalendarService::setCalendarType(m_ethiopian);
        core::EthiopianCalendarService::setDateLocale(m_locale);
    }
    ReportCalendarScope(const ReportCalendarScope &) = delete;
    ReportCalendarScope &operator=(const ReportCalendarScope &) = delete;

private:
    bool m_ethiopian;
    QLocale m_locale;
};

// Renders on a short-lived worker thread with the job's own copy of everything; the interface's
// thread keeps its calendar and locale.
template<class Job, class Render>
auto runReportWorker(Job job, Render render)
{
    return QtConcurrent::run([job = std::move(job), render = std::move(render)]() {
        const ReportCalendarScope scope(job.context);
        return render(job);
    });
}

} // namespace reports
