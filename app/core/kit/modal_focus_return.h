#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace core {

// Where the keyboard goes back to when a modal closes: the control that held the focus when it
// opened, or, once that is gone or hidden, the first control of its nearest shown ancestor.
class ModalFocusReturn {
public:
    // Remembers the focused control of `context`'s window, else `context` itself.
    explicit ModalFocusReturn(QWidget *context);
    // Gives the focus back when it lies inside `modal` or nowhere; a focus already moved elsewhere
    // (a page opened by the modal's action) stays.
    void restore(const QWidget *modal) const;

private:
    QList<QPointer<QWidget>> m_chain; // the opener, then its ancestors below the window
};

} // namespace core
