#pragma once

#include <QtGlobal>

namespace core {

// The process's local time zone as a table of offsets read from the C library once per stretch of
// about a year, so a conversion touches no file: with TZ unset the C library would check
// /etc/localtime on every call. The zone is read at the first conversion and again at refresh(),
// which whoever changes TZ calls (the program never does), as does one who learns the system's
// zone changed. A conversion reads no variable: looking TZ up each time cost more than the rest.
class LocalZone {
public:
    LocalZone() = delete;

    // Seconds east of UTC in force at an instant.
    static int offsetSecondsAt(qint64 utcSeconds);

    // The instant whose local wall time is the given one (seconds since the epoch as if the wall
    // time were UTC). A wall time that occurs twice reads as the earlier instant; one that a
    // change skips reads with the standard-time side's offset (the side not marked as daylight
    // saving, or the side before the change where neither or both are), as the C library does.
    static qint64 utcSecondsFor(qint64 localSeconds);

    static void refresh();
};

} // namespace core
