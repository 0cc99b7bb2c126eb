#pragma once

#include "core/appearance.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_modal.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace core {

// One entry of the appearance menu: a group ("language", "theme"), an option ("language/en", …,
// "theme/dark") or the "about" action.
struct AppearanceEntry {
    QString value;
    QString label;
    char32_t icon = 0;
    bool selected = false;
    QList<AppearanceEntry> children;
    friend bool operator==(const AppearanceEntry &, const AppearanceEntry &) = default;
};

// The round "more" button after an app bar's actions: a menu to switch the language and the theme
// mode and to open the about dialog. From 600 wide the groups are submenus; narrower they open a
// chooser sheet. It holds the current language and mode the caller gives and reports choices.
class AppAppearanceActions : public QWidget {
    Q_OBJECT
public:
    explicit AppAppearanceActions(QWidget *parent = nullptr);

    void setCurrent(const QString &language, ThemeMode mode);
    QString language() const { return m_language; }
    ThemeMode themeMode() const { return m_mode; }

    // The entries for a window `width` wide, in menu order.
    QList<AppearanceEntry> entries(double width) const;
    static QList<AppearanceEntry> groupOptions(const QString &group, const QString &language, ThemeMode mode);
    // Acts on a chosen value as the menu does.
    void choose(const QString &value);
    CraftedMenu *menu() const { return m_menu; }
    QAbstractButton *trigger() const;
    CraftedModal *chooser() const { return m_chooser; }

signals:
    void languageChosen(const QString &code);
    // Only for a mode other than the current one.
    void themeModeChosen(core::ThemeMode mode);
    void aboutRequested();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshEntries(bool force = false);
    void openChooser(const QString &group);

    QString m_language = QStringLiteral("en");
    ThemeMode m_mode = ThemeMode::system;
    CraftedMenu *m_menu;
    std::optional<bool> m_wide;
    QPointer<CraftedModal> m_chooser;
};

} // namespace core
