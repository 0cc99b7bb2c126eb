#pragma once

#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/period_report_data.h"
#include "features/reports/data/report_render_context.h"
#include "i18n/translations.h"

#include <QString>

#include <string>

// A small portfolio: a site with a building of two floors and three rooms, a root-level building,
// three tenants on two contracts and one open unit, payments, and expenses of every kind.
namespace report_fixture {

properties::Property property(
    const char *id, const char *name, const char *type, const char *parent = nullptr);
lease::Tenant tenant(const char *id, const char *first, const char *last);
lease::Contract contract(
    const char *id, const char *tenantId, const char *propertyId, core::DateTime start, core::DateTime end);
lease::Agreement agreement(const char *id, const char *contract, double rent, int cycle);
properties::PropertyLog expense(const char *id, const char *propertyId, const char *title, double amount,
    core::DateTime created, std::optional<core::DateTime> resolved);

// The portfolio in 2025, seen on 2025-03-20.
reports::PeriodReportInput portfolio();
core::DateTime today();

// The context as the interface captures it in English or Amharic.
reports::ReportRenderContext context(const QList<properties::Property> &properties, bool pdf,
    AppLocale locale = AppLocale::en, bool ethiopian = false, const QStringList &extraKeys = {});

// A report's language and calendar, and every pair of them.
struct LanguageAndCalendar {
    AppLocale locale;
    bool ethiopian;

    std::string name() const
    {
        return std::string(locale == AppLocale::am ? "am " : "en ") + (ethiopian ? "Ethiopian" : "Gregorian");
    }
};
inline constexpr LanguageAndCalendar everyLanguageAndCalendar[]
    = {{AppLocale::en, false}, {AppLocale::en, true}, {AppLocale::am, false}, {AppLocale::am, true}};

// Installs a fake clock at today() for the life of the scope.
class FixedToday {
public:
    FixedToday();
    ~FixedToday();

private:
    core::FakeClock m_clock;
};

} // namespace report_fixture
