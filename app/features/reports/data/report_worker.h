#pragma once

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/reports/data/report_render_context.h"

#include <QFuture>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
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

// How far a render has come, and the stop the interface asks for: the one value a worker and the
// interface share, read and written without locks.
class RenderProgress {
public:
    // Steps done of the total, 0 while the total is not known.
    void set(int done, int total)
    {
        m_total.store(total, std::memory_order_relaxed);
        m_done.store(done, std::memory_order_relaxed);
    }
    double fraction() const
    {
        const int total = m_total.load(std::memory_order_relaxed);
        return total > 0 ? std::min(1.0, double(m_done.load(std::memory_order_relaxed)) / total) : 0;
    }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_done {0};
    std::atomic<int> m_total {0};
    std::atomic<bool> m_cancelled {false};
};

// The failure of a render stopped by its Cancel.
inline lease::RentalError renderCancelled()
{
    return lease::RentalError::argument(QStringLiteral("The report was cancelled."));
}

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
