/*
 * Records the focused control and its ancestors, nearest first, when built, and later gives the
 * focus to the first of them that can still use it. Weak pointers let the widgets be deleted in
 * between.
 */
#include "core/kit/modal_focus_return.h"

#include <QApplication>

namespace core {

namespace {

bool takesFocus(const QWidget *w)
{
    return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

// The first control inside `scope` that Tab reaches, outside `modal`.
QWidget *firstControlOf(QWidget *scope, const QWidget *modal)
{
    // The focus chain is a ring in Tab order, so the walk ends when it comes back to `scope`.
    for (QWidget *w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
        if (w->window() != scope->window())
            break;
        if (scope->isAncestorOf(w) && takesFocus(w) && (w->focusPolicy() & Qt::TabFocus)
            && !(modal && modal->isAncestorOf(w)))
            return w;
    }
    return nullptr;
}

} // namespace

ModalFocusReturn::ModalFocusReturn(QWidget *context)
{
    QWidget *opener = QApplication::focusWidget();
    // With a null context the chain stays empty and restore() does nothing.
    if (!opener || !context || opener->window() != context->window() || opener->isWindow())
        opener = context;
    for (QWidget *w = opener; w && !w->isWindow(); w = w->parentWidget())
        m_chain.append(w);
    // The context's own line, where the focused control lay elsewhere in the window.
    for (QWidget *w = context; w && !w->isWindow(); w = w->parentWidget()) {
        // Shared ancestors enter once: opener B in P1 and context P2, both under R, give B, P1, R,
        // P2.
        if (!m_chain.contains(w))
            m_chain.append(w);
    }
}

void ModalFocusReturn::restore(const QWidget *modal) const
{
    const QWidget *now = QApplication::focusWidget();
    if (now && !now->isWindow() && !(modal && (now == modal || modal->isAncestorOf(now))))
        return;
    for (qsizetype i = 0; i < m_chain.size(); ++i) {
        QWidget *w = m_chain[i];
        if (!w || !w->isVisible())
            continue;
        // Only the first entry takes the focus itself; the others lend their first control.
        if (i == 0 && takesFocus(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QWidget *first = firstControlOf(w, modal)) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace core
