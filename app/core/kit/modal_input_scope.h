#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace core {

// While it lives, the user acts only inside `scope`: clicks, keys, wheel turns and shortcuts aimed
// anywhere else in the scope's window are dropped, and the keyboard focus is kept inside the scope.
// A long job that writes in chunks, turning the event loop between them, holds one over its
// progress and Cancel, so that nothing the job writes can be edited meanwhile.
class ModalInputScope final : public QObject {
    Q_OBJECT
public:
    explicit ModalInputScope(QWidget *scope);
    ~ModalInputScope() override;

    // Marks a control that acts on the window, not on data (the caption buttons, the drag region):
    // it stays usable under every scope.
    static void letThrough(QWidget *control);

    // Whether the event would act outside the scope and is dropped.
    bool blocks(QObject *receiver, const QEvent *event) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inScope(const QObject *object) const;
    void keepFocus(QWidget *now);

    QPointer<QWidget> m_scope;
};

} // namespace core
