/*
 * Turns a guest's names, phone and country code into JSON metadata; the email and the password are
 * left out.
 */
#include "features/auth/domain/guest_account_repository.h"

namespace auth {

core::OrderedJson GuestUpgradeDetails::userMetadata() const
{
    core::OrderedJson metadata = core::OrderedJson::object();
    metadata["first_name"] = core::toStdString(firstName.trimmed());
    metadata["last_name"] = core::toStdString(lastName.trimmed());
    metadata["phone"] = core::toStdString(phone.trimmed());
    // Entered as " de ", the code becomes "DE".
    metadata["country_code"] = core::toStdString(countryCode.trimmed().toUpper());
    return metadata;
}

} // namespace auth
