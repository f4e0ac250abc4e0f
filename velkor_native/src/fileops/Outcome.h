#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velkor::native {

// A value or the text of a failure; the text is what the app shows, logs and searches.
struct Failure
{
    std::string message;
};

template<typename T>
class [[nodiscard]] Outcome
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
    const std::string& error() const { return std::get<1>(m_data).message; }

private:
    std::variant<T, Failure> m_data;
};

template<>
class [[nodiscard]] Outcome<void>
{
public:
    Outcome() = default;
    Outcome(Failure failure) : m_error(std::move(failure.message)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *m_error; }

private:
    std::optional<std::string> m_error;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

} // namespace velkor::native
