#pragma once

// Whether the event loop turns while a connection commits: the next commit, once armed, is held on
// whichever thread runs it until a zero timer of this thread (standing for the painting) fires, at
// most ten seconds; a commit on the event loop's own thread never sees it fire.

#include "core/database.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

class CommitTurnWatch {
public:
    // `allow`: whether the held commit then goes through (or fails as a refused commit).
    explicit CommitTurnWatch(core::Database &db, bool allow = true) : m_db(db), m_allow(allow)
    {
        m_db.setCommitHook([this] {
            if (!m_armed.exchange(false))
                return true;
            const int seen = m_ticks;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (m_ticks == seen && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_turned = m_ticks != seen;
            return m_allow;
        });
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { ++m_ticks; });
        m_ticker.start();
    }
    CommitTurnWatch(const CommitTurnWatch &) = delete;
    CommitTurnWatch &operator=(const CommitTurnWatch &) = delete;
    ~CommitTurnWatch() { m_db.setCommitHook({}); }

    void arm(bool armed = true) { m_armed = armed; }
    bool turned() const { return m_turned; }

private:
    core::Database &m_db;
    const bool m_allow;
    QTimer m_ticker;
    std::atomic<bool> m_armed {false};
    std::atomic<int> m_ticks {0};
    std::atomic<bool> m_turned {false};
};

} // namespace testsupport
