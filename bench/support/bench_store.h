#pragma once

// A fresh store of the benchmarks in a temporary folder; aborts when it cannot be made.

#include "bench_await.h"
#include "store/maintenance/performance_indexes.h"
#include "store/store_startup.h"
#include "store/vadar_repository.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

struct BenchStore {
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> repository;

    BenchStore()
    {
        store::StoreSettings settings;
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("bench");
        settings.storeFolder = dir.path();
        auto created = store::VadarRepository::create(settings);
        if (!dir.isValid() || !created)
            std::abort();
        repository = std::move(*created);
        repository->initialize();
    }
};

// Starts a store as the program starts its own: the start-up repairs (the hierarchy summary
// triggers among them) and the indexes it installs after the first frame.
inline void startLikeTheProgram(store::VadarRepository &repository)
{
    store::runStartupRepairs(repository);
    store::PerformanceIndexInstaller indexes(core::Clock::system());
    await(
        [](store::PerformanceIndexInstaller *installer, store::VadarRepository *store) -> QCoro::Task<bool> {
            co_await installer->installIfNeeded([store]() -> core::Database & { return store->database(); });
            co_return true;
        }(&indexes, &repository));
}
