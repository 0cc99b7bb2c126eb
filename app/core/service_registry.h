#pragma once

#include "core/app_exception.h"
#include "core/type_name.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace core {

// The container of the application's services, keyed by type and an optional name. Filled at
// start-up by the composition root; code below it takes its dependencies through constructors.
// Missing registrations and double registrations are programming errors and throw AppException.
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    // The process-wide registry, made on first use.
    static ServiceRegistry &instance();

    // Lets a registration replace an existing one of the same type and name (for tests).
    void setAllowReassignment(bool allow) { m_allowReassignment = allow; }
    bool allowReassignment() const { return m_allowReassignment; }

    template<class T>
    void registerSingleton(std::shared_ptr<T> instance, const QString &name = {})
    {
        if (!instance)
            throw AppException(
                QStringLiteral("ServiceRegistry: cannot register a null %1").arg(describe<T>(name)));
        auto entry = std::make_shared<Entry>();
        entry->lifetime = Lifetime::singleton;
        entry->instance = std::move(instance);
        add<T>(name, std::move(entry));
    }

    // Made by the maker on the first request, once; a maker that throws is tried again next time.
    template<class T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> maker, const QString &name = {})
    {
        auto entry = std::make_shared<Entry>();
        entry->lifetime = Lifetime::lazySingleton;
        entry->maker = [maker = std::move(maker)]() -> std::shared_ptr<void> { return maker(); };
        add<T>(name, std::move(entry));
    }

    // A new instance for every request.
    template<class T>
    void registerFactory(std::function<std::shared_ptr<T>()> maker, const QString &name = {})
    {
        auto entry = std::make_shared<Entry>();
        entry->lifetime = Lifetime::factory;
        entry->maker = [maker = std::move(maker)]() -> std::shared_ptr<void> { return maker(); };
        add<T>(name, std::move(entry));
    }

    // A new instance for every request, made from the value the request passes (getWithParam).
    template<class T, class P>
    void registerFactoryWithParam(std::function<std::shared_ptr<T>(P)> maker, const QString &name = {})
    {
        auto entry = std::make_shared<Entry>();
        entry->lifetime = Lifetime::factoryWithParam;
        entry->paramType = std::type_index(typeid(P));
        entry->paramMaker = [maker = std::move(maker)](void *param) -> std::shared_ptr<void> {
            return maker(std::move(*static_cast<P *>(param)));
        };
        add<T>(name, std::move(entry));
    }

    // Throws AppException naming the type when nothing is registered for it.
    template<class T>
    std::shared_ptr<T> get(const QString &name = {})
    {
        std::shared_ptr<Entry> entry = find<T>(name);
        if (entry->lifetime == Lifetime::factoryWithParam)
            throw AppException(
                QStringLiteral("ServiceRegistry: %1 needs a parameter").arg(describe<T>(name)));
        return std::static_pointer_cast<T>(resolve(*entry, describe<T>(name)));
    }

    template<class T, class P>
    std::shared_ptr<T> getWithParam(P param, const QString &name = {})
    {
        std::shared_ptr<Entry> entry = find<T>(name);
        if (entry->lifetime != Lifetime::factoryWithParam || entry->paramType != std::type_index(typeid(P)))
            throw AppException(QStringLiteral("ServiceRegistry: %1 is not registered as a factory taking %2")
                                   .arg(describe<T>(name), typeNameOf<P>()));
        std::shared_ptr<void> made = entry->paramMaker(&param);
        if (!made)
            throw AppException(
                QStringLiteral("ServiceRegistry: the factory of %1 made nothing").arg(describe<T>(name)));
        return std::static_pointer_cast<T>(made);
    }

    template<class T>
    bool isRegistered(const QString &name = {}) const
    {
        return m_entries.contains(Key {std::type_index(typeid(T)), name});
    }

    // Whether a single instance of the type is made already (a lazy one: requested once).
    template<class T>
    bool hasInstance(const QString &name = {}) const
    {
        auto it = m_entries.find(Key {std::type_index(typeid(T)), name});
        return it != m_entries.end() && it->second->instance != nullptr;
    }

    // Returns whether a registration was removed.
    template<class T>
    bool unregister(const QString &name = {})
    {
        return m_entries.erase(Key {std::type_index(typeid(T)), name}) > 0;
    }

    void reset() { m_entries.clear(); }

    // Every registration's type (and name), for checks that each one resolves.
    QStringList registeredNames() const;
    // Requests every registration that takes no parameter; one "<type>: <error>" per failure.
    QStringList unresolvable();

private:
    enum class Lifetime { singleton, lazySingleton, factory, factoryWithParam };

    struct Entry {
        Lifetime lifetime = Lifetime::singleton;
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> maker;
        std::function<std::shared_ptr<void>(void *)> paramMaker;
        std::type_index paramType = std::type_index(typeid(void));
        QString description;
        bool making = false;
    };

    struct Key {
        std::type_index type;
        QString name;
        bool operator<(const Key &other) const
        {
            if (type != other.type)
                return type < other.type;
            return name < other.name;
        }
    };

    template<class T>
    static QString describe(const QString &name)
    {
        const QString type = typeNameOf<T>();
        return name.isEmpty() ? type : QStringLiteral("%1 named \"%2\"").arg(type, name);
    }

    template<class T>
    void add(const QString &name, std::shared_ptr<Entry> entry)
    {
        Key key {std::type_index(typeid(T)), name};
        entry->description = describe<T>(name);
        if (!m_allowReassignment && m_entries.contains(key))
            throw AppException(
                QStringLiteral("ServiceRegistry: %1 is already registered").arg(describe<T>(name)));
        m_entries.insert_or_assign(std::move(key), std::move(entry));
    }

    template<class T>
    std::shared_ptr<Entry> find(const QString &name) const
    {
        auto it = m_entries.find(Key {std::type_index(typeid(T)), name});
        if (it == m_entries.end())
            throw AppException(
                QStringLiteral("ServiceRegistry: %1 is not registered").arg(describe<T>(name)));
        return it->second;
    }

    static std::shared_ptr<void> resolve(Entry &entry, const QString &description);

    std::map<Key, std::shared_ptr<Entry>> m_entries;
    bool m_allowReassignment = false;
};

} // namespace core
