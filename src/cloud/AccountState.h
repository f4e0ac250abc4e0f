#pragma once

#include <optional>

#include <QString>

#include "cloud/AccountSession.h"

namespace velkor {

// The account as the home state holds it.
struct AccountState
{
    // Empty means the default server.
    QString backendEndpoint;
    int sessionLengthDays = 30;
    bool signedIn = false;
    std::optional<QString> accountEmail;
    std::optional<AccountSession> accountSession;

    // The role of the session, "user" without one, is "admin".
    bool isAdmin() const;
    // The display name when it is not blank, else the e-mail, else "".
    QString accountLabel() const;
    // The backend's address when an endpoint is set, else "Default server".
    QString serverLabel() const;
};

} // namespace velkor
