/*
 * Gives a store test a crash reporter of its own and turns what it caught into plain lists of
 * text. ReporterScope installs a LocalCrashReporter and keeps a shared reference, so its readers
 * query the same object that the code under test reports into. The readers filter the reporter's
 * events or breadcrumbs into a new vector at every call, and the prefix and count checks are built
 * on them. propertyIds reduces a query result to its ids, so a test can state the expected rows as
 * a short list.
 */
#pragma once

// Helpers shared by the store tests.

#include "core/crash_reporter.h"
#include "core/json_utils.h"
#include "core/local_crash_reporter.h"
#include "store/models/property.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace storetest {

// Installs a fresh in-memory crash reporter for its lifetime, and reads what it recorded.
class ReporterScope {
public:
    explicit ReporterScope(core::LocalCrashReporterOptions options = {})
        : m_reporter(std::make_shared<core::LocalCrashReporter>(std::move(options)))
    {
        core::CrashReporter::install(m_reporter);
    }
    // Installs null and not the reporter that was there before, so scopes do not nest: once an
    // inner scope ends, the outer one's reporter is no longer installed.
    ~ReporterScope() { core::CrashReporter::install(nullptr); }
    // A copy's destructor would uninstall the reporter while the original is still in use.
    ReporterScope(const ReporterScope &) = delete;
    ReporterScope &operator=(const ReporterScope &) = delete;

    // The captured messages, oldest first.
    std::vector<QString> messages() const
    {
        std::vector<QString> texts;
        for (const core::CrashEvent &event : m_reporter->events()) {
            if (event.kind == core::CrashEventKind::message && event.message)
                texts.push_back(*event.message);
        }
        return texts;
    }
    std::vector<QString> messages(core::LogLevel level) const
    {
        std::vector<QString> texts;
        for (const core::CrashEvent &event : m_reporter->events()) {
            if (event.kind == core::CrashEventKind::message && event.level == level && event.message)
                texts.push_back(*event.message);
        }
        return texts;
    }
    // The message of each error log.
    std::vector<QString> errorLogs() const
    {
        std::vector<QString> texts;
        for (const core::CrashEvent &event : m_reporter->events()) {
            // An error log is an exception event with its text under log_message. An event without
            // that key still adds an empty string, so the result's size is the number of
            // exceptions.
            if (event.kind == core::CrashEventKind::exception)
                texts.push_back(core::jsonString(event.extra, "log_message").value_or(QString()));
        }
        return texts;
    }
    std::vector<QString> breadcrumbs(core::LogLevel level) const
    {
        std::vector<QString> texts;
        for (const core::Breadcrumb &crumb : m_reporter->breadcrumbTrail()) {
            if (crumb.level == level)
                texts.push_back(crumb.message);
        }
        return texts;
    }
    bool hasMessageStartingWith(const QString &prefix) const
    {
        return std::ranges::any_of(messages(), [&](const QString &text) { return text.startsWith(prefix); });
    }
    bool hasErrorStartingWith(const QString &prefix) const { return errorsStartingWith(prefix) > 0; }
    qsizetype errorsStartingWith(const QString &prefix) const
    {
        return std::ranges::count_if(
            errorLogs(), [&](const QString &text) { return text.startsWith(prefix); });
    }
    qsizetype breadcrumbCount(const QString &text, core::LogLevel level) const
    {
        return std::ranges::count(breadcrumbs(level), text);
    }
    bool hasBreadcrumb(const QString &text, core::LogLevel level) const { return breadcrumbCount(text, level) > 0; }

private:
    std::shared_ptr<core::LocalCrashReporter> m_reporter;
};

// The property ids in order; "<none>" for a property without one.
inline std::vector<QString> propertyIds(const std::vector<store::Property> &properties)
{
    std::vector<QString> ids;
    for (const store::Property &property : properties)
        ids.push_back(property.propertyId.value_or(QStringLiteral("<none>")));
    return ids;
}

} // namespace storetest
