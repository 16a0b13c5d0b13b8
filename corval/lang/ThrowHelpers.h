#pragma once

// Out-of-line throw functions for standard exceptions, so that hot callers
// raise an error with one call and keep the throwing code off their path.
// Each builds the exception from the given text and throws it by value.

namespace corval {

// Throws std::out_of_range with `message` (a NUL-terminated text).
[[noreturn]] void throwOutOfRange(const char* message);

// Throws std::runtime_error with `message` (a NUL-terminated text).
[[noreturn]] void throwRuntimeError(const char* message);

// Throws std::length_error with `message` (a NUL-terminated text).
[[noreturn]] void throwLengthError(const char* message);

}  // namespace corval
