/*
 * Builds the text inputs of the forms: a field that paints its own box around a QLineEdit or
 * QPlainTextEdit, a caption set above a field, and a search box. The form field shows one editor
 * at a time (its own, a caller's or the multi-line one), and editor(), text() and setText() route
 * to whichever that is. A change of loading state, error or editor is stored first, then arrange()
 * places the children by hand, since the field has no layout. Edits come back through the shown
 * editor's signal and leave as the field's textChanged. A caller's editor is only borrowed, so it
 * is handed back before the field is destroyed.
 */
#include "core/kit/crafted_text_field.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int fieldHeight = CraftedTextFormField::lineBoxHeight;

// An editor's font and colours; `dimmed` halves the text while the field loads.
void styleText(QWidget *edit, bool dimmed)
{
    // The base is transparent because the field paints its box underneath the editor. Dimming
    // multiplies the alphas: the placeholder goes from 0.6 to 0.3 while loading, the text from 1
    // to 0.5.
    const Theme &th = KitTheme::current();
    const double a = dimmed ? 0.5 : 1.0;
    edit->setFont(th.text.bodyMedium.withSize(14).withWeight(600).font());
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, qc(colors::withAlpha(th.scheme.onSurface, a)));
    p.setColor(QPalette::PlaceholderText, qc(colors::withAlpha(th.scheme.onSurfaceVariant, 0.6 * a)));
    p.setColor(QPalette::Highlight, qc(th.input.selection));
    p.setColor(QPalette::HighlightedText, qc(th.scheme.onSurface));
    edit->setPalette(p);
}

void styleEditor(QLineEdit *edit, bool dimmed = false)
{
    edit->setFrame(false);
    styleText(edit, dimmed);
    // The focus border is painted by the widget around the editor, so the native macOS ring would
    // be a second one.
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
}

QFont iconFont(int pixels)
{
    QFont f(KitIcon::family());
    f.setPixelSize(pixels);
    return f;
}

void setTextColor(QWidget *w, QRgb color)
{
    QPalette p = w->palette();
    // Labels draw with the WindowText role, whereas the editors styled above draw with Text.
    p.setColor(QPalette::WindowText, qc(color));
    w->setPalette(p);
}

} // namespace

// The caller's editor and its present parent are recorded in the initialiser list, before anything
// is reparented. When setController() runs below, m_controller already equals its argument, so it
// does not record the parent again.
CraftedTextFormField::CraftedTextFormField(const Options &options, QLineEdit *controller, QWidget *parent)
    : QWidget(parent), m_options(options), m_internal(new QLineEdit(this)), m_controller(controller),
      m_controllerParent(controller ? controller->parentWidget() : nullptr), m_suffix(new QLabel(this)),
      m_spinner(new LoadingSpinner(14, this)), m_error(new QLabel(this))
{
    m_internal->setObjectName("field");
    m_suffix->setText(options.suffixText);
    m_error->setObjectName("error");
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->hide();
    // Its height follows its width (a long error wraps): never fixed at a height from another width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Layouts consult heightForWidth() only when the policy says so; without this a wrapped error
    // would get no extra room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // QLineEdit enforces a length and a validator by itself. QPlainTextEdit has neither, so
    // filterMultiline() does that work for the multi-line editor.
    if (options.maxLength)
        m_internal->setMaxLength(*options.maxLength);
    // The group keeps an alternation such as a|b together when the pattern is anchored as a whole.
    if (!options.inputPattern.isEmpty())
        m_internal->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("(?:%1)").arg(options.inputPattern)), m_internal));
    // Silent while a caller's editor is shown. This also covers setController(nullptr), which
    // copies the text into this editor while m_controller is still set, so the copy is not
    // reported as an edit.
    connect(m_internal, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (!m_controller)
            emit textChanged(t);
    });
    if (options.maxLines > 1) {
        m_multiline = new QPlainTextEdit(this);
        m_multiline->setObjectName("field");
        m_multiline->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next field, as it does in a one-line editor, instead of typing a tab
        // character.
        m_multiline->setTabChangesFocus(true);
        m_multiline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multiline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_multiline->document()->setDocumentMargin(0);
        m_multiline->setPlaceholderText(options.hintText.isEmpty() ? options.labelText : options.hintText);
        m_multiline->setEnabled(options.enabled);
        m_multiline->installEventFilter(this);
        m_internal->hide();
        connect(m_multiline, &QPlainTextEdit::textChanged, this, [this] {
            // Filtering comes first, so that the box is measured on the accepted text and not on
            // input about to be undone.
            filterMultiline();
            // More lines grow the box up to its limit.
            updateGeometry();
            arrange();
        });
    }
    if (options.wrapHint && !m_multiline) {
        m_hint = new QLabel(this);
        m_hint->setObjectName("hint");
        m_hint->setWordWrap(true);
        m_hint->setTextFormat(Qt::PlainText);
        m_hint->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
        // The label lies over the editor, so clicks must pass through it to reach the editor.
        m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_hint->hide();
    }
    // Both options depend on whether the field is empty, so the children are placed again after
    // each reported change.
    if (m_hint || options.suffixWithTextOnly)
        connect(this, &CraftedTextFormField::textChanged, this, [this] { arrange(); });
    if (options.revealButton) {
        m_reveal = new QToolButton(this);
        m_reveal->setObjectName("reveal");
        m_reveal->setCheckable(true);
        m_reveal->setAutoRaise(true);
        connect(m_reveal, &QToolButton::toggled, this, &CraftedTextFormField::applyEcho);
    }
    // A prefixIcon wins over a prefix widget, which is then not adopted. The event filter sees the
    // prefix's layout requests, which is how a change in its size reaches arrange().
    if (options.prefix && !options.prefixIcon) {
        m_prefix = options.prefix;
        m_prefix->setParent(this);
        m_prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_prefix->installEventFilter(this);
        m_prefix->show();
    }
    // Comes after the optional children are created, because it calls editor(), applyEcho() and
    // arrange(), which all look at them.
    setController(controller);
    setFocusProxy(editor());
    // applyInitialValueIfNeeded() writes to the line edit only, so the multi-line editor gets its
    // starting text here. The text passes through filterMultiline(), and one that fails the
    // filters leaves the editor empty.
    if (m_multiline && options.initialValue)
        setText(*options.initialValue);
    setLoading(options.isLoading);
    followTheme(this, [this] { applyTheme(); });
}

QWidget *CraftedTextFormField::editor() const
{
    return m_multiline ? static_cast<QWidget *>(m_multiline) : effectiveController();
}

QString CraftedTextFormField::text() const
{
    return m_multiline ? m_multiline->toPlainText() : effectiveController()->text();
}

void CraftedTextFormField::setText(const QString &text)
{
    if (m_multiline)
        m_multiline->setPlainText(text);
    else
        effectiveController()->setText(text);
}

// Runs after the editor has already changed, so refusing an edit means restoring m_acceptedText.
// The length counts line breaks too. The pattern must match the complete text at each stage of
// typing, the empty text included: with \d{3}, a first digit alone is refused, where the one-line
// validator would let it stand as unfinished input.
void CraftedTextFormField::filterMultiline()
{
    QString t = m_multiline->toPlainText();
    bool accepted = true;
    if (m_options.maxLength && t.size() > *m_options.maxLength)
        accepted = false;
    if (!m_options.inputPattern.isEmpty()
        && !QRegularExpression(QRegularExpression::anchoredPattern(m_options.inputPattern))
                .match(t)
                .hasMatch())
        accepted = false;
    if (!accepted) {
        // Back to the last accepted text, the cursor where the typing stopped.
        const int typed = int(t.size() - m_acceptedText.size());
        // Typing X into "abc" after the b gives "abXc" with the cursor at 3. One character too
        // many was typed, so the cursor returns to 2, between b and c. A refused deletion makes
        // the difference negative, and the cursor stays where it is.
        const int cursor = m_multiline->textCursor().position() - std::max(0, typed);
        // Without the blocker, restoring the text would emit the editor's textChanged and enter
        // this filter again.
        const QSignalBlocker quiet(m_multiline);
        m_multiline->setPlainText(m_acceptedText);
        QTextCursor c = m_multiline->textCursor();
        c.setPosition(std::clamp(cursor, 0, int(m_acceptedText.size())));
        m_multiline->setTextCursor(c);
        return;
    }
    // Stored before the signal goes out, so a listener that sets the text again is compared with
    // the current value.
    m_acceptedText = t;
    emit textChanged(t);
}

void CraftedTextFormField::setCaption(const QString &caption)
{
    m_caption = caption;
    applyAccessibleName();
}

void CraftedTextFormField::applyAccessibleName()
{
    // The label comes first, then the caption above the field, then the hint. The name sits on the
    // editor, which holds the focus, so setController() has to apply it again after a swap.
    const QString name = !m_options.labelText.isEmpty() ? m_options.labelText
        : !m_caption.isEmpty()                          ? m_caption
                                                        : m_options.hintText;
    editor()->setAccessibleName(name);
}

CraftedTextFormField::~CraftedTextFormField()
{
    // Must happen before the QWidget destructor, which deletes the remaining children and would
    // take the caller's editor with them.
    releaseController();
}

void CraftedTextFormField::applyTheme()
{
    const Theme &th = KitTheme::current();
    // Only the editor in use is restyled; another one is styled when setController() brings it in.
    styleEditor(effectiveController(), m_options.isLoading);
    if (m_multiline)
        styleText(m_multiline, m_options.isLoading);
    m_suffix->setFont(th.text.bodyMedium.withSize(14).withWeight(600).font());
    setTextColor(m_suffix, th.scheme.primary);
    m_error->setFont(th.input.errorText.font());
    setTextColor(m_error, th.scheme.error);
    if (m_hint) {
        m_hint->setFont(th.text.bodySmall.withSize(12).withWeight(600).font());
        setTextColor(m_hint, colors::withAlpha(th.scheme.onSurfaceVariant, 0.6));
    }
    if (m_reveal)
        m_reveal->setFont(iconFont(20));
    m_spinner->setColor(colors::withAlpha(th.scheme.primary, 0.5));
    // New fonts can change the number and height of the lines, so the layout is asked to measure
    // the field again.
    updateGeometry();
    arrange();
    update();
}

void CraftedTextFormField::applyEcho()
{
    // Without a reveal button the echo mode is left as the editor has it. With one, a newly set
    // editor is masked at once unless the button is on, because setController() calls this too.
    if (!m_reveal)
        return;
    const bool shown = m_reveal->isChecked();
    const char32_t icon = shown ? KitIcon::visibilityOff : KitIcon::visibility;
    m_reveal->setText(QString::fromUcs4(&icon, 1));
    m_reveal->setAccessibleName(kitText(shown ? "hidePassword" : "showPassword"));
    effectiveController()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

void CraftedTextFormField::releaseController()
{
    // The caller's editor goes back where it came from, hidden; it is the caller's to delete.
    if (!m_controller)
        return;
    m_controller->removeEventFilter(this);
    m_controller->hide();
    // The former parent is held by a QPointer. If it has been destroyed meanwhile, the editor is
    // left without a parent, still hidden.
    m_controller->setParent(m_controllerParent);
}

QLineEdit *CraftedTextFormField::effectiveController() const
{
    // The QPointer turns null when the caller deletes its editor, and the field's own editor is
    // used from then on.
    return m_controller ? m_controller.data() : m_internal;
}

// The order matters. The old text is copied while the old editor is still known, the old editor is
// released with its own recorded parent, and only then is the new editor's parent recorded. That
// must precede setParent(this), or the field itself would be noted as the place to hand the editor
// back to. Passing the present editor again keeps the parent recorded earlier.
void CraftedTextFormField::setController(QLineEdit *controller)
{
    // Leaving a caller's editor keeps the text it held.
    if (m_controller && !controller)
        m_internal->setText(m_controller->text());
    if (m_controller && m_controller != controller)
        releaseController();
    if (controller && controller != m_controller)
        m_controllerParent = controller->parentWidget();
    m_controller = controller;
    QLineEdit *edit = effectiveController();
    edit->setParent(this);
    styleEditor(edit, m_options.isLoading);
    edit->setPlaceholderText(m_options.hintText.isEmpty() ? m_options.labelText : m_options.hintText);
    edit->setEnabled(m_options.enabled);
    if (edit != m_internal) {
        // The connection outlives the handing back of an editor. The comparison mutes one that the
        // field no longer shows, so its later edits are not reported as this field's.
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString &t) {
            if (m_controller == edit)
                emit textChanged(t);
        });
    }
    edit->installEventFilter(this);
    // setParent() hides a widget, so the editor has to be shown explicitly. In multi-line mode
    // both line edits stay hidden.
    edit->setVisible(!m_multiline);
    m_internal->setVisible(edit == m_internal && !m_multiline);
    setFocusProxy(editor());
    applyAccessibleName();
    applyEcho();
    applyInitialValueIfNeeded();
    arrange();
}

void CraftedTextFormField::setInitialValue(const std::optional<QString> &value)
{
    // An unchanged value returns early, so repeating it does not refill a field the user has
    // emptied.
    if (value == m_options.initialValue)
        return;
    m_options.initialValue = value;
    applyInitialValueIfNeeded();
}

void CraftedTextFormField::applyInitialValueIfNeeded()
{
    QLineEdit *edit = effectiveController();
    // Text already present wins, whether typed by the user or brought along by a caller's editor.
    if (m_options.initialValue && edit->text().isEmpty()) {
        edit->setText(*m_options.initialValue);
        edit->setCursorPosition(int(edit->text().size()));
    }
}

void CraftedTextFormField::setLoading(bool loading)
{
    m_options.isLoading = loading;
    // Dimmed and locked while a spinner turns in it. The dimming is painted, not an opacity effect:
    // effects nest badly (a modal's fade over them leaves the field blank).
    setAttribute(Qt::WA_TransparentForMouseEvents, loading);
    // Ignoring the mouse does not stop the keyboard, so a focused editor is made read-only as
    // well.
    effectiveController()->setReadOnly(loading);
    styleEditor(effectiveController(), loading);
    if (m_multiline) {
        m_multiline->setReadOnly(loading);
        styleText(m_multiline, loading);
    }
    arrange();
    update();
}

bool CraftedTextFormField::validate()
{
    // The result replaces the previous error, including one given through setErrorText(). With no
    // validator the field passes and any error is cleared.
    showError(m_options.validator ? m_options.validator(text()) : std::nullopt);
    return !m_errorText;
}

void CraftedTextFormField::setErrorText(const std::optional<QString> &error)
{
    showError(error);
}

void CraftedTextFormField::showError(const std::optional<QString> &error)
{
    m_errorText = error;
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    // The description sits on the editor, so assistive technology can offer the error along with
    // the focused control.
    editor()->setAccessibleDescription(m_errorText.value_or(QString()));
    updateGeometry();
    arrange();
    update();
}

QString CraftedTextFormField::errorText() const
{
    return m_errorText.value_or(QString());
}

// Counts laid-out lines, so a wrapped paragraph counts as several, and a block not laid out yet as
// one. The total is held between minLines and maxLines, which must be in that order for
// std::clamp. With a line of 20 and a vertical padding of 12, three lines give 60 + 24 + 6 = 90; a
// short text never goes below 44.
int CraftedTextFormField::boxHeight() const
{
    if (!m_multiline)
        return fieldHeight;
    const int line = QFontMetrics(m_multiline->font()).lineSpacing();
    const int padding = 2 * int(KitTheme::current().input.paddingV);
    int lines = 0;
    for (QTextBlock b = m_multiline->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, std::max(1, m_options.minLines), std::max(1, m_options.maxLines));
    // A few pixels beyond the lines, so that the editor does not scroll before its last line.
    return std::max(fieldHeight, lines * line + padding + 6);
}

int CraftedTextFormField::errorHeight(int width) const
{
    if (!m_errorText)
        return 0;
    // The gap of 4 and the inset of 16 on both sides must match where arrange() puts the label. At
    // a width of 240 the error wraps within 208.
    return 4 + m_error->heightForWidth(std::max(1, width - 32));
}

QSize CraftedTextFormField::sizeHint() const
{
    return {240, heightForWidth(width() > 0 ? width() : 240)};
}

QSize CraftedTextFormField::minimumSizeHint() const
{
    return {80, boxHeight()};
}

int CraftedTextFormField::heightForWidth(int width) const
{
    return boxHeight() + errorHeight(width);
}

// Works inwards from both ends: the leading control sets left, the trailing controls set right,
// and the editor gets what remains, never less than zero. The controls are centred on fieldHeight
// and not on the box, so in a tall multi-line box they stay beside the first line.
void CraftedTextFormField::arrange()
{
    const Theme &th = KitTheme::current();
    int left = int(th.input.paddingH);
    if (m_options.prefixIcon) {
        // An inset of 8, the icon of 20 and a gap of 8, matching where paintEvent() draws the
        // icon.
        left = 8 + 20 + 8;
    } else if (m_prefix) {
        // The prefix gets at most half the width, so a long one cannot push the editor out. One 60
        // wide gives left = 8 + 60 + 4 = 72.
        const QSize hint = m_prefix->sizeHint().boundedTo(QSize(std::max(0, width() / 2), fieldHeight));
        m_prefix->setGeometry(8, (fieldHeight - hint.height()) / 2, hint.width(), hint.height());
        left = 8 + hint.width() + 4;
    }
    int right = int(th.input.paddingH);
    const bool loading = m_options.isLoading;
    // In multi-line mode the suffix does not wait for text.
    const bool hasSuffix = !m_options.suffixText.isEmpty()
        && (!m_options.suffixWithTextOnly || m_multiline || !effectiveController()->text().isEmpty());
    m_spinner->setVisible(loading);
    m_suffix->setVisible(!loading && hasSuffix);
    if (m_reveal)
        m_reveal->setVisible(!loading);
    int x = width();
    if (loading) {
        // Spinner of 14 inside a padding of 13.
        x -= 13 + 14;
        m_spinner->move(x, (fieldHeight - 14) / 2);
        right = 13 + 14 + 13;
    } else {
        // At a width of 240 with a suffix 30 wide and a reveal button, the button starts at 200
        // and the suffix at 166, leaving right = 82. Without the button the suffix starts at 198
        // and right is 50.
        if (m_reveal) {
            x -= hasSuffix ? 4 : 8;
            x -= 36;
            m_reveal->setGeometry(x, (fieldHeight - 36) / 2, 36, 36);
        }
        if (hasSuffix) {
            // 12 at the end without a reveal button, else 4 and a 4 gap.
            x -= m_reveal ? 4 : 12;
            const int w = m_suffix->sizeHint().width();
            x -= w;
            m_suffix->setGeometry(x, 0, w, fieldHeight);
            x -= 8;
        }
        right = width() - x;
    }
    const int box = boxHeight();
    if (m_multiline) {
        const int pad = int(th.input.paddingV);
        m_multiline->setGeometry(left, pad, std::max(0, width() - left - right), std::max(0, box - 2 * pad));
    } else {
        const QRect editorRect(left, 0, std::max(0, width() - left - right), fieldHeight);
        effectiveController()->setGeometry(editorRect);
        if (m_hint)
            arrangeHint(editorRect);
    }
    const int inner = std::max(1, width() - 32);
    m_error->setGeometry(16, box + 4, inner, m_error->heightForWidth(inner));
}

void CraftedTextFormField::arrangeHint(const QRect &editorRect)
{
    QLineEdit *edit = effectiveController();
    const QString hint = m_options.hintText.isEmpty() ? m_options.labelText : m_options.hintText;
    // The line edit keeps a couple of pixels inside its edges.
    const QRect inner = editorRect.adjusted(2, 2, -2, -2);
    // Measured in the editor's own font. When the hint is too wide the placeholder is emptied, as
    // otherwise the cut hint would show through under the wrapped label.
    const bool fits = QFontMetrics(edit->font()).horizontalAdvance(hint) <= inner.width();
    edit->setPlaceholderText(fits ? hint : QString());
    m_hint->setText(hint);
    m_hint->setGeometry(inner);
    m_hint->setVisible(!fits && edit->text().isEmpty());
    m_hint->raise();
}

void CraftedTextFormField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The error wraps by width, so a new width can change the height this field asks its layout
    // for.
    if (event->oldSize().width() != width() && m_errorText)
        updateGeometry();
    arrange();
}

bool CraftedTextFormField::event(QEvent *event)
{
    // A child's size changed (the prefix's text): the editor makes room for it.
    if (event->type() == QEvent::LayoutRequest)
        arrange();
    return QWidget::event(event);
}

bool CraftedTextFormField::eventFilter(QObject *watched, QEvent *event)
{
    // The border is painted by this widget and depends on the editor's focus, so the field has to
    // repaint when the editor gains or loses it. The event itself is passed on.
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == m_prefix && event->type() == QEvent::LayoutRequest)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void CraftedTextFormField::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const InputTheme &in = th.input;
    QPainter p(this);
    // Matches the half alpha that styleText() gives the text, so box and text fade together.
    if (m_options.isLoading)
        p.setOpacity(0.5);
    const QRectF box(0, 0, width(), boxHeight());
    const bool focused = editor()->hasFocus();
    // Disabled outranks an error, and an error outranks plain focus but has a focused look of its
    // own.
    const BorderSpec &border = !m_options.enabled ? in.disabled
        : m_errorText                             ? (focused ? in.focusedError : in.error)
        : focused                                 ? in.focused
                                                  : in.enabled;
    KitPaint::roundedBox(p, box, border.radius, in.fill, border.color, border.width);
    if (m_options.prefixIcon)
        KitPaint::icon(
            p, QRectF(8, (fieldHeight - 20) / 2.0, 20, 20), m_options.prefixIcon, 20, th.scheme.primary);
}

CraftedLabel::CraftedLabel(const QString &label, QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *caption = new QLabel(kitText(label));
    caption->setObjectName("caption");
    followTextLook(
        caption, [](const Theme &th) { return th.text.bodySmall.withSize(13).withWeight(700); },
        [](const Theme &th) { return colors::withAlpha(th.scheme.onSurface, 0.75); });
    caption->setBuddy(child);
    // The caption names the field for assistive technology.
    if (auto *field = qobject_cast<CraftedTextFormField *>(child))
        field->setCaption(caption->text());
    else if (auto *dropdown = qobject_cast<CraftedDropdownField *>(child))
        dropdown->setCaption(caption->text());
    else if (QWidget *target = child->focusProxy() ? child->focusProxy() : child;
             target->accessibleName().isEmpty())
        target->setAccessibleName(caption->text());
    col->addWidget(caption);
    col->addWidget(child);
}

// Takes the editor as a child for good, so it is deleted with the bar, unlike the form field,
// which hands it back. The editor must not be null.
CraftedSearchBar::CraftedSearchBar(QLineEdit *controller, const QString &hintText, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_clear(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    // The left margin of 36 keeps the text clear of the search icon that paintEvent() draws at 8
    // with a size of 20.
    row->setContentsMargins(8 + 20 + 8, 4, 4, 4);
    row->setSpacing(0);
    controller->setParent(this);
    followTheme(this, [this] {
        styleEditor(m_controller);
        update();
    });
    controller->setPlaceholderText(kitText(hintText));
    controller->setAccessibleName(kitText(hintText));
    row->addWidget(controller, 1);
    m_clear->setObjectName("clear");
    m_clear->setFixedSize(32, 32);
    m_clear->setAutoRaise(true);
    QFont f(KitIcon::family());
    f.setPixelSize(20);
    m_clear->setFont(f);
    const char32_t close = KitIcon::close;
    m_clear->setText(QString::fromUcs4(&close, 1));
    m_clear->setAccessibleName(kitText("clearSearch"));
    row->addSpacing(2);
    row->addWidget(m_clear);
    setFocusProxy(controller);
    auto follow = [this] { m_clear->setVisible(!m_controller->text().isEmpty()); };
    connect(controller, &QLineEdit::textChanged, this, follow);
    // textEdited fires for the user's edits only, so text set from code moves the clear button but
    // does not call onChanged.
    connect(controller, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (onChanged)
            onChanged(t);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // clear() emits textChanged but not textEdited, so the owner has to be told here. When
        // onClear is set it is called in place of onChanged, not in addition.
        m_controller->clear();
        m_controller->setFocus();
        if (onClear)
            onClear();
        else if (onChanged)
            onChanged(QString());
    });
    follow();
}

void CraftedSearchBar::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    const QRgb fill = background ? background(th) : th.scheme.surfaceContainerLowest;
    KitPaint::roundedBox(p, QRectF(rect()), 11, fill);
    const bool focused = m_controller->hasFocus();
    if (focused)
        KitPaint::roundedBox(p, QRectF(rect()), 11, 0, colors::withAlpha(th.scheme.primary, 0.65), 1.5);
    KitPaint::icon(
        p, QRectF(8, (height() - 20) / 2.0, 20, 20), KitIcon::search, 20, th.scheme.onSurfaceVariant);
    QPalette pal = m_controller->palette();
    // The resting grey, unless it reads too faintly on the fill (dark themes, tinted fills).
    constexpr QRgb grey = 0xFF757575;
    // A translucent fill is first flattened over the surface, since that is what the eye sees
    // behind the text. By the usual WCAG ratio, this grey reaches about 4.6 on white and is kept,
    // but only about 3.6 on 0xFF1E1E1E, where the theme's colour takes over.
    const QRgb resting = colors::contrast(grey, colors::over(fill, th.scheme.surface)) >= 4.5
        ? grey
        : th.scheme.onSurfaceVariant;
    // Set while painting because it depends on the focus and the fill; it replaces the text colour
    // from styleEditor().
    pal.setColor(QPalette::Text, qc(focused ? th.scheme.primary : resting));
    m_controller->setPalette(pal);
}

} // namespace core
