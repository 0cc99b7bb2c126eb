#pragma once

#include "config/router/page_context.h"
#include "core/session/user.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace core {
class CraftedTextFormField;
class TileActionButton;
} // namespace core

namespace users {

class UserBloc;

struct EditProfilePageServices {
    // Made for the page; it lives as long as the page.
    UserBloc *bloc = nullptr;
    // The user of the sign-in success in effect; none while signed out.
    std::function<std::optional<core::User>()> signedInUser;
};

// The profile as a page of its own: first name, last name and the phone number as stored (dial code
// included). Saving checks that none is blank and stores the signed-in user's row with them, the
// country and everything else kept; on success the page goes back to where it came from.
class EditProfilePage final : public QWidget {
    Q_OBJECT
public:
    EditProfilePage(
        EditProfilePageServices services, const routing::PageContext &context, QWidget *parent = nullptr);

    // Checks the fields and sends the update; false when a field is blank or nobody is signed in.
    bool save();

private:
    void build();
    void render();
    void readUserAgain();
    QString text(const char *key) const;

    EditProfilePageServices m_services;
    routing::PageContext m_context;
    // What the fields hold, kept across a rebuild for a change of theme or language.
    QString m_firstName, m_lastName, m_phone;
    // The profile as last read, against which a new read tells what the user changed.
    std::optional<core::User> m_read;
    QWidget *m_shell = nullptr;
    core::CraftedTextFormField *m_first = nullptr;
    core::CraftedTextFormField *m_last = nullptr;
    core::CraftedTextFormField *m_phoneField = nullptr;
    core::TileActionButton *m_save = nullptr;
    // The answer to this page's own request is the one that closes it or is told.
    bool m_awaitingAnswer = false;
};

} // namespace users
