/*
 * Draws two parts of the account forms: a country picker over a searchable dropdown, and the phone
 * icon with a dial code that starts a phone field. The picker hands the dropdown country codes
 * only; its labels, its flag and the change callback look the code up again in a copied list. The
 * prefix measures and paints itself with the same constants and font, so the two sides must change
 * together. Neither class calls the other: a new country leaves through onChanged, and a new dial
 * code comes in through setDialCode.
 */
#include "features/auth/presentation/widgets/auth_country_field.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/service/flag_service.h"
#include "features/auth/presentation/widgets/auth_controls.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

namespace auth {

// The name Malta with the dial code +356 gives "Malta (+356)". It is static, so the list's label
// callback can call it without holding the field.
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
    // The callbacks below own this copy and so need no pointer to the field. QList shares its
    // data, so further copies cost little.
    const QList<core::Country> list = m_countries;
    // Walks the list and returns the first country with this code. An unknown code gives nullopt,
    // which each caller below answers in its own way.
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
    // Compact changes the closed field alone: code MT with name Malta shows MT there instead of
    // Malta, while the open list keeps its long label.
    options.triggerLabel = [find, compact](const QVariant &value) -> std::optional<QString> {
        if (const auto country = find(value))
            return (compact ? country->code : country->name);
        return core::kitText(QStringLiteral("selectCountry"));
    };
    // The flag before the code, drawn once per country; a country without one shows the globe.
    auto flags = std::make_shared<QHash<QString, QImage>>();
    // The hash sits behind a shared pointer so that copies of this callback fill one cache. A null
    // image is stored like any other, so a country without a flag is looked up once and not at
    // each paint.
    options.triggerImage = [find, flags](const QVariant &value) -> QImage {
        const auto country = find(value);
        if (!country)
            return {};
        auto cached = flags->constFind(country->code);
        if (cached == flags->constEnd())
            cached = flags->insert(country->code,
                core::FlagService::instance().getFlag(country->code, 3, 15, 20, qApp->devicePixelRatio()));
        return *cached;
    };
    options.triggerIcon = [](const QVariant &) -> std::optional<char32_t> { return core::KitIcon::globe; };
    options.iconColor = theme.scheme.onSurfaceVariant;
    options.iconPadding = {0, 0, 6, 0};
    options.customButtonPadding = {12, 0, 12, 0};
    options.triggerFontWeight = 700;
    // The box of the text fields beside it: their height, fill, border and corners.
    const int height = core::CraftedTextFormField::lineBoxHeight;
    options.customButtonHeight = height;
    options.buttonHeight = height;
    options.customButtonRadius = theme.input.enabled.radius;
    options.triggerBackgroundColor = theme.input.fill;
    options.borderColor = theme.input.enabled.color;
    options.borderWidth = theme.input.enabled.width;
    options.focusedBorderColor = theme.input.focused.color;
    options.minDropdownWidth = 250;
    options.maxDropdownWidth = 360;
    options.itemHeight = 44;
    options.fillWidth = true;
    options.textColor = theme.scheme.onSurface;
    // The dropdown reports a code, but the caller wants the whole country. A code that is not in
    // the list is dropped, and an empty onChanged is allowed.
    options.onChanged = [find, onChanged = std::move(onChanged)](const QVariant &value) {
        if (const auto country = find(value); country && onChanged)
            onChanged(*country);
    };
    m_dropdown = new core::CraftedDropdownField(options, this);
    m_dropdown->setObjectName(QStringLiteral("countryField"));
    column->addWidget(m_dropdown);
    // Focus given to this wrapper goes on to the dropdown, so a form can treat the wrapper as the
    // input itself.
    setFocusProxy(m_dropdown);
}

namespace {

constexpr int phoneIconSize = 20;
constexpr int dialCodeGap = 8;

// Reads the theme at each call instead of keeping the font, so measuring and painting both follow
// a theme change.
QFont dialCodeFont()
{
    return core::KitTheme::current().text.bodyMedium.withSize(14).withWeight(600).font();
}

} // namespace

AuthPhonePrefix::AuthPhonePrefix(std::optional<QString> dialCode, QWidget *parent)
    : QWidget(parent), m_dialCode(std::move(dialCode))
{
    setObjectName(QStringLiteral("phonePrefix"));
    // A new theme can change the font's width, so the layout has to ask for the size again before
    // the repaint.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void AuthPhonePrefix::setDialCode(const std::optional<QString> &dialCode)
{
    if (dialCode == m_dialCode)
        return;
    m_dialCode = dialCode;
    updateGeometry();
    update();
}

// A dial code 30 pixels wide gives 20 + 8 + 30 + 1 = 59; without a code the width is 20. The added
// pixel keeps the text box slightly wider than the text.
QSize AuthPhonePrefix::sizeHint() const
{
    int width = phoneIconSize;
    if (m_dialCode)
        width += dialCodeGap + QFontMetrics(dialCodeFont()).horizontalAdvance(*m_dialCode) + 1;
    return {width, std::max(phoneIconSize, QFontMetrics(dialCodeFont()).height())};
}

void AuthPhonePrefix::paintEvent(QPaintEvent *)
{
    const auto &s = core::KitTheme::current().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Right to left puts the icon at the right edge and the code before it. At a width of 59 the
    // icon then starts at 39 and the text box covers 0 to 31; left to right the text starts at 28,
    // again 31 wide.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon(
        rtl ? width() - phoneIconSize : 0, (height() - phoneIconSize) / 2.0, phoneIconSize, phoneIconSize);
    core::KitPaint::icon(p, icon, AuthIcon::phone, phoneIconSize, s.onSurfaceVariant);
    if (!m_dialCode)
        return;
    p.setFont(dialCodeFont());
    p.setPen(core::qc(s.onSurface));
    const QRectF text = rtl
        ? QRectF(0, 0, width() - phoneIconSize - dialCodeGap, height())
        : QRectF(phoneIconSize + dialCodeGap, 0, width() - phoneIconSize - dialCodeGap, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, *m_dialCode);
}

} // namespace auth
