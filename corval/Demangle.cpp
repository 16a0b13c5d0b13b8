/*
 * Turns mangled type names into readable text through the C++ ABI runtime.
 */
#include "corval/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace corval {

cvstring demangle(const char* name) {
  if (name == nullptr) {
    return cvstring();
  }
  int status = 0;
  // The runtime allocates the result with malloc, so its owner must call free, not delete.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  if (status != 0 || demangled == nullptr) {
    return cvstring(name);
  }
  return cvstring(demangled.get());
}

cvstring demangle(const std::type_info& type) { return demangle(type.name()); }

}  // namespace corval
