#include "corval/lang/ThrowHelpers.h"

#include <stdexcept>

namespace corval {

void throwOutOfRange(const char* message) { throw std::out_of_range(message); }

}  // namespace corval
