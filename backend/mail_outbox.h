#pragma once

#include <QString>

namespace backend {

// The mail the stand-in would send: one file per mail in the outbox folder, named by the time it was
// written and a random part so that names sort by sending order. A file is plain text: the
// "To:" and "Subject:" lines, a blank line and the body.
class MailOutbox {
public:
    explicit MailOutbox(QString folder) : m_folder(std::move(folder)) { }

    const QString &folder() const { return m_folder; }
    // The path of the written file.
    QString send(const QString &to, const QString &subject, const QString &body) const;

private:
    QString m_folder;
};

} // namespace backend
