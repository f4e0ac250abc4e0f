#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/Outcome.h"

namespace velkor::native {

// Why an SSH-based operation failed. HostKey carries the known-host marker as its message;
// Internal is an unexpected exception of a worker (a panic for the app).
enum class SshErrorKind
{
    Input,
    Network,
    Timeout,
    HostKey,
    Auth,
    Protocol,
    Cancelled,
    Internal,
    // Must go through the App Tunnel, which is not up.
    Tunnel
};

struct SshError
{
    SshErrorKind kind = SshErrorKind::Protocol;
    std::string message; // valid UTF-8, never a secret
};

// The kind the app is told: a time-out is a network failure; bad input and internal faults are
// told as Protocol (an internal fault goes out as a panic anyway).
constexpr ErrorKind errorKindOf(SshErrorKind kind)
{
    switch (kind) {
    case SshErrorKind::Network:
    case SshErrorKind::Timeout:
        return ErrorKind::Network;
    case SshErrorKind::HostKey:
        return ErrorKind::HostKey;
    case SshErrorKind::Auth:
        return ErrorKind::Auth;
    case SshErrorKind::Cancelled:
        return ErrorKind::Cancelled;
    case SshErrorKind::Tunnel:
        return ErrorKind::Tunnel;
    case SshErrorKind::Input:
    case SshErrorKind::Protocol:
    case SshErrorKind::Internal:
        break;
    }
    return ErrorKind::Protocol;
}

inline Failure toFailure(const SshError& error)
{
    return Failure{error.message, errorKindOf(error.kind)};
}

// A value or an SshError; the native library links no Qt, so it has its own small result type.
template<typename T> class [[nodiscard]] SshResult
{
public:
    SshResult(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    SshResult(SshError error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const SshError& error() const { return std::get<1>(m_data); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, SshError> m_data;
};

template<> class [[nodiscard]] SshResult<void>
{
public:
    SshResult() = default;
    SshResult(SshError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const SshError& error() const { return *m_error; }

private:
    std::optional<SshError> m_error;
};

} // namespace velkor::native
