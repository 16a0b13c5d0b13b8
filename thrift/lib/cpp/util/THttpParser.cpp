/*
 * Parses HTTP messages step by step from a buffer that it owns. The caller asks reserveReadSpace
 * for room, fills it, and reports the count to onBytesRead, which returns true once a message is
 * complete. The state goes from header to content and back to start; a chunked body loops through
 * chunk size, content and chunk footer, then ends with the trailing lines. Unread bytes lie
 * between httpPos_ and httpBufLen_, and body bytes go to dataBuf_. A running total limits the size
 * of each message.
 */
#include "thrift/lib/cpp/util/THttpParser.h"

#include <sys/time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include <glog/logging.h>

#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::util {

using transport::TTransportException;

namespace {

// The extra byte leaves room for the closing zero that follows the data. The memory has to come
// from malloc because it is later passed to realloc and free.
char* allocateBuffer(std::uint32_t size) {
  void* p = std::malloc(std::size_t{size} + 1);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return static_cast<char*>(p);
}

[[noreturn]] void throwCorrupted(const std::string& message) {
  throw TTransportException(TTransportException::CORRUPTED_DATA, message);
}

// Gives -1 for anything that isn't a hex digit, which parseChunkSize uses to find the end of the
// number.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

THttpParser::THttpParser() : httpBuf_(allocateBuffer(kInitialBufferSize)) { httpBuf_[0] = '\0'; }

THttpParser::~THttpParser() { std::free(httpBuf_); }

// Doubles the buffer once a quarter or less is free. With size 1024 and 768 bytes used, 256 are
// free, so it grows to 2048 and offers 1280. The returned pointer is good only until the buffer is
// next grown or compacted.
std::pair<std::uint8_t*, std::uint32_t> THttpParser::reserveReadSpace() {
  std::uint32_t avail = httpBufSize_ - httpBufLen_;
  if (avail <= httpBufSize_ / 4) {
    // Computed in 64 bits so that doubling can't wrap before the limit is tested.
    std::uint64_t newSize = std::uint64_t{httpBufSize_} * 2;
    if (newSize > kMaxMessageSize + 1) {
      rejectOverlyLarge(newSize);
    }
    // The result goes into a separate variable because a failed realloc leaves the old block
    // allocated, and the destructor still has to free it.
    void* grown = std::realloc(httpBuf_, static_cast<std::size_t>(newSize) + 1);
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    httpBuf_ = static_cast<char*>(grown);
    httpBufSize_ = static_cast<std::uint32_t>(newSize);
    avail = httpBufSize_ - httpBufLen_;
  }
  return {reinterpret_cast<std::uint8_t*>(httpBuf_ + httpBufLen_), avail};
}

// The count may not exceed the space offered by reserveReadSpace. Parsing stops after one complete
// message; bytes beyond it stay in the buffer for the next call.
bool THttpParser::onBytesRead(std::uint32_t n) {
  CHECK(n <= httpBufSize_ - httpBufLen_);
  httpBufLen_ += n;
  httpBuf_[httpBufLen_] = '\0';
  for (;;) {
    bool progressed;
    switch (state_) {
      case HTTP_PARSE_START:
        contentLength_ = 0;
        chunked_ = false;
        statusLine_ = true;
        statusAccepted_ = false;
        readHeaders_.clear();
        partialMessageSize_ = 0;
        state_ = HTTP_PARSE_HEADER;
        // Goes straight to the next state, since progressed has no value yet.
        continue;
      case HTTP_PARSE_HEADER:
        progressed = parseHeader();
        break;
      case HTTP_PARSE_CHUNK:
        progressed = parseChunkSize();
        break;
      case HTTP_PARSE_CONTENT:
        progressed = parseContent();
        break;
      case HTTP_PARSE_TRAILING:
        progressed = parseTrailing();
        break;
      case HTTP_PARSE_CHUNKFOOTER:
        progressed = parseChunkFooter();
        break;
      default:
        throw TTransportException(TTransportException::UNKNOWN, "Unknown state");
    }
    if (!progressed) {
      // Waiting bytes are tested against the limit but not added, because they are counted when
      // they are consumed.
      checkMessageSize(httpBufLen_ - httpPos_, false);
      return false;
    }
    if (state_ == HTTP_PARSE_START) {
      return true;
    }
  }
}

std::uint32_t THttpParser::minBytesNeeded() const {
  switch (state_) {
    case HTTP_PARSE_START:
      return 0;
    case HTTP_PARSE_HEADER:
    case HTTP_PARSE_CHUNK:
    case HTTP_PARSE_TRAILING:
    case HTTP_PARSE_CHUNKFOOTER:
      // The length of an unfinished line is unknown, so one more byte is all that can be asked
      // for.
      return 1;
    case HTTP_PARSE_CONTENT: {
      CHECK(httpPos_ <= httpBufLen_);
      // With position 10, content length 100 and 50 bytes buffered, the end is 110 and 60 bytes
      // are missing.
      std::uint64_t end = std::uint64_t{httpPos_} + contentLength_;
      if (end <= httpBufLen_) {
        return 0;
      }
      std::uint64_t missing = end - httpBufLen_;
      return missing > std::numeric_limits<std::uint32_t>::max()
                 ? std::numeric_limits<std::uint32_t>::max()
                 : static_cast<std::uint32_t>(missing);
    }
    default:
      throw TTransportException(TTransportException::UNKNOWN, "Unknown state");
  }
}

// The line is a view into the buffer, so it must be used before the buffer is compacted or grown.
// If no line end is found, the partial line moves to the front and stays unread.
bool THttpParser::takeLine(std::string_view& line) {
  const char* start = httpBuf_ + httpPos_;
  std::size_t unread = httpBufLen_ - httpPos_;
  const void* end = memmem(start, unread, "\r\n", 2);
  if (end == nullptr) {
    compactBuffer();
    return false;
  }
  auto length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
  line = std::string_view(start, length);
  httpPos_ += static_cast<std::uint32_t>(length + 2);
  checkMessageSize(length + 2, true);
  return true;
}

bool THttpParser::parseHeader() {
  std::string_view line;
  while (takeLine(line)) {
    if (line.empty()) {
      // An empty line closes the header block. If the status was only interim, or no status line
      // has come yet, the next line is taken as a status line.
      if (statusAccepted_) {
        if (chunked_) {
          state_ = HTTP_PARSE_CHUNK;
        } else {
          // Refuses a declared length that is too large before any of the body is awaited.
          checkMessageSize(contentLength_, false);
          state_ = HTTP_PARSE_CONTENT;
        }
        return true;
      }
      statusLine_ = true;
      continue;
    }
    if (statusLine_) {
      statusLine_ = false;
      statusAccepted_ = readStatusLine(line);
    } else {
      readHeaderLine(line);
    }
  }
  return false;
}

bool THttpParser::parseChunkSize() {
  std::string_view line;
  if (!takeLine(line)) {
    return false;
  }
  // Cuts off chunk extensions: "1a;x=y" leaves "1a", which the loop below turns into 1 * 16 + 10 =
  // 26.
  line = line.substr(0, line.find(';'));
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    ++i;
  }
  if (i < line.size() && line[i] == '-') {
    throwCorrupted("Invalid chunk size: " + std::string(line));
  }
  if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    i += 2;
  }
  std::uint64_t size = 0;
  for (; i < line.size() && hexDigit(line[i]) >= 0; ++i) {
    size = size * 16 + static_cast<std::uint64_t>(hexDigit(line[i]));
    // Testing after each digit rejects a long number at the first digit that passes the limit.
    if (size > kMaxMessageSize) {
      rejectOverlyLarge(partialMessageSize_ + size);
    }
  }
  // A chunk of size zero ends the body; only trailing lines follow.
  if (size == 0) {
    state_ = HTTP_PARSE_TRAILING;
    return true;
  }
  checkMessageSize(size, false);
  contentLength_ = size;
  state_ = HTTP_PARSE_CONTENT;
  return true;
}

bool THttpParser::parseContent() {
  std::uint32_t unread = httpBufLen_ - httpPos_;
  if (contentLength_ != 0) {
    // Waits until the whole body or chunk is buffered, so the sink receives it in a single write.
    if (unread < contentLength_) {
      return false;
    }
    // The sink is needed only when there are bytes to deliver; an empty body passes without one.
    CHECK(dataBuf_ != nullptr) << "THttpParser needs a body sink";
    auto length = static_cast<std::uint32_t>(contentLength_);
    dataBuf_->write(reinterpret_cast<const std::uint8_t*>(httpBuf_ + httpPos_), length);
    httpPos_ += length;
    checkMessageSize(length, true);
    contentLength_ = 0;
    compactBuffer();
  }
  state_ = chunked_ ? HTTP_PARSE_CHUNKFOOTER : HTTP_PARSE_START;
  return true;
}

// Trailing lines are read and dropped until the empty line that ends the message.
bool THttpParser::parseTrailing() {
  std::string_view line;
  while (takeLine(line)) {
    if (line.empty()) {
      state_ = HTTP_PARSE_START;
      return true;
    }
  }
  return false;
}

// Consumes the line end after the chunk data. Without this step parseChunkSize would see an empty
// line, read it as size zero and end the body early.
bool THttpParser::parseChunkFooter() {
  std::string_view line;
  if (!takeLine(line)) {
    return false;
  }
  state_ = HTTP_PARSE_CHUNK;
  return true;
}

// Moves the unread bytes to the front: position 30 and length 50 become 0 and 20. memmove is
// required because the two ranges can overlap.
void THttpParser::compactBuffer() noexcept {
  std::uint32_t unread = httpBufLen_ - httpPos_;
  if (httpPos_ != 0 && unread != 0) {
    std::memmove(httpBuf_, httpBuf_ + httpPos_, unread);
  }
  httpBufLen_ = unread;
  httpPos_ = 0;
  httpBuf_[httpBufLen_] = '\0';
}

void THttpParser::setContentLength(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  std::uint64_t length = 0;
  bool anyDigit = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    anyDigit = true;
    length = length * 10 + static_cast<std::uint64_t>(value[i] - '0');
    if (length > kMaxMessageSize) {
      rejectOverlyLarge(partialMessageSize_ + length);
    }
  }
  // A minus sign is an error only before a nonzero number, so "-0" passes as 0 and "-5" throws.
  if (negative && anyDigit && length != 0) {
    throwCorrupted("Invalid Content-Length: " + std::string(value));
  }
  contentLength_ = length;
}

// With add false this only tests an amount that is still to come; with add true the amount also
// joins the total. Each consumed byte must be added just once.
void THttpParser::checkMessageSize(std::uint64_t amount, bool add) {
  std::uint64_t total = partialMessageSize_ + amount;
  if (total > kMaxMessageSize) {
    rejectOverlyLarge(total);
  }
  if (add) {
    partialMessageSize_ = total;
  }
}

void THttpParser::rejectOverlyLarge(std::uint64_t total) const {
  timeval now{};
  gettimeofday(&now, nullptr);
  time_t seconds = now.tv_sec;
  char timeText[26] = {};
  ctime_r(&seconds, timeText);
  // ctime_r ends its text with a newline at index 24, which would break the log line in two.
  timeText[24] = '\0';
  std::fprintf(stderr,
               "[%s,%d] [%s, %d ms] ERROR: THttpParser: partial message size of %" PRIu64
               " rejected \n",
               __FILE__, __LINE__, timeText, static_cast<int>(now.tv_usec / 1000), total);
  throw TTransportException(TTransportException::CORRUPTED_DATA,
                            "rejected overly large  http message");
}

}  // namespace apache::thrift::util
