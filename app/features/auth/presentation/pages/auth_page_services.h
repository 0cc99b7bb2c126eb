#pragma once

#include "core/country.h"
#include "features/auth/presentation/widgets/auth_controls.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace core {
class AuthLocalSessionDataSource;
}

namespace auth {

class AuthBloc;
class GuestAccountCubit;

// What the account pages need beyond the sign-in controller, gathered by the feature's module from
// the registry: the offline queue's hand-over, the appearance controls, the countries, the guest
// controller, and the way out of a blocked account.
struct AuthPageServices {
    AuthBloc *bloc = nullptr;
    core::AuthLocalSessionDataSource *local = nullptr;
    // The previous user's unsent changes set aside, and the new user's put back.
    std::function<void(const QString &userId)> quarantineQueue;
    std::function<void(const QString &userId)> restoreQueue;
    AuthPreferenceSettings preferences;
    std::function<QList<core::Country>()> countries;
    std::function<std::shared_ptr<GuestAccountCubit>()> makeGuestCubit;
    std::function<void()> openBackupSheet;
    // Ends the program with exit code 0.
    std::function<void()> exitApplication;
    QString supportEmail = QStringLiteral("support@tavenor.app");
    QString supportWebsite = QStringLiteral("https://tavenor.app/support");
};

} // namespace auth
