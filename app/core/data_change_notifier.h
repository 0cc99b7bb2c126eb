#pragma once

#include "core/broadcast.h"
#include "core/clock.h"
#include "core/failure.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace core {

// The kinds of change-notified data; the position is the index used by generationForTypes.
enum class DataType { property, lease, tenant, log };

inline constexpr std::array<DataType, 4> allDataTypes {
    DataType::property, DataType::lease, DataType::tenant, DataType::log};

// "property", "lease", "tenant" or "log".
QString dataTypeName(DataType type);

// One published change notice.
struct DataChangeBatch {
    QList<DataType> types; // insertion order, each kind once
    qint64 generation = 0;
    bool isBulk = false;
    std::optional<QString> source;
    // The writer already brought the read model up to date, so listeners need not re-project.
    bool projectionsCommitted = false;

    bool affects(DataType type) const { return types.contains(type); }
    bool affectsAny(const QList<DataType> &candidates) const;

    // "DataChangeBatch(types: {DataType.lease, DataType.tenant}, generation: 3, isBulk: false, source: null)"
    QString toString() const;

    bool operator==(const DataChangeBatch &) const = default;
};

// The process-wide signal that local data changed. Single changes arriving within 120 ms of the
// first of them go out as one batch; bulk notifications go out at once and take along whatever the
// open window had gathered. Per-kind generation counters tell caches whether they are current.
class DataChangeNotifier {
public:
    static constexpr std::chrono::milliseconds batchWindow {120};

    using ReadinessReader = std::function<QCoro::Task<Result<void>>(const DataChangeBatch &)>;

    explicit DataChangeNotifier(Clock &clock = Clock::system());
    DataChangeNotifier(const DataChangeNotifier &) = delete;
    DataChangeNotifier &operator=(const DataChangeNotifier &) = delete;
    ~DataChangeNotifier();

    // The process-wide notifier, made on first use; its streams are never closed.
    static DataChangeNotifier &instance();

    // Records one change of one kind; it is published in the batch of the current window.
    void notify(DataType type, std::optional<QString> source = {}, bool projectionsCommitted = false);

    // Publishes a bulk batch at once; it also carries the kinds gathered in an open window, which
    // the window then no longer publishes. Does nothing for an empty set.
    void notifyBatch(
        const QList<DataType> &types, std::optional<QString> source = {}, bool notifyLegacy = true);

    // Publishes a bulk batch of all four kinds, then waits for every readiness reader. Fails with
    // the first failure of a reader, once all readers have completed.
    [[nodiscard]] QCoro::Task<Result<void>> notifyBatchAndWait(std::optional<QString> source = {});

    qint64 generationFor(DataType type) const { return m_typeGenerations[std::size_t(type)]; }
    qint64 globalGeneration() const { return m_globalGeneration; }
    // One value that changes whenever any of the given kinds changes.
    int generationForTypes(const QList<DataType> &types) const;

    // Readers are kept once per key (normally the screen that owns them), in order of first
    // registration; registering a key again replaces its reader in place.
    void registerReadinessReader(const void *key, ReadinessReader reader);
    void unregisterReadinessReader(const void *key);
    int readinessReaderCount() const { return int(m_readers.size()); }

    Broadcast<DataChangeBatch> &batchStream() { return m_batchStream; }
    Broadcast<DataType> &typeStream() { return m_typeStream; }

private:
    void flush();
    void closeWindow();

    Clock &m_clock;
    Broadcast<DataType> m_typeStream;
    Broadcast<DataChangeBatch> m_batchStream;

    QList<DataType> m_pendingTypes;
    std::unique_ptr<ClockTimer> m_flushTimer;
    bool m_windowOpen = false;
    std::optional<QString> m_pendingSource;
    bool m_pendingProjectionsCommitted = true;

    qint64 m_globalGeneration = 0;
    std::array<qint64, 4> m_typeGenerations {};
    std::vector<std::pair<const void *, ReadinessReader>> m_readers;
};

} // namespace core
