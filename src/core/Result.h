/*
 * Carries a success value or an Error through return values instead of exceptions. The implicit
 * constructors let a function return either one directly, and the caller tests ok() before
 * reading. The void form holds only the possible error.
 */
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <QString>

namespace velkor {

enum class ErrorKind
{
    Cancelled,
    HostKey,
    Auth,
    Network,
    Protocol,
    Io,
    Format,
    State,
    Crypto
};

struct Error
{
    ErrorKind kind = ErrorKind::Io;
    QString message;
};

// A value or an error. Small on purpose; std::expected arrives with C++23.
template<typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Calling this on a failed result throws std::bad_variant_access, and so does error() on a
    // successful one.
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    // By value: `for (auto& x : task().value())` must not iterate a destroyed temporary.
    T value() && { return std::get<0>(std::move(m_data)); }
    // Copies the held value and leaves the result intact.
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_data) : std::move(fallback); }

    const Error& error() const { return std::get<1>(m_data); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_data;
};

// Success is the absence of an error, so a default-constructed result is a success.
template<> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // Needs a failed result: reading an empty optional this way is undefined, with no exception as
    // in the general template.
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

inline Error makeError(ErrorKind kind, QString message)
{
    return Error{kind, std::move(message)};
}

} // namespace velkor
