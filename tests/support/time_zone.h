#pragma once

#include "core/date_time.h"
#include "core/local_zone.h"

#include <cstdlib>
#include <string>

// Sets the process's local zone (the TZ variable) for its lifetime, restoring the previous zone after;
// conversions follow each change, which is told to the zone's table.
class ScopedZone {
public:
    explicit ScopedZone(const char *zone)
    {
        const char *previous = std::getenv("TZ");
        m_hadZone = previous != nullptr;
        if (m_hadZone)
            m_previous = previous;
        setenv("TZ", zone, 1);
        core::LocalZone::refresh();
    }
    ~ScopedZone()
    {
        if (m_hadZone)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        core::LocalZone::refresh();
    }
    ScopedZone(const ScopedZone &) = delete;
    ScopedZone &operator=(const ScopedZone &) = delete;

private:
    bool m_hadZone = false;
    std::string m_previous;
};

class NewYorkZone : public ScopedZone {
public:
    NewYorkZone() : ScopedZone("America/New_York") { }

    // False where the zone database is missing and the zone falls back to UTC.
    static bool observesDaylightSaving()
    {
        const qint64 winter = core::DateTime::local(2025, 1, 15).microsecondsSinceEpoch();
        const qint64 summer = core::DateTime::local(2025, 7, 15).microsecondsSinceEpoch();
        return core::DateTime::utc(2025, 7, 15).microsecondsSinceEpoch() - summer
            != core::DateTime::utc(2025, 1, 15).microsecondsSinceEpoch() - winter;
    }
};
