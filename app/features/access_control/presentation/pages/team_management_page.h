#pragma once

#include "config/router/page_context.h"
#include "core/kit/crafted_dialog.h"
#include "features/auth/presentation/controllers/team_bloc.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace access_control {

// The landlord's team at "/team-management": every member with their e-mail and role, removal after
// a confirmation, the access page of a member, and the invitation of a new manager (first name,
// last name and e-mail, checked when sent).
class TeamManagementPage final : public QWidget {
    Q_OBJECT
public:
    TeamManagementPage(auth::TeamBloc &bloc, const routing::PageContext &context, QWidget *parent = nullptr);
    ~TeamManagementPage() override;

    void openInvite();

private:
    void render(const auth::TeamState &state);
    // The body drawn again, the keyboard kept on the control of the same name.
    void rebuildBody();
    void buildBody(QWidget *holder);
    QWidget *memberRow(const core::User &member, QWidget *parent);
    void confirmRemoval(const core::User &member);
    void submitInvite();

    auth::TeamBloc &m_bloc;
    routing::PageContext m_context;
    // What the body last showed: the list, a failure or the loading view.
    auth::TeamState m_shown = auth::TeamInitial {};
    QVBoxLayout *m_body = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_invite = nullptr;
    // The name of the body's control that had the keyboard, until a body has it again.
    QString m_keyboardAt;
    QPointer<core::CraftedDialog> m_dialog;
    QPointer<QLineEdit> m_first;
    QPointer<QLineEdit> m_last;
    QPointer<QLineEdit> m_email;
    QPointer<QLabel> m_firstError;
    QPointer<QLabel> m_lastError;
    QPointer<QLabel> m_emailError;
    QPointer<QPushButton> m_send;
    bool m_submitting = false;
};

} // namespace access_control
