#include "core/service_registry.h"

#include <vector>

namespace core {

ServiceRegistry &ServiceRegistry::instance()
{
    // Never destroyed: services may hold Qt objects that must not outlive the application.
    static ServiceRegistry *registry = new ServiceRegistry;
    return *registry;
}

std::shared_ptr<void> ServiceRegistry::resolve(Entry &entry, const QString &description)
{
    if (entry.lifetime == Lifetime::singleton
        || (entry.lifetime == Lifetime::lazySingleton && entry.instance))
        return entry.instance;

    // A maker may ask the registry for what it needs, but not, through others, for itself.
    if (entry.making)
        throw AppException(QStringLiteral("ServiceRegistry: %1 depends on itself").arg(description));
    entry.making = true;
    std::shared_ptr<void> made;
    try {
        made = entry.maker();
    } catch (...) {
        entry.making = false;
        throw;
    }
    entry.making = false;
    if (!made)
        throw AppException(QStringLiteral("ServiceRegistry: the maker of %1 made nothing").arg(description));
    if (entry.lifetime == Lifetime::lazySingleton)
        entry.instance = made;
    return made;
}

QStringList ServiceRegistry::registeredNames() const
{
    QStringList names;
    for (const auto &[key, entry] : m_entries)
        names.append(entry->description);
    names.sort();
    return names;
}

QStringList ServiceRegistry::unresolvable()
{
    QStringList failures;
    // Copied first: a maker may register further entries.
    std::vector<std::shared_ptr<Entry>> entries;
    for (const auto &[key, entry] : m_entries)
        entries.push_back(entry);
    for (const std::shared_ptr<Entry> &entry : entries) {
        if (entry->lifetime == Lifetime::factoryWithParam)
            continue;
        try {
            resolve(*entry, entry->description);
        } catch (const std::exception &error) {
            failures.append(entry->description + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    failures.sort();
    return failures;
}

} // namespace core
