#pragma once

// Access to the exception object inside a std::exception_ptr without
// rethrowing it.
//
// Reads the C++ runtime's own records (the Itanium C++ ABI as implemented by
// libstdc++): a std::exception_ptr refers to the thrown object, whose type
// the runtime keeps beside it. Conversions to a base class follow the rules
// of a catch clause (public, unambiguous bases). All functions are
// thread-safe; the returned object lives as long as some std::exception_ptr
// refers to it.

#include <exception>
#include <typeinfo>

namespace corval {

// The type of the thrown object, or null for an empty pointer.
const std::type_info* exception_ptr_get_type(const std::exception_ptr& ptr) noexcept;

// The address of the thrown object; null for an empty pointer. With a
// `target`, the address converted to that type when the object's type is the
// target or derives from it as a handler for the target would accept, else
// null.
void* exception_ptr_get_object(const std::exception_ptr& ptr,
                               const std::type_info* target) noexcept;

template <typename T>
T* exception_ptr_get_object(const std::exception_ptr& ptr) noexcept {
  return static_cast<T*>(exception_ptr_get_object(ptr, &typeid(T)));
}

namespace detail {

// Converts `object`, of most-derived type `type`, to `target` as a catch
// clause would; null when a handler for `target` would not accept it.
void* exceptionObjectAs(const std::type_info& type, void* object,
                        const std::type_info& target) noexcept;

}  // namespace detail

}  // namespace corval
