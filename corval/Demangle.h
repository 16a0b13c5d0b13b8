#pragma once

// Readable names of C++ types, for messages that show a type.

#include <typeinfo>

#include "corval/CvString.h"

namespace corval {

// The demangled form of a mangled name (as std::type_info::name gives it);
// the name unchanged when it cannot be demangled, the empty string for null.
cvstring demangle(const char* name);

// The demangled name of `type`, e.g. "std::runtime_error".
cvstring demangle(const std::type_info& type);

}  // namespace corval
