#include <QApplication>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Whether local time follows the zone TZ names, in winter and in summer: without the zone's data it
// is UTC, and a run in that zone would skip or pass its tests having checked nothing of it.
bool localTimeFollows(const QByteArray &zoneId)
{
    const QTimeZone zone(zoneId);
    if (!zone.isValid())
        return false;
    for (const QDate day : {QDate(2024, 1, 15), QDate(2024, 7, 15)}) {
        const QDateTime local(day, QTime(12, 0));
        if (local.offsetFromUtc() != zone.offsetFromUtc(local.toUTC()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QByteArray zone = qgetenv("TZ");
    if (zone.startsWith(':'))
        zone.remove(0, 1);
    if (!zone.isEmpty() && !localTimeFollows(zone)) {
        std::fprintf(stderr, "Local time here does not follow the zone %s that TZ names: is it installed?\n",
            zone.constData());
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A filter that matches no test (one renamed under a run's filter) would pass having run nothing.
    if (result == 0 && !GTEST_FLAG_GET(list_tests)
        && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matched the filter %s.\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return result;
}
