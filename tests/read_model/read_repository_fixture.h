#pragma once

// The read model fixture with a read repository over its projection service, and writers of the
// store rows the reads join.

#include "read_model/pms_read_repository.h"
#include "read_model_fixture.h"
#include "support/printers.h"

#include <algorithm>

namespace readmodeltest {

class ReadRepositoryTest : public ReadModelTest {
protected:
    void SetUp() override
    {
        ReadModelTest::SetUp();
        m_repository = std::make_unique<pms::PmsReadRepository>(*m_service);
    }
    void TearDown() override
    {
        // The reads on workers and their continuations end while the repository exists.
        (void)waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30));
        finishWorkerReads();
        m_repository.reset();
        ReadModelTest::TearDown();
    }

    // Drains the queue and waits for the background work, so the projection is complete.
    void settle()
    {
        drainAll();
        EXPECT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
        drainAll();
    }

    void grant(const QString &member, const QString &propertyId)
    {
        insert(QStringLiteral("UserPropertyAccess"),
            {{QStringLiteral("id"), member + QLatin1Char('_') + propertyId},
                {QStringLiteral("user_id"), member}, {QStringLiteral("property_id"), propertyId}});
    }
    void setColumn(const QString &table, const QString &key, const QString &id, const QString &column,
        const core::SqlValue &value)
    {
        exec(QStringLiteral("UPDATE \"%1\" SET %2 = ? WHERE %3 = ?").arg(table, column, key), {value, id});
    }

    pms::PropertyPageRequest pageRequest(
        const QString &owner, bool landlord = true, const QString &user = QStringLiteral("owner-1")) const
    {
        pms::PropertyPageRequest request;
        request.workspaceOwnerId = owner;
        request.userId = user;
        request.isLandlord = landlord;
        request.pageSize = 60;
        return request;
    }

    // Every page of the request, following the cursors; the ids in page order.
    QStringList allPropertyIds(const pms::PropertyPageRequest &request, int maxPages = 1000)
    {
        QStringList ids;
        std::optional<pms::PropertyPageCursor> after;
        for (int i = 0; i < maxPages; ++i) {
            const auto page = runTask(m_repository->getPropertyPage(request, after));
            for (const pms::PropertyCatalogueReadRow &row : page.items)
                ids << row.property.propertyId.value_or(QString());
            if (!page.hasMore)
                break;
            after = page.nextCursor;
            if (!after)
                break;
        }
        return ids;
    }

    static QStringList sorted(QStringList values)
    {
        values.sort();
        return values;
    }

    std::unique_ptr<pms::PmsReadRepository> m_repository;
};

} // namespace readmodeltest
