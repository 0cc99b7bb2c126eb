#pragma once

#include <QSignalBlocker>
#include <QVariantAnimation>

namespace core {

// Runs `animation` again from `from` to `to`. A finished animation given new values would report its
// new end value at once (it still stands at its end time); the blocker keeps that from reaching the
// listeners, so they see the run from its start.
inline void restartAnimation(QVariantAnimation *animation, const QVariant &from, const QVariant &to)
{
    {
        const QSignalBlocker quiet(animation);
        animation->stop();
        animation->setStartValue(from);
        animation->setEndValue(to);
    }
    animation->start();
}

} // namespace core
