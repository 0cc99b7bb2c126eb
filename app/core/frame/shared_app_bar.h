#pragma once

#include "core/kit/app_appearance_actions.h"
#include "core/session/user_session.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace core {

class DesktopHeaderPublisher;
class FrameRouter;

// The user's initials in a round badge.
class SharedUserAvatar : public QWidget {
    Q_OBJECT
public:
    explicit SharedUserAvatar(const QString &initials, QWidget *parent = nullptr);
    QString initials() const { return m_initials; }
    QRgb background() const;
    QRgb foreground() const;
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
};

// A toolbar row whose title is centred in the whole bar, between the leading and trailing groups.
class CenteredToolbar : public QWidget {
    Q_OBJECT
public:
    CenteredToolbar(QWidget *leading, QWidget *title, QWidget *actions, QWidget *parent = nullptr);
    // The widest the title may be in a bar `width` wide.
    static int titleMaxWidth(int width, int leadingWidth, int actionsWidth);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void relayout();
    QWidget *m_leading;
    QWidget *m_title;
    QWidget *m_actions;
};

// The top bar of the main pages. Wide inside the desktop frame it takes no room and publishes the
// title, icon, back action and trailing controls into the frame's title bar; wide without a frame it
// is a 56-pixel page header; narrow it is a 56-pixel toolbar, plain or branded.
class SharedAppBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        char32_t icon = 0;
        std::optional<QRgb> iconColor;
        double iconSize = 24;
        QList<QWidget *> actions;
        std::function<void()> onBack;
        std::optional<bool> showBackButton;
        bool showDrawerButton = false;
        bool branded = false;
        bool showBrandTitle = false;
        bool showProfile = false;
        bool centerTitle = false;
    };
    enum class Form { frameHeader, pageHeader, toolbar };

    SharedAppBar(
        const Options &options, UserSession *session, FrameRouter *router, QWidget *parent = nullptr);
    ~SharedAppBar() override;

    Form form() const { return m_form; }
    bool resolvedBackVisible() const;
    bool showsAvatar() const;
    int preferredHeight() const;
    AppAppearanceActions *appearanceActions() const { return m_appearance; }
    SharedUserAvatar *avatar() const { return m_avatar; }
    QWidget *leadingControl() const { return m_leading; }
    DesktopHeaderPublisher *publisher() const { return m_publisher; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The initials of the signed-in user: G and U for a guest, else the first letters of the first
    // and last names, else of the e-mail address, else "U".
    static QString resolveInitials(bool guest, const User *user);
    // "" and "/" give "/"; otherwise one trailing "/" goes.
    static QString normalizePath(const QString &path);
    static bool isMainShellRoot(const std::optional<QString> &path);
    // base (0 wide inside a frame, else 56) plus 8 on a narrow bar that may show a back button.
    static int preferredHeightFor(
        bool wide, int mountedFrames, bool showDrawerButton, std::optional<bool> showBackButton);

signals:
    // The back action found nothing to pop.
    void popRequested();
    // The drawer button was pressed outside a page frame with a drawer.
    void drawerRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void back();
    void openDrawer();
    QWidget *buildLeading();
    QWidget *buildTrailing(bool withAppearance);
    QWidget *buildMobileTitle(int available);
    QWidget *buildWindowTitle();
    void keepActions();
    bool isWide() const;

    Options m_options;
    QPointer<UserSession> m_session;
    QPointer<FrameRouter> m_router;
    Form m_form = Form::toolbar;
    QWidget *m_content = nullptr;
    QWidget *m_leading = nullptr;
    QList<QPointer<QWidget>> m_actions;
    QPointer<AppAppearanceActions> m_appearance;
    SharedUserAvatar *m_avatar = nullptr;
    DesktopHeaderPublisher *m_publisher = nullptr;
    bool m_lastWide = false;
    bool m_lastFramed = false;
};

} // namespace core
