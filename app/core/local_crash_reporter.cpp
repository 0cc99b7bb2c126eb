/*
 * Records messages, exceptions, transactions and breadcrumbs: it keeps the newest in memory,
 * appends them to a log file if a path is set, and posts all but breadcrumbs if the DSN is usable.
 * The public methods fill in an event and hand it to Core, where record stamps and filters it and
 * keep stores it. Breadcrumbs without data can take a shorter way that puts off building the
 * event. One mutex guards both rings and the log file, so calls may come from several threads.
 * Errors while recording are swallowed, at the price of losing that event.
 */
#include "core/local_crash_reporter.h"

#include "core/clock.h"
#include "core/sentry_configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

namespace core {

using Json = nlohmann::ordered_json;

namespace {

// Compact output has no line breaks, which the log file needs for its one event per line. Invalid
// UTF-8 is replaced, where the default handler would throw and lose the event.
QByteArray jsonBytes(const Json &json)
{
    return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

constexpr int sendTimeoutMs = 30000;

QString newEventId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

void warnFilterFailed(const std::exception *error)
{
    if (error)
        qWarning().noquote() << QStringLiteral("⚠️ Crash-report filter failed: ")
                + QString::fromUtf8(error->what());
    else
        qWarning().noquote() << QStringLiteral("⚠️ Crash-report filter failed");
}

// The most recent values up to a capacity; a new value takes the oldest one's slot.
template<class T>
class Ring {
public:
    // A negative capacity counts as 0, and such a ring keeps nothing.
    explicit Ring(int capacity) : m_capacity(std::size_t(std::max(0, capacity))) { }

    std::size_t size() const { return m_slots.size(); }

    void push(T value)
    {
        if (m_slots.size() < m_capacity) {
            m_slots.push_back(std::move(value));
            return;
        }
        // Without this a capacity of 0 would index an empty vector and divide by zero below.
        if (m_capacity == 0)
            return;
        // With capacity 3 holding a, b, c, pushing d overwrites slot 0 and moves m_oldest to 1, so
        // the order reads b, c, d.
        m_slots[m_oldest] = std::move(value);
        m_oldest = (m_oldest + 1) % m_capacity;
    }

    // Oldest first.
    template<class F>
    void forEach(F &&visit)
    {
        // Until the ring is full m_oldest is 0 and this is plain order. An empty ring skips the
        // loop, so the modulo by size never sees 0.
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            visit(m_slots[(m_oldest + i) % m_slots.size()]);
    }
    template<class F>
    void forEach(F &&visit) const
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            visit(m_slots[(m_oldest + i) % m_slots.size()]);
    }

    void clear()
    {
        m_slots.clear();
        // Refilling starts at slot 0, so a stale index would give the wrong order.
        m_oldest = 0;
    }

private:
    std::size_t m_capacity;
    std::vector<T> m_slots;
    std::size_t m_oldest = 0;
};

template<class T>
QList<T> listOf(const Ring<T> &ring)
{
    QList<T> list;
    list.reserve(qsizetype(ring.size()));
    ring.forEach([&](const T &value) { list.append(value); });
    return list;
}

// A kept breadcrumb event that no one has read yet: its one breadcrumb, without the event around it.
// Its data, empty, is held by its type alone. Its id is made when the event is first written out.
struct PendingBreadcrumbEvent {
    QString message;
    QString category;
    LogLevel level;
    DateTime timestamp;
    // Empty data may be null, an empty object or an empty array; the type is enough to restore it
    // exactly.
    Json::value_t dataType;
    QString eventId;
};

using KeptEvent = std::variant<CrashEvent, PendingBreadcrumbEvent>;

} // namespace

class LocalCrashReporter::Core {
public:
    explicit Core(LocalCrashReporterOptions options)
        : m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &Clock::system()),
          m_events(m_options.capacity), m_trail(m_options.maxBreadcrumbs)
    {
        m_endpoint = endpointFromDsn(m_options.sentry.dsn, &m_publicKey);
        // Without a valid endpoint there is no manager, and keep then stores and logs without
        // sending.
        if (m_endpoint.isValid())
            m_network = std::make_unique<QNetworkAccessManager>();
        using Filter = std::optional<CrashEvent> (*)(CrashEvent);
        // target gives a pointer only if the stored callable is a plain function pointer of
        // exactly this type. A lambda wrapping the built-in filter therefore counts as a custom
        // one, and its breadcrumbs take the long way.
        const Filter *filter = m_options.sentry.beforeSend.target<Filter>();
        m_builtInFilter = filter && *filter == &SentryConfiguration::beforeSend;
        m_breadcrumbsInShort = !m_options.sentry.beforeSend || m_builtInFilter;
    }

    DateTime now() const { return m_clock->now().toUtc(); }
    const QUrl &endpoint() const { return m_endpoint; }

    bool sampleTransaction() const
    {
        const double rate = m_options.sentry.tracesSampleRate;
        if (rate >= 1.0)
            return true;
        if (rate <= 0.0)
            return false;
        // The draw lies in [0, 1), so a rate of 0.25 keeps about one transaction in four.
        return QRandomGenerator::global()->generateDouble() < rate;
    }

    void record(CrashEvent event)
    {
        try {
            // The id and environment are overwritten even if the caller set them; a time stamp is
            // filled in only when it is still the default value.
            event.eventId = newEventId();
            event.environment = m_options.sentry.environment;
            if (event.timestamp == DateTime())
                event.timestamp = now();
            // The filter runs before the mutex is taken. An empty result drops the event
            // altogether: no trail entry, no log line, nothing sent.
            std::optional<CrashEvent> kept = filter(std::move(event));
            if (!kept)
                return;
            keep(std::move(*kept));
        } catch (...) {
            // Reporting must never take the application down.
        }
    }

    // A breadcrumb with its UTC time stamp. With no filter or only the built-in one, nothing sees its
    // event before it is read or written to the log file: the event is built only then, and the
    // built-in filter's work on it comes down to the message's credentials.
    void recordBreadcrumb(Breadcrumb breadcrumb)
    {
        if (!m_breadcrumbsInShort || !breadcrumb.data.empty()) {
            CrashEvent event;
            event.kind = CrashEventKind::breadcrumb;
            event.level = breadcrumb.level;
            event.timestamp = breadcrumb.timestamp;
            event.breadcrumbs.append(std::move(breadcrumb));
            record(std::move(event));
            return;
        }
        try {
            if (m_builtInFilter)
                breadcrumb.message = filteredMessage(breadcrumb.message);
            // Copies the fields, because the breadcrumb itself is moved into the trail further
            // down.
            PendingBreadcrumbEvent pending {breadcrumb.message, breadcrumb.category, breadcrumb.level,
                breadcrumb.timestamp, breadcrumb.data.type(), QString()};
            QByteArray line;
            if (!m_options.logFilePath.isEmpty()) {
                // The id is fixed now so that events() later returns the same one that stands in
                // the log file.
                pending.eventId = newEventId();
                line = jsonBytes(crashEventToJson(breadcrumbEvent(pending))) + '\n';
            }
            // The line is built before locking to keep the lock short. Appending stays inside it,
            // so lines from different threads do not mix and the file follows the order of the
            // rings.
            QMutexLocker lock(&m_mutex);
            if (!line.isEmpty())
                appendToFile(line);
            m_trail.push(std::move(breadcrumb));
            m_events.push(std::move(pending));
        } catch (...) {
        }
    }

    QList<CrashEvent> events() const
    {
        QMutexLocker lock(&m_mutex);
        QList<CrashEvent> list;
        list.reserve(qsizetype(m_events.size()));
        m_events.forEach([&](KeptEvent &kept) {
            // The built event replaces the pending one in its slot, which is why m_events is
            // mutable: an id made here stays the same at the next read.
            if (const auto *pending = std::get_if<PendingBreadcrumbEvent>(&kept))
                kept = breadcrumbEvent(*pending);
            list.append(std::get<CrashEvent>(kept));
        });
        return list;
    }

    QList<Breadcrumb> trail() const
    {
        QMutexLocker lock(&m_mutex);
        return listOf(m_trail);
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
        m_trail.clear();
    }

private:
    std::optional<CrashEvent> filter(CrashEvent event) const
    {
        if (!m_options.sentry.beforeSend)
            return event;
        // The filter sees a copy, so a failing one leaves the original to fall back on.
        try {
            return m_options.sentry.beforeSend(event);
        } catch (const std::exception &error) {
            warnFilterFailed(&error);
        } catch (...) {
            warnFilterFailed(nullptr);
        }
        // The event still goes out, but never with its credentials.
        return SentryConfiguration::filterCredentials(std::move(event));
    }

    // What the built-in filter makes of a breadcrumb event's message when its data is empty.
    static QString filteredMessage(const QString &message)
    {
        // Breadcrumbs often repeat a text, every other one or so: the last two texts found clean on
        // this thread (the more recently seen first) are not scanned again. Only clean texts are held,
        // so no credential stays behind.
        thread_local std::array<QString, 2> recentClean;
        // A failure is caught here and the credentials are filtered once more below. If that
        // throws too, recordBreadcrumb drops the breadcrumb rather than keep it unfiltered.
        try {
            for (std::size_t i = 0; i < recentClean.size(); ++i) {
                if (message.size() == recentClean[i].size() && message == recentClean[i]) {
                    if (i > 0)
                        std::swap(recentClean[0], recentClean[i]);
                    return message;
                }
            }
            QString filtered = SentryConfiguration::filterCredentials(message);
            // The same buffer and size mean the filter handed the text back untouched, so it is
            // clean. After A and then B the array holds B, A; seeing A again swaps them to A, B,
            // and neither is scanned while the two alternate.
            if (filtered.constData() == message.constData() && filtered.size() == message.size())
                recentClean[1] = std::exchange(recentClean[0], message);
            return filtered;
        } catch (const std::exception &error) {
            warnFilterFailed(&error);
        } catch (...) {
            warnFilterFailed(nullptr);
        }
        return SentryConfiguration::filterCredentials(message);
    }

    CrashEvent breadcrumbEvent(const PendingBreadcrumbEvent &pending) const
    {
        CrashEvent event;
        event.eventId = pending.eventId.isEmpty() ? newEventId() : pending.eventId;
        event.kind = CrashEventKind::breadcrumb;
        event.timestamp = pending.timestamp;
        event.environment = m_options.sentry.environment;
        event.level = pending.level;
        Breadcrumb breadcrumb;
        breadcrumb.message = pending.message;
        breadcrumb.category = pending.category;
        breadcrumb.level = pending.level;
        breadcrumb.timestamp = pending.timestamp;
        // Builds an empty value of the remembered type.
        breadcrumb.data = Json(pending.dataType);
        event.breadcrumbs.append(std::move(breadcrumb));
        return event;
    }

    // Stores, logs and sends a filtered event under one lock. The log line and the kept event hold
    // just what the event carried itself. A breadcrumb event is not sent on its own; it joins the
    // trail, which goes out with later events of other kinds.
    void keep(CrashEvent event)
    {
        QMutexLocker lock(&m_mutex);
        if (event.kind == CrashEventKind::breadcrumb) {
            for (const Breadcrumb &breadcrumb : event.breadcrumbs)
                m_trail.push(breadcrumb);
        }

        if (!m_options.logFilePath.isEmpty())
            appendToFile(jsonBytes(crashEventToJson(event)) + '\n');

        if (event.kind != CrashEventKind::breadcrumb && m_network) {
            CrashEvent sent = event;
            // Replaces the breadcrumbs the event brought along with the trail, oldest first.
            sent.breadcrumbs = listOf(m_trail);
            send(jsonBytes(crashEventToJson(sent)));
        }

        // Comes last because it moves the event away.
        m_events.push(std::move(event));
    }

    // The caller must hold m_mutex, which guards the two flags used here. The folder flag is set
    // only on success, so a failed mkpath is tried again with the next line.
    void appendToFile(const QByteArray &line)
    {
        const QString &path = m_options.logFilePath;
        if (path.isEmpty())
            return;
        // Once: a line is appended for every event, most of them breadcrumbs.
        if (!m_folderMade)
            m_folderMade = QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        const bool written
            = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size();
        if (!written && !m_writeFailureReported) {
            // Once is enough: a broken log file would otherwise flood the console.
            m_writeFailureReported = true;
            qWarning().noquote() << QStringLiteral("⚠️ Crash log could not be written: ") + path
                    + QStringLiteral(" (") + file.errorString() + QStringLiteral(")");
        }
    }

    // The reply is not read, and a failed post is not repeated. The lambda holds copies of the
    // request and body, so it can run after this returns without touching Core. On the manager's
    // thread it runs at once; from another thread it waits for that thread's event loop, and is
    // dropped if the manager is destroyed first.
    void send(QByteArray body)
    {
        QNetworkAccessManager *network = m_network.get();
        QNetworkRequest request(m_endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("X-Sentry-Auth",
            QByteArrayLiteral("Sentry sentry_version=7, sentry_client=tavenor/1.0, sentry_key=")
                + m_publicKey.toUtf8());
        request.setTransferTimeout(sendTimeoutMs);
        // Events may be captured on any thread; the manager lives on the one that made it.
        QMetaObject::invokeMethod(
            network,
            [network, request, body] {
                QNetworkReply *reply = network->post(request, body);
                QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            },
            Qt::AutoConnection);
    }

    LocalCrashReporterOptions m_options;
    Clock *m_clock;
    QUrl m_endpoint;
    QString m_publicKey;
    std::unique_ptr<QNetworkAccessManager> m_network;

    // Whether the filter is SentryConfiguration::beforeSend; whether breadcrumbs without data take
    // the short way (recordBreadcrumb).
    bool m_builtInFilter = false;
    bool m_breadcrumbsInShort = false;

    mutable QMutex m_mutex;
    mutable Ring<KeptEvent> m_events;
    Ring<Breadcrumb> m_trail;
    bool m_writeFailureReported = false;
    bool m_folderMade = false;
};

class LocalCrashReporter::Transaction final : public CrashTransaction {
public:
    // Sampling is decided once, at the start; an unsampled transaction can still be used but
    // records nothing.
    Transaction(const std::shared_ptr<Core> &core, QString name, QString operation)
        : m_core(core), m_sampled(core->sampleTransaction()), m_started(core->now())
    {
        m_record.name = std::move(name);
        m_record.operation = std::move(operation);
        m_record.status = QStringLiteral("ok");
    }
    ~Transaction() override { finish(); }

    void setStatus(const QString &status) override { m_record.status = status; }

    // Counts once, whether called directly or by the destructor, so a handle that is simply
    // dropped is still recorded. A status set after this has no effect.
    void finish() override
    {
        if (m_finished)
            return;
        m_finished = true;
        // The weak pointer lets a transaction outlive its reporter; it then ends without a record.
        const std::shared_ptr<Core> core = m_core.lock();
        if (!core || !m_sampled)
            return;
        try {
            CrashEvent event;
            event.kind = CrashEventKind::transaction;
            event.timestamp = core->now();
            m_record.started = m_started;
            m_record.durationMicroseconds = m_started.microsecondsTo(event.timestamp);
            event.transaction = m_record;
            core->record(std::move(event));
        } catch (...) {
        }
    }

private:
    std::weak_ptr<Core> m_core;
    bool m_sampled;
    DateTime m_started;
    CrashTransactionRecord m_record;
    bool m_finished = false;
};

LocalCrashReporter::LocalCrashReporter(LocalCrashReporterOptions options)
    : m_core(std::make_shared<Core>(std::move(options)))
{
}

LocalCrashReporter::~LocalCrashReporter() = default;

void LocalCrashReporter::addBreadcrumb(Breadcrumb breadcrumb)
{
    try {
        // A default time stamp means that the caller gave none.
        if (breadcrumb.timestamp == DateTime())
            breadcrumb.timestamp = m_core->now();
        breadcrumb.timestamp = breadcrumb.timestamp.toUtc();
        m_core->recordBreadcrumb(std::move(breadcrumb));
    } catch (...) {
    }
}

void LocalCrashReporter::captureMessage(const QString &message, LogLevel level)
{
    try {
        CrashEvent event;
        event.kind = CrashEventKind::message;
        event.level = level;
        event.message = message;
        m_core->record(std::move(event));
    } catch (...) {
    }
}

void LocalCrashReporter::captureException(
    const QString &exception, const QString &stackTrace, nlohmann::ordered_json hint)
{
    try {
        CrashEvent event;
        event.kind = CrashEventKind::exception;
        event.level = LogLevel::error;
        event.exceptions.append({QStringLiteral("Exception"), exception, stackTrace});
        // An object becomes the extra data as it stands. Another value is wrapped, so a hint of 42
        // gives {"hint": 42}, and null leaves the extra data alone.
        if (hint.is_object())
            event.extra = std::move(hint);
        else if (!hint.is_null())
            event.extra = {{"hint", std::move(hint)}};
        m_core->record(std::move(event));
    } catch (...) {
    }
}

std::unique_ptr<CrashTransaction> LocalCrashReporter::startTransaction(
    const QString &name, const QString &operation)
{
    return std::make_unique<Transaction>(m_core, name, operation);
}

void LocalCrashReporter::captureEvent(CrashEvent event)
{
    m_core->record(std::move(event));
}

QList<CrashEvent> LocalCrashReporter::events() const
{
    return m_core->events();
}

QList<Breadcrumb> LocalCrashReporter::breadcrumbTrail() const
{
    return m_core->trail();
}

void LocalCrashReporter::clear()
{
    m_core->clear();
}

QUrl LocalCrashReporter::endpoint() const
{
    return m_core->endpoint();
}

// The user name is the public key and the last path segment the project; earlier segments stay as
// a prefix, so the path /sub/5 becomes /sub/api/5/store/. A DSN without an http or https scheme,
// host, user name or project gives an empty URL and leaves publicKey untouched.
QUrl LocalCrashReporter::endpointFromDsn(const QString &dsn, QString *publicKey)
{
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty() || url.userName().isEmpty())
        return {};
    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return {};
    const QString project = segments.takeLast();

    QUrl endpoint;
    endpoint.setScheme(url.scheme());
    endpoint.setHost(url.host());
    // port() is -1 when the DSN names none, and setting -1 leaves the port unset.
    endpoint.setPort(url.port());
    segments << QStringLiteral("api") << project << QStringLiteral("store");
    endpoint.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')) + QLatin1Char('/'));
    if (publicKey)
        *publicKey = url.userName();
    return endpoint;
}

} // namespace core
