/*
 * Each function throws a standard exception that copies the text, so the caller's buffer may be
 * temporary.
 */
#include "corval/lang/ThrowHelpers.h"

#include <stdexcept>

namespace corval {

void throwOutOfRange(const char* message) { throw std::out_of_range(message); }

void throwRuntimeError(const char* message) { throw std::runtime_error(message); }

void throwLengthError(const char* message) { throw std::length_error(message); }

}  // namespace corval
