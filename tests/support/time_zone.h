#pragma once

#include "core/date_time.h"

#include <cstdlib>
#include <ctime>
#include <string>

// Sets the process's local zone to New York for its lifetime, restoring the previous zone after.
class NewYorkZone {
public:
    NewYorkZone()
    {
        const char *previous = std::getenv("TZ");
        m_hadZone = previous != nullptr;
        if (m_hadZone)
            m_previous = previous;
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    ~NewYorkZone()
    {
        if (m_hadZone)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    NewYorkZone(const NewYorkZone &) = delete;
    NewYorkZone &operator=(const NewYorkZone &) = delete;

    // False where the zone database is missing and the zone falls back to UTC.
    static bool observesDaylightSaving()
    {
        const qint64 winter = DateTime::local(2025, 1, 15).microsecondsSinceEpoch();
        const qint64 summer = DateTime::local(2025, 7, 15).microsecondsSinceEpoch();
        return DateTime::utc(2025, 7, 15).microsecondsSinceEpoch() - summer
            != DateTime::utc(2025, 1, 15).microsecondsSinceEpoch() - winter;
    }

private:
    bool m_hadZone = false;
    std::string m_previous;
};
