#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace vl
{
/** Either a value or the error that stood in its way. Reading the side a result does not hold is a
    programming error. */
template <typename T, typename E>
class Result
{
public:
    Result (T value) : held (std::in_place_index<0>, std::move (value)) {}
    Result (E error) : held (std::in_place_index<1>, std::move (error)) {}

    bool hasValue() const noexcept { return held.index() == 0; }

    const T& value() const&
    {
        assert (hasValue());
        return std::get<0> (held);
    }

    T&& value() &&
    {
        assert (hasValue());
        return std::get<0> (std::move (held));
    }

    const E& error() const
    {
        assert (! hasValue());
        return std::get<1> (held);
    }

private:
    static_assert (! std::is_same_v<T, E>, "a value and an error of one type could not be told apart");
    std::variant<T, E> held;
};

/** Success that carries nothing, or an error. */
template <typename E>
class Result<void, E>
{
public:
    Result() = default;
    Result (E error) : failure (std::move (error)), failed (true) {}

    bool hasValue() const noexcept { return ! failed; }

    const E& error() const
    {
        assert (failed);
        return failure;
    }

private:
    E failure {};
    bool failed = false;
};
} // namespace vl
