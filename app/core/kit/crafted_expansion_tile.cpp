/*
 * Shows a header with a body that opens and closes below it, and a footer that stays visible in
 * both states. Clicks on the trigger, the header or the whole tile lead to toggle(), while changes
 * made through a controller arrive in follow(). Both update m_expanded and then call apply(),
 * which shows or hides the body and has the trigger catch up. toggle() flips m_expanded before it
 * tells the controller, so the controller's answer finds nothing left to change.
 */
#include "core/kit/crafted_expansion_tile.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace core {

// The round 34 × 34 trigger: an arrow that turns half a turn when open, or an information icon.
class CraftedExpansionTile::Trigger : public QAbstractButton {
public:
    // Reads the owner's m_expanded, which must therefore be set before the trigger is made. The
    // arrow starts at its final angle, without a turn.
    explicit Trigger(CraftedExpansionTile *owner)
        : QAbstractButton(owner), m_owner(owner), m_turn(new QVariantAnimation(this))
    {
        KitAccessible::install();
        setProperty(KitAccessible::buttonProperty, true);
        setFixedSize(34, 34);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        m_turn->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
        m_angle = owner->m_expanded ? 180 : 0;
    }
    // Brings texts, accessibility state and arrow in line with the owner; apply() calls it after
    // m_expanded has changed.
    void follow()
    {
        setToolTip(kitText(m_owner->m_expanded ? QStringLiteral("collapse") : QStringLiteral("expand")));
        // Read as the section it opens, which tells one tile's trigger from the next.
        const QString title = m_owner->titleText();
        // With a title the action moves to the description; without one the action itself is the
        // name.
        setAccessibleName(title.isEmpty() ? toolTip() : title);
        if (!title.isEmpty())
            setAccessibleDescription(toolTip());
        // An information trigger does not report an expanded state.
        if (!m_owner->m_options.infoTrigger)
            KitAccessible::setState(this, KitAccessible::expandedProperty, m_owner->m_expanded);
        const double target = m_owner->m_expanded ? 180 : 0;
        const int ms = KitTheme::instance().duration(220);
        // The turn starts from the present angle, so a click halfway does not make the arrow jump:
        // stopped at 120 while opening, it goes from 120 back to 0. With a duration of 0, or while
        // hidden, it takes the final angle at once.
        m_turn->stop();
        if (ms == 0 || !isVisible()) {
            m_angle = target;
            update();
            return;
        }
        m_turn->setDuration(ms);
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(target);
        m_turn->start();
    }
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A radius of 17 is half of the 34 side, which makes the box a circle.
        KitPaint::roundedBox(p, QRectF(rect()), 17, m_owner->triggerBackground());
        if (hasFocus())
            KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 17, 0, th.scheme.primary, 1.5);
        // Returns before the rotation, so the information icon stays upright.
        if (m_owner->m_options.infoTrigger) {
            KitPaint::icon(p, QRectF(rect()), KitIcon::infoOutline, 20, m_owner->triggerForeground());
            return;
        }
        // Moves the origin to the centre (17, 17) for the rotation and back again, as the arrow
        // would otherwise swing around the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle);
        p.translate(-width() / 2.0, -height() / 2.0);
        KitPaint::icon(p, QRectF(rect()), NavIcon::expandMore, 20, m_owner->triggerForeground());
    }

private:
    CraftedExpansionTile *m_owner;
    QVariantAnimation *m_turn;
    double m_angle = 0;
};

// The header: toggles on a tap unless the whole tile does.
class CraftedExpansionTile::HeaderArea : public QWidget {
public:
    explicit HeaderArea(CraftedExpansionTile *owner) : QWidget(owner), m_owner(owner) { }

protected:
    // A release that is not handled here is ignored so that it travels up to the tile, whose own
    // handler needs it for tapAnywhere.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_owner->triggerShown() && !m_owner->m_options.tapAnywhere)
            m_owner->toggle();
        else
            event->ignore();
    }

private:
    CraftedExpansionTile *m_owner;
};

// A controller decides the first state only if the tile is expandable; otherwise initiallyExpanded
// does. The widgets in the options are put into the tile's layouts and so become its children.
CraftedExpansionTile::CraftedExpansionTile(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_expanded(options.controller && options.expandable ? options.controller->isExpanded()
                                                          : options.initiallyExpanded),
      m_body(new QWidget)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const bool trigger = m_options.expandable && !m_options.hideTrigger;
    // Without a title, leading icon, header children or trigger there is no header and no
    // m_trigger, hence the tests of m_trigger in the other methods.
    if (m_options.title || m_options.leading || !m_options.headerChildren.isEmpty() || trigger) {
        m_header = new HeaderArea(this);
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(m_options.headerPadding);
        row->setSpacing(0);
        if (m_options.leading) {
            auto *icon = new QLabel;
            icon->setFont([] {
                QFont f(KitIcon::family());
                f.setPixelSize(22);
                return f;
            }());
            icon->setText(QString::fromUcs4(&m_options.leading, 1));
            icon->setObjectName(QStringLiteral("expansionLeading"));
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addSpacing(10);
        }
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        auto *titleRow = new QHBoxLayout;
        if (m_options.title) {
            titleRow->addWidget(m_options.title, 1);
            if (auto *label = qobject_cast<QLabel *>(m_options.title))
                label->setFont(KitTheme::current().text.titleMedium.withWeight(700).font());
        } else {
            // Takes the place of the title, so that the actions and the trigger stay at the far
            // end.
            titleRow->addStretch(1);
        }
        if (m_options.headerActions) {
            titleRow->addWidget(m_options.headerActions);
            titleRow->addSpacing(6);
        }
        // Made even when it is not to be shown, so that setExpandable() can reveal it later.
        m_trigger = new Trigger(this);
        titleRow->addWidget(m_trigger, 0, Qt::AlignVCenter);
        m_trigger->setVisible(trigger);
        column->addLayout(titleRow);
        for (QWidget *w : m_options.headerChildren)
            column->addWidget(w);
        row->addLayout(column, 1);
        col->addWidget(m_header);
        // With tapAnywhere the trigger shows but the whole tile takes the click; from the keyboard
        // it still toggles, as the tile has no focus of its own.
        connect(m_trigger, &QAbstractButton::clicked, this, &CraftedExpansionTile::toggle);
    }
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(m_options.childrenPadding);
    body->setSpacing(0);
    for (QWidget *w : m_options.children)
        body->addWidget(w);
    col->addWidget(m_body);
    // The footer sits beside the body in the outer layout, not inside it, so closing the body
    // leaves it in place.
    if (!m_options.footerChildren.isEmpty()) {
        m_footer = new QWidget;
        auto *footer = new QVBoxLayout(m_footer);
        footer->setContentsMargins(m_options.footerPadding);
        footer->setSpacing(0);
        for (QWidget *w : m_options.footerChildren)
            footer->addWidget(w);
        col->addWidget(m_footer);
    }
    if (m_options.tapAnywhere)
        setCursor(Qt::PointingHandCursor);
    // Follows the building of the widgets because it may call apply(), which needs the body.
    setController(m_options.controller);
    // The title's font was set as a fixed value, so a new theme has to set it again.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        if (auto *label = qobject_cast<QLabel *>(m_options.title))
            label->setFont(KitTheme::current().text.titleMedium.withWeight(700).font());
        update();
    });
    // Needed even with a controller: its state was already taken above, so setController() sees no
    // difference and does not apply it.
    apply();
}

// Prefers the accessible name, then a label's text. Any other title widget gives an empty string,
// and the trigger falls back to its tooltip.
QString CraftedExpansionTile::titleText() const
{
    if (!m_options.title)
        return {};
    if (!m_options.title->accessibleName().isEmpty())
        return m_options.title->accessibleName();
    const auto *label = qobject_cast<const QLabel *>(m_options.title);
    return label ? label->text() : QString();
}

QAbstractButton *CraftedExpansionTile::trigger() const
{
    return m_trigger;
}

// Also decides whether taps on the header or the tile count, so hiding the trigger turns those off
// too.
bool CraftedExpansionTile::triggerShown() const
{
    return m_options.expandable && !m_options.hideTrigger;
}

// A colour given in the options holds for both the open and the closed state.
QRgb CraftedExpansionTile::triggerForeground() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    return m_options.triggerForegroundColor.value_or(m_expanded ? s.primary : s.onSurfaceVariant);
}

QRgb CraftedExpansionTile::triggerBackground() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    return m_options.triggerBackgroundColor.value_or(
        m_expanded ? colors::withAlpha(s.primary, 0.1) : colors::withAlpha(s.onSurface, 0.06));
}

// Null detaches the tile and leaves its state as it is. A new controller's state is taken over
// without emitting expansionChanged().
void CraftedExpansionTile::setController(CraftedExpansionTileController *controller)
{
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_options.controller = controller;
    // A tile that cannot expand remembers the controller but does not listen to it.
    if (!m_controller || !m_options.expandable)
        return;
    connect(m_controller, &CraftedExpansionTileController::changed, this, &CraftedExpansionTile::follow);
    if (m_controller->isExpanded() != m_expanded) {
        m_expanded = m_controller->isExpanded();
        apply();
    }
}

void CraftedExpansionTile::setExpandable(bool expandable)
{
    m_options.expandable = expandable;
    if (m_trigger)
        m_trigger->setVisible(triggerShown());
    // Runs the connection step again for the same controller: it drops the old connection first,
    // so signals do not arrive twice, and connects anew only if the tile is expandable.
    setController(m_controller);
}

void CraftedExpansionTile::follow()
{
    // Equal states end here, which stops the echo of a change that toggle() itself sent to the
    // controller.
    if (!m_controller || !m_options.expandable || m_controller->isExpanded() == m_expanded)
        return;
    m_expanded = m_controller->isExpanded();
    apply();
    // The owner hears of it once the current event is done.
    QPointer<CraftedExpansionTile> self(this);
    // Sends the state held when the timer fires, not the one at the call. Opened and closed again
    // within one event, the tile emits twice, both times with false.
    QTimer::singleShot(0, this, [self] {
        if (self)
            emit self->expansionChanged(self->m_expanded);
    });
}

void CraftedExpansionTile::toggle()
{
    if (!m_options.expandable)
        return;
    // Must come before the controller is told; otherwise follow() would see a difference, apply it
    // and emit a second signal.
    m_expanded = !m_expanded;
    if (m_controller) {
        if (m_expanded)
            m_controller->expand();
        else
            m_controller->collapse();
    }
    apply();
    emit expansionChanged(m_expanded);
}

// Neither emits nor touches the controller, so the constructor, follow() and toggle() can share
// it.
void CraftedExpansionTile::apply()
{
    m_body->setVisible(m_expanded);
    if (m_trigger)
        m_trigger->follow();
    update();
}

// Gets releases that child widgets ignored. HeaderArea acts only without tapAnywhere and this only
// with it, and the trigger button keeps its own clicks, so one click toggles once.
void CraftedExpansionTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_options.tapAnywhere && triggerShown() && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint()))
        toggle();
    QWidget::mouseReleaseEvent(event);
}

} // namespace core
