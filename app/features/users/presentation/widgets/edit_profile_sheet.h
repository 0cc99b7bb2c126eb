#pragma once

#include "core/country.h"
#include "core/session/user.h"

#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace core {
class CountryService;
class CraftedDropdownField;
class CraftedTextFormField;
} // namespace core

namespace users {

class UserBloc;

// What the profile sheet works with.
struct EditProfileServices {
    // Made for the sheet; it lives as long as the sheet.
    UserBloc *bloc = nullptr;
    const core::CountryService *countries = nullptr;
    // The user of the sign-in success in effect; none while signed out.
    std::function<std::optional<core::User>()> signedInUser;
    // The settings' country (the display currency follows it); empty: no settings to tell.
    std::function<void(const QString &countryCode)> changeBaseCountry;
    // Texts by key.
    std::function<QString(const QString &key)> text;
};

// The profile sheet's content: first and last name, the country and the phone number after the
// country's dial code. Saving checks the fields, then stores the signed-in user's row with them.
class EditProfileForm : public QWidget {
    Q_OBJECT
public:
    EditProfileForm(EditProfileServices services, QWidget *parent = nullptr);

    const std::optional<core::Country> &country() const { return m_country; }
    core::CraftedTextFormField *phoneField() const { return m_phone; }
    // Checks the fields and sends the update; false when a field is invalid or nobody is signed in.
    bool save();

signals:
    // The profile was stored; the sheet closes.
    void saved();
    void failed(const QString &message);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pickCountry(const QString &code);
    void render();

    EditProfileServices m_services;
    QList<core::Country> m_countries;
    std::optional<core::Country> m_country;
    core::CraftedTextFormField *m_first;
    core::CraftedTextFormField *m_last;
    core::CraftedTextFormField *m_phone;
    core::CraftedDropdownField *m_countryField;
    QLabel *m_dialCode;
    QPushButton *m_save;
    QBoxLayout *m_cards;
};

// Opens the profile sheet over `from`'s window (a dialog on wide windows); returns at once.
void showEditProfileSheet(QWidget *from, EditProfileServices services, std::function<void()> onClosed = {});

} // namespace users
