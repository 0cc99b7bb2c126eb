#include "features/auth/domain/guest_account_repository.h"

namespace auth {

OrderedJson GuestUpgradeDetails::userMetadata() const
{
    OrderedJson metadata = OrderedJson::object();
    metadata["first_name"] = toStdString(firstName.trimmed());
    metadata["last_name"] = toStdString(lastName.trimmed());
    metadata["phone"] = toStdString(phone.trimmed());
    metadata["country_code"] = toStdString(countryCode.trimmed().toUpper());
    return metadata;
}

} // namespace auth
