#include "corval/Expected.h"

namespace corval {

void throwBadExpectedAccess() { throw BadExpectedAccess(); }

}  // namespace corval
