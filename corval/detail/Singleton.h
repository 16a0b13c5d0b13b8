#pragma once

// Tags and factories shared by the singleton families.

namespace corval::detail {

// The tag of singletons declared without one.
struct DefaultTag {};

// Makes a T by value-initialisation.
template <class T>
struct DefaultMake {
  T operator()() const { return T(); }
};

}  // namespace corval::detail
