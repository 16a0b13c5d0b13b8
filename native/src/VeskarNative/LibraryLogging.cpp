#include "VeskarNative/LibraryLogging.h"

#include <glog/logging.h>

#include <cstdlib>
#include <mutex>

namespace veskar {

void initializeLibraryLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (google::IsGoogleLoggingInitialized()) {
      return;
    }
    // Without this glog writes every line to standard error, informational
    // ones too, after a warning that logging was not set up.
    google::InitGoogleLogging("Native");
    // glog took its settings' defaults from the environment; only those the
    // user left unset are chosen here.
    if (std::getenv("GLOG_stderrthreshold") == nullptr) {
      FLAGS_stderrthreshold = google::GLOG_WARNING;
    }
    if (std::getenv("GLOG_log_dir") == nullptr) {
      for (google::LogSeverity severity = 0; severity < google::NUM_SEVERITIES; ++severity) {
        google::SetLogDestination(severity, "");
      }
    }
  });
}

}  // namespace veskar
