/*
 * Wraps a line edit supplied by the caller in a search bar of fixed height and keeps its look in
 * step with theme and text. The constructor passes the callbacks on to the bar, and theme and text
 * changes both end in applyLook, which sets font, placeholder colour, end margin and shadow again
 * each time. The line edit must not be null, as the constructor uses it at once.
 */
#include "features/properties/presentation/widgets/shared/property_search_field.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>

namespace properties {

PropertySearchField::PropertySearchField(QLineEdit *controller, Options options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_floating(options.isFloating)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_controller->setClearButtonEnabled(false);
    m_controller->setFrame(false);
    m_bar = new core::CraftedSearchBar(m_controller, options.hintText, this);
    m_bar->setObjectName(QStringLiteral("propertySearchField"));
    m_bar->background = [](const ::Theme &th) {
        return th.isDark() ? th.scheme.surfaceContainerHigh : th.scheme.surfaceContainerLowest;
    };
    m_bar->onChanged = options.onChanged;
    m_bar->onClear = options.onClear;
    // Calling an empty std::function throws, so Return is connected only when there is a handler.
    if (options.onSubmitted)
        connect(m_controller, &QLineEdit::returnPressed, this,
            [this, submitted = options.onSubmitted] { submitted(m_controller->text()); });
    row->addWidget(m_bar);
    setFixedHeight(fieldHeight);
    setFocusProxy(m_controller);
    // A little room at the end while empty; the clear button takes it once there is text.
    connect(m_controller, &QLineEdit::textChanged, this, [this] { applyLook(); });
    core::followTheme(this, [this] { applyLook(); });
}

void PropertySearchField::applyLook()
{
    const ::Theme &th = core::KitTheme::current();
    QFont hint = m_controller->font();
    hint.setPixelSize(14);
    hint.setWeight(QFont::Normal);
    m_controller->setFont(hint);
    QPalette pal = m_controller->palette();
    pal.setColor(QPalette::PlaceholderText, core::qc(th.scheme.onSurfaceVariant));
    m_controller->setPalette(pal);
    if (QLayout *inner = m_bar->layout()) {
        QMargins margins = inner->contentsMargins();
        // An empty field gets 10 pixels at the end, one with text gets 4.
        margins.setRight(m_controller->text().isEmpty() ? 4 + 6 : 4);
        inner->setContentsMargins(margins);
    }
    if (m_floating) {
        const QList<BoxShadow> shadows = AppAccentStyle::floatingControlShadows(th.scheme);
        // applyLook runs on each text change, so the effect is created once and found again here.
        auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(effect);
        }
        // One drop shadow effect draws a single shadow, so only the first of the list is used.
        if (!shadows.isEmpty()) {
            effect->setColor(core::qc(shadows.first().color));
            effect->setOffset(shadows.first().offset);
            effect->setBlurRadius(shadows.first().blurRadius);
        }
    }
    m_bar->update();
}

} // namespace properties
