/*
 * Checks that the remote data source reads a landlord's team grants from the backend and raises an
 * error when a read fails. Two landlords are signed up and given properties, members and grants
 * through putRow; the source is then run with the session's client and its result compared as
 * sorted pairs. A fault injected into the server afterwards makes the same call fail.
 */
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "support/stand_in_session.h"

#include <gtest/gtest.h>

namespace {

QStringList remoteAccessPairs(const std::vector<access_control::UserPropertyAccessModel> &grants)
{
    QStringList pairs;
    for (const auto &grant : grants) {
        EXPECT_EQ(grant.id, grant.userId + QLatin1Char('_') + grant.propertyId);
        // The rows written below carry an updated_at, yet the models come back without a time.
        EXPECT_FALSE(grant.updatedAt.has_value());
        pairs << grant.userId + QLatin1Char('/') + grant.propertyId;
    }
    pairs.sort();
    return pairs;
}

TEST(AccessControlRemote, ReadsTheGrantsOfTheLandlordsTeamFromTheBackend)
{
    StandInSession standIn;
    const QString other = standIn.signUp(QStringLiteral("other@example.com"));
    const QString landlord = standIn.signUp(QStringLiteral("landlord@example.com"));
    for (const char *id : {"p1", "p2"})
        standIn.putRow(QStringLiteral("properties"), QString::fromLatin1(id),
            {{"property_id", id}, {"user_id", core::toStdString(landlord)}}, landlord);
    standIn.putRow(QStringLiteral("properties"), QStringLiteral("elsewhere"),
        {{"property_id", "elsewhere"}, {"user_id", core::toStdString(other)}}, other);
    // The created_by column ties a member to the landlord; m1 and m2 form the team that is asked
    // for.
    for (const char *member : {"m1", "m2"})
        standIn.putRow(QStringLiteral("users"), QString::fromLatin1(member),
            {{"user_id", member}, {"role", "manager"}, {"created_by", core::toStdString(landlord)}},
            QString::fromLatin1(member));
    const auto grantRow = [&](const QString &user, const QString &property, const QString &grantor) {
        standIn.putRow(QStringLiteral("user_property_access"), user + QLatin1Char('_') + property,
            {{"id", core::toStdString(user + QLatin1Char('_') + property)}, {"user_id", core::toStdString(user)},
                {"property_id", core::toStdString(property)}, {"updated_at", "2026-01-05T10:00:00Z"}},
            grantor);
    };
    grantRow(QStringLiteral("m1"), QStringLiteral("p1"), landlord);
    grantRow(QStringLiteral("m2"), QStringLiteral("p1"), landlord);
    grantRow(QStringLiteral("m2"), QStringLiteral("p2"), landlord);
    // A grant of the other landlord on the other landlord's property: it must be missing from the
    // result, which holds the three grants above.
    grantRow(QStringLiteral("m9"), QStringLiteral("elsewhere"), other);

    access_control::AccessControlRemoteDataSourceImpl remote(*standIn.client);
    const auto grants = runTask(remote.getAllAccessGrantsForTeam(landlord));
    EXPECT_EQ(remoteAccessPairs(grants), (QStringList {"m1/p1", "m2/p1", "m2/p2"}));

    // A failed read is raised, not taken for an empty team.
    backend::Fault failure;
    // The fault sits on the users table, not on the grants: reading the team depends on that table
    // as well, and its failure must not pass for a team without members.
    failure.table = QStringLiteral("users");
    failure.status = 500;
    standIn.server->faults().add(failure);
    EXPECT_ANY_THROW(runTask(remote.getAllAccessGrantsForTeam(landlord)));
}

} // namespace
