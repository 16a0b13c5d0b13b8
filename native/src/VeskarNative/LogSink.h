// Where a component sends the log lines meant for the script side.
#pragma once

#include <functional>
#include <string>

namespace veskar {

// Called with one complete line; may be called from any thread. An empty sink
// drops the lines.
using LogSink = std::function<void(std::string line)>;

}  // namespace veskar
