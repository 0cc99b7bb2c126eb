#pragma once

#include "config/router/page_context.h"
#include "features/settings/domain/app_settings.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

namespace core {
class AppPreferenceTile;
class CountryService;
} // namespace core

namespace settings {

class SettingsBloc;
struct SettingsPageServices;

// Keeps the controls of the shown rows on the settings controller's state: each row registers how
// it follows a change (from the settings shown before to the new ones).
class SettingsRowsRefresher {
public:
    using Follow = std::function<void(const AppSettings &before, const AppSettings &now)>;
    void add(Follow follow) { m_follows.push_back(std::move(follow)); }
    void refresh(const AppSettings &before, const AppSettings &now) const
    {
        for (const Follow &follow : m_follows)
            follow(before, now);
    }
    void clear() { m_follows.clear(); }

private:
    std::vector<Follow> m_follows;
};

// What the rows are built from.
struct SettingsRowsScope {
    const SettingsPageServices &services;
    const routing::PageContext &context;
    SettingsRowsRefresher &refresher;
    // The page, for sheets and flush messages.
    QWidget *page;
};

// One row of a settings card: icon, title and subtitle by key, the control at its end; a row with
// an action shows a chevron after the control and is tapped as a whole.
core::AppPreferenceTile *settingsTile(const routing::PageContext &context, char32_t icon,
    const QString &titleKey, const QString &subtitleKey, QWidget *trailing, std::function<void()> onTap = {});
// The same with fixed texts (not translated).
core::AppPreferenceTile *settingsTileText(char32_t icon, const QString &title, const QString &subtitle,
    QWidget *trailing, std::function<void()> onTap = {});

// Theme mode, theme colour, font, property card style, notifications, due-soon window, record options.
QList<QWidget *> preferenceRows(const SettingsRowsScope &scope);
// Language, country, currency, exchange currency, calendar.
QList<QWidget *> localizationRows(const SettingsRowsScope &scope);

// The labels of the due-soon dropdown: "1 Day", "3 Days".
QString dueSoonLabel(const routing::PageContext &context, int days);
// The font selector's label of a font: its family name, "Default" for the application's own.
QString fontLabel(core::AppFont font);

// A rounded card of rows with thin dividers between them, indented past the rows' icons.
QWidget *settingsCard(const QList<QWidget *> &rows, QWidget *parent = nullptr);

} // namespace settings
