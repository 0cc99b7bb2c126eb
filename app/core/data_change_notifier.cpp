/*
 * Publishes which kinds of data changed, as single type events and as batches, and counts a
 * generation per kind and overall. notify() sends its type event at once and gathers the kind
 * until flush() sends one batch for the window. notifyBatch() publishes immediately and takes over
 * whatever was gathered. notifyBatchAndWait() does the same for all four kinds, then runs the
 * registered readers and returns the first failure. The pending fields and the window flag are
 * shared by these paths and must be reset together.
 */
#include "core/data_change_notifier.h"

#include "core/app_exception.h"

#include <QStringList>

#include <algorithm>
#include <exception>

namespace core {

namespace {

void addOnce(QList<DataType> &types, DataType type)
{
    if (!types.contains(type))
        types.append(type);
}

// Shared by all awaitReader() calls of one wait, so the failure kept is the earliest in time, not
// the first in registration order.
struct ReaderOutcome {
    std::optional<Failure> firstFailure;
};

// Awaits one reader and records its failure when it is the first to fail in time.
QCoro::Task<> awaitReader(QCoro::Task<Result<void>> task, std::shared_ptr<ReaderOutcome> outcome)
{
    std::optional<Failure> failure;
    // Failures returned and std::exceptions thrown both end up in the outcome, so one failing
    // reader does not stop the caller from awaiting the others.
    try {
        Result<void> result = co_await task;
        if (!result)
            failure = result.error();
    } catch (const AppException &error) {
        failure = Failure::generic(error.message());
    } catch (const std::exception &error) {
        failure = Failure::generic(QString::fromUtf8(error.what()));
    }
    if (failure && !outcome->firstFailure)
        outcome->firstFailure = std::move(failure);
}

} // namespace

QString dataTypeName(DataType type)
{
    switch (type) {
    case DataType::property:
        return QStringLiteral("property");
    case DataType::lease:
        return QStringLiteral("lease");
    case DataType::tenant:
        return QStringLiteral("tenant");
    case DataType::log:
        return QStringLiteral("log");
    }
    return {};
}

bool DataChangeBatch::affectsAny(const QList<DataType> &candidates) const
{
    return std::any_of(candidates.begin(), candidates.end(), [this](DataType type) { return affects(type); });
}

QString DataChangeBatch::toString() const
{
    QStringList names;
    for (DataType type : types)
        names.append(QStringLiteral("DataType.") + dataTypeName(type));
    return QStringLiteral("DataChangeBatch(types: {%1}, generation: %2, isBulk: %3, source: %4)")
        .arg(names.join(QStringLiteral(", ")))
        .arg(generation)
        .arg(isBulk ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(source.value_or(QStringLiteral("null")));
}

DataChangeNotifier::DataChangeNotifier(Clock &clock) : m_clock(clock) { }

DataChangeNotifier::~DataChangeNotifier() = default;

DataChangeNotifier &DataChangeNotifier::instance()
{
    // Never destroyed: listeners and timers may outlive static destruction order.
    static DataChangeNotifier *notifier = new DataChangeNotifier;
    return *notifier;
}

// A property change at 0 ms and a lease change at 50 ms give two type events at once but a single
// batch at 120 ms, carrying the generation reached by then.
void DataChangeNotifier::notify(DataType type, std::optional<QString> source, bool projectionsCommitted)
{
    // The counters rise before the event goes out, so a listener that asks for a generation while
    // handling it already sees the new one.
    ++m_globalGeneration;
    ++m_typeGenerations[std::size_t(type)];
    m_typeStream.send(type);

    addOnce(m_pendingTypes, type);
    // The first source given in a window names the whole batch; later ones are dropped.
    if (!m_pendingSource)
        m_pendingSource = std::move(source);
    // One uncommitted change makes the whole batch uncommitted. This only works if the flag starts
    // each window as true, which flush() and closeWindow() restore.
    m_pendingProjectionsCommitted = m_pendingProjectionsCommitted && projectionsCommitted;

    // The window is not restarted: the batch goes out 120 ms after its first change.
    if (!m_windowOpen) {
        m_windowOpen = true;
        m_flushTimer = m_clock.start(batchWindow, [this] { flush(); });
    }
}

void DataChangeNotifier::flush()
{
    // The fired timer is kept until the next window replaces it, since it is still running its
    // own callback here.
    m_windowOpen = false;
    if (m_pendingTypes.isEmpty())
        return;
    DataChangeBatch batch;
    // The gathered state is emptied before send(), so a change announced by a listener during
    // sending is gathered anew and not cleared with this batch.
    batch.types = std::exchange(m_pendingTypes, {});
    batch.source = std::exchange(m_pendingSource, std::nullopt);
    batch.projectionsCommitted = std::exchange(m_pendingProjectionsCommitted, true);
    batch.generation = m_globalGeneration;
    batch.isBulk = false;
    m_batchStream.send(std::move(batch));
}

// Discards everything gathered, the source and the committed flag included, so a caller that still
// needs the pending kinds must copy them first.
void DataChangeNotifier::closeWindow()
{
    m_flushTimer.reset();
    m_windowOpen = false;
    m_pendingTypes.clear();
    m_pendingSource.reset();
    m_pendingProjectionsCommitted = true;
}

void DataChangeNotifier::notifyBatch(
    const QList<DataType> &types, std::optional<QString> source, bool notifyLegacy)
{
    QList<DataType> given;
    for (DataType type : types)
        addOnce(given, type);
    // An empty list changes no generation and leaves an open window running.
    if (given.isEmpty())
        return;

    // The overall generation rises once per call and each distinct kind once. With lease pending,
    // a call with {property, property} raises property by one and publishes {property, lease}.
    ++m_globalGeneration;
    for (DataType type : given)
        ++m_typeGenerations[std::size_t(type)];

    // The gathered kinds ride along in this batch so that no change goes unpublished; their
    // generations and type events were issued by notify already.
    QList<DataType> batchTypes = given;
    for (DataType type : std::as_const(m_pendingTypes))
        addOnce(batchTypes, type);
    closeWindow();

    if (notifyLegacy) {
        for (DataType type : given)
            m_typeStream.send(type);
    }

    DataChangeBatch batch;
    batch.types = std::move(batchTypes);
    batch.generation = m_globalGeneration;
    batch.isBulk = true;
    batch.source = std::move(source);
    batch.projectionsCommitted = false;
    m_batchStream.send(std::move(batch));
}

QCoro::Task<Result<void>> DataChangeNotifier::notifyBatchAndWait(std::optional<QString> source)
{
    const QList<DataType> all {DataType::property, DataType::tenant, DataType::lease, DataType::log};
    notifyBatch(all, source, false);

    // The readers get their own copy of the published batch, at once.
    DataChangeBatch batch;
    batch.types = all;
    batch.generation = m_globalGeneration;
    batch.isBulk = true;
    batch.source = source;
    batch.projectionsCommitted = false;

    // Iterates over a copy, because a reader may register or unregister readers while it is being
    // called.
    const auto readers = m_readers;
    auto outcome = std::make_shared<ReaderOutcome>();
    std::vector<QCoro::Task<>> waits;
    waits.reserve(readers.size());
    for (const auto &[key, reader] : readers) {
        Q_UNUSED(key);
        // A reader can throw before it returns a task; that is recorded like a failed task, and
        // the remaining readers are still called.
        try {
            waits.push_back(awaitReader(reader(batch), outcome));
        } catch (const AppException &error) {
            if (!outcome->firstFailure)
                outcome->firstFailure = Failure::generic(error.message());
        } catch (const std::exception &error) {
            if (!outcome->firstFailure)
                outcome->firstFailure = Failure::generic(QString::fromUtf8(error.what()));
        }
    }
    // QCoro tasks start when created, so the readers already overlap and this loop only waits
    // until the last one is done.
    for (auto &wait : waits)
        co_await wait;

    if (outcome->firstFailure)
        co_return fail(*outcome->firstFailure);
    co_return Result<void> {};
}

// Folds the kinds' generations into one number that callers can compare to notice a change. The
// order of the list counts, so compare only results for the same order.
int DataChangeNotifier::generationForTypes(const QList<DataType> &types) const
{
    constexpr qint64 mask = (qint64(1) << 29) - 1;
    qint64 h = 17;
    // One kind with enum value 1 and generation 2 gives 17 * 31 + 7 + 2 = 536. Masking to 29 bits
    // at every step keeps the 64-bit product from overflowing and lets the result fit an int.
    for (DataType type : types)
        h = (h * 31 + qint64(type) * 7 + generationFor(type)) & mask;
    return int(h);
}

// The key is compared by address only. Registering it again replaces the reader in its old place,
// so a key never has two readers.
void DataChangeNotifier::registerReadinessReader(const void *key, ReadinessReader reader)
{
    auto it = std::find_if(
        m_readers.begin(), m_readers.end(), [key](const auto &entry) { return entry.first == key; });
    if (it != m_readers.end())
        it->second = std::move(reader);
    else
        m_readers.emplace_back(key, std::move(reader));
}

// An unknown key is ignored. A notifyBatchAndWait() already under way keeps its own copy and still
// awaits the removed reader.
void DataChangeNotifier::unregisterReadinessReader(const void *key)
{
    std::erase_if(m_readers, [key](const auto &entry) { return entry.first == key; });
}

} // namespace core
