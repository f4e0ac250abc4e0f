#pragma once

#include <QString>
#include <QStringList>

namespace velkor {

// What the account dialogs give back: emails and names trimmed, passwords as typed.
struct SignInRequest
{
    QString email;
    QString password;
};

struct SignUpRequest
{
    QString email;
    QString password;
    QString firstName;
    QString lastName;
    QStringList phoneNumbers;
};

struct ProfileEdit
{
    QString firstName;
    QString lastName;
    QStringList phoneNumbers;
};

struct PasswordChange
{
    QString currentPassword;
    QString newPassword;
};

struct AdminPasswordReset
{
    QString email;
    QString newPassword;
};

struct AdminRoleChange
{
    QString email;
    QString role; // "user" or "admin"
};

// A phone-number field's text: split at ",", each part trimmed, empty parts dropped, order kept.
QStringList phoneNumbersFromText(const QString& text);

} // namespace velkor
