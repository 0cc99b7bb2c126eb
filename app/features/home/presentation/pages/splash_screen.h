#pragma once

#include "config/theme/app_theme.h"
#include "core/controller.h"
#include "features/auth/presentation/controllers/auth_event.h"
#include "features/auth/presentation/controllers/auth_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace auth {
class AuthBloc;
}
class QScrollArea;
class QTimer;
class QVariantAnimation;

// Measures of the splash page for a page of width × height logical pixels.
struct SplashLayout {
    bool compact = false;
    bool narrow = false;
    bool wide = false;
    bool sideBySide = false;
    double sideMargin = 40;
    double cardWidth = 0;
    double innerSide = 56;
    double innerVertical = 42;
    double markSize = 72;
    double nameSize = 26;
    double subtitleSize = 11;
    double sloganSize = 13;

    static SplashLayout forSize(double width, double height);

    double textColumnHeight() const;
    double cardHeight() const;
    double sloganHeight() const;
    // Everything with the margins above and below.
    double contentHeight() const;
};

// The three pulsing segments of the loading indicator at progress t in [0, 1).
void paintSplashSegmentLoader(QPainter &painter, const QRectF &box, QColor inactive, QColor active, double t);
// The three strokes over the card, clipped by the caller.
void paintSplashStrokes(QPainter &painter, const QRectF &box, QColor color);

// What the splash draws with: the theme, the texts by key and the motion setting.
struct SplashAppearance {
    std::function<const Theme &()> theme;
    std::function<QString(const QString &key)> text;
    std::function<bool()> reducedMotion;

    // The kit's theme and texts in effect, for a splash shown outside the router (tests, gallery).
    static SplashAppearance ofKit();
};

// The least and the most the splash page waits, in ms (shorter in tests).
struct SplashWaits {
    int minimumMs = 1800;
    int maximumMs = 10000;
};

// The first page: the name card with its entrance and a loading indicator while the authentication
// controller finds out whether someone is signed in; then "/home" or "/login". Waits at least
// 1,800 ms for the animation and at most 10 s for a final authentication state.
class SplashScreen final : public QWidget {
    Q_OBJECT

public:
    using AuthController = core::Controller<auth::AuthState, auth::AuthEvent>;
    // Replaces the current location with the route.
    using Navigate = std::function<void(const QString &route)>;

    static constexpr int entranceMs = 900;
    static constexpr int loadingMs = 1250;

    using Waits = SplashWaits;

    SplashScreen(AuthController &auth, std::function<void()> checkAuthStatus, Navigate navigate,
        QWidget *parent = nullptr, Waits waits = {});
    // Over the application's authentication controller.
    static SplashScreen *forBloc(auth::AuthBloc &bloc, Navigate navigate, QWidget *parent = nullptr,
        SplashAppearance appearance = SplashAppearance::ofKit());
    void setAppearance(SplashAppearance appearance);
    // Draws again after a change of theme or language.
    void restyle();
    const SplashAppearance &appearance() const { return m_appearance; }
    ~SplashScreen() override;

    static bool isFinal(const auth::AuthState &state);

    // For tests and the gallery: the entrance and loading progress.
    double entranceProgress() const;
    double loadingProgress() const;
    bool hasRedirected() const { return m_redirected; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Canvas;

    void start();
    void handleAuthState();
    void tryRedirect();
    void redirect();
    void cancelAuthSubscription();

    AuthController &m_auth;
    std::function<void()> m_checkAuthStatus;
    Navigate m_navigate;
    Waits m_waits;
    SplashAppearance m_appearance = SplashAppearance::ofKit();
    QScrollArea *m_scroll = nullptr;
    Canvas *m_canvas = nullptr;
    QVariantAnimation *m_entrance = nullptr;
    QVariantAnimation *m_loading = nullptr;
    QTimer *m_minimumWait = nullptr;
    QTimer *m_maximumWait = nullptr;
    QMetaObject::Connection m_authSubscription;
    bool m_started = false;
    bool m_minimumWaitOver = false;
    bool m_authResolved = false;
    bool m_redirected = false;
};
