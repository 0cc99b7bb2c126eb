#include "features/auth/presentation/widgets/auth_country_field.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_text.h"

#include <QVBoxLayout>

namespace auth {

QString AuthCountryField::listLabel(const core::Country &country)
{
    return country.name + QStringLiteral(" (") + country.dialCode + u')';
}

AuthCountryField::AuthCountryField(const Theme &theme, QList<core::Country> countries,
    std::optional<core::Country> selected, bool compact, std::function<void(const core::Country &)> onChanged,
    QWidget *parent)
    : QWidget(parent), m_countries(std::move(countries))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const QList<core::Country> list = m_countries;
    auto find = [list](const QVariant &value) -> std::optional<core::Country> {
        for (const core::Country &country : list)
            if (country.code == value.toString())
                return country;
        return std::nullopt;
    };
    core::CraftedDropdownOptions options;
    options.mode = core::DropdownMode::search;
    for (const core::Country &country : m_countries)
        options.items.append(country.code);
    if (selected)
        options.value = selected->code;
    options.hint = QStringLiteral("selectCountry");
    options.itemLabel = [find](const QVariant &value) -> std::optional<QString> {
        if (const auto country = find(value))
            return country->name;
        return core::kitText(QStringLiteral("selectCountry"));
    };
    options.listItemLabel = [find](const QVariant &value) -> std::optional<QString> {
        if (const auto country = find(value))
            return listLabel(*country);
        return core::kitText(QStringLiteral("selectCountry"));
    };
    options.triggerLabel = [find, compact](const QVariant &value) -> std::optional<QString> {
        if (const auto country = find(value))
            return (compact ? country->code : country->name);
        return core::kitText(QStringLiteral("selectCountry"));
    };
    options.customButtonHeight = 52;
    options.buttonHeight = 52;
    options.customButtonRadius = 12;
    options.minDropdownWidth = 250;
    options.maxDropdownWidth = 360;
    options.itemHeight = 44;
    options.fillWidth = true;
    options.textColor = theme.scheme.onSurface;
    options.onChanged = [find, onChanged = std::move(onChanged)](const QVariant &value) {
        if (const auto country = find(value); country && onChanged)
            onChanged(*country);
    };
    m_dropdown = new core::CraftedDropdownField(options, this);
    m_dropdown->setObjectName(QStringLiteral("countryField"));
    column->addWidget(m_dropdown);
    setFocusProxy(m_dropdown);
}

} // namespace auth
