#pragma once

// A load-time check that a process-wide singleton template is instantiated
// with one set of arguments only. A singleton is looked up by its key types
// (for example its type and tag); if two parts of the program define the
// same key with different other arguments (a different factory, say), they
// would silently share or split one object. Each definition constructs a
// UniqueInstance at load; a second definition of a key with other arguments
// ends the process with "mismatched unique instance" and both descriptions.

#include <cstddef>
#include <typeinfo>

namespace corval {

template <class... T>
struct TypeList {};

namespace detail {

class UniqueInstance {
 public:
  // `tmpl` names the singleton template (a static text).
  template <class... Key, class... Mapped>
  UniqueInstance(const char* tmpl, TypeList<Key...>, TypeList<Mapped...>) noexcept {
    static const std::type_info* const key[] = {&typeid(Key)..., nullptr};
    static const std::type_info* const mapped[] = {&typeid(Mapped)..., nullptr};
    enforce(tmpl, key, sizeof...(Key), mapped, sizeof...(Mapped));
  }

  // Records the definition; ends the process on a mismatch with an earlier
  // one. Thread-safe.
  static void enforce(const char* tmpl, const std::type_info* const* key, size_t keySize,
                      const std::type_info* const* mapped, size_t mappedSize) noexcept;
};

}  // namespace detail

}  // namespace corval
