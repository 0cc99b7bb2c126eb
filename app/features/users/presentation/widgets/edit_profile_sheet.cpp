/*
 * Builds the profile form, checks and sends its input, and opens it in a modal. The constructor
 * fills the fields from the signed-in user and splits the stored phone into the country's dial
 * code, shown as a label, and the rest, which can be edited; save joins the two again. The
 * controller's answer comes back through render, which turns it into the saved or failed signal,
 * and showEditProfileSheet answers those with a toast and, on success, by closing the modal.
 */
#include "features/users/presentation/widgets/edit_profile_sheet.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "features/users/presentation/widgets/profile_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace users {

namespace {

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    core::followTextLook(
        label, [](const Theme &th) { return th.text.titleSmall.withWeight(700); },
        [](const Theme &th) { return th.scheme.onSurface; });
    return label;
}

} // namespace

EditProfileForm::EditProfileForm(EditProfileServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("editProfileForm"));
    auto text = [this](const char *key) { return m_services.text(QString::fromLatin1(key)); };
    if (m_services.countries)
        m_countries = m_services.countries->getCountries();
    const std::optional<core::User> user = m_services.signedInUser ? m_services.signedInUser() : std::nullopt;
    // A user without a country code, or nobody signed in, starts with the country the service
    // gives for ET. If there is no country at all, the dial code label stays empty.
    const QString code = user && user->countryCode && !user->countryCode->isEmpty() ? *user->countryCode
                                                                                    : QStringLiteral("ET");
    if (m_services.countries)
        m_country = m_services.countries->getCountryByCode(code);
    // With a dial code of +44, a stored +447700900123 appears as 7700900123, since the label
    // beside the field already shows +44. A number that doesn't begin with the dial code is shown
    // whole, and without a country the field starts blank.
    QString phone;
    if (user && !user->phone.isEmpty() && m_country) {
        phone = user->phone;
        if (phone.startsWith(m_country->dialCode))
            phone = phone.mid(m_country->dialCode.size());
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    auto *band = heading(text("manageYourPersonalInformation"));
    column->addWidget(band);

    core::CraftedTextFormField::Options first;
    first.labelText = text("firstName");
    first.hintText = text("enterFirstName");
    first.prefixIcon = ProfileIcon::person;
    first.initialValue = user ? user->firstName : QString();
    m_first = new core::CraftedTextFormField(first);
    m_first->setObjectName(QStringLiteral("profile-first-name"));
    core::CraftedTextFormField::Options last = first;
    last.labelText = text("lastName");
    last.hintText = text("enterLastName");
    last.initialValue = user ? user->lastName : QString();
    m_last = new core::CraftedTextFormField(last);
    m_last->setObjectName(QStringLiteral("profile-last-name"));

    core::CraftedDropdownOptions countryOptions;
    countryOptions.mode = core::DropdownMode::search;
    for (const core::Country &country : m_countries)
        countryOptions.items << country.code;
    countryOptions.value = m_country ? QVariant(m_country->code) : QVariant();
    // The label callback outlives this constructor, so it shares ownership of the name table
    // instead of pointing at a local. A code missing from the table reads N/A.
    auto names = std::make_shared<QHash<QString, QString>>();
    for (const core::Country &country : m_countries)
        names->insert(country.code, country.name);
    countryOptions.itemLabel = [names](const QVariant &value) -> std::optional<QString> {
        return names->value(value.toString(), QStringLiteral("N/A"));
    };
    countryOptions.leadingIcon = ProfileIcon::globe;
    countryOptions.fillWidth = true;
    countryOptions.label = text("country");
    countryOptions.onChanged = [this](const QVariant &value) {
        if (value.isValid())
            pickCountry(value.toString());
    };
    m_countryField = new core::CraftedDropdownField(countryOptions);
    m_countryField->setObjectName(QStringLiteral("profile-country"));
    m_countryField->setCaption(text("country"));

    core::CraftedTextFormField::Options phoneOptions;
    phoneOptions.labelText = text("phoneNumber");
    phoneOptions.hintText = text("enterPhoneNumber");
    phoneOptions.prefixIcon = ProfileIcon::phone;
    phoneOptions.initialValue = phone;
    // Digits and spaces only; the check on saving asks for digits alone.
    phoneOptions.inputPattern = QStringLiteral("[0-9\\s]*");
    m_phone = new core::CraftedTextFormField(phoneOptions);
    m_phone->setObjectName(QStringLiteral("profile-phone"));
    m_dialCode = new QLabel;
    m_dialCode->setObjectName(QStringLiteral("profile-dial-code"));
    core::followTextLook(
        m_dialCode, [](const Theme &th) { return th.text.bodyLarge.withWeight(700); },
        [](const Theme &th) { return th.scheme.onSurface; });

    auto *details = new QWidget;
    auto *detailsBox = new QVBoxLayout(details);
    detailsBox->setContentsMargins(0, 0, 0, 0);
    detailsBox->addWidget(heading(text("details")));
    detailsBox->addWidget(m_first);
    detailsBox->addWidget(m_last);
    auto *contact = new QWidget;
    auto *contactBox = new QVBoxLayout(contact);
    contactBox->setContentsMargins(0, 0, 0, 0);
    contactBox->addWidget(heading(text("publicListingContactDetails")));
    contactBox->addWidget(m_countryField);
    auto *phoneRow = new QHBoxLayout;
    phoneRow->addWidget(m_dialCode, 0, Qt::AlignTop);
    phoneRow->addWidget(m_phone, 1);
    contactBox->addLayout(phoneRow);
    // The direction given here is provisional: resizeEvent sets it again from the width. It reads
    // m_cards unchecked, so the member has to be set in the constructor.
    auto *cards = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cards = cards;
    cards->setSpacing(12);
    cards->addWidget(details, 1, Qt::AlignTop);
    cards->addWidget(contact, 1, Qt::AlignTop);
    column->addLayout(cards);

    m_save = new QPushButton(text("saveChanges"));
    m_save->setObjectName(QStringLiteral("profile-save"));
    m_save->setAccessibleName(text("saveChanges"));
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_save);
    setTabOrder(m_first->editor(), m_last->editor());
    setTabOrder(m_last->editor(), m_countryField);
    setTabOrder(m_countryField, m_phone->editor());
    setTabOrder(m_phone->editor(), m_save);

    if (m_services.bloc)
        connect(m_services.bloc, &core::ControllerBase::stateChanged, this, [this] { render(); });
    // Sets the dial code and the enabled state for the first time. The widgets must all exist by
    // now, as render doesn't test them for null.
    render();
}

void EditProfileForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Side by side from 600 wide, stacked below.
    m_cards->setDirection(width() >= 600 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Picking takes effect before any save: the settings are told at once if a callback was given,
// while the user's row gets the new code when save sends it. The render at the end puts the new
// dial code beside the number, whose digits stay as typed.
void EditProfileForm::pickCountry(const QString &code)
{
    if (!m_services.countries)
        return;
    m_country = m_services.countries->getCountryByCode(code);
    if (m_services.changeBaseCountry)
        m_services.changeBaseCountry(code);
    render();
}

void EditProfileForm::render()
{
    m_dialCode->setText(m_country ? m_country->dialCode : QString());
    const bool busy
        = m_services.bloc && std::holds_alternative<ProfileUpdateInProgress>(m_services.bloc->state());
    for (QWidget *field :
        {static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_last), static_cast<QWidget *>(m_phone),
            static_cast<QWidget *>(m_countryField), static_cast<QWidget *>(m_save)})
        field->setEnabled(!busy);
    if (!m_services.bloc)
        return;
    // The signals go out after the widgets have been updated, because the listener of saved closes
    // the sheet that holds this form.
    if (std::holds_alternative<ProfileUpdateSuccess>(m_services.bloc->state()))
        emit saved();
    else if (const auto *failure = std::get_if<ProfileUpdateFailure>(&m_services.bloc->state()))
        emit failed(failure->message);
}

// Validates, then sends the update without waiting for it: true means that the event was handed to
// the controller, and the outcome comes later through saved or failed.
bool EditProfileForm::save()
{
    auto text = [this](const char *key) { return m_services.text(QString::fromLatin1(key)); };
    const QString first = m_first->text().trimmed();
    const QString last = m_last->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    m_first->setErrorText(
        first.isEmpty() ? std::optional<QString>(text("firstNameIsRequired")) : std::nullopt);
    m_last->setErrorText(last.isEmpty() ? std::optional<QString>(text("lastNameIsRequired")) : std::nullopt);
    // The field lets spaces through, so 0912 345 still fails here on its inner space, while
    // 0912345 with a space at either end has been trimmed and passes.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    std::optional<QString> phoneError;
    if (phone.isEmpty())
        phoneError = text("phoneNumberIsRequired");
    else if (!digits.match(phone).hasMatch())
        phoneError = text("enterValidPhoneNumber");
    m_phone->setErrorText(phoneError);
    if (first.isEmpty() || last.isEmpty() || phoneError)
        return false;
    const std::optional<core::User> user = m_services.signedInUser ? m_services.signedInUser() : std::nullopt;
    if (!user || !m_services.bloc)
        return false;
    // Copying the session's user keeps what the form doesn't edit. The phone goes out with its
    // dial code in front: +44 and 7700900123 become +447700900123.
    core::User next = *user;
    next.firstName = first;
    next.lastName = last;
    next.phone = (m_country ? m_country->dialCode : QString()) + phone;
    // Without a country, the code copied from the user stays as it was.
    if (m_country)
        next.countryCode = m_country->code;
    m_services.bloc->add(UpdateProfileRequested {next});
    return true;
}

void showEditProfileSheet(QWidget *from, EditProfileServices services, std::function<void()> onClosed)
{
    // Taken before services is moved into the form, since the title and the success toast still
    // need it.
    auto text = services.text;
    auto *form = new EditProfileForm(std::move(services));
    core::CraftedModalOptions options;
    options.title = text(QStringLiteral("editProfile"));
    options.titleIcon = core::ModalTitleIcon {ProfileIcon::manageAccounts, std::nullopt, std::nullopt};
    options.padding = {};
    options.onDismissed = std::move(onClosed);
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(from, form, options);
    // This function returns while the sheet is open, so the opener may be deleted before the
    // answer comes; the pointer then reads null and the toast is skipped.
    QPointer<QWidget> opener(from);
    QObject::connect(form, &EditProfileForm::saved, form, [modal, opener, text] {
        if (opener)
            core::CraftedToast::show(opener, text(QStringLiteral("profileUpdateSuccess")));
        modal->pop();
    });
    // A failure leaves the sheet open with the typed text in place, so its toast is shown on the
    // form, and saving can be tried again.
    QObject::connect(form, &EditProfileForm::failed, form, [form](const QString &message) {
        core::ToastOptions toast;
        toast.isError = true;
        core::CraftedToast::show(form, message, toast);
    });
}

} // namespace users
