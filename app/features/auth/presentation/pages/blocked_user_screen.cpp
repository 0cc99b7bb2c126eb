/*
 * Shows a suspended user the reason for the block, a way to reach support and a button to leave
 * the application. The constructor settles the reason text, buildShell lays it out in an
 * error-coloured card with two footer buttons, and one of them opens a dialog with support's mail
 * and web links. The support addresses and the exit action come from the page services, while the
 * reason is fixed when the page is made.
 */
#include "features/auth/presentation/pages/blocked_user_screen.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/kit/link_label.h"
#include "core/kit/tile_action_button.h"
#include "i18n/refusal_texts.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

namespace auth {

// A message that is empty or only spaces gives way to the default reason; another is kept exactly
// as passed, since the trimmed copy serves the test alone. start() comes last, when m_message
// already holds the text that buildShell reads.
BlockedUserScreen::BlockedUserScreen(
    const AuthPageServices &services, QString message, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_message(message.trimmed().isEmpty() ? defaultMessage : message)
{
    setObjectName(QStringLiteral("blockedUserScreen"));
    start();
}

AuthShell *BlockedUserScreen::buildShell()
{
    const Theme &th = theme();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The default reason and the controller's own read in the user's language; the backend's as given.
    auto *reason = new QLabel(RefusalTexts::shown(context().translations(), m_message));
    reason->setObjectName(QStringLiteral("blockedReason"));
    reason->setWordWrap(true);
    reason->setFont(th.text.bodyMedium.font());
    column->addWidget(reason);
    auto *hint = new QLabel(text(QStringLiteral("restrictionMistakeContact")));
    hint->setWordWrap(true);
    hint->setFont(th.text.bodySmall.font());
    column->addWidget(hint);
    const AuthSectionCard::Colors colors = AuthSectionCard::errorColors(th);
    // Both labels share one palette, so their text keeps the container's contrast colour inside
    // the card, which is given the error colours too.
    QPalette pal = reason->palette();
    pal.setColor(QPalette::WindowText, core::qc(th.scheme.onErrorContainer));
    reason->setPalette(pal);
    hint->setPalette(pal);
    auto *card = new AuthSectionCard(th, AuthIcon::shield, text(QStringLiteral("accountAccessRestricted")),
        text(QStringLiteral("reviewReasonContactSupport")), content, colors);

    auto *contact = authPrimaryButton(th, text(QStringLiteral("contactSupport")), AuthIcon::supportAgent);
    contact->setObjectName(QStringLiteral("contactSupportButton"));
    connect(contact, &QAbstractButton::clicked, this, &BlockedUserScreen::showContactDialog);
    core::TileActionButton::Options exitOptions;
    exitOptions.label = text(QStringLiteral("exitApplication"));
    exitOptions.backgroundColor = th.scheme.errorContainer;
    exitOptions.labelColor = th.scheme.onErrorContainer;
    exitOptions.showBorder = false;
    exitOptions.fullWidth = true;
    exitOptions.height = 48;
    exitOptions.radius = 16;
    exitOptions.fontWeight = 700;
    auto *exit = new core::TileActionButton(exitOptions);
    exit->setObjectName(QStringLiteral("exitApplicationButton"));
    // The exit action is an optional callback, looked up at the click. Calling an empty
    // std::function would throw, hence the test.
    connect(exit, &QAbstractButton::clicked, this, [this] {
        if (services().exitApplication)
            services().exitApplication();
    });

    AuthShellOptions options;
    options.artwork = new AuthArtwork(
        AuthIcon::block, 112, 30, th.scheme.errorContainer, th.scheme.onErrorContainer, th.scheme.error);
    options.title = text(QStringLiteral("accountSuspended"));
    options.subtitle = text(QStringLiteral("accessRestricted"));
    options.children = {card};
    options.childSpacing = 8;
    options.footer = {contact, exit};
    options.sectionSpacing = 12;
    return new AuthShell(options, th, host());
}

void BlockedUserScreen::showContactDialog()
{
    const Theme &th = theme();
    const QString email = services().supportEmail;
    const QString site = services().supportWebsite;
    auto *body = new core::LinkLabel;
    body->setObjectName(QStringLiteral("contactSupportText"));
    body->setWordWrap(true);
    // The three values go in through one arg() call, which replaces all markers in a single pass.
    // A "%2" inside an address would therefore stay as it is instead of being taken for the colour
    // marker.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:700\">%3</a>");
    const QString primary = core::qc(th.scheme.primary).name();
    const QString lineBreak = QStringLiteral("<br>");
    // The translated lines and the visible link texts are escaped, so a character such as & or <
    // shows as itself and does not become markup.
    const QString html = text(QStringLiteral("contactSupportEmailLine")).toHtmlEscaped() + lineBreak
        + link.arg(QStringLiteral("mailto:") + email, primary, email.toHtmlEscaped()) + lineBreak + lineBreak
        + text(QStringLiteral("contactSupportVisitLine")).toHtmlEscaped() + lineBreak
        + link.arg(site, primary, site.toHtmlEscaped());
    body->setLinkText(html);
    // A mailto link opens the desktop's mail program and a web address its browser. The label is
    // the context of the connection, so the handler goes when the dialog's body goes.
    connect(
        body, &QLabel::linkActivated, body, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    core::CraftedDialogOptions options;
    options.title = text(QStringLiteral("contactSupport"));
    options.icon = AuthIcon::supportAgent;
    options.content = body;
    options.maxWidth = 520;
    options.singleConfirm = true;
    options.confirmText = QStringLiteral("close");
    core::CraftedDialog::open(new core::CraftedDialog(options), this);
}

} // namespace auth
