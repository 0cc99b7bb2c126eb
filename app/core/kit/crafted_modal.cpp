/*
 * Shows a caller's widget modally over a window or a nested navigator, as a dialog or a bottom
 * sheet depending on the host's width. showCraftedModalBottomSheet() builds a CraftedModal handle,
 * wraps the child in a surface and hands both to a Barrier, a child of the host that owns the
 * surface, dims the host, plays the motion and holds the keyboard focus. Closing runs one way:
 * pop() stores the result, Barrier::close() plays the exit, finishExit() gives the focus back, and
 * removed() tells the opener and queues the handle's deletion. The handle and the Barrier watch
 * each other through QPointer, because either can go first. The overlay flag raised on opening is
 * withdrawn once, guarded by m_done.
 */
#include "core/kit/crafted_modal.h"

#include "core/kit/crafted_accessible.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_motion.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/modal_focus_return.h"
#include "core/kit/overlay_visibility.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorosignal.h>

namespace core {

namespace {

// The drag handle: a 40 × 4 bar centred in a box 28 high.
class DragHandle : public QWidget {
public:
    DragHandle()
    {
        setFixedHeight(28);
        setAccessibleName(kitText("bottomSheetDragHandle"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // In a handle 400 wide the bar starts at x = 180; 12 above, 4 of bar and 12 below make up
        // the fixed height of 28.
        const QRectF bar((width() - 40) / 2.0, 12, 40, 4);
        KitPaint::roundedBox(p, bar, 2, colors::withAlpha(KitTheme::current().scheme.onSurfaceVariant, 0.38));
    }
};

// The 40 × 40 title badge of the sheet.
class TitleBadge : public QWidget {
public:
    explicit TitleBadge(const ModalTitleIcon &icon) : m_icon(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        const ColorScheme &s = th.scheme;
        QPainter p(this);
        // A step above the sheet, which in dark is itself surface-container-high.
        KitPaint::roundedBox(
            p, QRectF(rect()), 14, th.isDark() ? s.surfaceContainerHighest : s.surfaceContainerHigh);
        // The fallback colour is read from the theme at each paint, so an icon without a colour of
        // its own follows a theme change on the next repaint.
        KitPaint::icon(p, QRectF(rect()), m_icon.icon, m_icon.size.value_or(22),
            m_icon.color.value_or(s.onSurfaceVariant));
    }

private:
    ModalTitleIcon m_icon;
};

// Missing, empty and whitespace-only text all count as blank, so a title of spaces gives the
// header without a title.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

ModalLayout::Window windowOf(const QWidget *host)
{
    double keyboard = 0;
    // The keyboard takes height only while the input method reports itself visible; otherwise the
    // inset stays 0 and targetRect() keeps the modal's clearance.
    if (QInputMethod *im = QGuiApplication::inputMethod(); im && im->isVisible())
        keyboard = im->keyboardRectangle().height();
    return {double(host->width()), double(host->height()), 0, 0, keyboard};
}

// The widget a modal opens over: the window, or for a nested navigator the nearest widget that
// declares itself one.
QWidget *hostOf(QWidget *context, bool root)
{
    QWidget *window = context->window();
    if (root)
        return window;
    // The walk starts at the context itself and the nearest match wins. A widget without the
    // property yields an invalid QVariant, which reads as false.
    for (QWidget *w = context; w && w != window; w = w->parentWidget()) {
        if (w->property("craftedNavigator").toBool())
            return w;
    }
    return window;
}

} // namespace

// Stacks handle, header, divider and body in one column. The handle and close button are created
// without a parent and get one from the layouts, so both header branches must add the trailing
// row.
CraftedBottomSheet::CraftedBottomSheet(
    QWidget *child, const CraftedModalOptions &options, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_close(new CraftedModalCloseButton(std::move(onClose))), m_handle(new DragHandle)
{
    CraftedAccessible::install();
    setObjectName("craftedBottomSheet");
    auto *column = new QVBoxLayout(this);
    // Leaves room for the outline of width 1 that paintEvent() draws along the edge; without it
    // the children would cover the line.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(m_handle);
    m_close->setObjectName("close");

    m_headerRow = new QWidget;
    m_headerRow->setObjectName("sheetHeader");
    auto *row = new QHBoxLayout(m_headerRow);
    row->setSpacing(0);
    // This layout belongs to no widget yet, so the buttons put in it are reparented to the header
    // row only when a branch below adds it there.
    auto *trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    if (options.headerAction)
        trailing->addWidget(options.headerAction, 0, Qt::AlignVCenter);
    trailing->addWidget(m_close, 0, Qt::AlignVCenter);
    if (!isBlank(options.title)) {
        row->setContentsMargins(16, 0, 12, 12);
        if (options.titleIcon) {
            row->addWidget(new TitleBadge(*options.titleIcon), 0, Qt::AlignVCenter);
            row->addSpacing(12);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new ElidedText(
            kitText(*options.title),
            [](const Theme &t) {
                TextStyle titleStyle = t.text.titleMedium.withWeight(800);
                titleStyle.letterSpacing = -0.2;
                return titleStyle;
            },
            [](const Theme &t) { return t.scheme.onSurface; }, 2);
        title->setObjectName("title");
        texts->addWidget(title);
        m_title = new QLabel(title->text(), this);
        m_title->hide(); // the shown text for readers of the sheet; the painted one is `title`
        // Sits inside the titled branch, so a subtitle is shown only beneath a title.
        if (!isBlank(options.subtitle)) {
            texts->addSpacing(2);
            auto *sub = new ElidedText(
                *options.subtitle, [](const Theme &t) { return t.text.bodySmall; },
                [](const Theme &t) { return t.scheme.onSurfaceVariant; }, 2);
            sub->setObjectName("subtitle");
            texts->addWidget(sub);
            m_subtitle = new QLabel(*options.subtitle, this);
            m_subtitle->hide();
        }
        row->addLayout(texts, 1);
        row->addSpacing(12);
        row->addLayout(trailing);
        // Names the sheet after the text its title shows, so assistive technology can identify it;
        // an untitled sheet gets no name here.
        setAccessibleName(title->text());
    } else {
        row->setContentsMargins(12, 0, 12, 8);
        row->addStretch(1);
        row->addLayout(trailing);
    }
    column->addWidget(m_headerRow);
    column->addWidget(new CraftedModalHeaderDivider);
    m_body = new CraftedModalScrollBody(child, options.padding, options.wrapContentWithScroll);
    m_body->setObjectName("modalBody");
    m_body->setShrinkable(true);
    // The only stretching item of the column, so the body takes up the difference when the Barrier
    // gives the sheet a height other than its preferred one.
    column->addWidget(m_body, 1);
}

// Wrapped text makes the height depend on the width, so the layout is asked for that width when it
// supports it, margins included. The result is uncapped; Barrier::targetRect() limits it.
int CraftedBottomSheet::preferredHeight(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void CraftedBottomSheet::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    KitPaint::roundedBox(
        p, QRectF(rect()), radius, raisedSurface(th, th.scaffoldBackground), th.scheme.outlineVariant, 1);
}

// Holds the surface over its host, dims what lies below, and plays the entry and exit.
class CraftedModal::Barrier : public QWidget {
public:
    // Takes over the surface, lays it out and starts the entry. The modal's m_opener and its
    // m_dialog or m_sheet must be set beforehand: the focus return is built from the opener, and
    // focusFirst() looks for the body through the modal.
    Barrier(QWidget *host, CraftedModal *modal, QWidget *surface, bool dismissible)
        : QWidget(host), m_modal(modal), m_surface(surface), m_dismissible(dismissible),
          m_motion(new QVariantAnimation(this)), m_resize(new QVariantAnimation(this)),
          m_return(modal->m_opener)
    {
        setObjectName("craftedModalBarrier");
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        surface->setParent(this);
        // The surface is watched for layout requests and Escape, the host for resizes, which a
        // child widget is not otherwise told about.
        surface->installEventFilter(this);
        host->installEventFilter(this);
        setGeometry(host->rect());
        // Progress 0 is gone and 1 is at rest. The entry runs upwards, and close() uses the same
        // animation to run back down.
        m_motion->setStartValue(0.0);
        m_motion->setEndValue(1.0);
        m_motion->setDuration(KitTheme::instance().duration(KitTheme::current().durations.standard));
        m_motion->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            applyProgress();
        });
        // Entry and exit share this signal, and m_closing tells which one ended: an exit tears the
        // modal down, an entry drops the fade effect.
        connect(m_motion, &QVariantAnimation::finished, this, [this] {
            if (m_closing)
                finishExit();
            else
                setFading(false);
        });
        m_resize->setDuration(KitTheme::instance().duration(KitTheme::current().durations.sheet));
        m_resize->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_target = v.toRect();
            applyProgress();
        });
        m_target = targetRect();
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocus(now); });
        show();
        raise();
        surface->show();
        applyProgress();
        // With a duration of 0 the animation is not started, so the end state is set by hand and
        // no fade effect is created.
        if (m_motion->duration() == 0) {
            m_progress = 1;
            applyProgress();
        } else {
            setFading(true);
            m_motion->start();
        }
        focusFirst();
        CraftedAccessible::announceDialog(surface);
    }

    void close()
    {
        if (m_closing)
            return;
        m_closing = true;
        // Freezes m_target where it is, so the exit does not compete with a resize still under
        // way.
        m_resize->stop();
        if (m_motion->duration() == 0) {
            finishExit();
            return;
        }
        {
            // Changing the curve makes the animation recompute its current value and report it.
            // Halfway through, OutCubic gives 0.875 and InCubic 0.125, so an entry interrupted
            // there would write the lower value to m_progress and the surface would jump before
            // the exit began.
            const QSignalBlocker quiet(m_motion);
            m_motion->setEasingCurve(QEasingCurve::InCubic);
        }
        // Puts back the effect that the end of the entry removed; when the entry is interrupted
        // the effect is still there and this does nothing.
        setFading(true);
        restartAnimation(m_motion, m_progress, 0.0);
    }

    // Moves the surface to where the current sizes want it, by animation only when asked and when
    // no entry or exit is running.
    void relayout(bool animate)
    {
        const QRect next = targetRect();
        // An equal target is final only while no resize runs. During one, m_target is a passing
        // position that may match by chance, and the old animation would carry on past it.
        if (next == m_target && !m_resize->state())
            return;
        m_resize->stop();
        // While the entry or exit runs, the new target is taken at once: applyProgress() derives
        // each frame from m_target, so the motion simply continues towards the new place.
        if (!animate || m_resize->duration() == 0 || m_motion->state() == QAbstractAnimation::Running) {
            m_target = next;
            applyProgress();
            return;
        }
        // Starts from the rectangle shown now, so a second resize in mid-move continues without a
        // jump.
        m_resize->setStartValue(m_target);
        m_resize->setEndValue(next);
        m_resize->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        // The scrim deepens with the motion: 0.24 alpha at progress 0.5 and 0.48 at rest.
        p.fillRect(rect(), qc(colors::withAlpha(th.scheme.scrim, 0.48 * m_progress)));
        // The shadow falls outside the dialog's own rectangle, where the dialog cannot paint, so
        // the Barrier draws it beneath.
        if (m_modal && m_modal->opensAsDialog() && m_surface)
            KitPaint::shadows(p, QRectF(m_surface->geometry()), 24,
                {{colors::withAlpha(th.scheme.shadow, 0.18 * m_progress), QPointF(0, 8), 24, 0}});
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press that the surface's content ignores travels up to here as well, so the position
        // is checked and only presses outside the surface dismiss.
        if (m_surface && !m_surface->geometry().contains(event->position().toPoint()) && m_dismissible
            && m_modal)
            m_modal->pop();
    }

    // Tab and Backtab go round the modal's own controls, the header's close button included.
    bool focusNextPrevChild(bool next) override
    {
        // Qt passes the request up from the focused child to here. Returning true even for an
        // empty chain keeps Tab from moving on to the host's controls.
        const QList<QWidget *> chain = focusables();
        if (chain.isEmpty())
            return true;
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        const qsizetype n = chain.size();
        // Adding n - 1 steps back without going negative: with three controls, Backtab from index
        // 0 gives (0 + 2) % 3 = 2. When the focus is on none of them, Tab starts at the first and
        // Backtab at the last.
        const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            relayout(true);
        } else if (watched == m_surface && event->type() == QEvent::LayoutRequest) {
            // Content that changed its size is followed at once, without animation, so it is not
            // clipped while the surface catches up.
            relayout(false);
        } else if (watched == m_surface && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (m_dismissible && m_modal)
                m_modal->pop();
            // Escape is consumed even when the modal is not dismissible, so it goes no further up
            // the parents.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // The base class is not called, so the event stays accepted: keys that the modal's content
    // ignores end here and do not reach the host behind the scrim.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_dismissible && m_modal)
            m_modal->pop();
    }

private:
    // Computes the resting rectangle in Barrier coordinates, without the entry's offset; it is
    // empty once the surface or the modal is gone. In the dialog form it also sets the dialog's
    // maximum height.
    QRect targetRect() const
    {
        if (!m_surface || !m_modal)
            return {};
        const ModalLayout::Window w = windowOf(this);
        if (auto *dialog = qobject_cast<CraftedDialog *>(m_surface.data())) {
            const double gap = w.keyboardInset > 0 ? 0 : m_modal->clearance();
            const int maxHeight = int(ModalLayout::dialogContentMaxHeight(w, m_modal->clearance(), m_factor));
            dialog->setMaximumHeight(std::max(0, maxHeight));
            const int width = std::min(dialog->maximumWidth(), std::max(0, this->width() - 48));
            // A widget whose height does not depend on its width reports -1 here, and its size
            // hint is used instead.
            const int wanted = dialog->heightForWidth(width) > 0 ? dialog->heightForWidth(width)
                                                                 : dialog->sizeHint().height();
            const int height = std::min(wanted, std::max(0, maxHeight));
            const int x = (this->width() - width) / 2;
            // Centres the dialog in the space above the clearance: a host 800 high with a
            // clearance of 60 and a dialog of 400 gives (800 - 60 - 400) / 2 = 170. The clamp
            // keeps the top edge on the host.
            const int y = std::max(0, int((this->height() - gap - height) / 2));
            return {x, y, width, height};
        }
        // The cast holds because a surface is either a CraftedDialog, handled above, or this
        // sheet.
        auto *sheet = static_cast<CraftedBottomSheet *>(m_surface.data());
        const ModalLayout::Sheet l = ModalLayout::sheet(w, m_modal->clearance(), m_factor, m_maxWidth);
        const int width = int(l.maxWidth);
        const int height = std::min(sheet->preferredHeight(width), int(l.maxHeight));
        return {(this->width() - width) / 2, int(this->height() - l.bottomPad - height), width, height};
    }

    // The dialog form fades through an opacity effect that lives only while it fades: at rest the
    // content paints directly, and effects inside it (a field's own) never nest under this one.
    void setFading(bool fading)
    {
        // Sheets slide instead of fading, and a repeated call with the same value does nothing, so
        // an effect is neither replaced halfway nor removed twice.
        if (!m_surface || !m_modal || !m_modal->opensAsDialog() || fading == (m_fade != nullptr))
            return;
        if (fading) {
            m_fade = new QGraphicsOpacityEffect(m_surface);
            m_fade->setOpacity(m_progress);
            m_surface->setGraphicsEffect(m_fade);
        } else {
            // Qt deletes the installed effect here, so the raw pointer is cleared straight after.
            m_surface->setGraphicsEffect(nullptr);
            m_fade = nullptr;
        }
    }

    // Places the surface for the current m_target and m_progress, and leaves m_target itself
    // unchanged so that each frame starts from the resting position.
    void applyProgress()
    {
        if (!m_surface)
            return;
        QRect r = m_target;
        if (m_modal && m_modal->opensAsDialog()) {
            // At progress 0 the sheet's top lies on the host's bottom edge: with a height of 800
            // and a resting top of 300 it is shifted by 500, and by 250 at progress 0.5.
            if (m_fade)
                m_fade->setOpacity(m_progress);
        } else
            r.translate(0, int(std::lround((1.0 - m_progress) * (height() - r.top()))));
        m_surface->setGeometry(r);
        update();
    }

    void finishExit()
    {
        // Before the hiding, which would hand the focus to the window's first control.
        m_return.restore(this);
        hide();
        if (m_modal)
            m_modal->removed();
        // Deferred because this can run inside the finished signal of m_motion, a child of this
        // widget that an immediate delete would destroy while it is still emitting.
        deleteLater();
    }

    bool inside(const QWidget *w) const
    {
        for (; w; w = w->parentWidget()) {
            if (w == this)
                return true;
        }
        return false;
    }

    // The topmost modal of its host keeps the keyboard focus inside itself.
    bool isTopmost() const
    {
        // Qt keeps sibling widgets in stacking order, the topmost last, so only those after this
        // one matter. A Barrier that has hidden itself and awaits deletion does not count.
        const QObjectList siblings = parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<Barrier *>(this)) + 1; i < siblings.size(); ++i) {
            if (auto *other = dynamic_cast<Barrier *>(siblings[i]); other && other->isVisible())
                return false;
        }
        return true;
    }

    // Whether `w` lies in something stacked above this modal on its host: a popup the modal's
    // content opened (a dropdown's panel, a menu) sits there and takes the keyboard.
    bool aboveThis(const QWidget *w) const
    {
        const QWidget *host = parentWidget();
        // Climbs to the ancestor that is a direct child of the host, the level at which stacking
        // order can be compared; a widget outside the host ends as null and is not above.
        while (w && w->parentWidget() != host)
            w = w->parentWidget();
        if (!w)
            return false;
        const QObjectList siblings = host->children();
        return siblings.indexOf(const_cast<QWidget *>(w)) > siblings.indexOf(const_cast<Barrier *>(this));
    }

    void keepFocus(QWidget *now)
    {
        // A focused control taken away (deleted, or cleared as its content is drawn anew) leaves the
        // keyboard with the window behind the scrim; the modal takes it back once the change is over.
        if (!now && !m_closing) {
            // The conditions are tested when the timer fires, since by then another control may
            // have the focus or a popup may be open. A deactivated window also reports no focus
            // widget, and must not have the focus pulled back.
            QTimer::singleShot(0, this, [this] {
                if (!m_closing && !QApplication::focusWidget() && !QApplication::activePopupWidget()
                    && isVisible() && window()->isActiveWindow() && isTopmost())
                    focusFirst();
            });
            return;
        }
        // Focus is left alone inside this modal, in another window, beneath a higher modal or in a
        // popup stacked above; elsewhere it is pulled back.
        if (m_closing || !now || inside(now) || now->window() != window() || !isTopmost() || aboveThis(now))
            return;
        // A modal over a nested navigator blocks only that navigator, so focus in the rest of the
        // window may stay there.
        if (parentWidget() != window() && !parentWidget()->isAncestorOf(now))
            return;
        focusFirst();
    }

    // The controls Tab reaches inside `scope`, in focus-chain order.
    QList<QWidget *> focusables(QWidget *scope = nullptr) const
    {
        QList<QWidget *> found;
        if (!scope)
            scope = m_surface;
        if (!scope || !m_surface)
            return found;
        // The focus chain is a ring through the whole window, so the walk ends on returning to the
        // scope, and widgets outside it are skipped. Visibility is judged relative to the surface,
        // whatever the state of the widgets above it.
        for (QWidget *w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
            if (scope->isAncestorOf(w) && w->isVisibleTo(m_surface) && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus) && !found.contains(w))
                found.append(w);
        }
        return found;
    }

    void focusFirst()
    {
        if (!m_surface || !m_modal)
            return;
        // The content's first field, else the first control of the header.
        for (QWidget *scope : {static_cast<QWidget *>(m_modal->body()), m_surface.data()}) {
            if (!scope)
                continue;
            if (const QList<QWidget *> found = focusables(scope); !found.isEmpty()) {
                found.front()->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        // With no control to focus, the surface takes the focus itself, so that Escape still
        // reaches the event filter.
        m_surface->setFocus();
    }

public:
    // Height factor and width limit for ModalLayout. The constructor already lays out with these
    // defaults, so a change needs a relayout() to take effect.
    double m_factor = 0.96;
    double m_maxWidth = 720;

private:
    QPointer<CraftedModal> m_modal;
    QPointer<QWidget> m_surface;
    bool m_dismissible;
    QVariantAnimation *m_motion;
    QVariantAnimation *m_resize;
    QGraphicsOpacityEffect *m_fade = nullptr;
    ModalFocusReturn m_return;
    // The rectangle the surface rests in; while m_resize runs, it holds the passing value.
    QRect m_target;
    double m_progress = 0;
    bool m_closing = false;
};

CraftedModal::~CraftedModal()
{
    // A modal torn down with its window still withdraws its overlay flag.
    if (!m_done) {
        m_done = true;
        overlayVisibilityController().send(false);
        if (m_onDismissed && m_opener)
            m_onDismissed();
    }
}

// The opening function sets just one of m_dialog and m_sheet; the cast gives both arms of the
// conditional a common type.
QWidget *CraftedModal::surface() const
{
    return m_dialog ? static_cast<QWidget *>(m_dialog) : m_sheet;
}

CraftedModalScrollBody *CraftedModal::body() const
{
    return m_dialog ? m_dialog->contentBody() : m_sheet ? m_sheet->body() : nullptr;
}

// The first call wins: a later one, such as a second press during the exit, is ignored together
// with its result. The result is only stored here and reaches the opener once the exit has ended.
void CraftedModal::pop(const std::optional<QVariant> &result)
{
    if (m_closing)
        return;
    m_closing = true;
    m_result = result;
    if (m_barrier)
        static_cast<Barrier *>(m_barrier.data())->close();
    else
        removed();
}

// Climbs from the widget itself to the nearest surface carrying the property, so content in nested
// modals finds the innermost one; null outside a modal.
CraftedModal *CraftedModal::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *modal = w->property("craftedModal").value<CraftedModal *>())
            return modal;
    }
    return nullptr;
}

// Reached from the end of the exit, from pop() without a Barrier, and from the Barrier's
// destruction. In a normal close the last follows the first, and m_done makes it do nothing.
void CraftedModal::removed()
{
    if (m_done)
        return;
    m_done = true;
    // Makes a later pop() a no-op when the host vanished without one.
    m_closing = true;
    overlayVisibilityController().send(false);
    // An opener already destroyed (its window closed under the modal) hears nothing: its callback
    // and whatever awaits its result belong to it.
    if (m_opener) {
        if (m_onDismissed)
            m_onDismissed();
        emit finished(m_result);
    }
    // Gone only after whatever awaits the result heard it: the awaiter hears through a call queued
    // on this handle, which a deletion handled first (deferred deletions flushed) would drop.
    QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
}

// Can be called before or after the end: once m_done is set the signal has passed and would not
// come again, so the stored result is returned; before that the call waits for finished.
QCoro::Task<std::optional<QVariant>> CraftedModal::result()
{
    if (m_done) {
        // A copy: GCC 12 moves from a member named in co_return, which would empty it for the next caller.
        std::optional<QVariant> done = m_result;
        co_return done;
    }
    co_return co_await qCoro(this, &CraftedModal::finished);
}

// Opens the modal and returns its handle at once, with the entry still to play. The handle has no
// parent and deletes itself through removed(), so callers that keep it need a QPointer.
CraftedModal *showCraftedModalBottomSheet(
    QWidget *context, QWidget *child, const CraftedModalOptions &options)
{
    auto *modal = new CraftedModal;
    modal->m_onDismissed = options.onDismissed;
    modal->m_opener = context;
    QWidget *host = hostOf(context, options.useRootNavigator);
    const CraftedBottomSheetShellScope *outer = CraftedBottomSheetShellScope::maybeOf(context);
    modal->m_clearance = ModalLayout::clearance(
        options.appShellBottomClearance, outer ? std::optional(outer->bottomClearance()) : std::nullopt);

    // The content sees a clearance of its own, with no mobile chrome.
    auto *content = new QWidget;
    content->setObjectName("modalContent");
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    // Reparents the child, which from now on is destroyed along with the surface.
    l->addWidget(child);
    CraftedBottomSheetShellScope::install(content, {modal->m_clearance, std::nullopt, nullptr, false});

    overlayVisibilityController().send(true);
    QPointer<CraftedModal> guard(modal);
    // The close button can outlive the handle, so the callback holds a guarded pointer rather than
    // the modal itself.
    auto close = [guard] {
        if (guard)
            guard->pop();
    };
    QWidget *surface = nullptr;
    // The host's width decides, not the window's: a narrow nested navigator in a wide window can
    // get a sheet. The choice is made once and stays when the host is resized.
    if (ModalLayout::opensAsDialog(host->width())) {
        CraftedDialogOptions d;
        d.title = options.title ? kitText(*options.title) : QString();
        d.maxWidth = int(options.maxWidth);
        d.showCloseButton = true;
        d.onClose = close;
        d.headerAction = options.headerAction;
        d.subtitle = options.subtitle;
        d.content = content;
        d.showActions = false;
        d.scrollable = false;
        d.flexibleContent = true;
        d.wrapContentWithScroll = options.wrapContentWithScroll;
        if (options.titleIcon) {
            d.icon = options.titleIcon->icon;
            d.accentColor = options.titleIcon->color;
        }
        // The page's colour in light; in dark a surface-container step above the dimmed page.
        d.pageColoured = true;
        d.contentPadding = options.padding;
        d.deduplicate = false;
        modal->m_dialog = new CraftedDialog(d);
        // The Barrier owns the dialog and needs it through the exit, so closing the dialog must
        // not delete it.
        modal->m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        surface = modal->m_dialog;
    } else {
        modal->m_sheet = new CraftedBottomSheet(content, options, close);
        surface = modal->m_sheet;
    }
    // Lets CraftedModal::of() find the handle from inside the content.
    surface->setProperty("craftedModal", QVariant::fromValue(modal));
    auto *barrier = new CraftedModal::Barrier(host, modal, surface, options.isDismissible);
    barrier->m_factor = options.maxHeightFactor;
    barrier->m_maxWidth = options.maxWidth;
    // Replaces the layout the constructor made with default limits. It is not animated, so the
    // entry heads for the right rectangle from the start.
    barrier->relayout(false);
    modal->m_barrier = barrier;
    // A host that goes away takes the modal with it; its end is still reported.
    QObject::connect(barrier, &QObject::destroyed, modal, [guard] {
        if (guard)
            guard->removed();
    });
    return modal;
}

// Passes on only the width, title, icon and scroll wrapping, and opens over the whole window;
// every other option keeps the default of CraftedModalOptions.
CraftedModal *showCraftedWorkflowModal(
    QWidget *context, QWidget *child, const CraftedWorkflowOptions &options)
{
    CraftedModalOptions o;
    o.maxWidth = options.maxWidth;
    o.title = options.title;
    o.titleIcon = options.titleIcon;
    o.wrapContentWithScroll = options.wrapContentWithScroll;
    o.useRootNavigator = true;
    return showCraftedModalBottomSheet(context, child, o);
}

} // namespace core
