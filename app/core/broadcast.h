#pragma once

#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace core {

namespace detail {

// What a Subscription talks to; implemented by the shared state of each Broadcast.
class ListenerRegistry {
public:
    virtual ~ListenerRegistry() = default;
    virtual void removeListener(quint64 id) = 0;
    virtual bool hasListener(quint64 id) const = 0;
};

} // namespace detail

// One listener's place on a stream. Destroying it or calling cancel() stops the deliveries, also
// those already posted but not yet delivered.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ListenerRegistry> registry, quint64 id)
        : m_registry(std::move(registry)), m_id(id)
    {
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    Subscription(Subscription &&other) noexcept
        : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0))
    {
    }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_registry = std::move(other.m_registry);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto registry = m_registry.lock(); registry && m_id != 0)
            registry->removeListener(m_id);
        m_registry.reset();
        m_id = 0;
    }

    bool isActive() const
    {
        auto registry = m_registry.lock();
        return registry && m_id != 0 && registry->hasListener(m_id);
    }

private:
    std::weak_ptr<detail::ListenerRegistry> m_registry;
    quint64 m_id = 0;
};

// A subscribable view of a stream: the whole of a Broadcast, or a filtered part of it. Cheap to
// copy; subscribing after the Broadcast is gone gives an inactive subscription.
template<class T>
class Stream {
public:
    using Listener = std::function<void(const T &)>;
    using Subscriber = std::function<Subscription(Listener)>;

    Stream() = default;
    explicit Stream(Subscriber subscriber) : m_subscriber(std::move(subscriber)) { }

    [[nodiscard]] Subscription subscribe(Listener listener) const
    {
        return m_subscriber ? m_subscriber(std::move(listener)) : Subscription {};
    }

    // Only the values for which pick gives a non-null pointer, delivered as that pointee.
    template<class U>
    Stream<U> filtered(std::function<const U *(const T &)> pick) const
    {
        return Stream<U>([subscriber = m_subscriber, pick = std::move(pick)](
                             typename Stream<U>::Listener listener) -> Subscription {
            if (!subscriber)
                return {};
            return subscriber([pick, listener = std::move(listener)](const T &value) {
                if (const U *picked = pick(value))
                    listener(*picked);
            });
        });
    }

    Stream<T> where(std::function<bool(const T &)> predicate) const
    {
        return filtered<T>([predicate = std::move(predicate)](
                               const T &value) -> const T * { return predicate(value) ? &value : nullptr; });
    }

private:
    Subscriber m_subscriber;
};

// A typed broadcast stream on the Qt event loop. send() posts the value; it is delivered after
// the send call has returned, in send order, to every listener that was subscribed at the send
// and is still subscribed at the delivery. Listeners may subscribe and cancel (themselves or
// others) while a value is delivered. Must be used on one thread.
template<class T>
class Broadcast {
public:
    using Listener = std::function<void(const T &)>;

    Broadcast() = default;
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;
    ~Broadcast() { m_state->destroyed = true; }

    [[nodiscard]] Subscription subscribe(Listener listener)
    {
        return State::subscribe(m_state, std::move(listener));
    }

    Stream<T> stream() const
    {
        return Stream<T>([weak = std::weak_ptr<State>(m_state)](Listener listener) -> Subscription {
            if (auto state = weak.lock())
                return State::subscribe(state, std::move(listener));
            return {};
        });
    }

    // Skipped silently once the stream is closed.
    void send(T value)
    {
        if (m_state->closed)
            return;
        m_state->pending.push_back({std::move(value), m_state->nextId - 1});
        QMetaObject::invokeMethod(
            &m_state->context,
            [weak = std::weak_ptr<State>(m_state)] {
                if (auto state = weak.lock())
                    state->drain();
            },
            Qt::QueuedConnection);
    }

    // Later sends are skipped; values already sent are still delivered.
    void close() { m_state->closed = true; }
    bool isClosed() const { return m_state->closed; }

    int listenerCount() const { return int(m_state->listeners.size()); }

private:
    struct Pending {
        T value;
        quint64 lastListenerId; // listeners subscribed after the send have larger ids
    };
    struct Entry {
        Listener listener;
        bool active = true;
    };

    struct State final : detail::ListenerRegistry {
        static Subscription subscribe(const std::shared_ptr<State> &state, Listener listener)
        {
            const quint64 id = state->nextId++;
            state->listeners.emplace(id, std::make_shared<Entry>(Entry {std::move(listener)}));
            return Subscription(state, id);
        }

        void removeListener(quint64 id) override
        {
            if (auto it = listeners.find(id); it != listeners.end()) {
                it->second->active = false;
                listeners.erase(it);
            }
        }
        bool hasListener(quint64 id) const override { return listeners.contains(id); }

        // Delivers everything pending; a nested event loop inside a listener does not start a
        // second delivery, so every listener sees the values in send order.
        void drain()
        {
            if (draining)
                return;
            draining = true;
            while (!pending.empty() && !destroyed) {
                Pending next = std::move(pending.front());
                pending.pop_front();
                deliver(next);
            }
            draining = false;
        }

        void deliver(const Pending &item)
        {
            std::vector<std::shared_ptr<Entry>> targets;
            for (auto it = listeners.begin(); it != listeners.end() && it->first <= item.lastListenerId; ++it)
                targets.push_back(it->second);
            for (const auto &entry : targets) {
                if (!entry->active || destroyed)
                    continue;
                // An exception must not escape into the event loop nor starve the other listeners.
                try {
                    entry->listener(item.value);
                } catch (const std::exception &error) {
                    qWarning().noquote() << "Broadcast listener failed:" << error.what();
                } catch (...) {
                    qWarning().noquote() << "Broadcast listener failed";
                }
            }
        }

        QObject context; // posted deliveries die with the state
        std::map<quint64, std::shared_ptr<Entry>> listeners;
        std::deque<Pending> pending;
        quint64 nextId = 1;
        bool closed = false;
        bool destroyed = false;
        bool draining = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace core
