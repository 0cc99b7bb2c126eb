#include "core/kit/crafted_pin_code_field.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace core {

namespace {

constexpr double boxWidth = 48;
constexpr double boxHeight = 52;
constexpr double boxGap = 8;
constexpr double boxRadius = 12;

} // namespace

CraftedPinCodeField::CraftedPinCodeField(int length, QWidget *parent) : QLineEdit(parent), m_length(length)
{
    setMaxLength(length);
    setFrame(false);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &value) {
        m_error = false;
        update();
        if (value.size() == m_length)
            emit completed(value);
    });
    connect(this, &QLineEdit::textChanged, this, [this] { update(); });
}

void CraftedPinCodeField::setError(bool error)
{
    if (m_error == error)
        return;
    m_error = error;
    update();
}

QSize CraftedPinCodeField::sizeHint() const
{
    return QSize(int(m_length * boxWidth + (m_length - 1) * boxGap), int(boxHeight));
}

QSize CraftedPinCodeField::minimumSizeHint() const
{
    return QSize(int(m_length * 28 + (m_length - 1) * 4), int(boxHeight));
}

QList<QRectF> CraftedPinCodeField::boxes() const
{
    const double gap = std::min(boxGap, width() / double(4 * m_length));
    const double w = std::min(boxWidth, (width() - (m_length - 1) * gap) / m_length);
    const double total = m_length * w + (m_length - 1) * gap;
    const double left = (width() - total) / 2;
    const double top = (height() - boxHeight) / 2;
    QList<QRectF> rects;
    for (int i = 0; i < m_length; ++i)
        rects << QRectF(left + i * (w + gap), top, w, boxHeight);
    return rects;
}

void CraftedPinCodeField::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString value = text();
    const int current = std::min<int>(int(value.size()), m_length - 1);
    const bool focused = hasFocus();
    QFont digits = th.text.titleLarge.withWeight(800).font();
    p.setFont(digits);
    const QList<QRectF> rects = boxes();
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF box = rects[i].adjusted(0.75, 0.75, -0.75, -0.75);
        const bool filled = i < value.size();
        const bool active = focused && i == current && !m_error;
        QRgb fill = s.surfaceContainerLow;
        QRgb border = s.outlineVariant;
        double borderWidth = 1;
        if (m_error) {
            fill = s.errorContainer;
            border = s.error;
            borderWidth = 1.5;
        } else if (active) {
            fill = AppAccentStyle::lightPrimary(s);
            border = s.primary;
            borderWidth = 1.5;
        } else if (filled) {
            fill = AppAccentStyle::lightPrimary(s);
            border = colors::withAlpha(s.primary, 0.8);
        }
        p.setPen(QPen(qc(border), borderWidth));
        p.setBrush(qc(fill));
        p.drawRoundedRect(box, boxRadius, boxRadius);
        if (filled) {
            p.setPen(qc(m_error ? s.onErrorContainer : s.onSurface));
            // A password-style field would hide them; a code is meant to be read back.
            p.drawText(box, Qt::AlignCenter, value.mid(i, 1));
        } else if (active) {
            const QRectF bar(box.center().x() - 1, box.center().y() - 11, 2, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(qc(s.primary));
            p.drawRoundedRect(bar, 2, 2);
        }
    }
}

} // namespace core
