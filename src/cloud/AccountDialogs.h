#pragma once

#include <optional>

#include <qcorotask.h>

#include "cloud/AccountRequests.h"

class QWidget;

namespace velkor {

// The six account dialogs, each opened over the asking page and awaited; none when cancelled or
// closed any other way.
QCoro::Task<std::optional<SignInRequest>> showSignInDialog(QWidget* context);
QCoro::Task<std::optional<SignUpRequest>> showSignUpDialog(QWidget* context);
QCoro::Task<std::optional<ProfileEdit>> showEditProfileDialog(QWidget* context, QString firstName,
                                                              QString lastName, QStringList phoneNumbers);
QCoro::Task<std::optional<PasswordChange>> showChangePasswordDialog(QWidget* context);
QCoro::Task<std::optional<AdminPasswordReset>> showAdminResetPasswordDialog(QWidget* context);
QCoro::Task<std::optional<AdminRoleChange>> showAdminSetRoleDialog(QWidget* context);

} // namespace velkor
