/*
 * Builds a modal card with a header, optional content and action buttons, and shows it over a
 * dimmed, blurred window. The constructor lays out the parts from the options, and open() wraps
 * the dialog in a DialogOverlay that owns it, centres it and keeps it centred. The buttons, Escape
 * and a press on the barrier end in close(), unless the owner handles closing or supplies its own
 * actions; close() hides the overlay, runs the caller's action, emits closed() and deletes later.
 * A shared table of open questions lets a deduplicated dialog find that the same one is already
 * showing and withdraw.
 */
#include "core/kit/crafted_dialog.h"

#include "core/kit/crafted_accessible.h"
#include "core/kit/crafted_input_dialog.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/modal_focus_return.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace core {

namespace {

constexpr double cardRadius = 24;

// Maps a question's key to the dialog now asking it. The guarded pointers turn null with their
// dialogs, so a stale entry counts as free.
QHash<size_t, QPointer<CraftedDialog>> &activeOwners()
{
    static QHash<size_t, QPointer<CraftedDialog>> owners;
    return owners;
}

// A dialog button: filled (primary) in the accent-aware action colours, or outlined.
class DialogButton : public QPushButton {
public:
    DialogButton(const QString &label, char32_t icon, bool filled, QRgb tint, int minHeight)
        : QPushButton(label), m_icon(icon), m_filled(filled), m_tint(tint)
    {
        setMinimumHeight(minHeight);
        setCursor(Qt::PointingHandCursor);
        // The painted label may be elided, but screen readers get it whole.
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Enter is the dialog's to handle.
        setAutoDefault(false);
    }
    bool isFilled() const { return m_filled; }
    void setTint(QRgb tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QRgb fg = th.scheme.onSurface;
        // The tint matters for filled buttons alone; an outlined one stays transparent.
        if (m_filled) {
            KitPaint::roundedBox(p, r, 16, AppAccentStyle::actionBackground(th, m_tint));
            fg = AppAccentStyle::actionForeground(th, th.scheme.onSurface);
        } else {
            KitPaint::roundedBox(p, r, 16, 0, th.scheme.outlineVariant, 1);
        }
        // Disabled wins over hover and press: the surface colour is washed over whatever was
        // drawn, and the text takes the disabled colour.
        if (!isEnabled()) {
            KitPaint::roundedBox(p, r, 16, colors::withAlpha(th.scheme.surface, 0.5));
            fg = th.disabledColor;
        } else if (underMouse() || isDown()) {
            KitPaint::roundedBox(p, r, 16, colors::withAlpha(th.scheme.onSurface, isDown() ? 0.1 : 0.06));
        }
        if (hasFocus())
            KitPaint::roundedBox(p, r, 16, 0, th.scheme.primary, 2);
        const QFont f = th.text.labelLarge.font();
        const QFontMetrics fm(f);
        const double iconW = m_icon ? 18 + 8 : 0;
        // The label gets the width less 12 at each side and the icon with its gap. A button 200
        // wide with an icon leaves 200 - 24 - 26 = 150.
        const QString label = fm.elidedText(text(), Qt::ElideRight, int(std::max(0.0, width() - 24 - iconW)));
        const double w = iconW + fm.horizontalAdvance(label);
        // Icon and label are centred as one group: a label 64 wide with an icon makes 90, which
        // starts at 55 in a button of 200.
        double x = (width() - w) / 2;
        if (m_icon) {
            KitPaint::icon(p, QRectF(x, (height() - 18) / 2.0, 18, 18), m_icon, 18, fg);
            x += iconW;
        }
        p.setFont(f);
        p.setPen(qc(fg));
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }

private:
    char32_t m_icon;
    bool m_filled;
    QRgb m_tint;
};

QLabel *textLabel(const QString &text, StyleOf style, ColorOf color, double lineHeight, int maxLines = 0)
{
    auto *l = new QLabel;
    l->setWordWrap(true);
    // Texts come from callers, so anything that looks like markup is shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    followTextLook(l, style, std::move(color));
    if (maxLines > 0) {
        // The cap depends on the theme's font size, so it is worked out again for each theme. Size
        // 16 at line height 1.25 and 3 lines gives 60, plus 2 to keep the last line from being
        // cut. With maxLines at 0 the label grows freely.
        followTheme(l, [l, style, lineHeight, maxLines] {
            l->setMaximumHeight(int(std::ceil(style(KitTheme::current()).size * lineHeight * maxLines)) + 2);
        });
    }
    return l;
}

// A filled rounded box behind the content section.
class ContentBox : public QWidget {
public:
    ContentBox(QWidget *content, std::optional<QRgb> fill) : m_fill(fill)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        // The layout makes the box the content's parent, so from here the content lives and dies
        // with the dialog.
        l->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without a fill the box is only a container and the card shows through.
        if (!m_fill)
            return;
        QPainter p(this);
        KitPaint::roundedBox(p, QRectF(rect()), 16, *m_fill);
    }

private:
    std::optional<QRgb> m_fill;
};

// The header badge: the icon in the accent colour on the tint.
class Badge : public QWidget {
public:
    Badge(char32_t icon, QRgb accent, QRgb tint) : m_icon(icon), m_accent(accent), m_tint(tint)
    {
        setFixedSize(42, 42);
    }
    // Both colours change together, because the icon is drawn on the tint derived from its own
    // accent.
    void setAccent(QRgb accent, QRgb tint)
    {
        m_accent = accent;
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        KitPaint::roundedBox(p, QRectF(rect()), 12, m_tint);
        KitPaint::icon(p, QRectF(rect()), m_icon, 22, m_accent);
    }

private:
    char32_t m_icon;
    QRgb m_accent;
    QRgb m_tint;
};

} // namespace

namespace DialogLayout {

// Two buttons with a gap of 8 need at least 120 each, so they share a row from 248 upwards.
bool defaultButtonsSideBySide(double available)
{
    return (available - 8) / 2 >= 120;
}

// Custom buttons need 150 each with gaps of 8: two fit from 308, three from 466. The count is
// checked first, which also avoids dividing by zero.
bool customActionsInRow(double available, int count)
{
    return count > 0 && (available - (count - 1) * 8.0) / count >= 150;
}

} // namespace DialogLayout

// Identifies a question by its header alone, so dialogs that differ only in content or buttons
// count as the same. Whether message and subtitle are present is hashed beside their text, which
// keeps an absent message apart from an empty one.
size_t CraftedDialog::keyOf(const CraftedDialogOptions &o)
{
    size_t seed = 0;
    seed = qHashMulti(seed, o.title, o.message.value_or(QString()), o.message.has_value(),
        o.subtitle.value_or(QString()), o.subtitle.has_value(), uint(o.icon));
    return seed;
}

CraftedDialog::CraftedDialog(const CraftedDialogOptions &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_key(keyOf(options))
{
    CraftedAccessible::install();
    // Covers a close that goes through QWidget, as from a window's title bar; this class's own
    // close() deletes by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    if (m_options.deduplicate) {
        auto &owners = activeOwners();
        auto it = owners.find(m_key);
        // The same question is already on screen. This dialog stays an empty shell without body,
        // buttons or table entry, which is why later code tests m_duplicate or null pointers, and
        // it closes itself on the next turn of the event loop.
        if (it != owners.end() && it.value() && it.value() != this) {
            m_duplicate = true;
            // Owned by this dialog: it cannot fire after the dialog is gone.
            QTimer::singleShot(0, this, [this] { close({}); });
            setFixedSize(0, 0);
            return;
        }
        owners.insert(m_key, this);
    }

    // Comes before the widgets are made because it also sets m_accent, which the badge needs along
    // with the tint.
    const QRgb tint = refreshColors();
    setAccessibleName(options.title);
    setMaximumWidth(options.maxWidth);

    auto *outer = new QVBoxLayout(this);
    // The top margin is 5: 1 for the border and 4 for the accent strip that paintEvent() draws
    // there.
    outer->setContentsMargins(1, 5, 1, 1);
    outer->setSpacing(0);
    // Everything below is added to this column, which is either the card's own layout or the one
    // inside the scroll area.
    QVBoxLayout *column = outer;
    if (options.scrollable) {
        auto *area = new QScrollArea;
        area->setObjectName("dialogViewport");
        area->setFocusPolicy(Qt::NoFocus);
        area->setFrameShape(QFrame::NoFrame);
        // The inner widget follows the viewport's width, so the texts wrap and no sideways
        // scrolling is needed.
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        area->setWidget(inner);
        outer->addWidget(area);
    }

    auto *header = new QHBoxLayout;
    // Without title and icon the header holds little more than the close button, so it takes less
    // room.
    const bool compact = options.title.isEmpty() && !options.icon;
    header->setContentsMargins(compact ? QMargins(20, 8, 12, 8) : QMargins(20, 18, 20, 10));
    header->setSpacing(0);
    if (options.icon) {
        auto *badge = new Badge(options.icon, m_accent, tint);
        m_badge = badge;
        badge->setObjectName("badge");
        header->addWidget(badge, 0, Qt::AlignTop);
        header->addSpacing(12);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    if (!options.title.isEmpty()) {
        auto *t = textLabel(
            options.title, [](const Theme &th) { return th.text.titleMedium; },
            [](const Theme &th) { return th.scheme.onSurface; }, 1.25, 3);
        t->setObjectName("title");
        texts->addWidget(t);
    }
    // A message of nothing but spaces is left out along with its gap. It goes through kitText() as
    // a possible key, whereas the subtitle below is shown as given.
    if (options.message && !options.message->trimmed().isEmpty()) {
        texts->addSpacing(8);
        auto *m = textLabel(
            kitText(*options.message), [](const Theme &th) { return th.text.bodyMedium; },
            [](const Theme &th) { return th.scheme.onSurfaceVariant; }, 1.45);
        m->setObjectName("message");
        texts->addWidget(m);
    }
    if (options.subtitle && !options.subtitle->trimmed().isEmpty()) {
        texts->addSpacing(6);
        auto *sub = textLabel(
            *options.subtitle, [](const Theme &th) { return th.text.bodySmall; },
            [](const Theme &th) { return colors::withAlpha(th.scheme.onSurfaceVariant, 0.78); }, 1.35);
        sub->setObjectName("subtitle");
        texts->addWidget(sub);
    }
    header->addLayout(texts, 1);
    if (options.headerAction)
        header->addWidget(options.headerAction, 0, Qt::AlignTop);
    if (options.showCloseButton) {
        // An onClose handler takes over the closing completely: the dialog stays until the owner
        // closes it. Without one the dialog closes and onCancel is not run.
        auto *closeButton = new CraftedModalCloseButton([this] {
            if (m_options.onClose)
                m_options.onClose();
            else
                close({});
        });
        closeButton->setObjectName("close");
        header->addSpacing(options.headerAction ? 8 : 0);
        header->addWidget(closeButton, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    column->addWidget(new CraftedModalHeaderDivider);
    if (options.content) {
        auto *box = new ContentBox(options.content, options.contentBackgroundColor);
        m_body = new CraftedModalScrollBody(box, options.contentPadding, options.wrapContentWithScroll);
        m_body->setObjectName("contentBody");
        m_body->setShrinkable(options.flexibleContent);
        // Flexible content takes the spare height of the column; otherwise the body keeps to its
        // own height.
        column->addWidget(m_body, options.flexibleContent ? 1 : 0);
    }
    if (options.maxHeight)
        setMaximumHeight(*options.maxHeight);
    auto divider = [] {
        auto *line = new QWidget;
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        followTheme(line, [line] {
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, qc(colors::withAlpha(KitTheme::current().scheme.onSurface, 0.1)));
            line->setPalette(pal);
        });
        return line;
    };
    if (options.showActions) {
        column->addWidget(divider());
        // Has no layout of its own. layoutActions() sets the buttons' positions and the area's
        // height, which is why makeButton() sets the parent by hand.
        m_actionArea = new QWidget;
        m_actionArea->setObjectName("actions");
        column->addWidget(m_actionArea);
        auto makeButton = [&](const QString &label, char32_t icon, bool filled, int minHeight) {
            auto *b = new DialogButton(label, icon, filled, tint, minHeight);
            b->setParent(m_actionArea);
            return b;
        };
        // The three cases exclude one another, and a single confirm button wins over a list of
        // custom actions.
        if (options.singleConfirm) {
            m_confirm = makeButton(kitText(options.confirmText), options.icon, true, 46);
        } else if (options.actions) {
            for (const DialogAction &a : *options.actions) {
                auto *b = makeButton(a.label, a.icon, a.isPrimary, 44);
                // An action without a handler is shown but cannot be pressed.
                b->setEnabled(bool(a.onPressed));
                // Unlike cancel and confirm, a custom action does not close the dialog; its
                // handler has to do so if that is wanted.
                connect(b, &QPushButton::clicked, this, [f = a.onPressed] {
                    if (f)
                        f();
                });
                // Kept in the order of the options, since keyPressEvent() matches buttons to
                // actions by index.
                m_actionButtons.append(b);
            }
        } else {
            m_cancel = makeButton(kitText(options.cancelText), 0, false, 44);
            m_cancel->setObjectName("cancel");
            m_confirm = makeButton(kitText(options.confirmText), options.icon, true, 44);
            connect(m_cancel, &QPushButton::clicked, this, [this] { close(m_options.onCancel); });
        }
        // Null with custom actions, which have no fixed confirm button.
        if (m_confirm) {
            m_confirm->setObjectName("confirm");
            m_confirm->setEnabled(options.confirmEnabled);
            connect(m_confirm, &QPushButton::clicked, this, [this] { close(m_options.onConfirm); });
            // Cancel comes before confirm in the tab order, even when the buttons are stacked with
            // confirm on top.
            setTabOrder(m_cancel ? m_cancel : m_confirm, m_confirm);
        }
    }
    // Gives the dialog a width before layoutActions() reads it. The overlay replaces this size
    // when it places the card; a dialog shown as a window of its own starts with it.
    resize(std::min(options.maxWidth, 480), sizeHint().height());
    layoutActions();
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        const QRgb t = refreshColors();
        // DialogButton has no meta-object of its own: findChildren<DialogButton *> would hand
        // over every push button of the content too.
        for (auto *b : findChildren<QPushButton *>())
            if (auto *button = dynamic_cast<DialogButton *>(b))
                button->setTint(t);
        // The cast holds because the constructor puts nothing but a Badge in m_badge. The guarded
        // pointer is null when there is no icon.
        if (m_badge)
            static_cast<Badge *>(m_badge.data())->setAccent(m_accent, t);
        update();
    });
}

// Works out everything that depends on the theme: stores the accent and the strip's colours and
// returns the tint for the badge and filled buttons. The accent is the one given, else the first
// colour of the header gradient, else the theme's primary.
QRgb CraftedDialog::refreshColors()
{
    const ColorScheme &s = KitTheme::current().scheme;
    m_accent = m_options.accentColor.value_or(
        m_options.headerGradient.isEmpty() ? s.primary : m_options.headerGradient.front());
    // Over the card's own fill, which in dark is a step above the page: the tint then reads as a
    // touch of accent on the card and not as a hole in it.
    const Theme &th = KitTheme::current();
    // The same expression as the card's fill in paintEvent(). The two must be changed together, or
    // the tint would be mixed for a background that is not there.
    const QRgb base = m_options.backgroundColor.value_or(
        raisedSurface(th, m_options.pageColoured ? th.scaffoldBackground : s.surfaceContainerLow));
    const QRgb tint = colors::over(colors::withAlpha(m_accent, th.isDark() ? 0.2 : 0.12), base);
    // Without a gradient the strip fades from the tint to a fainter mix of the accent, so the list
    // is not empty in either case.
    m_strip = m_options.headerGradient.isEmpty()
        ? QList<QRgb> {tint, colors::over(colors::withAlpha(m_accent, 0.04), base)}
        : m_options.headerGradient;
    return tint;
}

CraftedDialog::~CraftedDialog()
{
    auto &owners = activeOwners();
    // A duplicate shares the key with the dialog that is showing, so the entry goes only if it
    // names this one. This also clears up after a dialog deleted without close().
    if (m_options.deduplicate && owners.value(m_key) == this)
        owners.remove(m_key);
}

// The action may be a reference into this dialog's own options, so the dialog must outlive the
// call; that is why it is deleted through the event loop and not here. A withdrawing duplicate
// comes this way too and emits closed(), so whoever waits for it is told.
void CraftedDialog::close(const std::function<void()> &action)
{
    // The dialog leaves the screen first, then the caller's action runs. A closed dialog no longer
    // holds its question: the same one asked again before this one is deleted is shown.
    if (m_options.deduplicate && activeOwners().value(m_key) == this)
        activeOwners().remove(m_key);
    // Set by DialogOverlay and null for a dialog shown as a window of its own. Hiding the overlay
    // also gives the focus back, so the action already runs with the focus returned.
    QWidget *overlay = property("kitOverlay").value<QWidget *>();
    (overlay ? overlay : this)->hide();
    if (action)
        action();
    emit closed();
    (overlay ? overlay : static_cast<QWidget *>(this))->deleteLater();
}

// Positions the buttons for the current width and sets the area's height to match. Called once at
// construction and again at every resize, as the choice between row and stack depends on the
// width.
void CraftedDialog::layoutActions()
{
    // Null for a duplicate, for a dialog without actions, and while the constructor has not
    // reached them yet.
    if (!m_actionArea)
        return;
    // The card's width less its 1-pixel border on each side.
    const double outer = width() - 2;
    if (m_options.singleConfirm) {
        // A card 480 wide has 478 inside its border, and margins of 12 leave a button of 454.
        const double w = outer - 24;
        m_confirm->setGeometry(12, 8, int(w), 46);
        m_actionArea->setFixedHeight(8 + 46 + 12);
        return;
    }
    const double avail = outer - 16;
    QList<QPushButton *> buttons = m_actionButtons;
    bool row = false;
    if (m_options.actions) {
        row = DialogLayout::customActionsInRow(avail, int(buttons.size()));
    } else {
        row = DialogLayout::defaultButtonsSideBySide(avail);
        // Side by side, cancel is on the left and confirm on the right; stacked, confirm comes
        // first.
        buttons
            = row ? QList<QPushButton *> {m_cancel, m_confirm} : QList<QPushButton *> {m_confirm, m_cancel};
    }
    // An empty list of custom actions is allowed and takes no height.
    if (buttons.isEmpty()) {
        m_actionArea->setFixedHeight(0);
        return;
    }
    const int n = int(buttons.size());
    if (row) {
        // Each position is rounded from the exact width, so rounding errors do not add up. Three
        // buttons in 480 are 154.67 wide and start at 8, 171 and 333.
        const double w = (avail - (n - 1) * 8.0) / n;
        for (int i = 0; i < n; ++i)
            buttons[i]->setGeometry(int(std::lround(8 + i * (w + 8))), 8, int(std::lround(w)), 44);
        m_actionArea->setFixedHeight(8 + 44 + 8);
    } else {
        for (int i = 0; i < n; ++i)
            buttons[i]->setGeometry(8, 8 + i * (44 + 8), int(avail), 44);
        // Two stacked buttons make 8 + 88 + 8 + 8 = 112.
        m_actionArea->setFixedHeight(8 + n * 44 + (n - 1) * 8 + 8);
    }
}

void CraftedDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutActions();
}

// Closes without running onCancel, unlike Escape and the cancel button. The barrier uses it.
void CraftedDialog::dismiss()
{
    close({});
}

void CraftedDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_duplicate) {
        // Enter presses the focused button, else the confirm button, else the one primary action.
        QPushButton *target = qobject_cast<QPushButton *>(focusWidget());
        // Any push button inside the dialog counts when focused, including one in the content.
        if (!target || !isAncestorOf(target)) {
            target = m_confirm;
            if (!target && m_options.actions) {
                QList<QPushButton *> primaries;
                for (qsizetype i = 0; i < m_actionButtons.size(); ++i) {
                    if ((*m_options.actions)[i].isPrimary)
                        primaries.append(m_actionButtons[i]);
                }
                // With no primary action, or with two or more, there is no clear choice and Enter
                // does nothing.
                if (primaries.size() == 1)
                    target = primaries.front();
            }
        }
        // A disabled target still uses up the key, so Enter is not passed on to the parent.
        if (target && target->isEnabled())
            target->click();
    } else if (event->key() == Qt::Key_Escape && !m_duplicate) {
        // A dialog that hands its closing to its owner (an adaptive modal) lets the owner close it.
        if (m_options.showCloseButton && m_options.onClose)
            m_options.onClose();
        else
            close(m_options.onCancel);
    } else
        QWidget::keyPressEvent(event);
}

void CraftedDialog::paintEvent(QPaintEvent *)
{
    if (m_duplicate)
        return;
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Keep in step with the base colour in refreshColors().
    const QRgb fill = m_options.backgroundColor.value_or(
        raisedSurface(th, m_options.pageColoured ? th.scaffoldBackground : s.surfaceContainerLow));
    KitPaint::roundedBox(p, card, cardRadius, fill, colors::withAlpha(s.outlineVariant, 0.55), 1);
    // The accent strip: 4 high, top corners rounded with the card.
    QPainterPath clip;
    clip.addRoundedRect(card, cardRadius, cardRadius);
    p.save();
    // The strip is a plain rectangle; the clip cuts its upper corners to the card's curve.
    p.setClipPath(clip);
    // The colours are spread evenly from left to right: three sit at 0, 0.5 and 1. A single one is
    // put at 0, which avoids dividing by zero.
    QLinearGradient g(card.topLeft(), card.topRight());
    for (int i = 0; i < m_strip.size(); ++i)
        g.setColorAt(m_strip.size() == 1 ? 0 : double(i) / (m_strip.size() - 1), qc(m_strip[i]));
    p.fillRect(QRectF(card.left(), card.top(), card.width(), 4), g);
    p.restore();
}

namespace {

constexpr double backdropSigma = 6;
// The backdrop is blurred at a quarter of its pixels across, then drawn back at full size: a blur
// this wide loses nothing by it, and costs a sixtieth.
constexpr double backdropScale = 0.25;

// The dimmed barrier that holds a dialog centred over its window. Behind the card it draws the window
// blurred, clipped to the card's rounded shape.
class DialogOverlay : public QWidget {
public:
    DialogOverlay(QWidget *window, CraftedDialog *dialog, bool barrierDismissible, QWidget *opener)
        : QWidget(window), m_dialog(dialog), m_barrierDismissible(barrierDismissible), m_return(opener)
    {
        // Makes the overlay the dialog's parent, so deleting the overlay deletes the dialog with
        // it.
        dialog->setParent(this);
        // The way back for close(), which hides and deletes the overlay in place of the dialog
        // alone.
        dialog->setProperty("kitOverlay", QVariant::fromValue<QWidget *>(this));
        setGeometry(window->rect());
        // A child does not follow its parent's size by itself, so the overlay watches the window
        // for resizes.
        window->installEventFilter(this);
        // The card's height follows its content once its texts are laid out in their fonts.
        dialog->installEventFilter(this);
        place();
        show();
        raise();
        dialog->show();
        // Shown, the texts have their fonts and the height for the width is final.
        place();
        // Only after the overlay and dialog are shown and placed, so that the focus lands on a
        // visible dialog before it is announced.
        dialog->setFocus();
        CraftedAccessible::announceDialog(dialog);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The flag keeps a paint reached while the window is being rendered from starting another
        // grab.
        if (m_backdropStale && !m_grabbing)
            grabBackdrop();
        QPainter p(this);
        // Drawn before the scrim, so the blurred part is dimmed like the rest of the window. The
        // card is a child and paints over it afterwards.
        if (m_dialog && !m_backdrop.isNull())
            p.drawImage(m_dialog->geometry().topLeft(), m_backdrop);
        p.fillRect(rect(), qc(colors::withAlpha(KitTheme::current().scheme.scrim, 0.48)));
        if (m_dialog)
            KitPaint::shadows(p, QRectF(m_dialog->geometry()), cardRadius,
                {{colors::withAlpha(KitTheme::current().scheme.shadow, 0.18), QPointF(0, 8), 24, 0}});
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // The window under the card is laid out anew.
            m_backdropStale = true;
            place();
        } else if (watched == m_dialog && event->type() == QEvent::LayoutRequest && !m_placeQueued) {
            // Placed once the dialog's own layout has taken the change.
            m_placeQueued = true;
            // Several layout requests before the next turn of the event loop lead to one
            // placement.
            QTimer::singleShot(0, this, [this] {
                m_placeQueued = false;
                place();
            });
        }
        // The events are only observed; the window and the dialog still get them.
        return QWidget::eventFilter(watched, event);
    }
    void changeEvent(QEvent *event) override
    {
        // A new theme repaints the window under the card too.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            m_backdropStale = true;
        QWidget::changeEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        // Closed (not hidden with its window): the focus goes back before Qt hands it on.
        if (isHidden() && parentWidget()->isVisible())
            m_return.restore(this);
        QWidget::hideEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press inside the card that no child took also arrives here, so the position is checked
        // before dismissing.
        if (m_barrierDismissible && m_dialog && !m_dialog->geometry().contains(event->position().toPoint()))
            m_dialog->dismiss();
    }

private:
    void place()
    {
        if (!m_dialog)
            return;
        // Leaves 24 on each side in a narrow window and stops at the dialog's maximum: a window of
        // 400 gives 352, one of 1000 gives a 480 card its full width. The floor of 0 covers
        // windows narrower than 48.
        const int w = std::min(m_dialog->maximumWidth(), std::max(0, width() - 48));
        // Wrapped texts make the height depend on the width. When the layout has no such height,
        // the size hint serves instead.
        m_dialog->resize(
            w, m_dialog->heightForWidth(w) > 0 ? m_dialog->heightForWidth(w) : m_dialog->sizeHint().height());
        m_dialog->move((width() - m_dialog->width()) / 2, (height() - m_dialog->height()) / 2);
        // Taken at the next paint (rendering the window here would lay it out from inside its own
        // resize), and only when the card moved or changed its size: a change of its content alone
        // leaves the same window under it.
        if (m_dialog->geometry() != m_placed) {
            m_placed = m_dialog->geometry();
            m_backdropStale = true;
            update();
        }
    }

    // The window as it stands under the card, without this barrier, blurred once per placement and
    // cut to the card's rounded shape.
    void grabBackdrop()
    {
        if (!m_dialog)
            return;
        m_grabbing = true;
        m_backdropStale = false;
        // Resets the flag on every way out, including the early return below.
        const auto done = qScopeGuard([this] { m_grabbing = false; });
        QWidget *window = parentWidget();
        // A pixel three sigmas away still has a slight part in the blur, so 18 more pixels are
        // taken around the card. Without them its edges would blur towards transparent.
        const int margin = int(std::ceil(backdropSigma * 3));
        const QRect card = m_dialog->geometry();
        const QRect area = card.adjusted(-margin, -margin, margin, margin).intersected(window->rect());
        // The card lies outside the window. The null image tells paintEvent() to draw no backdrop.
        if (area.isEmpty()) {
            m_backdrop = QImage();
            return;
        }
        // The picture is taken in device pixels, so sizes are multiplied by the ratio while the
        // painter goes on working in logical ones.
        const qreal dpr = window->devicePixelRatioF();
        QImage shot(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(dpr);
        shot.fill(Qt::transparent);
        {
            QPainter p(&shot);
            // The window's background alone, without its children: this overlay is one of them and
            // must stay out of the picture. The others follow one by one.
            window->render(&p, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
            // The child list runs from bottom to top, so widgets that overlap are painted in the
            // right order.
            for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (child == this || !child->isVisible() || child->isWindow())
                    continue;
                // The wanted area in the child's own coordinates, cut to the child. Nothing is
                // drawn for a child that lies elsewhere.
                const QRegion source = QRegion(area.translated(-child->pos())).intersected(child->rect());
                if (source.isEmpty())
                    continue;
                // The target is where the visible piece sits within the area. For an area starting
                // at (82, 82), a child at (200, 150) is drawn at (118, 68).
                child->render(&p, child->pos() + source.boundingRect().topLeft() - area.topLeft(), source,
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
        }
        // At least one pixel each way, as a very thin area would round down to nothing.
        const QSize small = (QSizeF(shot.size()) * backdropScale).toSize().expandedTo(QSize(1, 1));
        // The sigma shrinks with the image: at a device ratio of 2 it is 6 * 2 * 0.25 = 3 pixels.
        const QImage blurred
            = KitPaint::gaussianBlur(shot.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                backdropSigma * dpr * backdropScale);
        m_backdrop = QImage(card.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_backdrop.setDevicePixelRatio(dpr);
        m_backdrop.fill(Qt::transparent);
        QPainter p(&m_backdrop);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(
            QRectF(QPointF(), card.size()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
        // Serves as a mask: the mode set next keeps the blurred image where this shape is opaque,
        // so the colour itself never shows.
        p.fillPath(shape, Qt::black);
        // Drawn back at full size inside the shape only.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The area is larger than the card, so it starts at a negative offset, and the extra
        // margin falls outside the image.
        p.drawImage(QRectF(area.translated(-card.topLeft())), blurred);
    }

    QPointer<CraftedDialog> m_dialog;
    bool m_barrierDismissible;
    ModalFocusReturn m_return;
    QImage m_backdrop; // of the card's size
    QRect m_placed;
    bool m_backdropStale = true;
    bool m_grabbing = false;
    bool m_placeQueued = false;
};

} // namespace

void CraftedDialog::open(CraftedDialog *dialog, QWidget *parent, bool barrierDismissible)
{
    // Without a parent there is no window to dim, so the dialog is shown on its own and
    // barrierDismissible has no effect.
    QWidget *window = parent ? parent->window() : nullptr;
    if (!window) {
        dialog->show();
        return;
    }
    // Not leaked: the window is its parent, and close() deletes it sooner. The parent is also
    // passed as the opener for giving the focus back.
    new DialogOverlay(window, dialog, barrierDismissible, parent);
}

CraftedDialog *craftedInputDialog(const QString &title, const QString &initialText,
    std::function<void(const QString &)> onSubmit, QWidget *parent)
{
    // Made without a parent because the editor that will own it exists only once the dialog is
    // built.
    auto *document = new QTextDocument(initialText);
    auto *dialog = new CraftedInputDialog(title, document, std::move(onSubmit), parent);
    // A document of the dialog's own: it goes with its editor.
    document->setParent(dialog->editor());
    return dialog;
}

} // namespace core
