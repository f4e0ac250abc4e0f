#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "contract/NativeContract.h"

namespace velkor::native {

// The kinds of failure the app tells apart (contract/ErrorKinds.def); they reach it with the error reply.
using ErrorKind = contract::ErrorKind;

// Why an operation failed: the text is what the app shows, logs and searches; the kind is what it
// decides on. Protocol when nothing more is known.
struct Failure
{
    std::string message;
    ErrorKind kind = ErrorKind::Protocol;
};

// A value or a Failure; the native library links no Qt, so it has its own small result type.
template<typename T> class [[nodiscard]] Outcome
{
public:
    Outcome(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : m_data(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return failure().message; }
    const Failure& failure() const { return std::get<1>(m_data); }
    ErrorKind kind() const { return failure().kind; }

private:
    std::variant<T, Failure> m_data;
};

template<> class [[nodiscard]] Outcome<void>
{
public:
    Outcome() = default;
    Outcome(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_failure->message; }
    const Failure& failure() const { return *m_failure; }
    ErrorKind kind() const { return m_failure->kind; }

private:
    std::optional<Failure> m_failure;
};

inline Failure fail(std::string message, ErrorKind kind = ErrorKind::Protocol)
{
    return Failure{std::move(message), kind};
}

} // namespace velkor::native
