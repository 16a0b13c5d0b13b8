/*
 * Throws allocation failures and logic errors; the text form builds its object and passes it on.
 */
#include "corval/lang/Exception.h"

#include <new>

namespace corval {

void throwBadAlloc() {
  const std::bad_alloc error;
  throw error;
}

void throwLogicError(const char* message) { throwLogicErrorObject(std::logic_error(message)); }

void throwLogicErrorObject(const std::logic_error& error) { throw error; }

}  // namespace corval
