/*
 * Builds a column of three app bars and captures it at two widths, 900 and 380 pixels. The test
 * fills a session with one user and pairs it with a router stub; both go by pointer through the
 * builder to the bars. The bars differ in title, icon, actions and in their drawer and brand
 * flags, so one picture shows the variants together.
 */
#include "core/frame/frame_router.h"
#include "core/frame/shared_app_bar.h"
#include "core/kit/kit_text.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A router that stays on one page with one page pushed over it.
class PushedRouter final : public core::FrameRouter {
public:
    QString currentPath() const override { return QStringLiteral("/tenant-details"); }
    // Paired with the empty pop(), this keeps the page pushed however often a bar asks to go back.
    bool canPop() const override { return true; }
    void pop() override { }
    void go(const QString &, const QVariant &) override { }
};

QWidget *appBarGallery(int width, core::UserSession *session, core::FrameRouter *router)
{
    auto *w = new QWidget;
    w->resize(width, 360);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new core::SharedAppBar({.title = core::kitText("defaultUserName"),
                                              .icon = 0xe7fd,
                                              .actions = {new QPushButton(core::kitText("delete"))},
                                              .showProfile = true},
        session, router));
    col->addWidget(new core::SharedAppBar({.title = core::kitText("keepTenants"),
                                              .icon = 0xe7f4,
                                              .showDrawerButton = true,
                                              .branded = true,
                                              .showProfile = true},
        session, router));
    col->addWidget(new core::SharedAppBar({.title = "Tavenor",
                                              .showDrawerButton = true,
                                              .branded = true,
                                              .showBrandTitle = true,
                                              .showProfile = true},
        session, router));
    // Takes up the height left over from 360, so the bars stay together at the top.
    col->addStretch();
    return w;
}

TEST(AppBarGallery, Pictures)
{
    core::UserSession session;
    core::User u;
    u.userId = "u1";
    u.firstName = "Abebe";
    u.lastName = "Kebede";
    session.updateUser(u);
    PushedRouter router;
    // Both builders use session and router by reference, so they may run only while this test body
    // is active.
    Gallery::capture("app-bar-wide", [&] { return appBarGallery(900, &session, &router); });
    Gallery::capture("app-bar-narrow", [&] { return appBarGallery(380, &session, &router); });
}

} // namespace
