#pragma once

#include <functional>
#include <optional>

#include "cloud/AccountState.h"

namespace velkor {

// The home state's account: the endpoint, the session length and who is signed in. Changes go
// through the home state's update batch for the account, so the pages hear of them with the rest
// of the batch.
class AccountSlice final
{
public:
    // Runs a change inside the owner's update for the account.
    using Batch = std::function<void(const std::function<void()>& change)>;

    explicit AccountSlice(Batch batch);

    const AccountState& state() const { return m_state; }

    // What was stored at start: the endpoint (none: the default server) and the session, if any.
    void restore(const std::optional<QString>& endpoint, const std::optional<AccountSession>& session);
    void signedIn(const AccountSession& session);
    void signedOut();
    // A newer copy of the signed-in session (profile read or edited).
    void sessionChanged(const std::optional<AccountSession>& session);
    void setBackendEndpoint(const QString& endpoint);
    void setSessionLengthDays(int days);

private:
    Batch m_batch;
    AccountState m_state;
};

} // namespace velkor
