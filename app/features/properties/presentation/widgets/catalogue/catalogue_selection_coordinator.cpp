/*
 * Tracks which catalogue level is selecting and fades the add button out meanwhile. Levels report
 * through update() and remove(); setValue() stores the controller and emits changed(), on which
 * the visibility object runs apply(). That method derives the button's state afresh from the
 * shell's wish, the coordinator and the current opacity, so it can run at any moment, even in the
 * middle of a fade.
 */
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"

#include "core/kit/kit_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

namespace catalogue {

CatalogueSelectionCoordinator::CatalogueSelectionCoordinator(QObject *parent) : QObject(parent) { }

void CatalogueSelectionCoordinator::update(core::BulkSelectionController *controller)
{
    if (!controller)
        return;
    // A repeated report from the level already selecting matches neither branch, so changed() is
    // not emitted again.
    if (controller->selectionMode() && controller != m_current) {
        QPointer<core::BulkSelectionController> previous = m_current;
        // The level before leaves selection mode; its own report must not clear the new value.
        m_current = controller;
        if (previous && previous->selectionMode())
            previous->cancel();
        setValue(controller);
        // A tooltip already open would stay, since the button's event filter only stops new ones.
        QToolTip::hideText();
        return;
    }
    // Only the current level can clear the value; a late report from an earlier one is ignored.
    if (!controller->selectionMode() && controller == m_current)
        setValue(nullptr);
}

void CatalogueSelectionCoordinator::cancel()
{
    if (m_current && m_current->selectionMode())
        m_current->cancel();
}

// Must be called while the controller still exists: once it is destroyed the QPointer is null,
// nothing matches and changed() is not emitted.
void CatalogueSelectionCoordinator::remove(core::BulkSelectionController *controller)
{
    if (controller && controller == m_current)
        setValue(nullptr);
}

void CatalogueSelectionCoordinator::setValue(core::BulkSelectionController *controller)
{
    m_current = controller;
    emit changed();
}

CatalogueSelectionCoordinator &catalogueSelectionCoordinator()
{
    // Never deleted, so references to it stay valid until the process ends.
    static CatalogueSelectionCoordinator *instance = new CatalogueSelectionCoordinator;
    return *instance;
}

CatalogueAddActionVisibility::CatalogueAddActionVisibility(
    QWidget *button, CatalogueSelectionCoordinator &coordinator)
    : QObject(button), m_button(button), m_coordinator(coordinator), m_fade(new QVariantAnimation(this)),
      m_focusPolicy(button->focusPolicy())
{
    // isVisible() is false while a parent is hidden, so a button made before its window is shown
    // counts as unwanted until setWanted(true).
    m_wanted = button->isVisible();
    m_fade->setDuration(fadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_button->graphicsEffect()))
            effect->setOpacity(m_opacity);
    });
    // At full opacity the effect is removed, so the button is painted directly again. After a
    // fade-out the button is hidden only if a level is still selecting.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_opacity >= 1)
            m_button->setGraphicsEffect(nullptr);
        else if (m_coordinator.selecting())
            m_button->hide(); // faded out: no longer met by a screen reader
    });
    button->installEventFilter(this);
    connect(&m_coordinator, &CatalogueSelectionCoordinator::changed, this, [this] { apply(); });
}

void CatalogueAddActionVisibility::setWanted(bool wanted)
{
    m_wanted = wanted;
    apply();
}

bool CatalogueAddActionVisibility::isUsable() const
{
    // Turns false as soon as a selection starts, while the button may still be fading on screen.
    return m_wanted && !m_coordinator.selecting();
}

void CatalogueAddActionVisibility::apply()
{
    const bool selecting = m_coordinator.selecting();
    m_button->setAttribute(Qt::WA_TransparentForMouseEvents, selecting);
    m_button->setFocusPolicy(selecting ? Qt::NoFocus : m_focusPolicy);
    // Changing the policy does not take away focus the button already has.
    if (selecting && m_button->hasFocus())
        m_button->clearFocus();
    const double target = selecting ? 0.0 : 1.0;
    // Adding 1 to both sides is needed because qFuzzyCompare() does not work against 0.
    const bool settled
        = qFuzzyCompare(m_opacity + 1, target + 1) && m_fade->state() != QAbstractAnimation::Running;
    // While selecting, an unsettled button stays shown so that the fade can be seen; the finished
    // handler hides it.
    if (!m_wanted || (selecting && settled)) {
        m_button->hide();
        return;
    }
    m_button->show();
    if (settled) {
        m_button->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_button->graphicsEffect());
    // An effect left from an interrupted fade is reused; a new one starts at the present opacity
    // to avoid a jump.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_button);
        effect->setOpacity(m_opacity);
        m_button->setGraphicsEffect(effect);
    }
    m_fade->stop();
    const int duration = core::KitTheme::instance().duration(fadeMs);
    // With no duration, or in a window not on screen, the end state is set at once, including the
    // cleanup the finished handler would do.
    if (duration == 0 || !m_button->window()->isVisible()) {
        m_opacity = target;
        effect->setOpacity(target);
        if (selecting)
            m_button->hide();
        else
            m_button->setGraphicsEffect(nullptr);
        return;
    }
    m_fade->setDuration(duration);
    // A fade turned round goes on from where it was: at 0.4 when the selection ends, it runs from
    // 0.4 to 1.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

bool CatalogueAddActionVisibility::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && m_coordinator.selecting()) {
        switch (event->type()) {
        case QEvent::ToolTip:
        case QEvent::WhatsThis:
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace catalogue
