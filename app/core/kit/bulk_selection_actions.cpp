/*
 * Draws the floating buttons of a list's selection mode and the progress bar of running deletions.
 * BulkSelectionActions keeps no selection of its own: clicks go to the controller or to the
 * onDelete callback, the controller's changed signal leads back to refresh(), and that derives
 * visibility, texts, icons and enabled states anew. Changes of the scroll chrome and the theme
 * take the same path. When the column as a whole has to appear or go, refresh() hands over to
 * fade(). The progress bar works separately and follows the shared BulkDeletionActivity.
 */
#include "core/kit/bulk_selection_actions.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/service/bulk_deletion_activity.h"
#include "core/service/bulk_selection_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "i18n/translations.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace core {

FloatingIconButton::FloatingIconButton(char32_t icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_spin(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTooltipText(tooltip);
    // A step of 0.03 every 33 ms makes a full turn of the spinner in about 34 ticks, or 1.1
    // seconds.
    m_spin->setInterval(33);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_phase = std::fmod(m_phase + 0.03, 1.0);
        update();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void FloatingIconButton::setIconCode(char32_t icon)
{
    m_icon = icon;
    update();
}

void FloatingIconButton::setTooltipText(const QString &tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

// An empty optional falls back to the theme's button colour and, if that is not set either, to the
// colour scheme.
void FloatingIconButton::setColors(std::optional<QRgb> background, std::optional<QRgb> foreground)
{
    m_background = background;
    m_foreground = foreground;
    update();
}

void FloatingIconButton::setBusy(bool busy)
{
    m_busy = busy;
    // With reduced motion the timer stays off, and paintEvent() still draws the spinner, standing
    // still at its last phase.
    if (busy && !KitTheme::instance().reducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void FloatingIconButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the 48 × 48 size hint this leaves a box of 44 × 42; the wider margin of 4 at the bottom
    // makes room for the shadow.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -4);
    const QRgb bg = m_background.value_or(th.fabBackground.value_or(th.scheme.primaryContainer));
    QRgb fg = m_foreground.value_or(th.fabForeground.value_or(th.scheme.onPrimaryContainer));
    KitPaint::shadows(p, box, th.fabRadius, th.effects.shadowSmall);
    // A busy button keeps its normal colours even when disabled, since refresh() disables the
    // delete button for as long as its spinner runs.
    KitPaint::roundedBox(
        p, box, th.fabRadius, isEnabled() || m_busy ? bg : colors::withAlpha(th.scheme.onSurface, 0.12));
    if (!isEnabled() && !m_busy)
        fg = colors::withAlpha(th.scheme.onSurface, 0.38);
    if (isDown())
        KitPaint::roundedBox(p, box, th.fabRadius, colors::withAlpha(fg, 0.1));
    if (hasFocus())
        KitPaint::roundedBox(
            p, box.adjusted(0.75, 0.75, -0.75, -0.75), th.fabRadius, 0, th.scheme.primary, 1.5);
    if (m_busy)
        KitPaint::spinner(p, QRectF(box.center() - QPointF(10, 10), QSizeF(20, 20)), 2, fg, m_phase);
    else
        KitPaint::icon(p, box, m_icon, 24, fg);
}

namespace {

// Spacing is made of widgets rather than layout spacers so that refresh() can hide a gap along
// with its neighbour; hidden widgets take no room in the layout.
QWidget *gap(int height)
{
    auto *w = new QWidget;
    w->setFixedSize(1, height);
    return w;
}

} // namespace

// The order of the add calls is the order on screen from top to bottom. Widgets of both modes are
// in the column from the start, and switching modes changes visibility alone.
BulkSelectionActions::BulkSelectionActions(
    BulkSelectionController *controller, const Options &options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(options), m_column(new QVBoxLayout(this)),
      m_status(new QLabel), m_selectAll(new FloatingIconButton(NavIcon::selectAll, {})),
      m_selection(new FloatingIconButton(NavIcon::checklist, {})),
      m_delete(new FloatingIconButton(NavIcon::deleteIcon, kitText(QStringLiteral("deleteSelected")))),
      m_leadingGap(gap(8)), m_secondaryGap(gap(8)), m_trailingGap(gap(8)), m_fade(new QVariantAnimation(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_status->setObjectName(QStringLiteral("bulkSelectionStatus"));
    m_selectAll->setObjectName(QStringLiteral("bulkSelectAll"));
    m_selection->setObjectName(QStringLiteral("bulkSelectionToggle"));
    m_delete->setObjectName(QStringLiteral("bulkDeleteSelected"));
    // The actions from Options are optional, so null is skipped. Adding a widget makes it a child
    // of this column.
    const auto add = [this](QWidget *w) {
        if (w)
            m_column->addWidget(w, 0, Qt::AlignRight | Qt::AlignBottom);
    };
    // Widgets shown only in selection mode carry a mark that refresh() reads.
    const auto addSelectionOnly = [&](QWidget *w) {
        w->setProperty("selectionOnly", true);
        add(w);
    };
    // Takes the free height above the buttons, which keeps them at the bottom.
    m_column->addStretch(1);
    add(m_options.leadingAction);
    add(m_leadingGap);
    addSelectionOnly(m_status);
    addSelectionOnly(gap(8));
    addSelectionOnly(m_selectAll);
    addSelectionOnly(gap(8));
    add(m_selection);
    add(m_secondaryGap);
    add(m_options.secondaryAction);
    addSelectionOnly(gap(8));
    addSelectionOnly(m_delete);
    add(m_trailingGap);
    add(m_options.trailing);

    connect(m_selectAll, &QAbstractButton::clicked, this, [this] {
        // The loaded ids are fetched at the moment of the click, so records loaded since the last
        // refresh() are included.
        if (m_controller && m_options.loadedIds)
            m_controller->toggleAll(m_options.loadedIds());
    });
    connect(m_selection, &QAbstractButton::clicked, this, [this] {
        if (!m_controller)
            return;
        if (m_controller->selectionMode())
            m_controller->cancel();
        else
            m_controller->start();
    });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (m_options.onDelete)
            m_options.onDelete();
    });
    if (m_controller)
        connect(m_controller, &BulkSelectionController::changed, this, &BulkSelectionActions::refresh);
    connect(&ScrollChromeController::instance(), &ScrollChromeController::changed, this,
        &BulkSelectionActions::refresh);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &BulkSelectionActions::refresh);
    // The effect is absent outside a fade, and a value that arrives then is dropped.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
            effect->setOpacity(v.toDouble());
    });
    // Hiding waits until the end so that the fade-out can be seen. A fade stopped midway does not
    // get here, and its successor settles the state instead.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        setGraphicsEffect(nullptr);
        setVisible(m_shown);
    });
    // Starts with the opposite of the wanted state. With a controller, refresh() then finds a
    // difference and calls fade(), which applies the first visibility. If the chrome is showing,
    // for example, m_shown is false here and becomes true there.
    m_shown = !(ScrollChromeController::instance().value() || (m_controller && m_controller->deleting()));
    refresh();
}

QString BulkSelectionActions::statusText() const
{
    if (!m_controller)
        return {};
    // While a deletion runs the chip shows completed and total counts; otherwise it shows the
    // number of selected records.
    if (m_controller->deleting())
        return SlangUtils::tr(QStringLiteral("bulkDeleteProgress"), {},
            {{QStringLiteral("completed"), QString::number(m_controller->completedCount())},
                {QStringLiteral("total"), QString::number(m_controller->totalCount())}});
    return SlangUtils::tr(QStringLiteral("bulkSelectedLoaded"), {},
        {{QStringLiteral("count"), QString::number(m_controller->selectedIds().size())}});
}

// Rebuilds the whole state from the controller, so it can be called at any time and repeatedly; a
// fade starts only when the shown state differs from the last one. Without a controller it changes
// nothing.
void BulkSelectionActions::refresh()
{
    if (!m_controller)
        return;
    const Theme &th = KitTheme::current();
    const bool selecting = m_controller->selectionMode();
    const bool deleting = m_controller->deleting();

    // The set drops empty and repeated ids: "a", "", "a", "b" count as 2, and that number appears
    // in the select-all tooltip.
    QSet<QString> loaded;
    if (m_options.loadedIds) {
        for (const QString &id : m_options.loadedIds())
            if (!id.isEmpty())
                loaded.insert(id);
    }
    // all_of() is true for an empty range, so without the first test an empty list would offer
    // "deselect".
    const bool allLoaded = !loaded.isEmpty()
        && std::all_of(
            loaded.begin(), loaded.end(), [&](const QString &id) { return m_controller->isSelected(id); });

    for (int i = 0; i < m_column->count(); ++i) {
        // The stretch at the top is a layout item without a widget, hence the null test.
        QWidget *w = m_column->itemAt(i)->widget();
        if (w && w->property("selectionOnly").toBool())
            w->setVisible(selecting);
    }
    // An action whose "offered" property is false stays out of the column.
    const auto offered = [](const QWidget *action) {
        // An action that lacks the property counts as offered, and a missing action does not.
        return action && (!action->property("offered").isValid() || action->property("offered").toBool());
    };
    // Each optional widget shares its condition with its gap, so an absent or withheld one leaves
    // no blank space behind.
    for (QWidget *w : {m_options.leadingAction, m_leadingGap})
        if (w)
            w->setVisible(!selecting && offered(m_options.leadingAction));
    for (QWidget *w : {m_options.secondaryAction, m_secondaryGap})
        if (w)
            w->setVisible(!selecting && offered(m_options.secondaryAction));
    for (QWidget *w : {m_options.trailing, m_trailingGap})
        if (w)
            w->setVisible(!selecting && m_options.trailing);

    const bool narrow = window() && window()->width() < 600;
    // An explicit gap wins and is cut to whole pixels, so 12.7 becomes 12; otherwise it is 20 in a
    // window narrower than 600 and 8 in a wider one.
    m_trailingGap->setFixedHeight(int(m_options.trailingGap.value_or(narrow ? 20 : 8)));
    // In a narrow window the bottom margin of 12 applies when no trailing view is shown below the
    // buttons, either because records are being selected or because there is none.
    m_column->setContentsMargins(0, 0, 0, narrow && (selecting || !m_options.trailing) ? 12 : 0);

    m_status->setText(statusText());
    m_status->setContentsMargins(8, 8, 8, 8);
    m_status->setFont(th.text.labelLarge.font());
    m_status->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 16px; }")
                                .arg(qc(th.scheme.surfaceContainerHigh).name(QColor::HexArgb),
                                    qc(th.scheme.onSurface).name(QColor::HexArgb)));

    // The icon and tooltip announce what the next click does: deselect once all loaded records are
    // selected, select otherwise.
    m_selectAll->setIconCode(allLoaded ? NavIcon::deselect : NavIcon::selectAll);
    m_selectAll->setTooltipText(
        SlangUtils::tr(allLoaded ? QStringLiteral("deselectLoaded") : QStringLiteral("selectAllLoaded"), {},
            {{QStringLiteral("count"), QString::number(loaded.size())}}));
    m_selectAll->setEnabled(!deleting && !loaded.isEmpty());

    m_selection->setIconCode(selecting ? NavIcon::close : NavIcon::checklist);
    m_selection->setTooltipText(
        kitText(selecting ? QStringLiteral("cancelSelection") : QStringLiteral("selectRecords")));
    // Selection mode can't be left or entered while a deletion is running.
    m_selection->setEnabled(!deleting);

    m_delete->setTooltipText(kitText(QStringLiteral("deleteSelected")));
    m_delete->setColors(th.scheme.errorContainer, th.scheme.onErrorContainer);
    m_delete->setBusy(deleting);
    m_delete->setEnabled(!deleting && !m_controller->selectedIds().isEmpty());

    // A running deletion keeps the column up even when scrolling has hidden the chrome, so its
    // progress stays in view.
    const bool shown = ScrollChromeController::instance().value() || deleting;
    const bool changed = shown != m_shown;
    m_shown = shown;
    // Mouse input is switched off at once, not at the end of the fade, so buttons that are fading
    // out take no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_shown);
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setAttribute(Qt::WA_TransparentForMouseEvents, !m_shown);
    }
    if (changed)
        fade();
}

void BulkSelectionActions::fade()
{
    // The column fades over 180 ms; the effect is only there while it runs, so it never nests
    // under another one for long. Off screen (a column just made, its page not yet shown) it takes
    // its state at once: a fade there is seen by nobody and repaints the column through the
    // effect on every frame once the page shows.
    const int ms = KitTheme::instance().duration(180);
    // A fade still in progress is stopped first, or it would go on writing its opacity into the
    // new effect.
    m_fade->stop();
    const QWidget *onScreen = parentWidget() ? parentWidget() : this;
    if (ms == 0 || !onScreen->isVisible() || !isVisibleTo(onScreen)) {
        // Also removes an effect left over from a fade that was just stopped.
        setGraphicsEffect(nullptr);
        setVisible(m_shown);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(this);
    // The fade starts at the end opposite to the target, 0 when appearing and 1 when going.
    // Setting the effect deletes the previous one.
    effect->setOpacity(m_shown ? 0.0 : 1.0);
    setGraphicsEffect(effect);
    // The column must be visible in both directions while the animation runs; the finished handler
    // applies the final visibility.
    show();
    m_fade->setDuration(ms);
    m_fade->setStartValue(effect->opacity());
    m_fade->setEndValue(m_shown ? 1.0 : 0.0);
    m_fade->start();
}

void BulkSelectionActions::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

BulkDeletionProgressIndicator::BulkDeletionProgressIndicator(QWidget *parent)
    : QWidget(parent), m_tick(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Steps of 0.02 every 33 ms take 50 ticks, about 1.65 seconds, for one sweep.
    m_tick->setInterval(33);
    connect(m_tick, &QTimer::timeout, this, [this] {
        m_phase = std::fmod(m_phase + 0.02, 1.0);
        update();
    });
    connect(&BulkDeletionActivity::instance(), &BulkDeletionActivity::changed, this,
        &BulkDeletionProgressIndicator::follow);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
    follow();
}

QSize BulkDeletionProgressIndicator::sizeHint() const
{
    return BulkDeletionActivity::instance().busy() ? QSize(0, 3) : QSize(0, 0);
}

// The timer is needed just for a deletion without a known fraction. With a fraction the bar moves
// when the activity reports a change, and an idle bar collapses to height 0.
void BulkDeletionProgressIndicator::follow()
{
    const auto &activity = BulkDeletionActivity::instance();
    setFixedHeight(activity.busy() ? 3 : 0);
    if (activity.busy() && !activity.fraction() && !KitTheme::instance().reducedMotion())
        m_tick->start();
    else
        m_tick->stop();
    updateGeometry();
    update();
}

void BulkDeletionProgressIndicator::paintEvent(QPaintEvent *)
{
    const auto &activity = BulkDeletionActivity::instance();
    if (!activity.busy())
        return;
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.fillRect(rect(), qc(th.progressTrack));
    const double w = width();
    if (const auto f = activity.fraction()) {
        // A fraction of 0.4 on a bar 500 wide fills the first 200 pixels.
        p.fillRect(QRectF(0, 0, w * *f, height()), qc(th.progressColor));
    } else {
        // A third of the width sweeping across.
        const double x = (m_phase * 1.33 - 0.33) * w;
        // As the phase goes from 0 to 1, x goes from -0.33 to 1.0 of the width. At a width of 300
        // the block of 100 starts at -99, just off the left edge, and leaves at 300 on the right;
        // the intersection trims what lies outside.
        p.fillRect(QRectF(x, 0, w / 3, height()).intersected(QRectF(rect())), qc(th.progressColor));
    }
}

} // namespace core
