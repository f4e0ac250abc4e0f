#pragma once

#include <functional>
#include <optional>

#include <qcorotask.h>

#include "cloud/AccountRequests.h"

class QWidget;

namespace velkor {

// The shortest password the backend takes for a new account; the dialogs ask it of every new
// password before anything is sent.
inline constexpr int kMinPasswordLength = 8;

// The six account dialogs, each opened over the asking page and awaited; none when cancelled or
// closed any other way.
QCoro::Task<std::optional<SignInRequest>> showSignInDialog(QWidget* context);
QCoro::Task<std::optional<SignUpRequest>> showSignUpDialog(QWidget* context);
// Sign-in and sign-up that stay open while submit runs with what was typed: a reason it gives back
// is shown in the dialog, which stays open for another try; none closes it. True when it closed
// that way, false when it was cancelled or closed otherwise.
template<typename Request> using AccountSubmit = std::function<QCoro::Task<std::optional<QString>>(Request)>;
QCoro::Task<bool> showSignInDialogSubmitting(QWidget* context, AccountSubmit<SignInRequest> submit);
QCoro::Task<bool> showSignUpDialogSubmitting(QWidget* context, AccountSubmit<SignUpRequest> submit);
QCoro::Task<std::optional<ProfileEdit>> showEditProfileDialog(QWidget* context, QString firstName,
                                                              QString lastName, QStringList phoneNumbers);
QCoro::Task<std::optional<PasswordChange>> showChangePasswordDialog(QWidget* context);
QCoro::Task<std::optional<AdminPasswordReset>> showAdminResetPasswordDialog(QWidget* context);
QCoro::Task<std::optional<AdminRoleChange>> showAdminSetRoleDialog(QWidget* context);

} // namespace velkor
