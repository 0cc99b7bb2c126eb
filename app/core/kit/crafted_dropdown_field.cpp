/*
 * Runs a drop-down trigger widget: it keeps the selected value, shows it through
 * DropdownTriggerPainter and opens a DropdownPopup to change it. Mouse and key input go to
 * requestOpen, the popup's picked signal comes back to pick, and a new value passes through
 * valueShown, which restarts the fade, refreshes accessibility and emits valueChanged. Two values
 * are held apart: m_options.value is the one the caller last gave, m_value the one now selected.
 * setOptions compares the two to decide whether the caller really means to move the selection.
 * m_popup is set while a menu is open and blocks a second one.
 */
#include "core/kit/crafted_dropdown_field.h"

#include "core/country.h"
#include "core/kit/crafted_accessible.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/dropdown_clearance_theme.h"
#include "core/kit/dropdown_logic.h"
#include "core/kit/dropdown_triggers.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPainter>
#include <QVariantAnimation>

namespace core {

CraftedDropdownField::CraftedDropdownField(const CraftedDropdownOptions &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_value(options.value), m_previousValue(options.value),
      m_fadeAnimation(new QVariantAnimation(this)), m_hoverAnimation(new QVariantAnimation(this))
{
    CraftedAccessible::install();
    setObjectName("craftedDropdown");
    // Its panels stay inside the window, 10 from the trigger.
    CraftedDropdownPopupClearanceTheme::install(this, {12, QMarginsF(), this, 10.0});
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    m_fadeAnimation->setStartValue(0.0);
    m_fadeAnimation->setEndValue(1.0);
    m_fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The fade always runs from 0 to 1, so its end points are set once here, while the hover
    // animation gets its end points on each enter and leave.
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        update();
    });
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverMix = v.toDouble();
        update();
    });
    // The value members already equal options.value, so this call sets up cursor, children and
    // size without going through valueShown, and construction emits no valueChanged.
    setOptions(options);
}

CraftedDropdownField::~CraftedDropdownField()
{
    // An open popup was built around this field, so it goes with it.
    if (m_popup)
        delete m_popup.data();
}

// Applies a whole new set of options and can be called repeatedly. The builder-made child widgets
// are deleted and built again each time, so no pointer to them may be kept across a call.
void CraftedDropdownField::setOptions(const CraftedDropdownOptions &options)
{
    const QVariant given = m_options.value;
    m_options = options;
    // The selection moves only when the caller's value differs from the one it gave last time.
    // Given 1 and then a pick of 2, passing 1 again keeps 2, while passing 3 moves to 3. A move
    // made here emits valueChanged but does not call onChanged.
    if (options.value != given && options.value != m_value) {
        const QVariant before = m_value;
        m_value = options.value;
        valueShown(before);
    }
    setCursor(options.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(options.enabled ? Qt::StrongFocus : Qt::NoFocus);
    // Both children go before the trigger kind is looked at, so a switch from styled to native
    // leaves no old widget behind.
    delete m_customContent;
    m_customContent = nullptr;
    delete m_trailing;
    m_trailing = nullptr;
    const CraftedDropdownOptions::ViewFn builder
        = options.customButtonBuilder ? options.customButtonBuilder : options.headerBuilder;
    if (trigger() == Trigger::styled && builder) {
        m_customContent = builder(m_value);
        if (m_customContent) {
            m_customContent->setParent(this);
            // Clicks must fall through to the field, whose mousePressEvent opens the menu.
            m_customContent->setAttribute(Qt::WA_TransparentForMouseEvents);
            // setParent hides a widget, so it has to be shown again explicitly.
            m_customContent->show();
        }
    }
    if (trigger() == Trigger::native && options.trailingBuilder) {
        m_trailing = options.trailingBuilder(m_value);
        if (m_trailing) {
            m_trailing->setParent(this);
            m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_trailing->show();
        }
    }
    if (options.width)
        setFixedWidth(int(*options.width));
    else
        setMinimumWidth(0), setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(options.fillWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(triggerHeight());
    DropdownTriggerPainter::layoutChildren(*this);
    updateAccessibility();
    updateGeometry();
    update();
}

CraftedDropdownField::Trigger CraftedDropdownField::trigger() const
{
    // The native trigger wins when both flags are set.
    if (m_options.useNativeButton)
        return Trigger::native;
    return m_options.useCustomButton ? Trigger::styled : Trigger::plain;
}

QList<QVariant> CraftedDropdownField::optionList() const
{
    return DropdownLogic::searchableItems(m_options.items, m_value, m_options.includeNullOption);
}

// Gives the text for an item when no label callback supplies one. An invalid variant is the "none"
// entry, and a Currency named Euro with code EUR reads "Euro (EUR)".
QString CraftedDropdownField::displayText(const QVariant &item)
{
    if (!item.isValid())
        return kitText("noneOption");
    if (item.metaType() == QMetaType::fromType<Country>())
        return item.value<Country>().name;
    if (item.metaType() == QMetaType::fromType<Currency>()) {
        const Currency c = item.value<Currency>();
        return QStringLiteral("%1 (%2)").arg(c.name, c.code);
    }
    if (item.metaType().flags() & QMetaType::IsEnumeration) {
        if (const QMetaObject *mo = item.metaType().metaObject()) {
            // indexOfEnumerator expects the unqualified name, so "core::DropdownMode" is cut to
            // "DropdownMode". An enum without a meta-object, or a value without a key, falls
            // through to the plain string conversion below.
            const QString name = QString::fromLatin1(item.metaType().name()).section(u':', -1);
            const int at = mo->indexOfEnumerator(name.toLatin1().constData());
            if (at >= 0) {
                if (const char *key = mo->enumerator(at).valueToKey(item.toInt()))
                    return DropdownLogic::humanizeIdentifier(QString::fromLatin1(key));
            }
        }
    }
    return DropdownLogic::humanizeIdentifier(item.toString());
}

QString CraftedDropdownField::listLabel(const QVariant &item) const
{
    // The most specific callback comes first. One that returns nullopt passes the item on to the
    // next, but an empty string counts as an answer and ends the search.
    for (const auto &fn : {m_options.listItemLabel, m_options.itemLabel, m_options.triggerLabel}) {
        if (fn) {
            if (const auto text = fn(item))
                return *text;
        }
    }
    return displayText(item);
}

QString CraftedDropdownField::triggerText(const QVariant &item) const
{
    // The list's own label callback is not consulted, so a row may read differently from the
    // closed trigger.
    for (const auto &fn : {m_options.triggerLabel, m_options.itemLabel}) {
        if (fn) {
            if (const auto text = fn(item))
                return *text;
        }
    }
    return displayText(item);
}

std::optional<char32_t> CraftedDropdownField::listIcon(const QVariant &item) const
{
    if (!m_options.showItemIcons)
        return std::nullopt;
    for (const auto &fn : {m_options.listItemIcon, m_options.itemIcon}) {
        if (fn) {
            // An icon of 0 counts as none, so the next callback still gets its chance.
            if (const auto icon = fn(item); icon && *icon)
                return icon;
        }
    }
    return std::nullopt;
}

std::optional<double> CraftedDropdownField::popupWidth() const
{
    DropdownLogic::WidthOptions w;
    w.dropdownWidth = m_options.dropdownWidth;
    w.fillWidth = m_options.fillWidth;
    w.autoDropdownWidth = m_options.autoDropdownWidth;
    w.width = m_options.width;
    w.minDropdownWidth = m_options.minDropdownWidth;
    w.maxDropdownWidth = m_options.maxDropdownWidth;
    w.itemPaddingH = m_options.itemPadding.left() + m_options.itemPadding.right();
    // The two lists run in parallel, one entry per option in the same order, so a label's width
    // can be matched with whether its row has an icon.
    QList<double> widths;
    QList<bool> icons;
    const QFontMetricsF fm(KitTheme::current().text.titleMedium.withSize(14).withWeight(600).font());
    for (const QVariant &item : optionList()) {
        widths.append(fm.horizontalAdvance(listLabel(item)));
        icons.append(listIcon(item).has_value());
    }
    return DropdownLogic::popupWidth(w, widths, icons);
}

double CraftedDropdownField::popupMaxHeight() const
{
    return DropdownLogic::popupHeight(
        int(optionList().size()), m_options.itemHeight, m_options.mode == DropdownMode::search);
}

QRgb CraftedDropdownField::defaultTriggerBackground()
{
    const Theme &th = KitTheme::current();
    return th.isDark() ? colors::over(colors::withAlpha(0xFFFFFFFF, 0.04), th.scheme.surfaceContainerHigh)
                       : th.scheme.surfaceContainerLowest;
}

DropdownPopup *CraftedDropdownField::popup() const
{
    // The unchecked cast holds because requestOpen stores nothing but a DropdownPopup; with no
    // menu open the result is null.
    return static_cast<DropdownPopup *>(m_popup.data());
}

// Does nothing when the field is disabled, a menu is already open or there are no options, so
// input handlers can call it freely.
void CraftedDropdownField::requestOpen()
{
    if (!m_options.enabled || m_popup || optionList().isEmpty() || !window())
        return;
    auto *popup = new DropdownPopup(this);
    // Stored before any signal goes out, so a listener on openChanged that calls requestOpen again
    // is stopped by the check above.
    m_popup = popup;
    connect(popup, &DropdownPopup::picked, this, &CraftedDropdownField::pick);
    connect(popup, &KitPopup::dismissed, this, [this] { menuStateChanged(false); });
    menuStateChanged(true);
    popup->open();
}

void CraftedDropdownField::closePopup()
{
    if (auto *p = popup())
        p->dismiss();
}

void CraftedDropdownField::menuStateChanged(bool open)
{
    // Cleared before openChanged is emitted, so listeners find popup() null and may open a new
    // menu. This only forgets the pointer; it does not delete the popup.
    if (!open)
        m_popup.clear();
    emit openChanged(open);
    CraftedAccessible::announceExpanded(this);
    // Focus returns to the trigger, so the keyboard can open the menu again at once.
    if (!open)
        setFocus(Qt::PopupFocusReason);
    updateAccessibility();
    update();
}

// The user's route to a new value, and the only one that calls onChanged. It runs after setValue,
// so valueChanged has already been emitted by then. Picking the current item again notifies
// nobody.
void CraftedDropdownField::pick(const QVariant &item)
{
    if (item == m_value)
        return;
    setValue(item);
    if (m_options.onChanged)
        m_options.onChanged(item);
}

// Changes the selection from code without calling onChanged. m_options.value stays as it was, so a
// later setOptions with the caller's old value does not undo this.
void CraftedDropdownField::setValue(const QVariant &value)
{
    if (value == m_value)
        return;
    const QVariant before = m_value;
    m_value = value;
    valueShown(before);
}

// The common tail of every change of selection; m_value must already hold the new value, and
// `before` the old one.
void CraftedDropdownField::valueShown(const QVariant &before)
{
    m_previousValue = before;
    const CraftedDropdownOptions::ViewFn builder
        = m_options.customButtonBuilder ? m_options.customButtonBuilder : m_options.headerBuilder;
    if (m_customContent && builder) {
        delete m_customContent;
        m_customContent = builder(m_value);
        if (m_customContent) {
            m_customContent->setParent(this);
            m_customContent->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_customContent->show();
        }
        DropdownTriggerPainter::layoutChildren(*this);
    }
    m_fadeAnimation->stop();
    m_fadeAnimation->setDuration(KitTheme::instance().duration(140));
    // With a duration of 0 there is nothing to animate, so the fade jumps straight to its finished
    // state.
    if (m_fadeAnimation->duration() == 0) {
        m_fade = 1;
    } else {
        m_fade = 0;
        m_fadeAnimation->start();
    }
    // The description is refreshed first, so whoever reacts to the signal or the announcement
    // reads the new value.
    updateAccessibility();
    emit valueChanged(m_value);
    CraftedAccessible::announceValue(this);
    update();
}

int CraftedDropdownField::triggerHeight() const
{
    return DropdownTriggerPainter::height(*this);
}

// Sets or, with nullopt, clears the error by passing a changed copy of the current options through
// setOptions, which also rebuilds the children and the height.
void CraftedDropdownField::setErrorText(const std::optional<QString> &error)
{
    CraftedDropdownOptions o = m_options;
    o.hasError = error.has_value();
    o.errorText = error.value_or(QString());
    o.value = m_options.value; // the value the caller gave stays; the one picked is kept
    setOptions(o);
}

QString CraftedDropdownField::subtext() const
{
    return m_options.hasError ? m_options.errorText : m_options.supportingText;
}

void CraftedDropdownField::setCaption(const QString &caption)
{
    m_caption = caption;
    updateAccessibility();
}

void CraftedDropdownField::updateAccessibility()
{
    const QString name = !m_options.label.isEmpty() ? kitText(m_options.label)
        : !m_caption.isEmpty()                      ? m_caption
                                                    : kitText(m_options.hint);
    // An owner that named the field (no label, caption or hint) keeps its name through picks.
    const bool ownerNamed = !accessibleName().isEmpty() && accessibleName() != m_ownName;
    // m_ownName remembers the last name set from here, which tells it apart from one set by an
    // owner. With no label, caption or hint the value's text serves as the name and follows each
    // pick. As soon as one of those exists, it replaces even an owner's name.
    if (!ownerNamed || !name.isEmpty()) {
        m_ownName = name.isEmpty() ? triggerText(m_value) : name;
        setAccessibleName(m_ownName);
    }
    // The value, then the line shown under a field-like trigger (its error or its help), as read.
    QStringList description {m_value.isValid() ? triggerText(m_value) : kitText(m_options.hint)};
    const QString line = trigger() == Trigger::native ? kitText(subtext()).trimmed() : QString();
    if (!line.isEmpty())
        description << line;
    // Empty parts are dropped so the join leaves no stray separator: "Red" with help "Pick one"
    // gives "Red. Pick one", and "Red" alone stays "Red".
    description.removeAll(QString());
    setAccessibleDescription(description.join(QStringLiteral(". ")));
}

QSize CraftedDropdownField::sizeHint() const
{
    return {DropdownTriggerPainter::intrinsicWidth(*this), triggerHeight()};
}

QSize CraftedDropdownField::minimumSizeHint() const
{
    // Lets a layout squeeze the field to 80 at most: a hint of 200 gives 80, while a hint of 60
    // stays 60.
    return {std::min(sizeHint().width(), 80), triggerHeight()};
}

void CraftedDropdownField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    DropdownTriggerPainter::paint(*this, p);
}

void CraftedDropdownField::mousePressEvent(QMouseEvent *)
{
    if (m_options.enabled)
        requestOpen();
}

void CraftedDropdownField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
    case Qt::Key_F4:
        // These keys are consumed even when requestOpen declines; the others go to the base class
        // so that parents can still handle them.
        requestOpen();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CraftedDropdownField::enterEvent(QEnterEvent *)
{
    if (!m_options.enabled)
        return;
    m_hovered = true;
    m_hoverAnimation->stop();
    m_hoverAnimation->setDuration(KitTheme::instance().duration(130));
    // Starts from the current mix, so a pointer that leaves at 0.4 and returns continues without a
    // jump.
    m_hoverAnimation->setStartValue(m_hoverMix);
    m_hoverAnimation->setEndValue(1.0);
    m_hoverAnimation->start();
}

// Unlike enterEvent, this has no check for enabled, so a field disabled under the pointer still
// loses its highlight.
void CraftedDropdownField::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_hoverAnimation->stop();
    m_hoverAnimation->setDuration(KitTheme::instance().duration(130));
    m_hoverAnimation->setStartValue(m_hoverMix);
    m_hoverAnimation->setEndValue(0.0);
    m_hoverAnimation->start();
}

void CraftedDropdownField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace core
