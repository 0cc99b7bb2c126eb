/*
 * Checks the one-line summaries of folded lease rows against fixed inputs, mostly in English and
 * once in Amharic. Each summary function receives a text lookup built over the translation tables
 * loaded here, so the expected strings depend on the bundled JSON resources as well as on the
 * code.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/leasing/presentation/widgets/lease_details_rows.h"
#include "i18n/translations.h"

#include <gtest/gtest.h>

namespace {

namespace LeaseDetailsRows = leasing::LeaseDetailsRows;

// Both tables load on the first call and live until the program ends, so the address textsOf takes
// stays valid. Every locale except am gets English.
const TranslationTable &table(AppLocale locale)
{
    static const TranslationTable en = TranslationTable::fromResource(QStringLiteral(":/i18n/en.json"));
    static const TranslationTable am = TranslationTable::fromResource(QStringLiteral(":/i18n/am.json"));
    return locale == AppLocale::am ? am : en;
}

LeaseDetailsRows::Texts textsOf(AppLocale locale)
{
    // A key without a translation comes back as itself, so a missing entry shows up by name in a
    // failed comparison.
    return [locale](const QString &key) { return Translations(locale, &table(locale))[key].value_or(key); };
}

// The summaries the folded rows of the lease form read.
TEST(LeaseDetailsRows, FoldedRowsSummariseTheirInput)
{
    const auto en = textsOf(AppLocale::en);
    const core::DateTime end = core::DateTime::local(2025, 3, 1);
    struct Case {
        const char *duration;
        const char *expected;
    };
    // 26 months split into 2 years and 2 months; a zero part is dropped, and one month still reads
    // "1 Months".
    for (const Case c : {Case {"5", "5 Months"}, Case {"12", "1 Year"}, Case {"13", "1 Year 1 Months"},
             Case {"26", "2 Years 2 Months"}, Case {"24", "2 Years"}}) {
        EXPECT_EQ(LeaseDetailsRows::endSummary(en, true, QString::fromLatin1(c.duration), end),
            QString::fromLatin1(c.expected))
            << c.duration;
    }
    const QString date = core::EthiopianCalendarService::formatFullDate(end);
    EXPECT_EQ(
        LeaseDetailsRows::endSummary(en, false, QStringLiteral("5"), end), QStringLiteral("Ends on ") + date);
    // With no duration typed, the summary falls back to the end date even in duration mode.
    EXPECT_EQ(LeaseDetailsRows::endSummary(en, true, QString(), end), QStringLiteral("Ends on ") + date);
    // Without an end date, the typed 5 months are not shown.
    EXPECT_EQ(
        LeaseDetailsRows::endSummary(en, true, QStringLiteral("5"), std::nullopt), QStringLiteral("Not Set"));
    const QString amharic = LeaseDetailsRows::endSummary(textsOf(AppLocale::am), false, QString(), end);
    EXPECT_TRUE(amharic.contains(date)) << amharic.toStdString();
    EXPECT_FALSE(amharic.contains(QStringLiteral("Ends on"))) << amharic.toStdString();

    EXPECT_EQ(LeaseDetailsRows::cycleSummary(en, QStringLiteral("3")), QStringLiteral("Every 3"));
    EXPECT_EQ(LeaseDetailsRows::cycleSummary(en, QString()), QStringLiteral("Not Set"));

    // Adds no thousands separators, so "12500.50 ETB" proves the typed "12,500.5" was parsed to a
    // number first.
    const auto money = [](double value) { return QString::number(value, 'f', 2) + QStringLiteral(" ETB"); };
    EXPECT_EQ(
        LeaseDetailsRows::rentSummary(en, QStringLiteral("12,500.5"), money), QStringLiteral("12500.50 ETB"));
    EXPECT_EQ(LeaseDetailsRows::rentSummary(en, QStringLiteral("12a"), money), QStringLiteral("Not Set"));
    EXPECT_EQ(LeaseDetailsRows::rentSummary(en, QString(), money), QStringLiteral("Not Set"));

    const core::DateTime start = core::DateTime::local(2024, 3, 1);
    EXPECT_EQ(
        LeaseDetailsRows::startSummary(en, start), core::EthiopianCalendarService::formatFullDate(start));
    EXPECT_EQ(LeaseDetailsRows::startSummary(en, std::nullopt), QStringLiteral("Not Set"));

    // A newly picked file takes precedence over the stored one.
    EXPECT_EQ(LeaseDetailsRows::documentSummary(en, true, true), QStringLiteral("Selected"));
    EXPECT_EQ(LeaseDetailsRows::documentSummary(en, false, true), QStringLiteral("Uploaded"));
    EXPECT_EQ(LeaseDetailsRows::documentSummary(en, false, false), QStringLiteral("Not Set"));
}

} // namespace
