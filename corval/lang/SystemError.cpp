/*
 * Both functions end in one throw. errno is read on entry, so nothing may disturb it before.
 */
#include "corval/lang/SystemError.h"

#include <cerrno>

namespace corval {

void throwSystemError(const char* message) { throwSystemErrorExplicit(errno, message); }

void throwSystemErrorExplicit(int code, const char* message) {
  throw std::system_error(code, std::generic_category(), message);
}

}  // namespace corval
