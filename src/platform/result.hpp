#pragma once

// The outcome of a call that can fail: its value, or the code of its
// failure (a system error number, or one of our own codes from files.hpp).
// It cannot be ignored without saying so: (void) and a comment.

#include <cassert>
#include <utility>
#include <variant>

namespace reelwright {

// A failure's code; 0 is none.
struct Failure {
    int Code = 0;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is a success
    Result(Failure failure) : m_code(failure.Code) { assert(m_code != 0); }  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool Ok() const { return m_code == 0; }
    explicit operator bool() const { return Ok(); }
    // The failure's code, 0 for a success.
    [[nodiscard]] int Code() const { return m_code; }
    [[nodiscard]] T& Value() &
    {
        assert(Ok());
        return m_value;
    }
    [[nodiscard]] const T& Value() const&
    {
        assert(Ok());
        return m_value;
    }
    [[nodiscard]] T&& Value() &&
    {
        assert(Ok());
        return std::move(m_value);
    }

private:
    T m_value {};
    int m_code = 0;
};

// A call that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_code(failure.Code) {}  // NOLINT(google-explicit-constructor)
    // From a code, 0 being a success: the form the system calls give.
    [[nodiscard]] static Result FromCode(int code) { return code == 0 ? Result() : Result(Failure {code}); }

    [[nodiscard]] bool Ok() const { return m_code == 0; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] int Code() const { return m_code; }
    // Compared with a code, as a test states what it expects: 0 is a success.
    friend bool operator==(const Result& result, int code) { return result.m_code == code; }

private:
    int m_code = 0;
};

using Status = Result<void>;

// A value, or a typed account of what kept it from being one.
template <typename T, typename E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] T& Value() { return std::get<0>(m_state); }
    [[nodiscard]] const T& Value() const { return std::get<0>(m_state); }
    [[nodiscard]] const E& Error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

}  // namespace reelwright
