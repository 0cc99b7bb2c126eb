/*
 * Inserts the portfolio with prepared statements in one transaction and returns one room id per
 * lease. Each property row is written first; a room whose position divides by 4 then gets its
 * tenant, contract, agreement and payment, each naming the row before it. The ids come from the
 * position alone, so the same user and size give the same rows.
 */
#pragma once

// A landlord's portfolio written straight into a store, as a long-used profile holds it: per 20
// properties a site, a building, two floors and sixteen rooms; every fourth room let with a monthly
// lease (its tenant, contract and agreement), paid once. Nothing is queued.

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "bench_portfolio.h"

#include <QStringList>

// The let rooms' ids.
inline QStringList seedBenchPortfolio(core::Database &db, const QString &userId, int properties)
{
    core::Transaction transaction(db);
    core::Statement property = db.prepare(
        QStringLiteral("INSERT INTO Property(property_id, user_id, parent_id, property_name, property_type, "
                       "is_publicly_listed, owners, updated_at) VALUES (?, ?, ?, ?, ?, 0, '[]', "
                       "'2026-01-01T00:00:00.000000Z')"));
    core::Statement tenant = db.prepare(QStringLiteral(
        "INSERT INTO Tenant(tenant_id, user_id, property_id, tenant_first_name, tenant_last_name, "
        "updated_at) VALUES (?, ?, ?, 'Abebe', 'Kebede', '2026-01-01')"));
    core::Statement contract = db.prepare(QStringLiteral(
        "INSERT INTO Contract(contract_id, user_id, tenant_id, property_id, property_type, "
        "contract_start_date, contract_end_date, is_duration_preferred) VALUES (?, ?, ?, ?, 'room', "
        "'2026-01-05T00:00:00.000000', '2027-01-05T00:00:00.000000', 0)"));
    core::Statement agreement = db.prepare(
        QStringLiteral("INSERT INTO Agreement(agreement_id, user_id, contract_id, property_id, rent_price, "
                       "payment_cycle, updated_at) VALUES (?, ?, ?, ?, 1000, 1, '2026-01-01')"));
    // The payment covers cycle 1 in full: its 1000 equals the agreement's rent_price, and its date
    // is the contract's start.
    core::Statement payment = db.prepare(QStringLiteral(
        "INSERT INTO Payment(payment_id, user_id, agreement_id, property_id, actual_payed_date, "
        "paid_amount, paid_for_cycle) VALUES (?, ?, ?, ?, '2026-01-05T00:00:00.000000', 1000, 1)"));
    BenchPortfolioShape shape;
    QStringList roomIds;
    for (int i = 0; i < properties; ++i) {
        // Seven digits with leading zeros, as in p0000042, so ids sort as text in the order of
        // their positions.
        const QString id = QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'));
        const auto [kind, parent] = shape.next(i, id);
        property.reset();
        property.bindAll(id, userId, parent, QStringLiteral("%1 %2").arg(kind).arg(i), kind);
        property.exec();
        // The property itself is already stored here; only the lease rows are skipped. Positions
        // 4, 8, 12 and 16 of each 20 pass, so 100,000 properties give 20,000 leases.
        if (kind != QLatin1String("room") || i % 4 != 0)
            continue;
        roomIds << id;
        // Not padded, unlike the room's id: room p0000004 has tenant t4, contract c4, agreement g4
        // and payment y4.
        const QString n = QString::number(i);
        tenant.reset();
        tenant.bindAll(QStringLiteral("t") + n, userId, id);
        tenant.exec();
        contract.reset();
        contract.bindAll(QStringLiteral("c") + n, userId, QStringLiteral("t") + n, id);
        contract.exec();
        agreement.reset();
        agreement.bindAll(QStringLiteral("g") + n, userId, QStringLiteral("c") + n, id);
        agreement.exec();
        payment.reset();
        payment.bindAll(QStringLiteral("y") + n, userId, QStringLiteral("g") + n, id);
        payment.exec();
    }
    transaction.commit();
    return roomIds;
}
