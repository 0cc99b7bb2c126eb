#pragma once

#include <QString>

namespace backend {

// Salted PBKDF2-SHA256; the stored text carries the iteration count, salt and key.
QString hashPassword(const QString &password, int iterations);
bool checkPassword(const QString &password, const QString &stored);

} // namespace backend
