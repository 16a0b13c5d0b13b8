/*
 * Supplies the defaults for executors that count no holders.
 */
#include "corval/Executor.h"

#include <glog/logging.h>

namespace corval {

Executor::~Executor() = default;

bool Executor::keepAliveAcquire() noexcept { return false; }

// An executor whose keepAliveAcquire returns true must override this too, or dropping a counted
// handle aborts the process.
void Executor::keepAliveRelease() noexcept {
  LOG(FATAL) << "keepAliveRelease of an executor that counted no keep-alive";
}

}  // namespace corval
