#pragma once

#include "framework/core/error.h"

#include <utility>

// The value of an operation that returns nothing but success or failure.
struct EmptyResultType
{
    bool operator==(const EmptyResultType&) const { return true; }
};

// A value together with the Error of the operation that produced it. Failed
// when the error is a failure; the value is then default-constructed unless
// the operation chose to give a partial one.
template<typename T>
class Result
{
public:
    Result() = default;
    Result(const T& value) : m_value(value) {}
    Result(T&& value) : m_value(std::move(value)) {}
    Result(const Error& error) : m_error(error) {}
    Result(T value, Error error) : m_value(std::move(value)), m_error(std::move(error)) {}

    bool isError() const { return m_error.isError(); }
    bool isSuccess() const { return !m_error.isError(); }

    const T& value() const& { return m_value; }
    T& value() & { return m_value; }
    T value() && { return std::move(m_value); }
    const Error& error() const& { return m_error; }
    Error& error() & { return m_error; }
    Error error() && { return std::move(m_error); }

    void setValue(T value) { m_value = std::move(value); }
    void setError(Error error) { m_error = std::move(error); }

private:
    T m_value{};
    Error m_error;
};

Q_DECLARE_METATYPE(EmptyResultType)
