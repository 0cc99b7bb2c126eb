#pragma once

// Helpers the fuzz targets share.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace fuzz {

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Nothing for text that is not JSON.
inline std::optional<nlohmann::ordered_json> json(const uint8_t *data, size_t size)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A broken promise of the code under test: reported like a sanitizer finding.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
