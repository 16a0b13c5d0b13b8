#pragma once

// Names of threads as debuggers, profilers and /proc show them. Linux keeps
// at most 15 bytes of a name; longer names are cut to their first 15 bytes.

#include <pthread.h>

#include <optional>
#include <string>

#include "corval/Range.h"

namespace corval {

// Names the calling thread; returns whether the system accepted the name.
bool setThreadName(StringPiece name);

// Names another thread of this process.
bool setThreadName(pthread_t thread, StringPiece name);

// The calling thread's name, or nothing if the system cannot tell.
std::optional<std::string> getCurrentThreadName();

}  // namespace corval
