#include "core/kit/crafted_text_field.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int fieldHeight = 44;

// The editor's look; `dimmed` halves the text while the field loads.
void styleEditor(QLineEdit *edit, bool dimmed = false)
{
    const Theme &th = KitTheme::current();
    const double a = dimmed ? 0.5 : 1.0;
    edit->setFrame(false);
    edit->setFont(th.text.bodyMedium.withSize(14).withWeight(600).font());
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, qc(colors::withAlpha(th.scheme.onSurface, a)));
    p.setColor(QPalette::PlaceholderText, qc(colors::withAlpha(th.scheme.onSurfaceVariant, 0.6 * a)));
    p.setColor(QPalette::Highlight, qc(th.input.selection));
    p.setColor(QPalette::HighlightedText, qc(th.scheme.onSurface));
    edit->setPalette(p);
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
    p.setColor(QPalette::WindowText, qc(color));
    w->setPalette(p);
}

} // namespace

CraftedTextFormField::CraftedTextFormField(const Options &options, QLineEdit *controller, QWidget *parent)
    : QWidget(parent), m_options(options), m_internal(new QLineEdit(this)), m_controller(controller),
      m_controllerParent(controller ? controller->parentWidget() : nullptr), m_suffix(new QLabel(this)),
      m_spinner(new LoadingSpinner(14, this)), m_error(new QLabel(this))
{
    m_internal->setObjectName("field");
    m_suffix->setText(options.suffixText);
    m_error->hide();
    if (options.revealButton) {
        m_reveal = new QToolButton(this);
        m_reveal->setObjectName("reveal");
        m_reveal->setCheckable(true);
        m_reveal->setAutoRaise(true);
        connect(m_reveal, &QToolButton::toggled, this, &CraftedTextFormField::applyEcho);
    }
    setController(controller);
    setFocusProxy(effectiveController());
    setLoading(options.isLoading);
    followTheme(this, [this] { applyTheme(); });
}

CraftedTextFormField::~CraftedTextFormField()
{
    releaseController();
}

void CraftedTextFormField::applyTheme()
{
    const Theme &th = KitTheme::current();
    styleEditor(effectiveController(), m_options.isLoading);
    m_suffix->setFont(th.text.bodyMedium.withSize(14).withWeight(600).font());
    setTextColor(m_suffix, th.scheme.primary);
    m_error->setFont(th.input.errorText.font());
    setTextColor(m_error, th.scheme.error);
    if (m_reveal)
        m_reveal->setFont(iconFont(20));
    m_spinner->setColor(colors::withAlpha(th.scheme.primary, 0.5));
    updateGeometry();
    arrange();
    update();
}

void CraftedTextFormField::applyEcho()
{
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
    m_controller->setParent(m_controllerParent);
}

QLineEdit *CraftedTextFormField::effectiveController() const
{
    return m_controller ? m_controller.data() : m_internal;
}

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
    edit->setAccessibleName(m_options.labelText.isEmpty() ? m_options.hintText : m_options.labelText);
    edit->setEnabled(m_options.enabled);
    edit->installEventFilter(this);
    edit->show();
    m_internal->setVisible(edit == m_internal);
    setFocusProxy(edit);
    applyEcho();
    applyInitialValueIfNeeded();
    arrange();
}

void CraftedTextFormField::setInitialValue(const std::optional<QString> &value)
{
    if (value == m_options.initialValue)
        return;
    m_options.initialValue = value;
    applyInitialValueIfNeeded();
}

void CraftedTextFormField::applyInitialValueIfNeeded()
{
    QLineEdit *edit = effectiveController();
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
    effectiveController()->setReadOnly(loading);
    styleEditor(effectiveController(), loading);
    arrange();
    update();
}

bool CraftedTextFormField::validate()
{
    m_errorText = m_options.validator ? m_options.validator(effectiveController()->text()) : std::nullopt;
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    updateGeometry();
    arrange();
    update();
    return !m_errorText;
}

QString CraftedTextFormField::errorText() const
{
    return m_errorText.value_or(QString());
}

QSize CraftedTextFormField::sizeHint() const
{
    return {240, fieldHeight + (m_errorText ? m_error->sizeHint().height() + 4 : 0)};
}

void CraftedTextFormField::arrange()
{
    const Theme &th = KitTheme::current();
    int left = int(th.input.paddingH);
    if (m_options.prefixIcon)
        left = 8 + 20 + 8;
    int right = int(th.input.paddingH);
    const bool loading = m_options.isLoading;
    m_spinner->setVisible(loading);
    m_suffix->setVisible(!loading && !m_options.suffixText.isEmpty());
    if (m_reveal)
        m_reveal->setVisible(!loading);
    int x = width();
    if (loading) {
        // Spinner of 14 inside a padding of 13.
        x -= 13 + 14;
        m_spinner->move(x, (fieldHeight - 14) / 2);
        right = 13 + 14 + 13;
    } else {
        const bool hasSuffix = !m_options.suffixText.isEmpty();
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
    effectiveController()->setGeometry(left, 0, std::max(0, width() - left - right), fieldHeight);
    m_error->setGeometry(16, fieldHeight + 4, std::max(0, width() - 32), m_error->sizeHint().height());
}

void CraftedTextFormField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

bool CraftedTextFormField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == effectiveController()
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void CraftedTextFormField::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const InputTheme &in = th.input;
    QPainter p(this);
    if (m_options.isLoading)
        p.setOpacity(0.5);
    const QRectF box(0, 0, width(), fieldHeight);
    const bool focused = effectiveController()->hasFocus();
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
    col->addWidget(caption);
    col->addWidget(child);
}

CraftedSearchBar::CraftedSearchBar(QLineEdit *controller, const QString &hintText, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_clear(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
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
    connect(controller, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (onChanged)
            onChanged(t);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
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
    KitPaint::roundedBox(p, QRectF(rect()), 11, th.scheme.surfaceContainerLowest);
    const bool focused = m_controller->hasFocus();
    if (focused)
        KitPaint::roundedBox(p, QRectF(rect()), 11, 0, colors::withAlpha(th.scheme.primary, 0.65), 1.5);
    KitPaint::icon(
        p, QRectF(8, (height() - 20) / 2.0, 20, 20), KitIcon::search, 20, th.scheme.onSurfaceVariant);
    QPalette pal = m_controller->palette();
    pal.setColor(QPalette::Text, qc(focused ? th.scheme.primary : 0xFF757575));
    m_controller->setPalette(pal);
}

} // namespace core
