// The main of every benchmark: runs in the zone a user's desktop has (TZ cleared, so the C library
// reads /etc/localtime) unless TAVENOR_BENCH_TZ names another, and prints which zone it ran in.

#include <QApplication>
#include <QByteArray>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char **argv)
{
    const QByteArray requested = qgetenv("TAVENOR_BENCH_TZ");
    if (requested.isEmpty())
        unsetenv("TZ");
    else
        setenv("TZ", requested.constData(), 1);
    tzset();
    const std::string zone = requested.isEmpty()
        ? "TZ unset, system zone " + QTimeZone::systemTimeZoneId().toStdString()
        : "TZ=" + requested.toStdString();
    benchmark::AddCustomContext("time_zone", zone);

    // Report benchmarks draw text, which needs the font database of a GUI application; the page
    // benchmarks make widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
