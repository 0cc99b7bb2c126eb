#pragma once

// The small controls the account pages share.

#include "config/theme/app_theme.h"
#include "core/appearance.h"
#include "core/kit/link_label.h"
#include "features/auth/presentation/controllers/auth_state.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QVariantAnimation;

namespace core {
class CraftedDropdownField;
class TileActionButton;
} // namespace core

namespace auth {

// Icons of the account pages (the rounded Material set).
namespace AuthIcon {
inline constexpr char32_t login = 0xea77;
inline constexpr char32_t mail = 0xe158;
inline constexpr char32_t markEmailRead = 0xf18c;
inline constexpr char32_t markEmailUnread = 0xf18a;
inline constexpr char32_t lock = 0xe897;
inline constexpr char32_t lockReset = 0xeade;
inline constexpr char32_t password = 0xf042;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t personAdd = 0xe7fe;
inline constexpr char32_t verifiedUser = 0xe8e8;
inline constexpr char32_t verified = 0xef76;
inline constexpr char32_t refresh = 0xe5d5;
inline constexpr char32_t send = 0xe163;
inline constexpr char32_t admin = 0xef3d;
inline constexpr char32_t block = 0xe14b;
inline constexpr char32_t shield = 0xe9e0;
inline constexpr char32_t supportAgent = 0xf0e2;
inline constexpr char32_t arrowForward = 0xe5c8;
inline constexpr char32_t linkOff = 0xe16f;
inline constexpr char32_t backup = 0xe864;
inline constexpr char32_t switchAccount = 0xe9ed;
inline constexpr char32_t smartphone = 0xe32c;
inline constexpr char32_t phone = 0xe0cd;
inline constexpr char32_t info = 0xe88e;
inline constexpr char32_t checkCircle = 0xe86c;
inline constexpr char32_t error = 0xe000;
inline constexpr char32_t timerOff = 0xe426;
inline constexpr char32_t publicGlobe = 0xe80b;
} // namespace AuthIcon

// The filled action of an account page: full width, 48 high, radius 16, in the light accent with
// an on-surface label; while busy a spinner in place of the icon, and no action.
core::TileActionButton *authPrimaryButton(
    const Theme &theme, const QString &label, char32_t icon, QWidget *parent = nullptr);
// An outlined full-width button (on-surface text, outline-variant border).
core::TileActionButton *authOutlinedButton(
    const Theme &theme, const QString &label, char32_t icon, int height = 44, QWidget *parent = nullptr);
// A compact link: primary text, underlined.
QPushButton *authLinkButton(
    const Theme &theme, const QString &label, int weight = 600, QWidget *parent = nullptr);

// A titled card around a part of a form: icon box, title and subtitle, a divider and the content.
class AuthSectionCard : public QWidget {
    Q_OBJECT
public:
    struct Colors {
        std::optional<QRgb> card, iconBackground, icon, title, subtitle;
    };
    // The colours of a card that tells of an error.
    static Colors errorColors(const Theme &theme);

    AuthSectionCard(const Theme &theme, char32_t icon, const QString &title, const QString &subtitle,
        QWidget *content, Colors colors = {}, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRgb m_fill;
    QRgb m_divider;
    QLabel *m_title;
    QWidget *m_dividerLine;
};

// A row with its label and a check box at its end; the whole row toggles it.
class AuthCheckRow : public QCheckBox {
    Q_OBJECT
public:
    AuthCheckRow(const Theme &theme, const QString &label, bool value, QWidget *parent = nullptr);
};

// The "or" between the form and the other ways to sign in.
class AuthOrDivider : public QWidget {
    Q_OBJECT
public:
    AuthOrDivider(const Theme &theme, const QString &label, QWidget *parent = nullptr);
};

// An agreement text with "{name}" placeholders cut into its parts.
struct AgreementParts {
    QString lead;
    QStringList names;
    // One per name: the text after it up to the next placeholder (the last one empty).
    QStringList gaps;
    QString tail;
    bool hasPlaceholders() const { return !names.isEmpty(); }
};
AgreementParts splitAgreement(const QString &text);

// The agreement line: each placeholder a link with its own text; a link without an action is
// shown but does nothing.
class AgreementSplitPlaceholders : public core::LinkLabel {
    Q_OBJECT
public:
    AgreementSplitPlaceholders(const Theme &theme, const QString &text, std::map<QString, QString> linkTexts,
        std::map<QString, std::function<void()>> actions, QWidget *parent = nullptr);
};

// A picture of an account page (an image, or an icon in a rounded box), drawn to fit its height,
// that floats 10 up and down every 3 s when asked.
class AuthArtwork : public QWidget {
    Q_OBJECT
public:
    static constexpr int floatPeriodMs = 3000;
    static constexpr double floatAmplitude = 10;

    // backdrop: a rounded box of that colour behind the picture (0: none).
    AuthArtwork(
        const QPixmap &picture, double width, bool floating, QRgb backdrop = 0, QWidget *parent = nullptr);
    // A glyph in a rounded box of `box` × `box`.
    AuthArtwork(char32_t icon, double box, double radius, QRgb fill, QRgb iconColor, QRgb border = 0,
        QWidget *parent = nullptr);
    double floatOffset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    double m_width = 0;
    QRgb m_backdrop = 0;
    char32_t m_icon = 0;
    double m_box = 0, m_radius = 0;
    QRgb m_fill = 0, m_iconColor = 0, m_border = 0;
    double m_offset = 0;
    QVariantAnimation *m_float = nullptr;
};

// The round-cornered icon picture of the code, password and invitation pages.
AuthArtwork *authIconArtwork(const Theme &theme, char32_t icon);

// The splash picture of the sign-in, sign-up and guest pages.
QPixmap authSplashPicture();

// Google sign-in: the white button, and while the browser wait can be cancelled a Cancel button
// under it. Disabled while the sign-in controller is busy.
class GoogleAuthButton : public QWidget {
    Q_OBJECT
public:
    GoogleAuthButton(
        const Theme &theme, const QString &label, const QString &cancelLabel, QWidget *parent = nullptr);
    void setAuthState(const AuthState &state);
    QPushButton *button() const { return m_button; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void requested();
    void cancelled();

private:
    QPushButton *m_button;
    QPushButton *m_cancel;
};

// The theme and language controls of the page's corner.
struct AuthPreferenceSettings {
    std::function<core::ThemeMode()> themeMode;
    std::function<QString()> language;
    // Called only with a mode or language other than the current one.
    std::function<void(core::ThemeMode)> changeThemeMode;
    std::function<void(const QString &)> changeLanguage;
};

class AuthPreferenceControls : public QWidget {
    Q_OBJECT
public:
    AuthPreferenceControls(const Theme &theme, AuthPreferenceSettings settings,
        std::function<QString(const QString &)> text, QWidget *parent = nullptr);
    QPushButton *languageButton() const { return m_language; }
    core::CraftedDropdownField *themePicker() const { return m_theme; }

private:
    AuthPreferenceSettings m_settings;
    core::CraftedDropdownField *m_theme;
    QPushButton *m_language;
};

} // namespace auth
