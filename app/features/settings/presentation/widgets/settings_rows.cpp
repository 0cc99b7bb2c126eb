/*
 * Builds the rows of the settings page, where each control is filled from the bloc's state and
 * sends the user's choice back as an event. Nothing is stored here: the new settings return
 * through the scope's refresher, whose callbacks get the settings before and after a change and
 * bring the controls in line. Most change handlers first compare the choice with the state in
 * force and send nothing when they agree. The handlers live on after the building functions
 * return, so they hold the context by value and the bloc and page through QPointer. The bloc must
 * exist when the rows are built.
 */
#include "features/settings/presentation/widgets/settings_rows.h"

#include "config/theme/app_color_scheme.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/service/country_service.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/pages/settings_page.h"
#include "features/settings/presentation/widgets/settings_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace settings {

namespace {

// The colour swatch of the theme colour row.
class ThemeSwatch final : public QWidget {
public:
    explicit ThemeSwatch(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(24, 24);
        setObjectName(QStringLiteral("settings-theme-swatch"));
        // The colour depends on the theme's brightness, so a theme change must repaint the swatch
        // even when the seed stays the same. qOverload picks the update without arguments.
        connect(
            &core::KitTheme::instance(), &core::KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
    }
    // This overload hides QWidget::show within the class; it sets what is drawn and does not make
    // the widget visible.
    void show(qint64 lightSeed, bool pinExact)
    {
        // The setting is stored in 64 bits; the cast keeps the low 32, which hold the colour as
        // alpha, red, green and blue.
        m_seed = QRgb(lightSeed);
        m_pin = pinExact;
        update();
    }
    QRgb color() const
    {
        // Worked out on each call and not stored, so it follows the current brightness without
        // another call to show.
        return AppThemePalette::swatchFor(m_seed, core::KitTheme::current().brightness, m_pin);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 1 wide and centred on the outline. Moving the box in by half a pixel, from
        // 0.5 to 23.5 in a widget of 24, keeps the whole border inside.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(core::qc(core::KitTheme::current().scheme.outline), 1));
        p.setBrush(core::qc(color()));
        p.drawRoundedRect(box, 6, 6);
    }

private:
    QRgb m_seed = 0;
    bool m_pin = false;
};

// The options shared by the dropdowns of this page. An invalid value means that nothing is
// selected; the searchable lists raise the popup's minimum width afterwards, from 180 to 260.
core::CraftedDropdownOptions plainDropdown(QList<QVariant> items, QVariant value)
{
    core::CraftedDropdownOptions options;
    options.items = std::move(items);
    options.value = std::move(value);
    options.alignPopupToEnd = true;
    options.minDropdownWidth = 180;
    return options;
}

core::CraftedDropdownField *dropdown(
    const core::CraftedDropdownOptions &options, const QString &name, const QString &caption)
{
    // Made without a parent, so the caller has to place the field in a row or a layout that will
    // own it.
    auto *field = new core::CraftedDropdownField(options);
    field->setObjectName(name);
    field->setCaption(caption);
    return field;
}

// A control made again when the fields it shows change: `make` builds it for the settings.
class RebuiltControl final : public QWidget {
public:
    using Make = std::function<QWidget *(const AppSettings &)>;
    // The first control is built right here, so control() has a widget to return as soon as the
    // constructor ends.
    RebuiltControl(Make make, const AppSettings &settings) : m_make(std::move(make))
    {
        auto *box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        rebuild(settings);
    }
    void rebuild(const AppSettings &settings)
    {
        if (m_control) {
            // Focus has to be read before the hide, because hiding a focused widget takes the
            // focus away from it.
            const bool hadFocus = m_control->hasFocus();
            m_control->hide();
            // It may be inside its own signal: it goes later, under no name.
            m_control->setObjectName(QString());
            m_control->deleteLater();
            // The old control is still in the layout at this point, but a hidden widget takes no
            // room there, so the new one fills the place at once.
            m_control = m_make(settings);
            layout()->addWidget(m_control);
            if (hadFocus)
                m_control->setFocus();
        } else {
            // Reached on the first build, and also if the control was destroyed elsewhere, since
            // the QPointer is then null.
            m_control = m_make(settings);
            layout()->addWidget(m_control);
        }
        // Set again after each build: the proxy has to be the new control, or focus given to this
        // wrapper would go to the one being deleted.
        setFocusProxy(m_control);
    }
    QWidget *control() const { return m_control; }

private:
    Make m_make;
    QPointer<QWidget> m_control;
};

// A currency list entry: "Ethiopian Birr (ETB)".
QString currencyListLabel(const core::Currency &currency)
{
    return currency.name + QStringLiteral(" (") + currency.code + u')';
}

std::optional<core::Currency> currencyOf(const QList<core::Currency> &list, const QVariant &value)
{
    // Returns the first entry with the code. An invalid value reads as an empty string, so it
    // finds nothing unless an entry has an empty code.
    for (const core::Currency &currency : list)
        if (currency.code == value.toString())
            return currency;
    return std::nullopt;
}

} // namespace

QString dueSoonLabel(const routing::PageContext &context, int days)
{
    // Only 1 takes the singular key: 1 gives "1" with the text of "day", 5 gives "5" with the text
    // of "days".
    return QString::number(days) + u' '
        + context.text(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

QString fontLabel(core::AppFont font)
{
    // This one font is listed as "Default" in place of its family name; the others show the family
    // they are drawn in.
    return font == core::AppFont::uniformRoundedCondensed ? QStringLiteral("Default") : appFontFamily(font);
}

core::AppPreferenceTile *settingsTileText(char32_t icon, const QString &title, const QString &subtitle,
    QWidget *trailing, std::function<void()> onTap)
{
    core::AppPreferenceTile::Options options;
    options.icon = icon;
    options.title = title;
    options.subtitle = subtitle;
    options.trailing = trailing;
    options.tappable = bool(onTap);
    // The chevron appears only on a row that can be tapped and has nothing at its end. A row with
    // a dropdown gets none, and a row that wants both must put a chevron in its own trailing
    // widget, as the theme colour row does.
    options.showChevron = bool(onTap) && !trailing;
    auto *tile = new core::AppPreferenceTile(options);
    tile->setAccessibleName(title);
    tile->setAccessibleDescription(subtitle);
    // The tile is both sender and context, so the connection and the callback it owns go away with
    // the tile. The options above had to test onTap before it is moved from here.
    if (onTap)
        QObject::connect(tile, &QAbstractButton::clicked, tile, [onTap = std::move(onTap)] { onTap(); });
    else
        tile->setFocusPolicy(Qt::NoFocus);
    return tile;
}

core::AppPreferenceTile *settingsTile(const routing::PageContext &context, char32_t icon,
    const QString &titleKey, const QString &subtitleKey, QWidget *trailing, std::function<void()> onTap)
{
    // Both arguments are keys and are looked up once, now; for a title already in its final form
    // use settingsTileText.
    return settingsTileText(
        icon, context.text(titleKey), context.text(subtitleKey), trailing, std::move(onTap));
}

QWidget *settingsCard(const QList<QWidget *> &rows, QWidget *parent)
{
    auto *card = new core::PreferenceOptionsGroup(rows, parent);
    card->setObjectName(QStringLiteral("settings-card"));
    return card;
}

QList<QWidget *> preferenceRows(const SettingsRowsScope &scope)
{
    const SettingsPageServices &services = scope.services;
    SettingsBloc *bloc = services.settings;
    const routing::PageContext context = scope.context;
    // Read only while the rows are being built. The handlers below must not capture it; they ask
    // the bloc for its state again when they run.
    const AppSettings &now = bloc->state().settings;
    QList<QWidget *> rows;

    // Theme mode: the labels are the same in every language.
    {
        // Enum values travel through the dropdown as int, since items are QVariant, and are cast
        // back in each handler. The value given to setValue must therefore be an int as well.
        const QList<QVariant> modes {
            int(core::ThemeMode::system), int(core::ThemeMode::light), int(core::ThemeMode::dark)};
        core::CraftedDropdownOptions options = plainDropdown(modes, int(now.themeMode));
        struct ModeLook {
            core::ThemeMode mode;
            const char *label;
            char32_t icon;
        };
        // Static, so the reference that lookOf returns stays valid after this block ends and the
        // lambda needs no capture.
        static constexpr ModeLook looks[] = {
            {core::ThemeMode::system, "System", SettingsIcon::brightnessAuto},
            {core::ThemeMode::light, "Light", SettingsIcon::lightMode},
            {core::ThemeMode::dark, "Dark", SettingsIcon::darkMode},
        };
        auto lookOf = [](const QVariant &value) -> const ModeLook & {
            for (const ModeLook &look : looks)
                if (int(look.mode) == value.toInt())
                    return look;
            // A value outside the table is shown as System.
            return looks[0];
        };
        options.itemLabel = [lookOf](const QVariant &value) -> std::optional<QString> {
            return QString::fromLatin1(lookOf(value).label);
        };
        options.itemIcon
            = [lookOf](const QVariant &value) -> std::optional<char32_t> { return lookOf(value).icon; };
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc), change = services.changeThemeMode](
                                const QVariant &value) {
            const auto mode = core::ThemeMode(value.toInt());
            if (!bloc || bloc->state().settings.themeMode == mode)
                return;
            // When the page supplies its own way to change the mode it takes the place of the
            // event; exactly one of the two runs.
            if (change)
                change(mode);
            else
                bloc->add(ChangeThemeMode {mode});
        };
        auto *field
            = dropdown(options, QStringLiteral("settings-theme-mode"), context.text(QStringLiteral("theme")));
        // Brings the field in line with the settings also when the mode was changed somewhere
        // other than in this dropdown.
        scope.refresher.add(
            [field](const AppSettings &, const AppSettings &next) { field->setValue(int(next.themeMode)); });
        rows << settingsTile(context, SettingsIcon::brightness, QStringLiteral("theme"),
            QStringLiteral("lightOrDarkMode"), field);
    }

    // Theme colour: the swatch of the light seed, a chevron; the row opens the colour sheet.
    {
        // The row needs a swatch and a chevron together. settingsTileText adds no chevron beside a
        // trailing widget, so this one is made by hand.
        auto *trailing = new QWidget;
        auto *box = new QHBoxLayout(trailing);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        auto *swatch = new ThemeSwatch;
        swatch->show(now.primaryColorLight, now.pinExactPrimary);
        box->addWidget(swatch);
        auto *chevron = new QLabel(QString::fromUcs4(&SettingsIcon::chevronRight, 1));
        chevron->setObjectName(QStringLiteral("settings-theme-chevron"));
        // The glyph is readable only in the icon font, so the family is replaced while the rest of
        // the style follows the theme.
        core::followTextLook(
            chevron,
            [](const Theme &th) {
                TextStyle style = th.text.titleMedium;
                style.family = core::KitIcon::family();
                style.size = 22;
                return style;
            },
            [](const Theme &th) { return th.scheme.onSurfaceVariant; });
        box->addWidget(chevron);
        scope.refresher.add([swatch](const AppSettings &, const AppSettings &next) {
            swatch->show(next.primaryColorLight, next.pinExactPrimary);
        });
        // The tile may be tapped after the page has begun to go away. The guard is tested on each
        // tap, and `open` is a copy because the services belong to the caller's scope.
        QPointer<QWidget> page(scope.page);
        auto *tile = settingsTile(context, SettingsIcon::palette, QStringLiteral("themeColor"),
            QStringLiteral("selectThemeColor"), trailing, [page, open = services.themeColors] {
                if (page && open)
                    open(page);
            });
        tile->setObjectName(QStringLiteral("settings-theme-color"));
        rows << tile;
    }

    // Font: each entry in its own typeface.
    {
        QList<QVariant> fonts;
        // The order here is the order in the list.
        for (core::AppFont font : {core::AppFont::roboto, core::AppFont::alice, core::AppFont::aBeeZee,
                 core::AppFont::inter, core::AppFont::uniformRoundedCondensed})
            fonts << int(font);
        core::CraftedDropdownOptions options = plainDropdown(fonts, int(now.font));
        options.itemLabel = [](const QVariant &value) -> std::optional<QString> {
            return fontLabel(core::AppFont(value.toInt()));
        };
        // Each list entry is drawn in the font it stands for; the style passed in supplies the
        // rest of the look.
        options.listItemTextStyle = [](const QVariant &value, const TextStyle &style) {
            return AppTypography::preview(core::AppFont(value.toInt()), style);
        };
        options.showItemIcons = false;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            const auto font = core::AppFont(value.toInt());
            if (bloc && bloc->state().settings.font != font)
                bloc->add(ChangeFont {font});
        };
        auto *field
            = dropdown(options, QStringLiteral("font-selector"), context.text(QStringLiteral("font")));
        scope.refresher.add(
            [field](const AppSettings &, const AppSettings &next) { field->setValue(int(next.font)); });
        rows << settingsTile(context, SettingsIcon::fontDownload, QStringLiteral("font"),
            QStringLiteral("fontDescription"), field);
    }

    // Property card style: fixed English labels.
    {
        QList<QVariant> styles;
        // As with the fonts, the popup follows this order. A new style has to be added here and in
        // the switch below, or it is either not offered or labelled "Overlay".
        for (core::PropertyCardStyle style :
            {core::PropertyCardStyle::classic, core::PropertyCardStyle::wihib,
                core::PropertyCardStyle::overlay, core::PropertyCardStyle::separated})
            styles << int(style);
        core::CraftedDropdownOptions options = plainDropdown(styles, int(now.propertyCardStyle));
        options.itemLabel = [](const QVariant &value) -> std::optional<QString> {
            switch (core::PropertyCardStyle(value.toInt())) {
            case core::PropertyCardStyle::classic:
                return QStringLiteral("Classic");
            case core::PropertyCardStyle::wihib:
                return QStringLiteral("Modern");
            case core::PropertyCardStyle::separated:
                return QStringLiteral("Separated");
            // Overlay shares the return after the switch with values that match no style, so the
            // label is never empty.
            case core::PropertyCardStyle::overlay:
                break;
            }
            return QStringLiteral("Overlay");
        };
        options.showItemIcons = false;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            const auto style = core::PropertyCardStyle(value.toInt());
            if (bloc && bloc->state().settings.propertyCardStyle != style)
                bloc->add(ChangePropertyCardStyle {style});
        };
        auto *field = dropdown(options, QStringLiteral("settings-card-style"),
            context.text(QStringLiteral("propertyCardStyleLabel")));
        scope.refresher.add([field](const AppSettings &, const AppSettings &next) {
            field->setValue(int(next.propertyCardStyle));
        });
        rows << settingsTile(context, SettingsIcon::style, QStringLiteral("propertyCardStyleLabel"),
            QStringLiteral("propertyCardStyleComparison"), field);
    }

    // Notifications: the controller saves the flag, then schedules (with the summaries due now) or
    // cancels once; the flush tells the outcome while the page still shows.
    {
        // Shows the saved flag, not the last click: only the refresher below moves the switch to a
        // new state for good.
        auto *toggle = new core::AppPreferenceSwitch(now.notificationsEnabled);
        toggle->setObjectName(QStringLiteral("settings-notifications"));
        toggle->setAccessibleName(context.text(QStringLiteral("notifications")));
        QPointer<QWidget> page(scope.page);
        QObject::connect(toggle, &QAbstractButton::clicked, toggle,
            [toggle, page, context, bloc = QPointer<SettingsBloc>(bloc)](bool on) {
                if (!bloc)
                    return;
                // The click has already flipped the switch, so it is turned back until the
                // settings confirm the change. From off, a click gives on = true, the switch
                // returns to off, and the refresher turns it on once notificationsEnabled is true.
                // If the change fails, the switch already shows the right state.
                toggle->setValue(!on);
                // The event says whether to show the due summaries at once, which is wanted only
                // when turning on. The finished callback may come later, so it holds all it needs
                // by value.
                bloc->add(
                    ToggleNotifications {.showImmediate = on, .finished = [page, context, on, bloc](bool ok) {
                                             // The page may have been closed or covered by another
                                             // by the time the work ends; then no message is
                                             // shown.
                                             if (!page || !page->isVisible())
                                                 return;
                                             // A failure is told by the page, from the controller's state.
                                             if (!ok)
                                                 return;
                                             core::FlushOptions flush;
                                             // Turning notifications off is told in the info
                                             // style, turning them on in the default one.
                                             flush.isInfo = !on;
                                             core::CraftedFlush::show(page,
                                                 context.text(on ? QStringLiteral("notificationsEnabled")
                                                                 : QStringLiteral("notificationsDisabled")),
                                                 flush);
                                         }});
            });
        scope.refresher.add([toggle](const AppSettings &, const AppSettings &next) {
            toggle->setValue(next.notificationsEnabled);
        });
        rows << settingsTile(context, SettingsIcon::notifications, QStringLiteral("notifications"),
            QStringLiteral("manageAlerts"), toggle);
    }

    // Due-soon window: 1 to 15 days.
    {
        QList<QVariant> days;
        for (int day = 1; day <= 15; ++day)
            days << day;
        // Kept as a function because the object name carries the number of days, such as
        // "due-soon-days-7". A plain setValue would leave the old name, so a change of days makes
        // a new control.
        auto make
            = [context, days, bloc = QPointer<SettingsBloc>(bloc)](const AppSettings &settings) -> QWidget * {
            core::CraftedDropdownOptions options = plainDropdown(days, settings.dueSoonDays);
            options.itemLabel = [context](const QVariant &value) -> std::optional<QString> {
                return dueSoonLabel(context, value.toInt());
            };
            options.showItemIcons = false;
            options.onChanged = [bloc](const QVariant &value) {
                // Compared with the state at the time of the choice, not with the settings the
                // control was built from.
                if (bloc && bloc->state().settings.dueSoonDays != value.toInt())
                    bloc->add(ChangeDueSoonDays {value.toInt()});
            };
            return dropdown(options, QStringLiteral("due-soon-days-") + QString::number(settings.dueSoonDays),
                context.text(QStringLiteral("dueSoonWindow")));
        };
        auto *control = new RebuiltControl(make, now);
        scope.refresher.add([control](const AppSettings &before, const AppSettings &next) {
            // Other settings pass without a rebuild, so the control keeps its focus while they
            // change.
            if (before.dueSoonDays != next.dueSoonDays)
                control->rebuild(next);
        });
        rows << settingsTile(context, SettingsIcon::schedule, QStringLiteral("dueSoonWindow"),
            QStringLiteral("dueSoonWindowDescription"), control);
    }

    // Record options: the row opens the expense and issue suggestions.
    {
        QPointer<QWidget> page(scope.page);
        // No trailing widget is given, so settingsTileText draws the chevron itself. The action
        // takes the guarded page in the same way as the theme colour row.
        auto *tile = settingsTile(context, SettingsIcon::tune, QStringLiteral("recordOptions"),
            QStringLiteral("recordOptionsDescription"), nullptr, [page, open = services.recordOptions] {
                if (page && open)
                    open(page);
            });
        tile->setObjectName(QStringLiteral("settings-record-options"));
        rows << tile;
    }
    return rows;
}

QList<QWidget *> localizationRows(const SettingsRowsScope &scope)
{
    const SettingsPageServices &services = scope.services;
    SettingsBloc *bloc = services.settings;
    const core::CountryService *countries = services.countries;
    const routing::PageContext context = scope.context;
    const AppSettings &now = bloc->state().settings;
    QList<QWidget *> rows;

    // Language: English and Amharic, each in its own language.
    {
        // Only "am" selects Amharic; an empty or other stored code is shown as English. The
        // refresher applies the same rule, so that the field always holds one of its two items.
        core::CraftedDropdownOptions options = plainDropdown({QStringLiteral("en"), QStringLiteral("am")},
            now.preferredLanguage == QStringLiteral("am") ? QStringLiteral("am") : QStringLiteral("en"));
        options.itemLabel = [](const QVariant &value) -> std::optional<QString> {
            // Fixed texts and not keys, so that users can find their own language whatever the app
            // is set to.
            return value.toString() == QStringLiteral("am") ? QStringLiteral("አማርኛ")
                                                            : QStringLiteral("English");
        };
        options.showItemIcons = false;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            if (bloc && bloc->state().settings.preferredLanguage != value.toString())
                bloc->add(ChangeLanguage {value.toString()});
        };
        auto *field = dropdown(
            options, QStringLiteral("settings-language"), context.text(QStringLiteral("language")));
        scope.refresher.add([field](const AppSettings &, const AppSettings &next) {
            field->setValue(
                next.preferredLanguage == QStringLiteral("am") ? QStringLiteral("am") : QStringLiteral("en"));
        });
        rows << settingsTile(context, SettingsIcon::language, QStringLiteral("language"),
            QStringLiteral("changeAppLanguage"), field);
    }

    // Without a country service the list is empty and each lookup fails, so the rows below are
    // still built, with nothing to choose from.
    const QList<core::Country> allCountries = countries ? countries->getCountries() : QList<core::Country> {};
    // Holds the plain service pointer and is copied into refreshers and the currency control, so
    // the service has to outlive these rows.
    auto countryOf = [countries](const QString &code) -> std::optional<core::Country> {
        return countries ? countries->getCountryByCode(code) : std::nullopt;
    };

    // Country: searchable; the trigger shows the two-letter code.
    {
        QList<QVariant> codes;
        for (const core::Country &country : allCountries)
            codes << country.code;
        // Shared, so copies of the label function use one table and not a copy each.
        auto names = std::make_shared<QHash<QString, QString>>();
        for (const core::Country &country : allCountries)
            names->insert(country.code, country.name);
        // The stored code is looked up first, so a code that the service does not know leaves the
        // field without a selection.
        const std::optional<core::Country> selected = countryOf(now.selectedCountryCode);
        core::CraftedDropdownOptions options
            = plainDropdown(codes, selected ? QVariant(selected->code) : QVariant());
        options.mode = core::DropdownMode::search;
        // The list shows and searches by name, while the value behind an entry stays the code. A
        // code without a name reads "N/A".
        options.itemLabel = [names](const QVariant &value) -> std::optional<QString> {
            const QString name = names->value(value.toString());
            return name.isEmpty() ? QStringLiteral("N/A") : name;
        };
        // An invalid value means that no country is selected, and the trigger then asks for one.
        options.triggerLabel = [context](const QVariant &value) -> std::optional<QString> {
            return value.isValid() ? value.toString() : context.text(QStringLiteral("selectCountry"));
        };
        options.itemIcon = [](const QVariant &) -> std::optional<char32_t> { return SettingsIcon::flag; };
        options.minDropdownWidth = 260;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            // The validity check keeps an empty choice from being sent as an empty country code.
            if (bloc && value.isValid() && bloc->state().settings.selectedCountryCode != value.toString())
                bloc->add(ChangeBaseCountry {value.toString()});
        };
        auto *field
            = dropdown(options, QStringLiteral("settings-country"), context.text(QStringLiteral("country")));
        // Looks the code up again, so a change to an unknown country clears the selection in the
        // same way as at the start.
        scope.refresher.add([field, countryOf](const AppSettings &, const AppSettings &next) {
            const std::optional<core::Country> country = countryOf(next.selectedCountryCode);
            field->setValue(country ? QVariant(country->code) : QVariant());
        });
        rows << settingsTile(context, SettingsIcon::flag, QStringLiteral("country"),
            QStringLiteral("selectYourCountry"), field);
    }

    // Base currency: the currency in force and the country's currencies; a fixed label when that is
    // one. The one in force is offered even when the country does not use it: the ledgers and reports
    // are kept in it, so the row names it and lets the user leave it.
    {
        // The number of currencies decides between a label and a dropdown, so this function
        // returns either and RebuiltControl swaps them when the settings change.
        auto make = [context, countryOf, allCountries, bloc = QPointer<SettingsBloc>(bloc)](
                        const AppSettings &settings) -> QWidget * {
            const std::optional<core::Country> country = countryOf(settings.selectedCountryCode);
            QList<core::Currency> currencies = country ? country->currencies : QList<core::Currency> {};
            const QString inForce = settings.baseCurrencyCode;
            // Say the country lists only ETB while USD is in force: USD is not found, is put
            // first, and the list USD, ETB gives a dropdown. With ETB in force the list stays at
            // one entry and a label is shown.
            if (!inForce.isEmpty() && !currencyOf(currencies, inForce)) {
                std::optional<core::Currency> record;
                // Searches the other countries for the full record, to get its proper name, and
                // stops at the first match.
                for (const core::Country &other : allCountries)
                    if ((record = currencyOf(other.currencies, inForce)))
                        break;
                // When no country lists the currency, the code also serves as its name, so the
                // popup reads "XYZ (XYZ)" for XYZ and the entry can still be chosen.
                currencies.prepend(record.value_or(core::Currency {inForce, inForce, QString()}));
            }
            // After the step above this fails only when no currency is in force; then the
            // country's default is shown, without being saved.
            std::optional<core::Currency> selected = currencyOf(currencies, inForce);
            if (!selected && country)
                selected = country->defaultCurrency();
            // No entry at all is possible too, when neither a country nor a currency is known; the
            // label then reads "N/A".
            if (currencies.size() <= 1) {
                const QString code = selected ? selected->code : QStringLiteral("N/A");
                auto *label = new QLabel(code);
                // The label and the dropdown share this object name, so the control is found under
                // it in either form.
                label->setObjectName(QStringLiteral("settings-currency"));
                label->setAlignment(Qt::AlignCenter);
                label->setMinimumSize(72, 38);
                // A bare code says little when read aloud, so the accessible name puts the word
                // for currency before it.
                label->setAccessibleName(
                    context.text(QStringLiteral("currency")) + QStringLiteral(": ") + code);
                core::followTextLook(
                    label, [](const Theme &th) { return th.text.labelLarge.withWeight(700); },
                    [](const Theme &th) { return th.scheme.onSurfaceVariant; });
                return label;
            }
            QList<QVariant> codes;
            for (const core::Currency &currency : currencies)
                codes << currency.code;
            core::CraftedDropdownOptions options
                = plainDropdown(codes, selected ? QVariant(selected->code) : QVariant());
            // The trigger has room for the code only; listItemLabel gives the popup the name as
            // well. Both keep their own copy of the list, since they outlive this call.
            options.itemLabel = [currencies](const QVariant &value) -> std::optional<QString> {
                const std::optional<core::Currency> currency = currencyOf(currencies, value);
                return currency ? currency->code : QStringLiteral("N/A");
            };
            options.listItemLabel = [currencies](const QVariant &value) -> std::optional<QString> {
                const std::optional<core::Currency> currency = currencyOf(currencies, value);
                return currency ? currencyListLabel(*currency) : QStringLiteral("N/A");
            };
            options.itemIcon
                = [](const QVariant &) -> std::optional<char32_t> { return SettingsIcon::payments; };
            options.onChanged = [bloc](const QVariant &value) {
                // Leaving a currency that the country does not use also removes it from the list
                // at the next rebuild. In the example above, choosing ETB leaves one entry and the
                // dropdown becomes a label.
                if (bloc && value.isValid() && bloc->state().settings.baseCurrencyCode != value.toString())
                    bloc->add(ChangeBaseCurrency {value.toString()});
            };
            return dropdown(
                options, QStringLiteral("settings-currency"), context.text(QStringLiteral("currency")));
        };
        auto *control = new RebuiltControl(make, now);
        scope.refresher.add([control](const AppSettings &before, const AppSettings &next) {
            // Both fields count: the country decides the list, and the base currency decides the
            // selection and whether an extra entry is added.
            if (before.selectedCountryCode != next.selectedCountryCode
                || before.baseCurrencyCode != next.baseCurrencyCode)
                control->rebuild(next);
        });
        rows << settingsTile(context, SettingsIcon::payments, QStringLiteral("currency"),
            QStringLiteral("selectYourCurrency"), control);
    }

    // Exchange currency: every currency once, searchable.
    {
        QList<core::Currency> currencies;
        // Countries share currencies, so equal records are taken once. Each new record is compared
        // with all before it, which is done a single time when the rows are built.
        for (const core::Country &country : allCountries)
            for (const core::Currency &currency : country.currencies)
                if (!currencies.contains(currency))
                    currencies << currency;
        // An unknown or empty code falls back to the first currency in the list, and to no
        // selection when the list is empty. This affects only what is shown; the stored code is
        // not changed.
        auto shownOf = [currencies](const QString &code) -> QVariant {
            if (const std::optional<core::Currency> currency = currencyOf(currencies, code))
                return currency->code;
            return currencies.isEmpty() ? QVariant() : QVariant(currencies.first().code);
        };
        // Two records can differ and still have the same code, so codes are filtered once more.
        // currencyOf then gives the first record for such a code.
        QList<QVariant> codes;
        for (const core::Currency &currency : currencies)
            if (!codes.contains(currency.code))
                codes << currency.code;
        core::CraftedDropdownOptions options = plainDropdown(codes, shownOf(now.selectedCurrencyCode));
        options.mode = core::DropdownMode::search;
        options.itemLabel = [currencies](const QVariant &value) -> std::optional<QString> {
            const std::optional<core::Currency> currency = currencyOf(currencies, value);
            return currency ? currency->code : QStringLiteral("N/A");
        };
        options.listItemLabel = [currencies](const QVariant &value) -> std::optional<QString> {
            const std::optional<core::Currency> currency = currencyOf(currencies, value);
            return currency ? currencyListLabel(*currency) : QStringLiteral("N/A");
        };
        options.itemIcon
            = [](const QVariant &) -> std::optional<char32_t> { return SettingsIcon::currencyExchange; };
        options.minDropdownWidth = 260;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            // Only validity is checked here: a valid choice is sent even when it equals the stored
            // code.
            if (bloc && value.isValid())
                bloc->add(ChangeDisplayCurrency {value.toString()});
        };
        auto *field = dropdown(options, QStringLiteral("settings-exchange-currency"),
            context.text(QStringLiteral("exchangeCurrency")));
        // Uses the same fallback as the first build, so the field never holds a code that its list
        // lacks.
        scope.refresher.add([field, shownOf](const AppSettings &, const AppSettings &next) {
            field->setValue(shownOf(next.selectedCurrencyCode));
        });
        rows << settingsTile(context, SettingsIcon::currencyExchange, QStringLiteral("exchangeCurrency"),
            QStringLiteral("selectExchangeCurrency"), field);
    }

    // Calendar: Ethiopian first, then Gregorian.
    {
        // The items are plain booleans, true for the Ethiopian calendar, so the value can be
        // compared directly with useEthiopianCalendar.
        core::CraftedDropdownOptions options = plainDropdown({true, false}, now.useEthiopianCalendar);
        options.itemLabel = [context](const QVariant &value) -> std::optional<QString> {
            return context.text(value.toBool() ? QStringLiteral("ec") : QStringLiteral("gc"));
        };
        options.showItemIcons = false;
        options.onChanged = [bloc = QPointer<SettingsBloc>(bloc)](const QVariant &value) {
            // The event carries no target and only flips the setting, so this comparison is
            // essential: without it, picking the calendar already in use would switch to the other
            // one.
            if (bloc && bloc->state().settings.useEthiopianCalendar != value.toBool())
                bloc->add(ToggleCalendarType {});
        };
        auto *field = dropdown(
            options, QStringLiteral("settings-calendar"), context.text(QStringLiteral("calendar")));
        scope.refresher.add([field](const AppSettings &, const AppSettings &next) {
            field->setValue(next.useEthiopianCalendar);
        });
        rows << settingsTile(context, SettingsIcon::calendar, QStringLiteral("calendar"),
            QStringLiteral("selectCalendar"), field);
    }
    return rows;
}

} // namespace settings
