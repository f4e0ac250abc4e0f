/*
 * Builds the account dialogs, checks what was typed and hands it back as plain request values.
 * Each dialog is a list of fields plus a check that returns the first problem found, or none. Two
 * coroutines drive them: run() waits for the dialog to close and then reads it, while
 * runSubmitting() gives it a submit step that runs while it is still open. Fields are addressed by
 * their position in the list, so a reordering must be repeated in the check and in the reader.
 */
#include "cloud/AccountDialogs.h"

#include <QPointer>

#include "cloud/AccountFormDialog.h"
#include "platform/DialogAwait.h"

namespace velkor {

// Blank parts are dropped, so "555 0100, ,555 0101," gives two numbers, and empty text or a lone
// comma gives none. The dialogs' checks rely on that empty result to ask for a number.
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

using Problem = std::optional<AccountFormDialog::Problem>;

// Built from the same constant as the check in newPasswordProblem, so hint and rule agree; with 8
// it reads "At least 8 characters."
const QString kPasswordHint = QStringLiteral("At least %1 characters.").arg(kMinPasswordLength);

// For names and emails, where blanks alone count as nothing. Passwords are tested with isEmpty()
// instead, because a space is a valid character in them.
bool filled(const AccountFormDialog& d, int field)
{
    return !d.text(field).trimmed().isEmpty();
}

Problem needs(int field, const char* text)
{
    return AccountFormDialog::Problem{field, QString::fromUtf8(text)};
}

// A password the backend takes for a new account (it counts characters, not bytes).
Problem newPasswordProblem(const AccountFormDialog& d, int field)
{
    if (d.text(field).isEmpty())
        return needs(field, "Enter a password.");
    // QString::size() counts UTF-16 units, in which one emoji usually takes two. Four such emoji
    // would have size 8 and pass, whereas toUcs4() counts 4 and they are refused.
    if (d.text(field).toUcs4().size() < kMinPasswordLength)
        return AccountFormDialog::Problem{
            field, QStringLiteral("The password needs at least %1 characters.").arg(kMinPasswordLength)};
    return std::nullopt;
}

// Opens the dialog, waits, and reads it with `read` when it was confirmed.
template<typename T, typename Read> QCoro::Task<std::optional<T>> run(AccountFormDialog* made, Read read)
{
    // The dialog may be destroyed during the wait, for example together with a parent widget. The
    // QPointer turns null then, so after the wait only it may be used, not the raw pointer.
    const QPointer<AccountFormDialog> dialog(made);
    const int code = co_await openAndWait(made);
    std::optional<T> result;
    // Reading has to come before the delete below, and the result holds copies, so nothing refers
    // to the dialog afterwards. Deleting a null pointer does nothing, which covers a dialog that
    // is already gone.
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
        [](const AccountFormDialog& d) -> Problem {
            if (!filled(d, 0))
                return needs(0, "Enter your email.");
            // Only an empty password is refused. The minimum length is a rule for new passwords;
            // an existing one is for the backend to judge.
            if (d.text(1).isEmpty())
                return needs(1, "Enter your password.");
            return std::nullopt;
        },
        context);
}

SignInRequest signInRequestOf(const AccountFormDialog& d)
{
    // The email loses outer blanks, but the password is passed on exactly as typed.
    return SignInRequest{d.text(0).trimmed(), d.text(1)};
}

AccountFormDialog* signUpDialog(QWidget* context)
{
    // Positions: 0 email, 1 first name, 2 surname, 3 phone numbers, 4 password. The check below
    // and signUpRequestOf both use them.
    return new AccountFormDialog(
        QStringLiteral("Sign up"),
        {Field{QStringLiteral("Email")}, Field{QStringLiteral("First name")},
         Field{QStringLiteral("Surname")}, Field{QStringLiteral("Phone number(s)"), false, kPhoneHint},
         Field{QStringLiteral("Password"), true, kPasswordHint}},
        QStringLiteral("Sign up"),
        [](const AccountFormDialog& d) -> Problem {
            if (!filled(d, 0))
                return needs(0, "Enter your email.");
            if (!filled(d, 1))
                return needs(1, "Enter your first name.");
            if (!filled(d, 2))
                return needs(2, "Enter your surname.");
            // Tests the parsed list rather than filled(), because a lone "," is not blank and yet
            // holds no number.
            if (phoneNumbersFromText(d.text(3)).isEmpty())
                return needs(3, "Enter at least one phone number.");
            return newPasswordProblem(d, 4);
        },
        context);
}

SignUpRequest signUpRequestOf(const AccountFormDialog& d)
{
    // The request takes the password second, though it is the last field in the dialog, so the
    // indexes are out of order on purpose.
    return SignUpRequest{d.text(0).trimmed(), d.text(4), d.text(1).trimmed(), d.text(2).trimmed(),
                         phoneNumbersFromText(d.text(3))};
}

// Opens the dialog with its submit step and waits; true when the step let it close.
template<typename Request, typename Read>
QCoro::Task<bool> runSubmitting(AccountFormDialog* made, Read read, AccountSubmit<Request> submit)
{
    const QPointer<AccountFormDialog> dialog(made);
    // The fields are read inside the callback, so each attempt submits what is typed at that
    // moment, including corrections after a refused try. Both callables are captured by value,
    // because the dialog calls them later.
    made->setSubmit([read, submit](const AccountFormDialog& d) { return submit(read(d)); });
    const int code = co_await openAndWait(made);
    // The typed values are not returned, as submit has already received them; the caller only
    // learns whether the dialog was accepted.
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
    // The same dialog and reader as showSignInDialog, so both ways of signing in ask and check
    // alike.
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
    // The current values are filled in. Joining the numbers with ", " gives text that
    // phoneNumbersFromText splits back into the same list, so {"1", "2"} shows as "1, 2" and an
    // untouched field saves unchanged.
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Edit profile"),
        {Field{QStringLiteral("First name"), false, QString(), firstName},
         Field{QStringLiteral("Surname"), false, QString(), lastName},
         Field{QStringLiteral("Phone number(s)"), false, kPhoneHint,
               phoneNumbers.join(QStringLiteral(", "))}},
        QStringLiteral("Save"),
        [](const AccountFormDialog& d) -> Problem {
            if (!filled(d, 0))
                return needs(0, "Enter your first name.");
            if (!filled(d, 1))
                return needs(1, "Enter your surname.");
            if (phoneNumbersFromText(d.text(2)).isEmpty())
                return needs(2, "Enter at least one phone number.");
            return std::nullopt;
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
        {Field{QStringLiteral("Current password"), true},
         Field{QStringLiteral("New password"), true, kPasswordHint},
         Field{QStringLiteral("Confirm new password"), true}},
        QStringLiteral("Update password"),
        [](const AccountFormDialog& d) -> Problem {
            if (d.text(0).isEmpty())
                return needs(0, "Enter your current password.");
            // The new password's own rules come before the confirmation, so a password that is too
            // short is reported as such and not as a mismatch.
            if (Problem p = newPasswordProblem(d, 1))
                return p;
            // An exact comparison, without trimming: a trailing space in just one of the two
            // fields is a mismatch.
            if (d.text(2) != d.text(1))
                return needs(2, "The confirmation does not match the new password.");
            return std::nullopt;
        },
        context);
    // The confirmation has done its work in the check and is not passed on.
    auto read = [](const AccountFormDialog& d) { return PasswordChange{d.text(0), d.text(1)}; };
    QCoro::Task<std::optional<PasswordChange>> task = run<PasswordChange>(dialog, read);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<AdminPasswordReset>> showAdminResetPasswordDialog(QWidget* context)
{
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Admin: reset user password"),
        {Field{QStringLiteral("User email")}, Field{QStringLiteral("New password"), true, kPasswordHint},
         Field{QStringLiteral("Confirm new password"), true}},
        QStringLiteral("Reset password"),
        [](const AccountFormDialog& d) -> Problem {
            if (!filled(d, 0))
                return needs(0, "Enter the user's email.");
            // The same rules as for a new account apply to a password an admin sets for someone
            // else.
            if (Problem p = newPasswordProblem(d, 1))
                return p;
            if (d.text(2) != d.text(1))
                return needs(2, "The confirmation does not match the new password.");
            return std::nullopt;
        },
        context);
    auto read = [](const AccountFormDialog& d) { return AdminPasswordReset{d.text(0).trimmed(), d.text(1)}; };
    QCoro::Task<std::optional<AdminPasswordReset>> task = run<AdminPasswordReset>(dialog, read);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<AdminRoleChange>> showAdminSetRoleDialog(QWidget* context)
{
    // The two lists need the same order: the first has the capitalised names, the second the
    // lower-case spelling that AccountBackend also uses for "user".
    const AccountFormDialog::Choice role{QStringLiteral("Role"),
                                         {QStringLiteral("User"), QStringLiteral("Admin")},
                                         {QStringLiteral("user"), QStringLiteral("admin")},
                                         1};
    // The dialog gets a pointer to role, a local in this coroutine's frame, which stays alive
    // while the dialog is awaited below.
    auto* dialog = new AccountFormDialog(
        QStringLiteral("Admin: set user role"), {Field{QStringLiteral("User email")}}, QStringLiteral("Save"),
        [](const AccountFormDialog& d) -> Problem {
            return filled(d, 0) ? std::nullopt : needs(0, "Enter the user's email.");
        },
        context, &role);
    auto read = [](const AccountFormDialog& d) { return AdminRoleChange{d.text(0).trimmed(), d.choice()}; };
    QCoro::Task<std::optional<AdminRoleChange>> task = run<AdminRoleChange>(dialog, read);
    co_return co_await std::move(task);
}

} // namespace velkor
