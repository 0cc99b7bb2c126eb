#pragma once

// A workspace of monthly leases around 10 March 2024 (overdue, due today, due soon, later, paid in
// full) and the reads of its due terms.

#include "read_repository_fixture.h"

#include "core/due_date_utils.h"

namespace readmodeltest {

const QString reminderOwner = QStringLiteral("owner-1");
const QString reminderManager = QStringLiteral("manager-1");

using ReminderPage = pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>;

// "contract@year-month-day" of each row.
inline QStringList reminderKeys(const std::vector<pms::ReminderReadRow> &rows)
{
    QStringList keys;
    for (const pms::ReminderReadRow &row : rows)
        keys << row.contract.contractId.value_or(QString()) + QLatin1Char('@')
                + row.dueDate.date().toString(Qt::ISODate);
    return keys;
}

class ReminderReadsTest : public ReadRepositoryTest {
protected:
    // Now is 2024-03-10. Rooms R1, R2 in building B1 of site S1, room R3 in site S2; monthly leases:
    // A on R1 from 15 January at 09:30 (overdue terms, next one held back), B on R2 and C on R3 from
    // the same moment, D from today, E due in two days, F from June, G paid in full.
    void buildLeases()
    {
        addProperty(reminderOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(reminderOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(reminderOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        for (const char *room : {"R1", "R2"})
            addProperty(reminderOwner, QString::fromLatin1(room), QString::fromLatin1(room),
                QStringLiteral("room"), QStringLiteral("B1"));
        addProperty(reminderOwner, QStringLiteral("R3"), QStringLiteral("R3"), QStringLiteral("room"),
            QStringLiteral("S2"));
        struct Lease {
            const char *id;
            const char *room;
            core::DateTime start;
            core::DateTime end;
        };
        const Lease leases[] = {
            {"A", "R1", core::DateTime::local(2024, 1, 15, 9, 30),
                core::DateTime::local(2024, 12, 15, 9, 30)},
            {"B", "R2", core::DateTime::local(2024, 1, 15, 9, 30),
                core::DateTime::local(2024, 12, 15, 9, 30)},
            {"C", "R3", core::DateTime::local(2024, 1, 15, 9, 30),
                core::DateTime::local(2024, 12, 15, 9, 30)},
            {"D", "R3", core::DateTime::local(2024, 3, 10), core::DateTime::local(2024, 9, 10)},
            {"E", "R3", core::DateTime::local(2023, 12, 12, 18), core::DateTime::local(2024, 3, 13)},
            {"F", "R3", core::DateTime::local(2024, 6, 1), core::DateTime::local(2024, 9, 1)},
            {"G", "R3", core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 12, 31)},
        };
        for (const Lease &lease : leases) {
            const QString id = QString::fromLatin1(lease.id);
            const QString room = QString::fromLatin1(lease.room);
            insert(QStringLiteral("Tenant"),
                {{QStringLiteral("tenant_id"), QStringLiteral("T") + id},
                    {QStringLiteral("user_id"), reminderOwner}, {QStringLiteral("property_id"), room},
                    {QStringLiteral("tenant_first_name"), QStringLiteral("Abebe")},
                    {QStringLiteral("tenant_last_name"),
                        id == QLatin1String("B") ? QStringLiteral("50% Trading")
                                                 : QStringLiteral("Kebede")}});
            addContract(reminderOwner, id, QStringLiteral("T") + id, room, lease.start.toIso8601String(),
                lease.end.toIso8601String());
            addAgreement(reminderOwner, QStringLiteral("g") + id, id, room, 1000, 1);
        }
        // E paid up to its last term; G in full.
        addPayment(reminderOwner, QStringLiteral("pE"), QStringLiteral("gE"), QStringLiteral("R3"),
            QStringLiteral("2024-01-02T00:00:00.000000"), 3000, 3);
        addPayment(reminderOwner, QStringLiteral("pG"), QStringLiteral("gG"), QStringLiteral("R3"),
            QStringLiteral("2024-03-05T00:00:00.000000"), 12000, 12);
        settle();
        grant(reminderManager, QStringLiteral("B1"));
    }
    pms::ReminderReadRequest reminderRequest(ReminderViewType view, bool landlord = true) const
    {
        pms::ReminderReadRequest request;
        request.ownerId = reminderOwner;
        request.userId = landlord ? reminderOwner : reminderManager;
        request.isLandlord = landlord;
        request.viewType = view;
        // Views other than the month and the year keep to the chosen year.
        request.periodViewType = ReminderViewType::yearly;
        request.selectedMonth = core::DateTime::local(2024, 3, 20);
        request.selectedYear = core::DateTime::local(2024, 5, 1);
        request.searchWithinView = true;
        request.limit = 60;
        return request;
    }
    std::vector<pms::ReminderReadRow> allReminders(pms::ReminderReadRequest request, int pages = 1000)
    {
        std::vector<pms::ReminderReadRow> rows;
        std::optional<pms::ReminderPageCursor> after;
        for (int i = 0; i < pages; ++i) {
            const ReminderPage page = runTask(m_repository->getReminderPage(request, after));
            rows.insert(rows.end(), page.items.begin(), page.items.end());
            if (!page.hasMore || !page.nextCursor)
                break;
            after = page.nextCursor;
        }
        return rows;
    }
};

} // namespace readmodeltest
