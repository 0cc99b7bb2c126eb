// A breadcrumb (one debug or info log line) with the crash log file set, as the program runs, and
// without it; the floor is the same line appended to a file with QFile.

#include "core/crash_reporter.h"
#include "core/local_crash_reporter.h"
#include "core/logger.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void breadcrumbs(benchmark::State &state, bool withFile)
{
    QTemporaryDir dir;
    core::LocalCrashReporterOptions options;
    if (withFile)
        options.logFilePath = dir.filePath(QStringLiteral("crash-reports.jsonl"));
    core::LocalCrashReporter reporter(options);
    int i = 0;
    for (auto _ : state) {
        core::Breadcrumb breadcrumb;
        breadcrumb.message = QStringLiteral("Loaded 25 properties for the catalogue page %1").arg(i++ % 7);
        breadcrumb.level = core::LogLevel::info;
        reporter.addBreadcrumb(std::move(breadcrumb));
    }
}

void BM_BreadcrumbWithLogFile(benchmark::State &state)
{
    breadcrumbs(state, true);
}
void BM_BreadcrumbWithoutLogFile(benchmark::State &state)
{
    breadcrumbs(state, false);
}

void BM_FloorAppendLine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crash-reports.jsonl"));
    const QByteArray line
        = R"({"event_id":"0123456789abcdef0123456789abcdef","kind":"breadcrumb","level":"info","message":"Loaded 25 properties"})"
          "\n";
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Append);
        file.write(line);
    }
}

BENCHMARK(BM_BreadcrumbWithLogFile);
BENCHMARK(BM_BreadcrumbWithoutLogFile);
BENCHMARK(BM_FloorAppendLine);

} // namespace
