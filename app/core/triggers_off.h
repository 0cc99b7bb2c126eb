#pragma once

namespace core {

class Database;

// The connection's triggers off for as long as it lives, when asked, and as they were after (a
// failure to put them back is logged). Nothing may turn the event loop inside: another write would
// run without them.
class TriggersOff {
public:
    TriggersOff(Database &db, bool off);
    ~TriggersOff();
    TriggersOff(const TriggersOff &) = delete;
    TriggersOff &operator=(const TriggersOff &) = delete;

private:
    Database &m_db;
    bool m_off;
};

} // namespace core
