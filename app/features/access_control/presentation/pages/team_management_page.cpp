/*
 * Shows the members of a team as cards and lets the user invite one, remove one or open the access
 * page of one. Requests leave as events to the bloc and come back as states through render, which
 * keeps the latest list, loading or load failure in m_shown and turns the outcome of an action
 * into a toast. The body is thrown away and built again from m_shown on such changes, and the
 * keyboard focus is carried over by accessible name. At most one dialog is tracked, in m_dialog,
 * so that an outcome or the end of the page can close it.
 */
#include "features/access_control/presentation/pages/team_management_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "i18n/refusal_texts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace access_control {

namespace {

constexpr char32_t personAddIcon = 0xe7fe;
constexpr char32_t errorIcon = 0xe001;

// The first letter of each name in upper case. An empty name adds nothing, which also keeps at(0)
// in range: "ana" and "lopez" give "AL", "ana" alone gives "A".
QString initials(const core::User &member)
{
    QString text;
    if (!member.firstName.isEmpty())
        text += member.firstName.at(0);
    if (!member.lastName.isEmpty())
        text += member.lastName.at(0);
    return text.toUpper();
}

} // namespace

// The widgets are made before the callbacks are registered, because those callbacks use m_title,
// m_invite and m_body.
TeamManagementPage::TeamManagementPage(
    auth::TeamBloc &bloc, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_context(context)
{
    setObjectName(QStringLiteral("teamManagementPage"));
    // Over the whole window: the page paints its own background.
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_invite = new QPushButton(this);
    m_invite->setObjectName(QStringLiteral("teamInvite"));
    m_invite->setMinimumHeight(40);
    connect(m_invite, &QPushButton::clicked, this, &TeamManagementPage::openInvite);
    header->addWidget(m_title, 1);
    header->addWidget(m_invite);
    outer->addLayout(header);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, so long texts wrap instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    // Made without a parent, as setWidget hands it to the scroll area, which then owns it.
    auto *holder = new QWidget;
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);
    // The header's texts and fonts are set only here, so a new widget in the header needs its text
    // set here too. The body is rebuilt from m_shown, without reading the team again.
    m_context.onAppearanceChanged(this, [this] {
        m_title->setText(m_context.text(QStringLiteral("teamManagement")));
        m_title->setFont(m_context.theme().text.titleLarge.withWeight(700).font());
        m_invite->setText(m_context.text(QStringLiteral("teamInviteMember")));
        m_invite->setAccessibleName(m_invite->text());
        rebuildBody();
    });
    routing::subscribe(this, m_bloc, [this](const auth::TeamState &state) { render(state); });
    // The team of the account signed in: another account's is read for it.
    m_context.keepCurrent(this, {}, [this](const routing::PageChange &) { m_bloc.add(auth::FetchTeam {}); });
    // Asked for after subscribing, so that the states of this first read reach render.
    m_bloc.add(auth::FetchTeam {});
}

// An open dialog calls back into this page, so it has to go with it.
TeamManagementPage::~TeamManagementPage()
{
    if (m_dialog)
        m_dialog->dismiss();
}

// Sorts the states into two kinds: those that describe the body replace m_shown, while those that
// describe an action leave it alone, so the list stays in view while an invitation or removal
// runs.
void TeamManagementPage::render(const auth::TeamState &state)
{
    const bool body = std::holds_alternative<auth::TeamInitial>(state)
        || std::holds_alternative<auth::TeamLoading>(state) || std::holds_alternative<auth::TeamLoaded>(state)
        || std::holds_alternative<auth::TeamFailure>(state);
    if (body) {
        m_shown = state;
        rebuildBody();
        return;
    }
    // The rows come from the unchanged m_shown; the rebuild lets memberRow show the running
    // removal in place of that member's button.
    if (std::holds_alternative<auth::TeamActionLoading>(state)) {
        rebuildBody();
        return;
    }
    const auto *success = std::get_if<auth::TeamActionSuccess>(&state);
    const auto *failure = std::get_if<auth::TeamActionFailure>(&state);
    if (!success && !failure)
        return;
    // The invitation's outcome closes its sheet; the message tells which it was.
    m_submitting = false;
    if (m_dialog)
        m_dialog->dismiss();
    core::ToastOptions o;
    o.isError = failure != nullptr;
    m_context.showToast(this, success ? success->message : failure->message, o);
    // Builds the rows once more from the same m_shown, so after a refused removal the member's
    // remove button is back.
    rebuildBody();
}

// Replaces the whole content of the body. Pointers to its widgets must not be kept across a call,
// which is why the focus is remembered as a name.
void TeamManagementPage::rebuildBody()
{
    auto *holder = m_body->parentWidget();
    // The control that has the keyboard in the body is found by its name in the next body that has
    // it (a member's row comes back after the read that follows an action).
    if (QWidget *focused = QApplication::focusWidget(); focused && holder->isAncestorOf(focused))
        m_keyboardAt = focused->accessibleName();
    // Also true for a name left by an earlier rebuild that did not find its control, so the search
    // carries on across a loading body.
    const bool hadKeyboard = !m_keyboardAt.isEmpty();
    // Takes out cards and labels as well as stretches; a stretch has no widget, so only its item
    // is deleted. Widgets go with deleteLater because a rebuild can be set off by a click on one
    // of these buttons, whose handler is still running.
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    buildBody(holder);
    if (!hadKeyboard)
        return;
    // The timer fires after this call has returned, so the page is checked again before it is
    // used.
    QPointer<TeamManagementPage> self(this);
    // Once the new controls are shown.
    QTimer::singleShot(0, this, [self, holder] {
        if (!self || self->m_keyboardAt.isEmpty())
            return;
        // Replaced buttons may still be children of the holder while they wait for deletion; they
        // are hidden, so the visibility test passes over them. The names of the row buttons
        // contain the member's name, which leads the focus back to the same member.
        for (QPushButton *button : holder->findChildren<QPushButton *>())
            if (button->isVisible() && button->accessibleName() == self->m_keyboardAt) {
                button->setFocus(Qt::OtherFocusReason);
                self->m_keyboardAt.clear();
                return;
            }
        // Not there: the keyboard stays on the page, on the invite button; a body that is still
        // reading keeps the name for the rows to come.
        if (!std::holds_alternative<auth::TeamLoading>(self->m_shown)
            && !std::holds_alternative<auth::TeamInitial>(self->m_shown))
            self->m_keyboardAt.clear();
        // Focus that is already somewhere on the page is left where it is.
        if (QWidget *focused = QApplication::focusWidget(); !focused || !self->isAncestorOf(focused))
            self->m_invite->setFocus(Qt::OtherFocusReason);
    });
}

// Fills the empty layout from m_shown alone, which holds a failure, a loaded team, or one of the
// two states before a result.
void TeamManagementPage::buildBody(QWidget *holder)
{
    const auto centred = [&](const QString &text, bool strong) {
        auto *label = new QLabel(text, holder);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(
            (strong ? m_context.theme().text.titleMedium.withWeight(700) : m_context.theme().text.bodyMedium)
                .font());
        m_body->addWidget(label);
        return label;
    };
    if (const auto *failure = std::get_if<auth::TeamFailure>(&m_shown)) {
        auto *retry = new QPushButton(m_context.text(QStringLiteral("teamRetry")), holder);
        retry->setObjectName(QStringLiteral("teamRetry"));
        retry->setAccessibleName(retry->text());
        connect(retry, &QPushButton::clicked, this, [this] { m_bloc.add(auth::FetchTeam {}); });
        auto *message = new QLabel(RefusalTexts::shown(m_context.translations(), failure->message), holder);
        message->setObjectName(QStringLiteral("teamLoadFailedMessage"));
        message->setWordWrap(true);
        core::DetailsCard::Options o;
        o.section.title = m_context.text(QStringLiteral("teamLoadFailed"));
        o.section.icon = errorIcon;
        o.section.children = {message, retry};
        m_body->addWidget(new core::DetailsCard(o, holder));
    } else if (const auto *loaded = std::get_if<auth::TeamLoaded>(&m_shown)) {
        // Stretches above and below centre the two lines vertically. The return skips the closing
        // stretch, which would push them off centre.
        if (loaded->members.empty()) {
            m_body->addStretch(1);
            centred(m_context.text(QStringLiteral("teamEmptyTitle")), true)
                ->setObjectName(QStringLiteral("teamEmpty"));
            centred(m_context.text(QStringLiteral("teamEmptyBody")), false);
            m_body->addStretch(1);
            return;
        }
        for (const core::User &member : loaded->members)
            m_body->addWidget(memberRow(member, holder));
    } else {
        // Reached for both the initial and the loading state, which look the same to the user.
        m_body->addStretch(1);
        centred(m_context.text(QStringLiteral("teamLoading")), false);
        m_body->addStretch(1);
        return;
    }
    // Takes up the spare height, so that the cards stay together at the top.
    m_body->addStretch(1);
}

// Builds one member's card: avatar, name, email and role on the first line, the actions below. The
// row is then wrapped in a DetailsCard, and it is the card that is returned.
QWidget *TeamManagementPage::memberRow(const core::User &member, QWidget *parent)
{
    const Theme &theme = m_context.theme();
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("teamMember_") + member.userId);
    auto *rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(8, 8, 8, 8);
    auto *line = new QHBoxLayout;
    // The actions under the name, so that a narrow window shows them whole.
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    rowColumn->addLayout(line);
    rowColumn->addLayout(actions);
    auto *avatar = new QLabel(initials(member), row);
    avatar->setFixedSize(44, 44);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(theme.text.titleMedium.withWeight(700).font());
    // A label does not paint the Window colour of its palette without this, and the avatar would
    // lose its background.
    avatar->setAutoFillBackground(true);
    QPalette pal = avatar->palette();
    pal.setColor(QPalette::Window, core::qc(theme.scheme.primary));
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onPrimary));
    avatar->setPalette(pal);
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    // Trimming removes the joining space when one name is empty, so "Ana" without a last name is
    // shown as "Ana".
    auto *name = new QLabel((member.firstName + u' ' + member.lastName).trimmed(), row);
    name->setObjectName(QStringLiteral("teamMemberName"));
    name->setFont(theme.text.titleSmall.withWeight(700).font());
    texts->addWidget(name);
    if (member.email && !member.email->isEmpty())
        texts->addWidget(new QLabel(*member.email, row));
    // The translation key is built from the enumerator's name, so a new role needs a text under
    // "teamRole." followed by that name.
    const QString role = member.role
        ? m_context.text(QStringLiteral("teamRole.") + core::enumName(*member.role))
        : m_context.text(QStringLiteral("teamNoRole"));
    texts->addWidget(new QLabel(m_context.text(QStringLiteral("teamRoleLine"), {role}), row));
    line->addLayout(texts, 1);
    // Read from the bloc and not from m_shown, which keeps the list during an action. Only the row
    // whose id matches changes; the others keep their remove button.
    const auto *busy = std::get_if<auth::TeamActionLoading>(&m_bloc.state());
    if (busy && busy->userId == member.userId) {
        auto *working = new QLabel(m_context.text(QStringLiteral("teamRemoving")), row);
        actions->addWidget(working);
    } else {
        auto *remove = new QPushButton(m_context.text(QStringLiteral("teamRemoveMember")), row);
        remove->setObjectName(QStringLiteral("teamRemove"));
        // Adds the member's name, so that the same button in different rows can be told apart by
        // assistive tools and by the focus search in rebuildBody.
        remove->setAccessibleName(m_context.text(QStringLiteral("teamRemoveMember")) + u' ' + name->text());
        QPalette danger = remove->palette();
        danger.setColor(QPalette::ButtonText, core::qc(theme.scheme.error));
        remove->setPalette(danger);
        // The member is captured by copy, because the list it comes from can be replaced before
        // the click.
        connect(remove, &QPushButton::clicked, this, [this, member] { confirmRemoval(member); });
        actions->addWidget(remove);
    }
    auto *access = new QPushButton(m_context.text(QStringLiteral("teamManageAccess")), row);
    access->setObjectName(QStringLiteral("teamAccess"));
    access->setAccessibleName(m_context.text(QStringLiteral("teamManageAccess")) + u' ' + name->text());
    connect(access, &QPushButton::clicked, this,
        [this, member] { m_context.push(QStringLiteral("/user-access"), QVariant::fromValue(member)); });
    actions->addWidget(access);
    core::DetailsCard::Options o;
    o.section.children = {row};
    o.bodyPadding = {8, 8, 8, 8};
    auto *card = new core::DetailsCard(o, parent);
    // The name moves from the row to the card, so a lookup by "teamMember_" and the user id finds
    // one widget, the outer one.
    card->setObjectName(row->objectName());
    row->setObjectName(QString());
    return card;
}

// Asks first; the removal is sent only from onConfirm, and its progress and outcome arrive through
// render.
void TeamManagementPage::confirmRemoval(const core::User &member)
{
    core::CraftedDialogOptions o;
    o.title = m_context.text(QStringLiteral("teamRemoveMember"));
    o.message = m_context.text(QStringLiteral("teamRemoveQuestion"), {member.firstName, member.lastName});
    o.accentColor = m_context.theme().scheme.error;
    o.confirmText = m_context.text(QStringLiteral("remove"));
    o.cancelText = m_context.text(QStringLiteral("cancel"));
    // Copied because member belongs to the clicked button's handler, which goes when the rows are
    // rebuilt while the dialog is open.
    const QString id = member.userId;
    o.onConfirm = [this, id] { m_bloc.add(auth::RemoveTeamMember {id}); };
    auto *dialog = new core::CraftedDialog(o, this);
    dialog->setObjectName(QStringLiteral("teamRemoveDialog"));
    m_dialog = dialog;
    core::CraftedDialog::open(dialog, this);
}

// Builds the sheet anew on each opening, so it starts with empty fields and no messages. The
// inputs are kept in members for submitInvite to read.
void TeamManagementPage::openInvite()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("teamInviteForm"));
    auto *column = new QVBoxLayout(form);
    column->setSpacing(8);
    // Adds a label, an input and a hidden error line, and stores the last two through the
    // reference parameters. The error line is named after its input: "inviteEmail" gets
    // "inviteEmailError".
    const auto field = [&](const QString &name, const QString &labelKey, const QString &hintKey,
                           QPointer<QLineEdit> &edit, QPointer<QLabel> &error) {
        auto *label = new QLabel(m_context.text(labelKey), form);
        edit = new QLineEdit(form);
        edit->setObjectName(name);
        edit->setPlaceholderText(m_context.text(hintKey));
        edit->setAccessibleName(label->text());
        label->setBuddy(edit);
        error = new QLabel(form);
        error->setObjectName(name + QStringLiteral("Error"));
        QPalette pal = error->palette();
        pal.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.error));
        error->setPalette(pal);
        error->hide();
        column->addWidget(label);
        column->addWidget(edit);
        column->addWidget(error);
    };
    field(QStringLiteral("inviteFirstName"), QStringLiteral("teamFirstName"),
        QStringLiteral("teamFirstNameHint"), m_first, m_firstError);
    field(QStringLiteral("inviteLastName"), QStringLiteral("teamLastName"),
        QStringLiteral("teamLastNameHint"), m_last, m_lastError);
    field(QStringLiteral("inviteEmail"), QStringLiteral("teamEmail"), QStringLiteral("teamEmailHint"),
        m_email, m_emailError);
    m_send = new QPushButton(m_context.text(QStringLiteral("teamSendInvite")), form);
    m_send->setObjectName(QStringLiteral("inviteSend"));
    m_send->setAccessibleName(m_send->text());
    m_send->setMinimumHeight(44);
    connect(m_send, &QPushButton::clicked, this, &TeamManagementPage::submitInvite);
    connect(m_email, &QLineEdit::returnPressed, this, &TeamManagementPage::submitInvite);
    column->addWidget(m_send);
    core::CraftedDialogOptions o;
    o.title = m_context.text(QStringLiteral("teamInviteTitle"));
    o.icon = personAddIcon;
    o.content = form;
    // The form brings its own send button, so a failed check can leave the sheet open with its
    // messages.
    o.showActions = false;
    o.showCloseButton = true;
    auto *dialog = new core::CraftedDialog(o, this);
    dialog->setObjectName(QStringLiteral("teamInviteDialog"));
    m_dialog = dialog;
    // An earlier sheet may have been closed while its request was running; a flag still set from
    // it would make submitInvite ignore this one.
    m_submitting = false;
    core::CraftedDialog::open(dialog, this);
    m_first->setFocus();
}

void TeamManagementPage::submitInvite()
{
    // Pressing return in the email field still arrives here while the send button is disabled, so
    // the flag is what stops a second request. The pointers are null once the sheet has been
    // deleted.
    if (m_submitting || !m_first || !m_last || !m_email)
        return;
    // Shows the message or clears an old one, and passes the result on.
    const auto check = [this](QLabel *error, bool ok, const QString &key) {
        error->setText(ok ? QString() : m_context.text(key));
        error->setVisible(!ok);
        return ok;
    };
    const QString first = m_first->text().trimmed();
    const QString last = m_last->text().trimmed();
    const QString email = m_email->text().trimmed();
    bool ok = check(m_firstError, !first.isEmpty(), QStringLiteral("teamCannotBeEmpty"));
    // The check stands before "&& ok" so that it runs even when an earlier one failed: with all
    // three fields empty, all three messages appear at once.
    ok = check(m_lastError, !last.isEmpty(), QStringLiteral("teamCannotBeEmpty")) && ok;
    // Asks only for some text with an "@" in it: "a@b" passes, "ab" does not.
    ok = check(m_emailError, !email.isEmpty() && email.contains(u'@'), QStringLiteral("teamValidEmail"))
        && ok;
    if (!ok)
        return;
    // Set until an outcome reaches render, which clears the flag and closes the sheet; the next
    // sheet has a fresh button.
    m_submitting = true;
    m_send->setEnabled(false);
    m_send->setText(m_context.text(QStringLiteral("teamSending")));
    // The role is fixed, so whoever is invited from this sheet is invited as a manager. The email
    // comes first, unlike the order of the fields.
    m_bloc.add(auth::InviteTeamMember {email, first, last, core::UserRole::manager});
}

} // namespace access_control
