#pragma once

// Throwing system-call failures as std::system_error in the generic (errno)
// category. Out of line, so callers keep only a call on their error paths.

#include <system_error>

namespace corval {

// Throws std::system_error with the current errno and `message`.
[[noreturn]] void throwSystemError(const char* message);

// Throws std::system_error with `code` (an errno value) and `message`.
[[noreturn]] void throwSystemErrorExplicit(int code, const char* message);

}  // namespace corval
