/*
 * Sets and reads thread names through the pthread calls, using a fixed 16-byte buffer both ways.
 */
#include "corval/system/ThreadName.h"

#include <algorithm>

namespace corval {

namespace {

constexpr size_t kMaxThreadNameLength = 15;

}  // namespace

bool setThreadName(pthread_t thread, StringPiece name) {
  // Zero-filled and one byte longer than the limit, so the copied name is terminated even when all
  // 15 bytes are used.
  char buf[kMaxThreadNameLength + 1] = {};
  size_t n = std::min(name.size(), kMaxThreadNameLength);
  std::copy(name.begin(), name.begin() + n, buf);
  return ::pthread_setname_np(thread, buf) == 0;
}

bool setThreadName(StringPiece name) {
  return setThreadName(::pthread_self(), name);
}

std::optional<std::string> getCurrentThreadName() {
  char buf[kMaxThreadNameLength + 1] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof(buf)) != 0) {
    return std::nullopt;
  }
  return std::string(buf);
}

}  // namespace corval
