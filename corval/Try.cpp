/*
 * Keeps Try's throw statements out of line, behind two plain functions.
 */
#include "corval/Try.h"

namespace corval {

void throwUsingUninitializedTry() { throw UsingUninitializedTry(); }

void throwTryException(const char* message) { throw TryException(message); }

}  // namespace corval
