#include "cloud/AccountDialogs.h"

#include <QPointer>

#include "cloud/AccountFormDialog.h"
#include "platform/DialogAwait.h"

namespace velkor {

QStringList phoneNumbersFromText(const QString& text)
{
    QStringList numbers;
    for (const QString& part : text.split(QLatin1Char(','))) {
        if (!part.trimmed().isEmpty())
            numbers.append(part.trimmed());
    }
    return numbers;
}

namespace {

using Field = AccountFormDialog::Field;

const QString kPhoneHint = QStringLiteral("Comma-separated if you have more than one.");

bool filled(const AccountFormDialog& d, int field)
{
    return !d.text(field).trimmed().isEmpty();
}

// Opens the dialog, waits, and reads it with `read` when it was confirmed.
template<typename T, typename Read> QCoro::Task<std::optional<T>> run(AccountFormDialog* made, Read read)
{
    const QPointer<AccountFormDialog> dialog(made);
    const int code = co_await openAndWait(made);
    std::optional<T> result;
    if (dialog && code == QDialog::Accepted)
        result = read(*dialog);
    delete dialog.data();
    co_return result;
}

AccountFormDialog* signInDialog(QWidget* context)
{
    return new AccountFormDialog(
        QStringLiteral("Sign in"), {Field{QStringLiteral("Email")}, Field{QStringLiteral("Password"), true}},
        QStringLiteral("Sign in"),
        [](const AccountFormDialog& d) { return filled(d, 0) && !d.text(1).isEmpty(); }, context);
}

SignInRequest signInRequestOf(const AccountFormDialog& d)
{
    return SignInRequest{d.text(0).trimmed(), d.text(1)};
}

AccountFormDialog* signUpDialog(QWidget* context)
{
    return new AccountFormDialog(
        QStringLiteral("Sign up"),
        {Field{QStringLiteral("Email")}, Field{QStringLiteral("First name")},
         Field{QStringLiteral("Surname")}, Field{QStringLiteral("Phone number(s)"), false, kPhoneHint},
         Field{QStringLiteral("Password"), true}},
        QStringLiteral("Sign up"),
        [](const AccountFormDialog& d) {
            return filled(d, 0) && filled(d, 1) && filled(d, 2) && !d.text(4).isEmpty() &&
                   !phoneNumbersFromText(d.text(3)).isEmpty();
        },
        context);
}

SignUpRequest signUpRequestOf(const AccountFormDialog& d)
{
    return SignUpRequest{d.text(0).trimmed(), d.text(4), d.text(1).trimmed(), d.text(2).trimmed(),
                         phoneNumbersFromText(d.text(3))};
}

// Opens the dialog with its submit step and waits; true when the step let it close.
template<typename Request, typename Read>
QCoro::Task<bool> runSubmitting(AccountFormDialog* made, Read read, AccountSubmit<Request> submit)
{
    const QPointer<AccountFormDialog> dialog(made);
    made->setSubmit([read, submit](const AccountFormDialog& d) { return submit(read(d)); });
    const int code = co_await openAndWait(made);
    const bool done = dialog && code == QDialog::Accepted;
    delete dialog.data();
    co_return done;
}

} // namespace

QCoro::Task<std::optional<SignInRequest>> showSignInDialog(QWidget* context)
{
    QCoro::Task<std::optional<SignInRequest>> task =
        run<SignInRequest>(signInDialog(context), signInRequestOf);
    co_return co_await std::move(task);
}

QCoro::Task<bool> showSignInDialogSubmitting(QWidget* context, AccountSubmit<SignInRequest> submit)
{
    QCoro::Task<bool> task = runSubmitting<SignInRequest>(signInDialog(context), signInRequestOf, submit);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SignUpRequest>> showSignUpDialog(QWidget* context)
{
    QCoro::Task<std::optional<SignUpRequest>> task =
        run<SignUpRequest>(signUpDialog(context), signUpRequestOf);
    co_return co_await std::move(task);
}

QCoro::Task<bool> showSignUpDialogSubmitting(QWidget* context, AccountSubmit<SignUpRequest> submit)
{
    QCoro::Task<bool> task = runSubmitting<SignUpRequest>(signUpDialog(context), signUpRequestOf, submit);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<ProfileEdit>> showEditProfileDialog(QWidget* context, QString firstName,
                                                              QString lastName, QStringList phoneNumbers)
{
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Edit profile"),
        {Field{QStringLiteral("First name"), false, QString(), firstName},
         Field{QStringLiteral("Surname"), false, QString(), lastName},
         Field{QStringLiteral("Phone number(s)"), false, kPhoneHint,
               phoneNumbers.join(QStringLiteral(", "))}},
        QStringLiteral("Save"),
        [](const AccountFormDialog& d) {
            return filled(d, 0) && filled(d, 1) && !phoneNumbersFromText(d.text(2)).isEmpty();
        },
        context);
    auto read = [](const AccountFormDialog& d) {
        return ProfileEdit{d.text(0).trimmed(), d.text(1).trimmed(), phoneNumbersFromText(d.text(2))};
    };
    QCoro::Task<std::optional<ProfileEdit>> task = run<ProfileEdit>(dialog, read);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<PasswordChange>> showChangePasswordDialog(QWidget* context)
{
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Change password"),
        {Field{QStringLiteral("Current password"), true}, Field{QStringLiteral("New password"), true},
         Field{QStringLiteral("Confirm new password"), true}},
        QStringLiteral("Update password"),
        [](const AccountFormDialog& d) {
            return !d.text(0).isEmpty() && !d.text(1).isEmpty() && d.text(2) == d.text(1);
        },
        context);
    auto read = [](const AccountFormDialog& d) { return PasswordChange{d.text(0), d.text(1)}; };
    QCoro::Task<std::optional<PasswordChange>> task = run<PasswordChange>(dialog, read);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<AdminPasswordReset>> showAdminResetPasswordDialog(QWidget* context)
{
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Admin: reset user password"),
        {Field{QStringLiteral("User email")}, Field{QStringLiteral("New password"), true},
         Field{QStringLiteral("Confirm new password"), true}},
        QStringLiteral("Reset password"),
        [](const AccountFormDialog& d) {
            return filled(d, 0) && !d.text(1).isEmpty() && d.text(2) == d.text(1);
        },
        context);
    auto read = [](const AccountFormDialog& d) { return AdminPasswordReset{d.text(0).trimmed(), d.text(1)}; };
    QCoro::Task<std::optional<AdminPasswordReset>> task = run<AdminPasswordReset>(dialog, read);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<AdminRoleChange>> showAdminSetRoleDialog(QWidget* context)
{
    const AccountFormDialog::Choice role{QStringLiteral("Role"),
                                         {QStringLiteral("User"), QStringLiteral("Admin")},
                                         {QStringLiteral("user"), QStringLiteral("admin")},
                                         1};
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Admin: set user role"), {Field{QStringLiteral("User email")}}, QStringLiteral("Save"),
        [](const AccountFormDialog& d) { return filled(d, 0); }, context, &role);
    auto read = [](const AccountFormDialog& d) { return AdminRoleChange{d.text(0).trimmed(), d.choice()}; };
    QCoro::Task<std::optional<AdminRoleChange>> task = run<AdminRoleChange>(dialog, read);
    co_return co_await std::move(task);
}

} // namespace velkor
