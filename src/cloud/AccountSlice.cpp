/*
 * Changes the account state inside the owner's batch callback, one batch per method, so the values
 * set together are announced together. The changes capture their arguments by reference, so the
 * batch must run a change before it returns and must not keep it for later.
 */
#include "cloud/AccountSlice.h"

namespace velkor {

AccountSlice::AccountSlice(Batch batch) : m_batch(std::move(batch)) {}

void AccountSlice::restore(const std::optional<QString>& endpoint,
                           const std::optional<AccountSession>& session)
{
    m_batch([&] {
        m_state.backendEndpoint = endpoint.value_or(QString());
        m_state.signedIn = session.has_value();
        m_state.accountEmail = session ? std::optional(session->email) : std::nullopt;
        m_state.accountSession = session;
    });
}

void AccountSlice::signedIn(const AccountSession& session)
{
    m_batch([&] {
        m_state.signedIn = true;
        m_state.accountEmail = session.email;
        m_state.accountSession = session;
    });
}

void AccountSlice::signedOut()
{
    m_batch([&] {
        // The endpoint and the session length are left alone, so the next sign-in uses the same
        // server.
        m_state.signedIn = false;
        m_state.accountEmail.reset();
        m_state.accountSession.reset();
    });
}

void AccountSlice::sessionChanged(const std::optional<AccountSession>& session)
{
    // Replaces the session alone; signedIn and accountEmail keep their values.
    m_batch([&] { m_state.accountSession = session; });
}

void AccountSlice::setBackendEndpoint(const QString& endpoint)
{
    m_batch([&] { m_state.backendEndpoint = endpoint; });
}

void AccountSlice::setSessionLengthDays(int days)
{
    m_batch([&] { m_state.sessionLengthDays = days; });
}

} // namespace velkor
