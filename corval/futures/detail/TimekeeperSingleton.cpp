#include "corval/futures/detail/TimekeeperSingleton.h"

#include "corval/Singleton.h"
#include "corval/futures/ThreadWheelTimekeeper.h"

namespace corval::futures::detail {

namespace {

// Default-constructed on first lookup, deleted with the other singletons at
// exit; lookups during and after that teardown find nothing.
Singleton<ThreadWheelTimekeeper> theTimekeeper;

}  // namespace

std::shared_ptr<Timekeeper> getTimekeeperSingleton() {
  return Singleton<ThreadWheelTimekeeper>::tryGet();
}

}  // namespace corval::futures::detail
