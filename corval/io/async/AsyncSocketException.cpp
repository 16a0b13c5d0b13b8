/*
 * Composes the text of a socket exception once, in the constructor, so that what() later returns a
 * stored string. The constructor passes the message and errno through fullMessage, which calls
 * errnoText only for a non-zero errno. Type names come from a separate static lookup and are not
 * part of that text.
 */
#include "corval/io/async/AsyncSocketException.h"

#include <cstring>

namespace corval {

namespace {

std::string errnoText(int err) {
  char buf[256];
  // The XSI form writes into the buffer and returns 0.
  const char* text = buf;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU form may return a pointer to a static string and leave buf untouched, so the returned
  // pointer has to be used, not buf.
  text = ::strerror_r(err, buf, sizeof(buf));
#else
  if (::strerror_r(err, buf, sizeof(buf)) != 0) {
    return "Unknown error " + std::to_string(err);
  }
#endif
  return text;
}

std::string fullMessage(const std::string& message, int err) {
  if (err == 0) {
    return message;
  }
  return message + ": " + errnoText(err) + " (errno " + std::to_string(err) + ")";
}

}  // namespace

AsyncSocketException::AsyncSocketException(AsyncSocketExceptionType type,
                                           const std::string& message, int errnoCopy)
    : std::runtime_error(fullMessage(message, errnoCopy)), type_(type), errno_(errnoCopy) {}

StringPiece AsyncSocketException::getExceptionTypeString(AsyncSocketExceptionType type) noexcept {
  switch (type) {
    case UNKNOWN:
      return "Unknown async socket exception";
    case NOT_OPEN:
      return "Socket not open";
    case ALREADY_OPEN:
      return "Socket already open";
    case TIMED_OUT:
      return "Timed out";
    case END_OF_FILE:
      return "End of file";
    case INTERRUPTED:
      return "Interrupted";
    case BAD_ARGS:
      return "Invalid arguments";
    case CORRUPTED_DATA:
      return "Corrupted Data";
    case INTERNAL_ERROR:
      return "Internal error";
    case NOT_SUPPORTED:
      return "Not supported";
    case INVALID_STATE:
      return "Invalid state";
    case SSL_ERROR:
      return "SSL error";
    case COULD_NOT_BIND:
      return "Could not bind";
    case NETWORK_ERROR:
      return "Network error";
    case EARLY_DATA_REJECTED:
      return "Early data rejected";
  }
  // Reached by values without an enumerator, such as 11 or 14, which a cast from an integer can
  // produce.
  return "(Invalid exception type)";
}

}  // namespace corval
