/*
 * Builds the sample portfolio shared by the report tests, along with the context and clock they
 * run under. Short builders fill single records, and portfolio() joins them by id into properties,
 * tenants, leases, payments and expenses placed around the date from today(). context() captures a
 * render context for a chosen language and calendar and then puts the calendar back. The calendar
 * and the clock are shared state of EthiopianCalendarService, so a test keeps a FixedToday alive
 * for as long as it captures or renders.
 */
#include "reports/report_fixture.h"

#include "support/event_loop.h"

namespace report_fixture {

namespace {

// A null pointer becomes an absent value, not an empty string. This is how a property gets no
// parent and a tenant no last name.
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

lease::Payment payment(
    const char *id, const char *agreementId, core::DateTime paid, double amount, int months)
{
    lease::Payment p;
    p.paymentId = text(id);
    p.agreementId = text(agreementId);
    p.actualPayedDate = paid;
    p.paidAmount = amount;
    p.paidForCycle = months;
    return p;
}

} // namespace

lease::Agreement agreement(const char *id, const char *contract, double rent, int cycle)
{
    lease::Agreement a;
    a.agreementId = text(id);
    a.contractId = text(contract);
    a.rentPrice = rent;
    a.paymentCycle = cycle;
    // The builder gives each agreement the same update date, so a test that needs one to be newer
    // must set it.
    a.updatedAt = core::DateTime::local(2025, 1, 1);
    return a;
}

lease::Contract contract(
    const char *id, const char *tenantId, const char *propertyId, core::DateTime start, core::DateTime end)
{
    lease::Contract c;
    c.contractId = text(id);
    c.tenantId = text(tenantId);
    c.propertyId = text(propertyId);
    c.contractStartDate = start;
    c.contractEndDate = end;
    return c;
}

properties::Property property(const char *id, const char *name, const char *type, const char *parent)
{
    properties::Property p;
    p.propertyId = text(id);
    p.propertyName = QString::fromUtf8(name);
    p.propertyType = text(type);
    p.parentId = text(parent);
    return p;
}

lease::Tenant tenant(const char *id, const char *first, const char *last)
{
    lease::Tenant t;
    t.tenantId = text(id);
    t.tenantFirstName = QString::fromUtf8(first);
    t.tenantLastName = text(last);
    return t;
}

// Passing no resolved date leaves the expense open, so it counts as pending.
properties::PropertyLog expense(const char *id, const char *propertyId, const char *title, double amount,
    core::DateTime created, std::optional<core::DateTime> resolved)
{
    properties::PropertyLog log;
    log.id = QString::fromUtf8(id);
    log.propertyId = QString::fromUtf8(propertyId);
    log.logType = core::LogType::expense;
    log.title = QString::fromUtf8(title);
    log.amount = amount;
    log.createdAt = created;
    log.resolvedAt = resolved;
    return log;
}

core::DateTime today()
{
    // Ten days after the period date in portfolio(), and after the last payment there, so no
    // payment lies in the future.
    return core::DateTime::local(2025, 3, 20, 10);
}

reports::PeriodReportInput portfolio()
{
    reports::PeriodReportInput input;
    properties::Property site = property("site", "Green Park", "site");
    site.owners = std::vector {properties::PropertyOwner::create("Abebe Kebede", "o1"),
        properties::PropertyOwner::create("Sara Tesfaye", "o2", std::nullopt, std::nullopt, 50, true)};
    // Block A stands on the site with two floors, while the tower has no parent and is let as a
    // whole building. Room 102 has no lease here.
    input.properties = {site, property("blockA", "Block A", "building", "site"),
        property("g", "Ground", "floor", "blockA"), property("f1", "1", "floor", "blockA"),
        property("r101", "101", "room", "f1"), property("r102", "Room - 102", "room", "f1"),
        property("shop", "Shop", "room", "g"), property("tower", "Tower", "building")};
    input.tenants
        = {tenant("t1", "Hana", "Girma"), tenant("t2", "Dawit", nullptr), tenant("t3", "Meron", "Alemu")};
    // Tests take leases by position, the first one above all, so new ones belong at the end.
    input.contracts = {
        contract("c1", "t1", "r101", core::DateTime::local(2025, 1, 1), core::DateTime::local(2026, 1, 1)),
        contract(
            "c2", "t2", "tower", core::DateTime::local(2024, 12, 15), core::DateTime::local(2025, 12, 15)),
        contract("c3", "t3", "shop", core::DateTime::local(2024, 1, 1), core::DateTime::local(2025, 1, 1))};
    // The third lease is over before the period begins, yet its payment p5 is dated 1 March.
    input.contracts[2].contractEndedOn = core::DateTime::local(2025, 1, 1);
    input.agreements
        = {agreement("a1", "c1", 12000, 1), agreement("a2", "c2", 30000, 3), agreement("a3", "c3", 5000, 1)};
    // The first lease is paid for two months from 1 January, so its rent from 1 March is still
    // open on 20 March. The tower pays three months at a time: p3 lasts until 15 March and p4
    // carries on from there, with 55 cents that would show any rounding. The payments dated in
    // March add up to 35,000.55.
    input.payments = {payment("p1", "a1", core::DateTime::local(2025, 1, 3, 9), 12000, 1),
        payment("p2", "a1", core::DateTime::local(2025, 2, 2, 9), 12000, 1),
        payment("p3", "a2", core::DateTime::local(2024, 12, 15, 12), 30000, 3),
        payment("p4", "a2", core::DateTime::local(2025, 3, 14, 12), 30000.55, 3),
        payment("p5", "a3", core::DateTime::local(2025, 3, 1, 8), 5000, 1)};
    // The repair is raised in February and resolved in March, which tells the two dates apart. The
    // lift service has been open since the year before.
    input.logs = {expense("e1", "r101", "Plumbing repair", 1500.25, core::DateTime::local(2025, 2, 27),
                      core::DateTime::local(2025, 3, 2)),
        expense("e2", "tower", "Roof paint", 700, core::DateTime::local(2025, 3, 5), std::nullopt),
        expense("e3", "blockA", "Lift service", 2400, core::DateTime::local(2024, 11, 1), std::nullopt)};
    input.periodDate = core::DateTime::local(2025, 3, 10);
    input.monthly = true;
    return input;
}

reports::ReportRenderContext context(const QList<properties::Property> &properties, bool pdf,
    AppLocale locale, bool ethiopian, const QStringList &extraKeys)
{
    // The tables are loaded once for the whole run, and being static they outlive the Translations
    // object, which is given a pointer to one of them.
    static const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    static const TranslationTable amharic = LocaleSettings::loadBundledTable(AppLocale::am);
    const Translations translations(locale, locale == AppLocale::am ? &amharic : &english);
    reports::ReportRenderContext::Options options;
    options.withPdfAssets = pdf;
    options.extraKeys = extraKeys;
    // The calendar in force on the interface's thread while the page captures.
    const bool previous = core::EthiopianCalendarService::isEthiopianCalendar();
    core::EthiopianCalendarService::setCalendarType(ethiopian);
    // The page must live until the capture is done. runTask returns the finished context, so the
    // page is destroyed only after that.
    QObject page;
    reports::ReportRenderContext captured
        = runTask(reports::ReportRenderContext::capture(&page, translations, properties, nullptr, options));
    // The setting is global, so leaving it changed would carry this calendar into later captures
    // and tests.
    core::EthiopianCalendarService::setCalendarType(previous);
    return captured;
}

FixedToday::FixedToday()
{
    // The time is set before the clock is installed, so the service does not see it without a
    // date.
    m_clock.setNow(today());
    core::EthiopianCalendarService::setClock(&m_clock);
}

FixedToday::~FixedToday()
{
    // The service holds a pointer to a member of this object and has to let go of it before the
    // member is destroyed. It goes back to no clock, not to an earlier one, so two of these must
    // not overlap.
    core::EthiopianCalendarService::setClock(nullptr);
}

} // namespace report_fixture
