#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace core {

// What the window frame needs of the application's router: where it is, whether it can pop, and
// going somewhere; locationChanged after every navigation.
class FrameRouter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString currentPath() const = 0;
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
    virtual void go(const QString &path, const QVariant &extra = {}) = 0;

signals:
    void locationChanged();
};

} // namespace core
