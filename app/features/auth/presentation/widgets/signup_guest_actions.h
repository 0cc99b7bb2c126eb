#pragma once

#include "features/auth/domain/guest_account_repository.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace auth {

class AuthBloc;
class GuestAccountCubit;

// The sign-up form's values as typed, when the guest form asks for a code.
struct GuestSignupFormValues {
    QString firstName;
    QString lastName;
    QString email;
    QString password;
    // The selected country's dial code followed by the typed number.
    QString fullPhone;
    // The selected country's code.
    QString countryCode;
};

enum class GuestSignupStep { details, code };

// The sign-up page's actions while it protects a guest workspace: ask for the code with the typed
// details, complete the account with the code, and the page's answers to the guest controller's
// states. The page validates its form before it calls an action, and shows what the signals say.
class SignupGuestActions final : public QObject {
    Q_OBJECT

public:
    static inline const QString detailsMissingMessage
        = QStringLiteral("Account details are missing. Please enter them again.");
    static inline const QString codeSentMessage = QStringLiteral("Verification code sent.");
    static inline const QString accountCreatedMessage = QStringLiteral(
        "Account created successfully. Your property and lease records remain stored on this device.");

    SignupGuestActions(GuestAccountCubit &cubit, AuthBloc &authBloc, QObject *parent = nullptr);

    // Keeps the details as the pending ones and asks for a code to their e-mail address.
    QCoro::Task<> requestGuestAccountCode(GuestSignupFormValues form);
    // Protects the account with the pending details and the code; without pending details the
    // page goes back to the details step.
    QCoro::Task<> completeGuestAccountCreation(QString code);

    // The details last sent with a code request.
    const std::optional<GuestUpgradeDetails> &pendingDetails() const { return m_pendingDetails; }
    GuestSignupStep step() const { return m_step; }

signals:
    void stepChanged(auth::GuestSignupStep step);
    void successToast(const QString &message);
    void errorToast(const QString &message);
    void navigationRequested(const QString &route);

private:
    void onGuestAccountState();
    void showStep(GuestSignupStep step);

    QPointer<GuestAccountCubit> m_cubit;
    QPointer<AuthBloc> m_authBloc;
    std::optional<GuestUpgradeDetails> m_pendingDetails;
    GuestSignupStep m_step = GuestSignupStep::details;
};

} // namespace auth
