#pragma once

// A fresh store of the benchmarks in a temporary folder; aborts when it cannot be made.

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
