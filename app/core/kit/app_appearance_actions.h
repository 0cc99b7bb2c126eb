#pragma once

#include "core/appearance.h"
#include "core/kit/crafted_modal.h"

#include <QAbstractButton>
#include <QList>
#include <QMenu>
#include <QPointer>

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
class AppAppearanceActions : public QAbstractButton {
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
    QMenu *menu() const { return m_menu; }
    CraftedModal *chooser() const { return m_chooser; }
    QSize sizeHint() const override { return {40, 40}; }

signals:
    void languageChosen(const QString &code);
    // Only for a mode other than the current one.
    void themeModeChosen(core::ThemeMode mode);
    void aboutRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openMenu();
    void openChooser(const QString &group);

    QString m_language = QStringLiteral("en");
    ThemeMode m_mode = ThemeMode::system;
    QPointer<QMenu> m_menu;
    QPointer<CraftedModal> m_chooser;
};

} // namespace core
