#pragma once

#include <QString>

#include <stdexcept>

namespace core {

// What data sources throw: a message and, for HTTP, the status and the backend's error code.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString &message, int httpStatus = 0, QString code = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_httpStatus(httpStatus),
          m_code(std::move(code))
    {
    }

    const QString &message() const { return m_message; }
    int httpStatus() const { return m_httpStatus; }
    const QString &code() const { return m_code; }

private:
    QString m_message;
    int m_httpStatus = 0;
    QString m_code;
};

} // namespace core
