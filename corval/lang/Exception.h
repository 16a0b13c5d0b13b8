#pragma once

// Out-of-line throw functions for allocation failure and logic errors. They
// never return; keeping them out of line leaves callers only a call on their
// rare paths.

#include <stdexcept>

namespace corval {

// Throws std::bad_alloc (its text is "bad allocation").
[[noreturn]] void throwBadAlloc();

// Throws std::logic_error with `message` (a NUL-terminated text).
[[noreturn]] void throwLogicError(const char* message);

// Throws a copy of `error`.
[[noreturn]] void throwLogicErrorObject(const std::logic_error& error);

}  // namespace corval
