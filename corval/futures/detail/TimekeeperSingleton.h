#pragma once

// The process-wide timekeeper, in the form a singleton lookup gives it: a
// shared pointer that keeps it alive while used, null once it has been
// torn down at exit. It is the Singleton<ThreadWheelTimekeeper> of the
// default vault, made by default construction on the first lookup.

#include <memory>

namespace corval {
class Timekeeper;
}

namespace corval::futures::detail {

std::shared_ptr<Timekeeper> getTimekeeperSingleton();

}  // namespace corval::futures::detail
