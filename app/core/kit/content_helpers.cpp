/*
 * Holds building blocks for page content: widgets that put off or repeat costly work only when
 * needed, the message for an empty property list, and the picker for market property types. The
 * width-based builder keeps its content until the width changes or it is invalidated, and the tab
 * wrapper hides its child while that child's page is not in front. The amount widget formats
 * asynchronously: each new amount or setting starts a numbered run, shows a pending view, and
 * replaces it when that run ends. A run whose number is out of date shows nothing.
 */
#include "core/kit/content_helpers.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/empty_state_animation.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/service/ui_visibility_service.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace core {

// Nothing is built here, because the width is not settled yet; the first resize event brings it.
WidthCachedLayoutBuilder::WidthCachedLayoutBuilder(Builder builder, QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder))
{
}

// Forgetting the width as well as the content makes ensure build again even though the width is
// the same.
void WidthCachedLayoutBuilder::invalidate()
{
    delete m_content.data();
    m_width.reset();
    if (isVisible())
        ensure(width());
}

// Runs the builder only when the width differs from the last build or there is no content. A
// builder that returns null is therefore asked again on the next call, even at the same width.
void WidthCachedLayoutBuilder::ensure(int width)
{
    if (m_content && m_width == width)
        return;
    delete m_content.data();
    m_width = width;
    ++m_builds;
    m_content = m_builder(width);
    if (m_content) {
        // Changing a widget's parent hides it, and a child added to a visible parent does not
        // appear by itself, so show is needed after this.
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->show();
    }
}

void WidthCachedLayoutBuilder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensure(width());
    // The content is in no layout. When only the height changes, ensure returns early and this
    // line is what resizes the content.
    if (m_content)
        m_content->setGeometry(rect());
}

HeavyContentOptimizer::HeavyContentOptimizer(
    int tabIndex, QWidget *child, std::function<bool()> routeIsCurrent, QWidget *parent)
    : QWidget(parent), m_tabIndex(tabIndex), m_child(child), m_routeIsCurrent(std::move(routeIsCurrent))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    // The event's value is not used: the answer is worked out again from the service.
    QPointer<HeavyContentOptimizer> self(this);
    // The callback holds a guarded pointer, so an event that arrives after the widget is gone does
    // nothing.
    m_subscription
        = UiVisibilityService::instance().shouldRenderContentForTab(m_tabIndex).subscribe([self](bool) {
              if (self)
                  self->refresh();
          });
    // Sets the starting visibility without relying on the subscription to send a first event.
    refresh();
}

void HeavyContentOptimizer::refresh()
{
    const auto &service = UiVisibilityService::instance();
    // A pushed route counts as covering the child unless the callback says the child's own route
    // is the current one. Without a callback, every pushed route hides the child.
    const bool pushed = service.routePushed() && !(m_routeIsCurrent && m_routeIsCurrent());
    m_visible = service.tabIndex() == m_tabIndex && !pushed;
    // The child is hidden, not deleted, so it keeps its state for when the tab comes back.
    m_child->setVisible(m_visible);
}

// No level is treated as the site level. The site case leaves the switch, so the last return
// serves both it and values outside the enum.
QString NoPropertyMessage::animationAsset(std::optional<PropertyType> level)
{
    switch (level.value_or(PropertyType::site)) {
    case PropertyType::room:
        return QStringLiteral("assets/animations/empty_room.json");
    case PropertyType::floor:
        return QStringLiteral("assets/animations/empty_floor.json");
    case PropertyType::building:
        return QStringLiteral("assets/animations/empty_building.json");
    case PropertyType::site:
        break;
    }
    return QStringLiteral("assets/animations/empty_site.json");
}

// The first key is for the title and the second for the message below it; both are translated by
// the caller.
std::pair<QString, QString> NoPropertyMessage::textKeys(std::optional<PropertyType> level)
{
    switch (level.value_or(PropertyType::site)) {
    case PropertyType::room:
        return {QStringLiteral("noRoomsAddedYet"), QStringLiteral("startManagingRooms")};
    case PropertyType::building:
        return {QStringLiteral("noBuildingsAddedYet"), QStringLiteral("startManagingBuildings")};
    case PropertyType::floor:
        return {QStringLiteral("noFloorsAddedYet"), QStringLiteral("startManagingFloors")};
    case PropertyType::site:
        break;
    }
    return {QStringLiteral("noPropertiesAddedYet"), QStringLiteral("startManagingProperties")};
}

NoPropertyMessage::NoPropertyMessage(std::optional<PropertyType> level, QWidget *parent) : QWidget(parent)
{
    const Theme &th = KitTheme::current();
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(32, 0, 32, 0);
    auto *column = new QWidget;
    column->setMaximumWidth(400);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Indexed by the integer value of the level, so the order must match the declaration of
    // PropertyType, and a new level needs its own entry here or the lookup runs past the end.
    const char32_t icons[] = {NavIcon::site, NavIcon::building, NavIcon::floor, NavIcon::room};
    col->addWidget(
        new EmptyStateAnimation(animationAsset(level), icons[int(level.value_or(PropertyType::site))]), 0,
        Qt::AlignHCenter);
    col->addSpacing(16);
    const auto [titleKey, messageKey] = textKeys(level);
    auto *title = new QLabel(kitText(titleKey));
    title->setObjectName(QStringLiteral("noPropertyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    TextStyle titleStyle = th.text.headlineSmall.withWeight(700);
    // The heading family replaces the style's own family only where one is defined for it;
    // otherwise the family stays.
    titleStyle.family = AppTypography::headingFamily(titleStyle.family).value_or(titleStyle.family);
    titleStyle.letterSpacing = -0.5;
    title->setFont(titleStyle.font());
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, qc(th.scheme.onSurface));
    title->setPalette(titlePalette);
    col->addWidget(title);
    col->addSpacing(8);
    auto *message = new QLabel(kitText(messageKey));
    message->setObjectName(QStringLiteral("noPropertyMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setFont(th.text.bodyMedium.font());
    QPalette messagePalette = message->palette();
    messagePalette.setColor(QPalette::WindowText, qc(th.scheme.onSurfaceVariant));
    message->setPalette(messagePalette);
    col->addWidget(message);
    col->addSpacing(16);
    outer->addWidget(column, 0, Qt::AlignCenter);
}

// The switch has no default, so compilers that check enum switches can warn when a new type lacks
// a name. A value outside the enum gives an empty string.
QString MarketPropertyTypeHelper::localizedName(MarketPropertyType type)
{
    switch (type) {
    case MarketPropertyType::house:
        return kitText(QStringLiteral("propertyTypeHouse"));
    case MarketPropertyType::apartment:
        return kitText(QStringLiteral("propertyTypeApartment"));
    case MarketPropertyType::commercial:
        return kitText(QStringLiteral("propertyTypeCommercial"));
    case MarketPropertyType::office:
        return kitText(QStringLiteral("propertyTypeOffice"));
    case MarketPropertyType::warehouse:
        return kitText(QStringLiteral("propertyTypeWarehouse"));
    case MarketPropertyType::land:
        return kitText(QStringLiteral("propertyTypeLand"));
    case MarketPropertyType::mixedUse:
        return kitText(QStringLiteral("propertyTypeMixedUse"));
    }
    return {};
}

// No type and an unknown type differ: the first gets the icon for a missing choice, the second the
// general category icon.
char32_t MarketPropertyTypeHelper::icon(std::optional<MarketPropertyType> type)
{
    if (!type)
        return 0xe15d; // remove circle outline
    switch (*type) {
    case MarketPropertyType::house:
        return 0xe88a;
    case MarketPropertyType::apartment:
        return 0xea40;
    case MarketPropertyType::commercial:
        return 0xea12; // storefront
    case MarketPropertyType::office:
        return 0xeb3f; // business centre
    case MarketPropertyType::warehouse:
        return 0xebb8;
    case MarketPropertyType::land:
        return 0xe564; // landscape
    case MarketPropertyType::mixedUse:
        return 0xe7ee; // domain
    }
    return 0xe574; // category
}

// Translates between the optional type of the caller and the QVariant of the dropdown, where an
// invalid variant stands for no type. The field is created without a parent, so the caller has to
// place it in a layout or give it one.
CraftedDropdownField *marketPropertyTypeDropdown(std::optional<MarketPropertyType> value,
    std::function<void(std::optional<MarketPropertyType>)> onChanged, bool enabled, bool floatingLabel,
    bool showOptionalNote, std::optional<QRgb> borderColor)
{
    CraftedDropdownOptions o;
    for (MarketPropertyType t : {MarketPropertyType::house, MarketPropertyType::apartment,
             MarketPropertyType::commercial, MarketPropertyType::office, MarketPropertyType::warehouse,
             MarketPropertyType::land, MarketPropertyType::mixedUse})
        o.items.append(QVariant::fromValue(t));
    if (value)
        o.value = QVariant::fromValue(*value);
    // The wrapper lets callers pass an empty callback, and hands on nullopt when the choice is
    // cleared.
    o.onChanged = [onChanged](const QVariant &v) {
        if (onChanged)
            onChanged(v.isValid() ? std::optional(v.value<MarketPropertyType>()) : std::nullopt);
    };
    o.enabled = enabled;
    o.mode = DropdownMode::normal;
    o.itemLabel = [](const QVariant &v) -> std::optional<QString> {
        return v.isValid() ? MarketPropertyTypeHelper::localizedName(v.value<MarketPropertyType>())
                           : kitText(QStringLiteral("notSet"));
    };
    o.itemIcon = [](const QVariant &v) -> std::optional<char32_t> {
        return MarketPropertyTypeHelper::icon(
            v.isValid() ? std::optional(v.value<MarketPropertyType>()) : std::nullopt);
    };
    // With no value the button shows the category icon, not the one that the item callback gives
    // for an invalid variant.
    o.leadingIcon = value ? MarketPropertyTypeHelper::icon(value) : 0xe574;
    o.useNativeButton = true;
    o.useCustomButton = false;
    o.fillWidth = true;
    if (floatingLabel) {
        o.nativeButtonStyle = CraftedNativeButtonStyle::materialFloatingLabel;
        o.label = QStringLiteral("propertyTypeOptional");
    }
    if (showOptionalNote)
        o.supportingText = QStringLiteral("optional");
    o.borderColor = borderColor;
    auto *field = new CraftedDropdownField(o);
    field->setObjectName(QStringLiteral("marketPropertyType"));
    return field;
}

CurrencyAmountBuilder::CurrencyAmountBuilder(double amount, CurrencyDisplaySettings settings,
    Formatter format, Builder builder, bool insideSkeleton, QWidget *parent)
    : QWidget(parent), m_amount(amount), m_settings(std::move(settings)), m_format(std::move(format)),
      m_builder(std::move(builder)), m_insideSkeleton(insideSkeleton)
{
    // The layout must exist before recompute, which already adds the first view to it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    recompute();
}

// Keeps a reference to the service, which must outlive the formatter. The reference is used before
// the first co_await, so nothing captured is needed once the coroutine has been suspended.
CurrencyAmountBuilder::Formatter CurrencyAmountBuilder::serviceFormatter(CurrencyExchangeService &service)
{
    return [&service](double amount, CurrencyDisplaySettings settings) -> QCoro::Task<QString> {
        auto text = service.formatForDisplay(amount, settings);
        co_return co_await std::move(text);
    };
}

void CurrencyAmountBuilder::setAmount(double amount)
{
    // Compared as reals: a NaN amount always counts as changed.
    if (amount == m_amount)
        return;
    m_amount = amount;
    recompute();
}

// Equal settings return early, which avoids a needless run and a flash of the pending view.
void CurrencyAmountBuilder::setSettings(const CurrencyDisplaySettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    recompute();
}

void CurrencyAmountBuilder::recompute()
{
    // Raised before the skeleton check too, so each call makes the runs before it out of date.
    const int generation = ++m_generation;
    if (m_insideSkeleton) {
        // Inside a skeleton the placeholder text is shown at once, and the formatter is not
        // called.
        show(QString(skeletonText()));
        return;
    }
    ++m_computations;
    // Must come before run: a formatter that finishes without suspending shows its result inside
    // that call, and a later pending view would cover it.
    show(Pending {});
    run(generation, m_amount, m_settings);
}

// The amount and settings are taken by value, so they stay unchanged in the coroutine while the
// members move on. An exception from the formatter becomes a failed outcome instead of escaping.
QCoro::Task<> CurrencyAmountBuilder::run(int generation, double amount, CurrencyDisplaySettings settings)
{
    QPointer<CurrencyAmountBuilder> self(this);
    Outcome outcome;
    try {
        auto text = m_format(amount, settings);
        outcome = co_await std::move(text);
    } catch (const std::exception &e) {
        outcome = Failed {QString::fromUtf8(e.what())};
    }
    // The widget may have been deleted during the wait, so the pointer is tested before the member
    // is read. If run 2 ends after run 3 has begun, 2 differs from 3 and its result is dropped.
    if (!self || generation != m_generation)
        co_return;
    show(outcome);
}

void CurrencyAmountBuilder::show(const Outcome &outcome)
{
    m_outcome = outcome;
    // A new view for every computation, so a stale text never stands under a new amount.
    delete m_view.data();
    // Without a builder, or when it returns null, the widget stays empty and only the outcome is
    // kept. Deleting the old view has already taken it out of the layout.
    m_view = m_builder ? m_builder(outcome) : nullptr;
    if (m_view)
        layout()->addWidget(m_view);
}

} // namespace core
