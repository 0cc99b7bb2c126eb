/*
 * Shows two kinds of short message over a window: a toast card that can be dragged away or clicked
 * shut, and a flush bar that is swiped away. Each kind has one slot for its current widget, and
 * showing a new one dismisses the holder first. The widget is a child of the caller's window,
 * places itself inside the registered message area, and runs its own life timer, entry and exit
 * before deleting itself. One progress value from 0 to 1 drives the position, and an exit runs it
 * back to 0. A failure while showing falls back to a snack bar. The shared slots have no lock, so
 * calls belong on the GUI thread.
 */
#include "core/kit/crafted_toast.h"

#include "core/kit/crafted_accessible.h"
#include "core/kit/kit_motion.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QDebug>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <vector>

namespace core {

namespace {

constexpr int columnWidth = 400;
constexpr int columnTop = 12;
constexpr int cardInset = 8;
constexpr double dismissDistance = 50;
// The toast's text column: after the 32 icon circle and a 12 gap, and 16 clear of the right edge.
constexpr int textLeft = 8 + 32 + 12;
constexpr int textRight = 16;

// The slot for the toast on show. A QPointer turns null when its widget is deleted, so a card
// destroyed along with its window leaves no dangling pointer here.
QPointer<ToastCard> &currentToast()
{
    static QPointer<ToastCard> toast;
    return toast;
}

// Registered message areas in order of registration. Entries whose widget is gone stay as null
// pointers until the next setArea(), so readers must test each one.
std::vector<QPointer<QWidget>> &messageAreas()
{
    static std::vector<QPointer<QWidget>> areas;
    return areas;
}

// The slot for the flush bar. A bar whose life ran out does not clear it; it empties when the bar
// is deleted, so current() can still return a bar that is on its way out.
QPointer<FlushBar> &currentFlush()
{
    static QPointer<FlushBar> bar;
    return bar;
}

struct KindLook {
    char32_t icon;
    const char *detailKey;
};

void report(const char *prefix, const std::exception &error)
{
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::fromLocal8Bit(error.what());
}

// Calling an empty std::function throws, so an unset hook is skipped. A hook that throws takes the
// same catch path as a failure of the step after it.
void runHook(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

KindLook lookOf(ToastKind kind)
{
    switch (kind) {
    case ToastKind::error:
        return {KitIcon::error, "toastErrorDetail"};
    case ToastKind::warning:
        return {KitIcon::warning, "toastWarningDetail"};
    case ToastKind::info:
        return {KitIcon::infoOutline, "toastInfoDetail"};
    case ToastKind::inProgress:
        return {KitIcon::timelapse, "toastInProgressDetail"};
    // Success leaves the switch for the shared return below, which gives every path a value.
    case ToastKind::success:
        break;
    }
    return {KitIcon::checkCircle, "toastSuccessDetail"};
}

QFont messageFont()
{
    QFont f = KitTheme::current().text.bodyMedium.withSize(14).withWeight(700).font();
    return f;
}

QFont detailFont()
{
    return KitTheme::current().text.bodySmall.withSize(12).withWeight(400).font();
}

// The slide of the entry: to 0.06 with ease-out over 80 %, then to 0 with ease-in-out.
double slideAt(double t)
{
    // The result is a multiple of the card's height. A card 100 high starts 120 above its resting
    // place, is 6 below it at t = 0.8 and rests at t = 1. Both branches give 0.06 at 0.8, so there
    // is no jump.
    if (t < 0.8)
        return -1.2 + (0.06 + 1.2) * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t / 0.8);
    return 0.06 * (1 - QEasingCurve(QEasingCurve::InOutQuad).valueForProgress((t - 0.8) / 0.2));
}

// Grows from 0.94 to 1.02 over the first 70 % and then settles at 1. Both branches meet at 1.02;
// halfway through the settling, at t = 0.85, the scale is 1.01.
double scaleAt(double t)
{
    if (t < 0.7)
        return 0.94 + 0.08 * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t / 0.7);
    return 1.02 - 0.02 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress((t - 0.7) / 0.3);
}

} // namespace

// The flags are not exclusive, so their order decides: error, warning, info, in progress, and
// success when none is set. With isError and isInProgress both set the kind is error, while the
// card still reads isInProgress on its own for the bar and for staying open.
ToastKind CraftedToast::kindOf(const ToastOptions &o)
{
    if (o.isError)
        return ToastKind::error;
    if (o.isWarning)
        return ToastKind::warning;
    if (o.isInfo)
        return ToastKind::info;
    if (o.isInProgress)
        return ToastKind::inProgress;
    return ToastKind::success;
}

// The card shows itself: on return it is placed, visible, raised and entering or already at rest.
// It belongs to the window and deletes itself after its exit, so callers should hold it through a
// QPointer.
ToastCard::ToastCard(QWidget *window, const QString &message, const ToastOptions &options)
    : QWidget(window), m_kind(CraftedToast::kindOf(options)), m_message(message), m_life(new QTimer(this)),
      m_spinner(new QTimer(this)), m_motion(new QVariantAnimation(this)),
      m_spring(new QVariantAnimation(this)), m_inProgress(options.isInProgress)
{
    CraftedAccessible::install();
    const KindLook look = lookOf(m_kind);
    m_icon = options.icon.value_or(look.icon);
    m_detail = options.additionalMessage.value_or(kitText(QString::fromLatin1(look.detailKey)));
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_message);
    setAccessibleDescription(m_detail);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);

    m_life->setSingleShot(true);
    m_remainingMs = KitTheme::current().durations.toastLife;
    connect(m_life, &QTimer::timeout, this, &ToastCard::dismiss);
    // An in-progress card gets no life timer and stays until it is dismissed by a click, a drag, a
    // successor or code.
    if (autoCloses())
        m_life->start(m_remainingMs);
    if (options.isInProgress) {
        m_spin = 0.4; // the moving part starts in view
        m_spinner->setInterval(16);
        connect(m_spinner, &QTimer::timeout, this, [this] {
            // Each tick moves the bar by 0.012 of its path, so a pass takes about 83 ticks, or 1.3
            // seconds at 16 ms. fmod wraps it back to the start.
            m_spin = std::fmod(m_spin + 0.012, 1.0);
            update();
        });
        m_spinner->start();
    }

    m_motion->setDuration(KitTheme::instance().duration(KitTheme::current().durations.toastEntry));
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    connect(m_motion, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &v) { setProgress(v.toDouble()); });
    m_spring->setDuration(KitTheme::instance().duration(500));
    m_spring->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_dragOffset = v.toDouble();
        place();
    });
    // The language changed while shown: texts of the tables follow it, others stay as given.
    const bool ownDetail = !options.additionalMessage;
    const QString detailKey = QString::fromLatin1(look.detailKey);
    // The lambda is mutable because shownIn has to move on with each change: it names the table
    // the current texts came from, and retranslated() needs that table to find them. A signal that
    // arrives with the same table still current changes nothing.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this,
        [this, shownIn = &LocaleSettings::instance().current(), ownDetail, detailKey]() mutable {
            const Translations &now = LocaleSettings::instance().current();
            if (&now == shownIn)
                return;
            m_message = RefusalTexts::retranslated(*shownIn, now, m_message).value_or(m_message);
            // A default detail is fetched again by its key; one given by the caller is translated
            // only if the tables know it, and otherwise kept.
            m_detail = ownDetail ? kitText(detailKey)
                                 : RefusalTexts::retranslated(*shownIn, now, m_detail).value_or(m_detail);
            shownIn = &now;
            setAccessibleName(m_message);
            setAccessibleDescription(m_detail);
            // The new texts may wrap to another number of lines, so the height is worked out again
            // before the repaint.
            place();
            update();
        });
    // The card is not in a layout, so it has to watch the window and the area itself to follow
    // their size and position; eventFilter() does this.
    window->installEventFilter(this);
    m_area = CraftedToast::areaWidgetOf(window);
    if (m_area)
        m_area->installEventFilter(this);
    place();
    show();
    raise();
    // With a duration of zero the card goes straight to its final state instead of relying on the
    // animation to report its values.
    if (m_motion->duration() == 0)
        setProgress(1.0);
    else
        m_motion->start();
    CraftedAccessible::announceAlert(this);
}

bool ToastCard::autoCloses() const
{
    return !m_inProgress;
}

// The column is at most 400 wide and loses 8 on each side: a window 1000 wide gives 384, one 300
// wide gives 284, and one narrower than 16 gives 0 instead of a negative width.
int ToastCard::cardWidth(int windowWidth)
{
    const int column = std::min(windowWidth, columnWidth);
    return std::clamp(column - 2 * cardInset, 0, 480);
}

// Works out the whole geometry afresh from the area, the texts, the progress and the drag offset.
// Anything that changes one of these calls it, so the entry, a drag and a window resize can
// overlap without undoing each other.
void ToastCard::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    const QRect area = CraftedToast::areaOf(window);
    const int w = cardWidth(area.width());
    const QFontMetrics mf(messageFont()), md(detailFont());
    // A card 384 wide leaves 384 - 52 - 16 = 316 for text. The lower bound of 1 keeps the wrapping
    // rectangle valid in a very narrow window.
    const int textWidth = std::max(1, w - textLeft - textRight);
    const int textHeight = mf.boundingRect(0, 0, textWidth, 10000, Qt::TextWordWrap, m_message).height()
        + md.boundingRect(0, 0, textWidth, 10000, Qt::TextWordWrap, m_detail).height();
    // The same sums as in paintEvent(): 4 above and below, 11 for the progress bar and its gap,
    // and at least 32 for the icon circle. Two lines totalling 36 give 44, or 55 with the bar.
    // Change both places together.
    const int h = 4 + (m_inProgress ? 11 : 0) + std::max(32, textHeight) + 4;
    const int top = area.top() + columnTop + cardInset;
    const int slide = int(std::lround(slideAt(m_progress) * h));
    setGeometry(area.left() + (area.width() - w) / 2, top + slide + int(std::lround(m_dragOffset)), w, h);
}

void ToastCard::setProgress(double t)
{
    m_progress = t;
    place();
    update();
    // The end of the exit. The test on m_dismissing is needed because the entry also starts at
    // progress 0 and must not delete the card.
    if (m_dismissing && t <= 0.0) {
        hide();
        deleteLater();
    }
}

// The life timer, a click, a long drag and a replacement all end here, and only the first call
// counts.
void ToastCard::dismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_life->stop();
    // Sent before the exit plays, so the slot is already free while the card is still moving out.
    emit dismissed();
    // Not drawn yet (replaced in the same turn it came): there is no exit to play, and an exit
    // from 0 to 0 never reports its end.
    if (m_motion->duration() == 0 || m_progress <= 0.0) {
        setProgress(0.0);
        return;
    }
    // Starts from the progress reached so far, so a card dismissed in the middle of its entry
    // turns back from there instead of jumping to its resting place first.
    restartAnimation(m_motion, m_progress, 0.0);
    // Dropped once its exit is over in any case.
    QTimer::singleShot(m_motion->duration() + 50, this, [this] {
        hide();
        deleteLater();
    });
}

// More than 50 up or down dismisses, and the offset is kept so that the exit starts where the card
// was let go. Exactly 50 or less springs back to 0.
void ToastCard::endDrag(double offset)
{
    m_dragOffset = offset;
    if (std::abs(offset) > dismissDistance) {
        dismiss();
        return;
    }
    m_spring->stop();
    if (m_spring->duration() == 0) {
        m_dragOffset = 0;
        place();
    } else {
        restartAnimation(m_spring, offset, 0.0);
    }
}

void ToastCard::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::clamp(m_progress, 0.0, 1.0)));
    const double sc = scaleAt(std::clamp(m_progress, 0.0, 1.0));
    // Moving the origin to the centre and back makes the card scale about its middle; without it
    // the card would grow out of its top left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(sc, sc);
    p.translate(-width() / 2.0, -height() / 2.0);

    // The half-pixel inset keeps the 1 wide border inside the widget, where its outer half would
    // otherwise be cut off.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedBox(p, card, 14, s.surfaceContainerLow, colors::withAlpha(s.onSurface, 0.1), 1);
    double y = 4;
    // Toasts keep their in-progress bar even for error and warning kinds.
    if (m_inProgress) {
        const QRgb bar = m_kind == ToastKind::error ? 0xFFE57373 : s.primary;
        const QRectF track(8, y, width() - 16, 3);
        QPainterPath clip;
        clip.addRoundedRect(track.adjusted(0, 0, 0, 3), 1.5, 1.5);
        p.save();
        p.setClipPath(clip);
        p.fillRect(track, qc(colors::withAlpha(bar, 0.2)));
        const double seg = track.width() * 0.35;
        // At 0 the moving part lies just left of the track and at 1 just right of it, so the wrap
        // is not visible. On a track 368 wide the part is 128.8 wide, and the starting value of
        // 0.4 puts its left edge about 70 into the track.
        const double x = track.left() - seg + (track.width() + seg) * m_spin;
        p.fillRect(QRectF(x, y, seg, 3), qc(bar));
        p.restore();
        y += 11;
    }
    // What place() reserved for the text: with the progress bar y is 15, so a card 55 high leaves
    // 55 - 4 - 15 = 36.
    const double rowHeight = height() - 4 - y;
    const QRectF circle(8, y + (rowHeight - 32) / 2, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(colors::withAlpha(s.primary, 0.12)));
    p.drawEllipse(circle);
    KitPaint::icon(p, circle, m_icon, 20, s.primary);

    const QRectF textBox(textLeft, y, width() - textLeft - textRight, rowHeight);
    const QFontMetrics mf(messageFont());
    // The message is measured with the font and width used in place(), and the detail starts right
    // below it. Different values here would cut the detail off or leave a gap.
    const QRect msgRect = mf.boundingRect(textBox.toRect(), Qt::TextWordWrap, m_message);
    p.setFont(messageFont());
    p.setPen(qc(s.onSurface));
    p.drawText(QRectF(textBox.left(), textBox.top(), textBox.width(), msgRect.height()), Qt::TextWordWrap,
        m_message);
    p.setFont(detailFont());
    p.setPen(qc(colors::withAlpha(s.onSurface, 0.6)));
    p.drawText(QRectF(textBox.left(), textBox.top() + msgRect.height(), textBox.width(),
                   textBox.height() - msgRect.height()),
        Qt::TextWordWrap, m_detail);
}

// Hovering stops the clock and keeps what is left. A card with 1200 ms to go when the pointer
// enters has 1200 ms again once it leaves, however long it stayed.
void ToastCard::enterEvent(QEnterEvent *)
{
    if (m_life->isActive()) {
        m_remainingMs = m_life->remainingTime();
        m_life->stop();
    }
    m_paused = true;
}

void ToastCard::leaveEvent(QEvent *)
{
    m_paused = false;
    // A card already leaving must not get a new life, and an in-progress card never had one.
    if (autoCloses() && !m_dismissing)
        m_life->start(std::max(0, m_remainingMs));
}

void ToastCard::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->globalPosition();
    m_dragged = false;
    // A spring still running would keep writing m_dragOffset and pull the card away from the
    // pointer.
    m_spring->stop();
}

void ToastCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const double dy = event->globalPosition().y() - m_pressAt->y();
    // Movement up to 3 still counts as a click. Once passed, the flag stays set until the next
    // press, so dragging out and back to the start springs back instead of dismissing as a click
    // would.
    if (std::abs(dy) > 3)
        m_dragged = true;
    if (m_dragged) {
        m_dragOffset = dy;
        place();
    }
}

void ToastCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const double dy = event->globalPosition().y() - m_pressAt->y();
    m_pressAt.reset();
    if (m_dragged)
        endDrag(dy);
    else
        dismiss();
}

// Only watches: the event is passed on to the base class, so the window and the area still handle
// it. The area is also watched for moves, because its position within the window shifts the card.
bool ToastCard::eventFilter(QObject *watched, QEvent *event)
{
    const bool resized = event->type() == QEvent::Resize;
    if ((watched == parentWidget() && resized)
        || (watched == m_area && watched && (resized || event->type() == QEvent::Move)))
        place();
    return QWidget::eventFilter(watched, event);
}

namespace CraftedToast {

namespace {

// With no overlay, or when the toast cannot be shown: a floating snack bar, without the kind's
// default secondary text; with no messenger the message is dropped.
void showFallbackSnackBar(QWidget *context, const QString &message, const ToastOptions &options)
{
    // The messenger is looked up from the context, and its older snack bars are cleared so that
    // this message does not wait behind them.
    SnackBarMessenger *messenger = SnackBarMessenger::maybeOf(context);
    if (!messenger)
        return;
    const char32_t icon = options.isError ? KitIcon::error
        : options.isWarning               ? KitIcon::warning
        : options.isInfo                  ? KitIcon::infoOutline
                                          : KitIcon::checkCircle;
    messenger->clearSnackBars();
    messenger->show({message, options.additionalMessage, icon});
}

} // namespace

ToastCard *current()
{
    return currentToast().data();
}

// Registering an area again moves it to the end of the list instead of listing it twice. A null
// area adds nothing but still drops the entries of deleted widgets.
void setArea(QWidget *area)
{
    std::vector<QPointer<QWidget>> &areas = messageAreas();
    std::erase_if(areas, [area](const QPointer<QWidget> &kept) { return !kept || kept == area; });
    if (area)
        areas.emplace_back(area);
}

QWidget *areaWidgetOf(const QWidget *window)
{
    for (const QPointer<QWidget> &area : messageAreas()) {
        // The first registered match wins. A hidden area is passed over, so a page kept in the
        // background does not attract the message, and the window itself is not accepted as its
        // own area.
        if (window && area && area->window() == window && area != window && area->isVisible())
            return area;
    }
    return nullptr;
}

// The rectangle is in the window's coordinates, which is what setGeometry() of a direct child
// needs. Without a usable area it is the whole window, and without a window it is empty.
QRect areaOf(const QWidget *window)
{
    if (!window)
        return {};
    if (const QWidget *area = areaWidgetOf(window))
        return QRect(area->mapTo(window, QPoint(0, 0)), area->size());
    return window->rect();
}

void dismissCurrent()
{
    QPointer<ToastCard> toast = currentToast();
    // Cleared before the dismissal, so the toast is forgotten even if the next steps throw.
    // Exceptions end here, which lets show() go on with the new message.
    currentToast().clear();
    if (!toast)
        return;
    try {
        runHook(KitMessageFaults::toastDismiss);
        toast->dismiss();
    } catch (const std::exception &error) {
        report("CraftedToast.dismiss failed: ", error);
    }
}

void show(QWidget *context, const QString &given, const ToastOptions &options)
{
    // A context already gone has no window to show in: the message is dropped.
    if (!context)
        return;
    // A refusal some layer gives in English reads in the user's language.
    const std::optional<QString> refusal = RefusalTexts::keyOf(given);
    const QString message = refusal
        ? kitText(*refusal)
        : RefusalTexts::reassembled(LocaleSettings::instance().current(), given).value_or(given);
    // The steps below can run outside code that may delete the context; the guard tells the catch
    // block whether it can still be used.
    QPointer<QWidget> guard(context);
    QWidget *window = context->window();
    // Only a window on screen can carry the toast.
    QWidget *overlay = window && window->isVisible() ? window : nullptr;
    // Comes before the check of the overlay, so an older toast goes away even when the new message
    // ends up in a snack bar.
    dismissCurrent();
    if (!overlay) {
        showFallbackSnackBar(context, message, options);
        return;
    }
    try {
        runHook(KitMessageFaults::toastShow);
        auto *card = new ToastCard(overlay, message, options);
        currentToast() = card;
        QObject::connect(card, &ToastCard::dismissed, card, [card] {
            // Compares first, so a card that is dismissed late cannot clear the slot of its
            // successor.
            if (currentToast() == card)
                currentToast().clear();
        });
    } catch (const std::exception &error) {
        currentToast().clear();
        report("CraftedToast.show failed: ", error);
        if (guard)
            showFallbackSnackBar(guard, message, options);
    }
}

} // namespace CraftedToast

// Only prepares the bar and leaves it hidden; present() starts the life timer and the entry. Error
// wins over info, and with neither the bar reports success.
FlushBar::FlushBar(QWidget *window, const QString &message, const FlushOptions &options)
    : QWidget(window), m_message(message), m_life(new QTimer(this)), m_motion(new QVariantAnimation(this))
{
    CraftedAccessible::install();
    if (options.isError) {
        m_icon = KitIcon::error;
        m_detail = options.additionalMessage.value_or(kitText("toastErrorDetail"));
    } else if (options.isInfo) {
        m_icon = KitIcon::infoOutline;
        m_detail = options.additionalMessage.value_or(kitText("toastInfoDetail"));
    } else {
        m_icon = KitIcon::checkCircle;
        m_detail = options.additionalMessage.value_or(kitText("toastSuccessDetail"));
    }
    setAccessibleName(m_message);
    setAccessibleDescription(m_detail);
    m_life->setSingleShot(true);
    connect(m_life, &QTimer::timeout, this, &FlushBar::dismiss);
    m_durationMs = options.durationMs;
    m_motion->setDuration(KitTheme::instance().duration(KitTheme::current().durations.flushEntry));
    m_motion->setEasingCurve(QEasingCurve::OutCirc);
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        place();
        // As with the toast, progress 0 means the end only during a dismissal, since the entry
        // passes through 0 too.
        if (m_dismissing && m_progress <= 0.0) {
            hide();
            deleteLater();
        }
    });
    hide();
}

void FlushBar::present()
{
    // A bar dismissed before its turn came must not appear, and a second call must not restart the
    // life timer.
    if (m_dismissing || isVisible())
        return;
    m_life->start(m_durationMs);
    place();
    show();
    raise();
    CraftedAccessible::announceAlert(this);
    if (m_motion->duration() == 0) {
        m_progress = 1.0;
        place();
    } else {
        m_motion->start();
    }
}

// The 70 is what surrounds the text in paintEvent(): 6 + 40 for the circle, 8 between and 16 on
// the right. In a window 400 wide the bar may take 384 and its text 314; a text 200 wide gives a
// bar of 270. Rounding up keeps the fraction of the widest line from forcing another wrap.
int FlushBar::barWidth(const QString &message, const QString &detail, int windowWidth)
{
    const int avail = std::max(0, windowWidth - 16);
    const int limit = std::max(8, avail - 70);
    const Theme &th = KitTheme::current();
    const QFontMetricsF mm(th.text.bodyLarge.withSize(14).withWeight(600).font());
    const QFontMetricsF md(th.text.bodySmall.withSize(12).withWeight(400).font());
    const double wm = mm.boundingRect(QRectF(0, 0, limit, 1e6), Qt::TextWordWrap, message).width();
    const double wd = md.boundingRect(QRectF(0, 0, limit, 1e6), Qt::TextWordWrap, detail).width();
    return std::min(int(std::ceil(std::max(wm, wd) + 70)), avail);
}

void FlushBar::place()
{
    const QRect area = CraftedToast::areaOf(parentWidget());
    const int w = barWidth(m_message, m_detail, area.width());
    const Theme &th = KitTheme::current();
    const QFontMetrics mm(th.text.bodyLarge.withSize(14).withWeight(600).font());
    const QFontMetrics md(th.text.bodySmall.withSize(12).font());
    const int tw = std::max(8, w - 70);
    const int h = 8
        + std::max(40,
            mm.boundingRect(0, 0, tw, 10000, Qt::TextWordWrap, m_message).height() + 2
                + md.boundingRect(0, 0, tw, 10000, Qt::TextWordWrap, m_detail).height())
        + 8;
    // At progress 0 the bar lies fully above the area: one 56 high starts at 8 - 72 = -64, with
    // its lower edge 8 above the top. At 1 it rests 8 below the top.
    const int y = area.top() + 8 - int(std::lround((1.0 - m_progress) * (h + 16)));
    setGeometry(area.left() + (area.width() - w) / 2, y, w, h);
    update();
}

void FlushBar::dismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_life->stop();
    // A bar not yet on screen has no exit to play, and the animation would not bring it to its
    // deletion, so it is dropped at once.
    if (m_motion->duration() == 0 || !isVisible() || m_progress <= 0.0) {
        hide();
        deleteLater();
        return;
    }
    restartAnimation(m_motion, m_progress, 0.0);
}

void FlushBar::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = KitTheme::current().scheme;
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedBox(p, box, 16, raisedSurface(th, s.surfaceContainerLow),
        colors::withAlpha(s.onSurface, th.isDark() ? 0.14 : 0.08), 1);
    const QRectF circle(4 + 2, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(colors::withAlpha(s.primary, 0.12)));
    p.drawEllipse(circle);
    KitPaint::icon(p, circle, m_icon, 20, s.primary);
    // 16 clear of the right edge.
    const QRectF text(circle.right() + 8, 8, width() - circle.right() - 8 - 16, height() - 16);
    const QFont mf = th.text.bodyLarge.withSize(14).withWeight(600).font();
    // Message, a gap of 2 and detail stack as place() measured them, in a text box that is also
    // the bar's width less 70.
    const QRect mr = QFontMetrics(mf).boundingRect(text.toRect(), Qt::TextWordWrap, m_message);
    p.setFont(mf);
    p.setPen(qc(s.onSurface));
    p.drawText(QRectF(text.left(), text.top(), text.width(), mr.height()), Qt::TextWordWrap, m_message);
    p.setFont(th.text.bodySmall.withSize(12).font());
    p.setPen(qc(colors::withAlpha(s.onSurface, 0.6)));
    p.drawText(
        QRectF(text.left(), text.top() + mr.height() + 2, text.width(), text.height() - mr.height() - 2),
        Qt::TextWordWrap, m_detail);
}

void FlushBar::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->globalPosition();
}

void FlushBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A horizontal swipe dismisses.
    if (m_pressAt && std::abs(event->globalPosition().x() - m_pressAt->x()) > 40)
        dismiss();
    m_pressAt.reset();
}

namespace CraftedFlush {

namespace {

// Dismisses `bar`; a failure is printed and tried once more after `retryMs`. The retry belongs to
// the bar, so it never runs on a bar that is gone.
void dismissWithRetry(const QPointer<FlushBar> &bar, int retryMs, const char *failed, const char *retryFailed,
    bool forgetOnRetry)
{
    try {
        runHook(KitMessageFaults::flushDismiss);
        bar->dismiss();
    } catch (const std::exception &error) {
        report(failed, error);
        QTimer::singleShot(retryMs, bar, [bar, retryFailed, forgetOnRetry] {
            try {
                runHook(KitMessageFaults::flushDismiss);
                bar->dismiss();
            } catch (const std::exception &again) {
                report(retryFailed, again);
            }
            // Another bar may have taken the slot by the time the retry runs, so it is cleared
            // only while it still holds this one.
            if (forgetOnRetry && currentFlush() == bar)
                currentFlush().clear();
        });
    }
}

} // namespace

FlushBar *current()
{
    return currentFlush().data();
}

void dismiss()
{
    QPointer<FlushBar> bar = currentFlush();
    if (!bar)
        return;
    dismissWithRetry(
        bar, 150, "CraftedFlush.dismiss() threw: ", "CraftedFlush.dismiss() retry failed: ", true);
    // Cleared whether or not the dismissal worked; a failed one goes on through the retry, which
    // holds its own pointer to the bar.
    currentFlush().clear();
}

// Returns a bar that is still hidden, or null without a context. Dismissing it before the loop
// turns means that it never appears.
FlushBar *show(QWidget *context, const QString &message, const FlushOptions &options)
{
    if (!context)
        return nullptr;
    // The old bar's failure is handled inside, so it cannot stop the new one. It keeps its retry
    // but must not touch the slot, which passes to the new bar below.
    if (QPointer<FlushBar> old = currentFlush())
        dismissWithRetry(
            old, 200, "CraftedFlush: dismiss() threw: ", "CraftedFlush: retry dismiss failed: ", false);
    QWidget *host = context->window();
    auto *bar = new FlushBar(host, message, options);
    currentFlush() = bar;
    QPointer<FlushBar> guard(bar);
    QPointer<QWidget> caller(context);
    // On screen after the current turn of the loop; owned by the bar, so it dies with it.
    QTimer::singleShot(0, bar, [guard, caller, host = QPointer<QWidget>(host), message] {
        try {
            runHook(KitMessageFaults::flushShow);
            guard->present();
        } catch (const std::exception &error) {
            report("CraftedFlush: showing the flush bar threw: ", error);
            // The slot is freed and the bar deleted before the fallback, so a failure in the snack
            // bar as well leaves no hidden bar behind as the current one.
            if (currentFlush() == guard)
                currentFlush().clear();
            guard->deleteLater();
            try {
                // The window is asked for a messenger first, then the calling widget if that finds
                // none. With neither, the message is dropped.
                SnackBarMessenger *messenger = SnackBarMessenger::maybeOf(host ? host.data() : caller.data());
                if (!messenger && caller)
                    messenger = SnackBarMessenger::maybeOf(caller);
                if (messenger) {
                    messenger->clearSnackBars();
                    messenger->show({message, std::nullopt, 0});
                }
            } catch (const std::exception &again) {
                report("CraftedFlush: the fallback snack bar failed: ", again);
            }
        }
    });
    return bar;
}

} // namespace CraftedFlush

} // namespace core
  // namespace CraftedFlush
