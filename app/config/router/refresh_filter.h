#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace routing {

// Passes a stream of values on only when the predicate accepts a value against the last one it
// passed on (none at first); a refused value leaves that last value as it was.
template<class T>
class RefreshFilter {
public:
    using Predicate = std::function<bool(const std::optional<T> &last, const T &next)>;

    explicit RefreshFilter(Predicate predicate) : m_predicate(std::move(predicate)) { }

    // Whether the value passes; it then becomes the last value.
    bool offer(const T &value)
    {
        if (!m_predicate(m_last, value))
            return false;
        m_last = value;
        return true;
    }
    const std::optional<T> &last() const { return m_last; }

private:
    Predicate m_predicate;
    std::optional<T> m_last;
};

} // namespace routing
