/*
 * Fills a read-model fixture with one landlord's site, its four rooms, their tenants, contracts,
 * one payment and two expenses, and builds report services that read those rows back. The rows
 * carry the same owner id that is later put into the session, so a report asked for by the
 * session's user finds them. A test seeds first and then takes the services, which borrow both the
 * session and the fixture's repository.
 */
#pragma once

// A small portfolio of one landlord for the dashboard's figures.

#include "core/session/user_session.h"
#include "features/reports/presentation/widgets/period_report_actions.h"
#include "read_model/read_repository_fixture.h"

inline const QString dashboardPortfolioOwner = QStringLiteral("owner-1");

class DashboardPortfolioTest : public readmodeltest::ReadRepositoryTest {
protected:
    // Now is 2024-03-10. R1 let from 12 January at 1,000 a month, January and February paid on
    // 5 March; R2 promised to a tenant; R3 empty; R4 let from 1 February at 500, nothing paid.
    void seed()
    {
        // The site comes first because the rooms name it as their parent.
        addProperty(
            dashboardPortfolioOwner, QStringLiteral("S"), QStringLiteral("Bole"), QStringLiteral("site"));
        for (const char *room : {"R1", "R2", "R3", "R4"})
            addProperty(dashboardPortfolioOwner, QString::fromLatin1(room), QString::fromLatin1(room),
                QStringLiteral("room"), QStringLiteral("S"));
        addTenant(dashboardPortfolioOwner, QStringLiteral("TA"), QStringLiteral("R1"));
        // No contract follows for TB, unlike TA and TD, which is what leaves R2 promised but not
        // let.
        addTenant(dashboardPortfolioOwner, QStringLiteral("TB"), QStringLiteral("R2"));
        addTenant(dashboardPortfolioOwner, QStringLiteral("TD"), QStringLiteral("R4"));
        addContract(dashboardPortfolioOwner, QStringLiteral("CA"), QStringLiteral("TA"), QStringLiteral("R1"),
            QStringLiteral("2024-01-12T00:00:00.000000"), QStringLiteral("2024-12-12T00:00:00.000000"));
        addAgreement(dashboardPortfolioOwner, QStringLiteral("gA"), QStringLiteral("CA"),
            QStringLiteral("R1"), 1000, 1);
        addContract(dashboardPortfolioOwner, QStringLiteral("CD"), QStringLiteral("TD"), QStringLiteral("R4"),
            QStringLiteral("2024-02-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        addAgreement(dashboardPortfolioOwner, QStringLiteral("gD"), QStringLiteral("CD"),
            QStringLiteral("R4"), 500, 1);
        // 2,000 is two months at the rent of 1,000. No payment is added for gD, so R4 owes from
        // its first month.
        addPayment(dashboardPortfolioOwner, QStringLiteral("pA"), QStringLiteral("gA"), QStringLiteral("R1"),
            QStringLiteral("2024-03-05T00:00:00.000000"), 2000, 2);
        expense(
            QStringLiteral("L1"), QStringLiteral("R1"), 200, QStringLiteral("2024-03-02T10:00:00.000000"));
        // Without a resolved date this expense stays open, so a sum of settled expenses is 200 and
        // not 250.
        expense(QStringLiteral("L2"), QStringLiteral("R4"), 50, std::nullopt);
        settle();
    }
    // The seeded portfolio, signed in as its landlord.
    void seedAsLandlord(core::UserSession &session)
    {
        seed();
        core::User landlord;
        landlord.userId = dashboardPortfolioOwner;
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
    }
    // The report road over this read model, answering for the session's user.
    reports::ReportServices reportServices(core::UserSession &session)
    {
        reports::ReportServices services;
        // The services hold plain pointers to the session and to the repository owned by the
        // fixture, so they must not be called after either is gone.
        services.session = &session;
        pms::PmsReadRepository *repository = m_repository.get();
        services.selectable = [repository](bool landlord, QString owner, QString user) {
            return repository->getReportSelectableProperties(landlord, std::move(owner), std::move(user));
        };
        services.snapshot = [repository](bool landlord, std::function<void(const QString &)> progress,
                                QString owner, QStringList ids, QString user) {
            return repository->getReportSnapshot(
                landlord, std::move(progress), std::move(owner), std::move(ids), std::move(user));
        };
        return services;
    }
    void expense(
        const QString &id, const QString &property, double amount, const std::optional<QString> &resolved)
    {
        // The log row has to exist before its dates can be set, since the two updates find it by
        // its id. An empty resolved value is written as SQL null, which marks an open expense.
        addLog(dashboardPortfolioOwner, id, property, QStringLiteral("expense"), amount);
        setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), id, QStringLiteral("created_at"),
            QStringLiteral("2024-03-01T08:00:00.000000"));
        setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), id, QStringLiteral("resolved_at"),
            resolved ? core::SqlValue(*resolved) : core::SqlValue(nullptr));
    }
};
