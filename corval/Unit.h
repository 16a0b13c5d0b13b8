#pragma once

// Unit is the value type of a result that carries no value: a Future<Unit>
// only says "done" (or failed). Results of `void` continuations are lifted
// to Unit so that every result type is a real type that a Try can hold.

#include <type_traits>

namespace corval {

struct Unit {
  constexpr bool operator==(const Unit& /*other*/) const noexcept { return true; }
  constexpr bool operator!=(const Unit& /*other*/) const noexcept { return false; }
};

inline constexpr Unit unit{};

// void becomes Unit; any other type stays as it is.
template <typename T>
struct lift_unit {
  using type = T;
};
template <>
struct lift_unit<void> {
  using type = Unit;
};
template <typename T>
using lift_unit_t = typename lift_unit<T>::type;

// Unit becomes void; any other type stays as it is.
template <typename T>
struct drop_unit {
  using type = T;
};
template <>
struct drop_unit<Unit> {
  using type = void;
};
template <typename T>
using drop_unit_t = typename drop_unit<T>::type;

}  // namespace corval
