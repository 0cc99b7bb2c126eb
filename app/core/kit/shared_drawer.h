#pragma once

#include "core/appearance.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QPushButton;
class QVBoxLayout;

namespace core {

class CraftedDropdownField;
class DrawerListTile;

// What the drawer shows: the signed-in user, where the router is and the three quick settings.
struct SharedDrawerState {
    enum class Auth { signedOut, signedIn, busy };
    Auth auth = Auth::signedOut;
    bool guest = false;
    bool landlord = false;
    QString firstName, lastName, email;
    QString path;
    ThemeMode themeMode = ThemeMode::system;
    QString language = QStringLiteral("en");
    bool ethiopianCalendar = false;
    friend bool operator==(const SharedDrawerState &, const SharedDrawerState &) = default;
};

// The side drawer of the narrow main pages: the profile card, the destinations the bottom bar does
// not carry, quick settings for theme, language and calendar, help, and the sign-out footer. It holds
// no state of its own: the owner sets the state and acts on the requests it emits. While busy every
// entry shows but does not react.
class SharedDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 280;
    explicit SharedDrawer(QWidget *parent = nullptr);

    void setState(const SharedDrawerState &state);
    const SharedDrawerState &state() const { return m_state; }
    bool isBusy() const { return m_state.auth == SharedDrawerState::Auth::busy; }

    // The entries as shown, by object name ("drawer-teamManagement", "drawer-leasing", …).
    DrawerListTile *entry(const QString &name) const;
    QStringList entryNames() const;
    QString displayName() const;
    QString avatarText() const;
    QString footerText() const;
    QPushButton *footerButton() const { return m_footer; }
    QWidget *avatarButton() const { return m_avatar; }
    CraftedDropdownField *themeDropdown() const { return m_themeDropdown; }
    static bool selects(const QString &entry, const QString &path);
    QSize sizeHint() const override;

signals:
    // `push` puts the page over the current one; otherwise the router goes there.
    void navigateRequested(const QString &route, bool push);
    void closeRequested();
    void editProfileRequested();
    void themeModeChosen(core::ThemeMode mode);
    void languageChosen(const QString &code);
    void calendarToggled();
    // The user confirmed the logout dialog.
    void logoutConfirmed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class ProfileCard;
    void rebuild();
    void addEntry(const QString &name, char32_t icon, char32_t selectedIcon, const QString &title,
        const QString &tooltip, bool selected, std::function<void()> action, QWidget *trailing = nullptr);
    void addHeading(const QString &key);
    void navigate(const QString &route, bool push);
    void signOut();

    SharedDrawerState m_state;
    bool m_built = false;
    QVBoxLayout *m_frame;
    QWidget *m_panel = nullptr;
    ProfileCard *m_card = nullptr;
    QWidget *m_avatar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_footer = nullptr;
    CraftedDropdownField *m_themeDropdown = nullptr;
};

} // namespace core
