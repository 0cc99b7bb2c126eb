/*
 * Records the message of each toast card as its show event passes through an event filter on the
 * application, which must therefore exist before this object and outlive it.
 */
#pragma once

#include "core/kit/crafted_toast.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>

namespace windowtest {

// The toasts put on screen while it lives, in order.
class ToastsShown : public QObject {
public:
    ToastsShown() { qApp->installEventFilter(this); }
    ~ToastsShown() override { qApp->removeEventFilter(this); }
    QStringList said() const { return m_said; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *toast = qobject_cast<core::ToastCard *>(watched))
                m_said << toast->message();
        // False lets the event go on to its receiver.
        return false;
    }

private:
    QStringList m_said;
};

} // namespace windowtest
