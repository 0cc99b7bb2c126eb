#pragma once

#include "config/router/page_context.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace routing {

// What a location without a page shows: that there is nothing here, and a way to the start.
class NotFoundPage final : public QWidget {
    Q_OBJECT
public:
    NotFoundPage(const QString &location, const PageContext &context, QWidget *parent = nullptr);

private:
    void render();

    QString m_location;
    PageContext m_context;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_home;
};

} // namespace routing
