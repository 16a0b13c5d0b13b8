/*
 * Formats diagnostic messages and passes the finished text to a replaceable output function, by
 * default one that stamps the local time and writes to standard error. The text lives in a buffer
 * local to the call, so an output function that keeps it must copy it.
 */
#include "thrift/lib/cpp/TOutput.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace apache::thrift {

namespace {

// glibc exposes the GNU form of strerror_r under _GNU_SOURCE; either form is
// accepted so the text comes out the same.
[[maybe_unused]] std::string strerrorResult(int result, const char* buffer, int errnoValue) {
  if (result == 0) {
    return buffer;
  }
  return "Unknown error " + std::to_string(errnoValue) + " (strerror_r failed with error " +
         std::to_string(result == -1 ? errno : result) + ")";
}

// Overload resolution on the return type of strerror_r picks this form or the int one, which
// leaves the other unused.
[[maybe_unused]] std::string strerrorResult(const char* result, const char*, int) { return result; }

}  // namespace

TOutput GlobalOutput;

TOutput::TOutput() : function_(&errorTimeWrapper) {}

void TOutput::printf(const char* format, ...) const {
  char stackBuffer[256];
  va_list args;
  va_start(args, format);
  int needed = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
  va_end(args);
  if (needed < 0) {
    return;
  }
  // The count excludes the terminator: 255 characters still fit, while 256 need a heap buffer of
  // 257 bytes.
  if (static_cast<std::size_t>(needed) < sizeof(stackBuffer)) {
    function_(stackBuffer);
    return;
  }
  std::size_t size = static_cast<std::size_t>(needed) + 1;
  std::unique_ptr<char, decltype(&std::free)> heapBuffer(static_cast<char*>(std::malloc(size)),
                                                         &std::free);
  if (!heapBuffer) {
    function_(stackBuffer);
    return;
  }
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(args, format);
  int written = std::vsnprintf(heapBuffer.get(), size, format, args);
  va_end(args);
  if (written >= 0) {
    function_(heapBuffer.get());
  }
}

void TOutput::perror(const char* message, int errnoValue) const {
  std::string text(message);
  text += strerror_s(errnoValue);
  function_(text.c_str());
}

std::string TOutput::strerror_s(int errnoValue) {
  int savedErrno = errno;
  char buffer[256];
  buffer[0] = '\0';
  std::string text =
      strerrorResult(strerror_r(errnoValue, buffer, sizeof(buffer)), buffer, errnoValue);
  // Restored last, because strerror_r and the string building may both change errno.
  errno = savedErrno;
  return text;
}

void TOutput::errorTimeWrapper(const char* message) {
  std::time_t now = std::time(nullptr);
  char timeText[32];
  if (ctime_r(&now, timeText) == nullptr) {
    timeText[0] = '\0';
  }
  // ctime_r yields 24 characters and a newline; this cuts the newline off. After a failure the
  // write is harmless, as the text already ends at index 0.
  timeText[24] = '\0';
  std::fprintf(stderr, "Thrift: %s %s\n", timeText, message);
}

}  // namespace apache::thrift
