#include "corval/Try.h"

namespace corval {

void throwUsingUninitializedTry() { throw UsingUninitializedTry(); }

}  // namespace corval
