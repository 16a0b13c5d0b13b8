#pragma once

// Turns a byte stream of HTTP/1.1 messages into header maps and bodies.
//
// The owner copies received bytes into the area reserveReadSpace() gives and
// calls onBytesRead(n); when it returns true one complete message has been
// parsed: its headers are in the map and its body was written to the body
// sink (a memory buffer installed by the owner). Bytes of the next message
// stay buffered. Sized (Content-Length) and chunked bodies are read; a
// status other than 200 ends in readStatusLine's error, 100 responses are
// skipped.
//
// Untrusted input: every size is computed in 64 bits; a negative or
// oversized Content-Length or chunk size, and any message beyond the size
// limit (2^31 - 1 bytes), fail with TTransportException CORRUPTED_DATA
// instead of wrapping. A body of length 0 completes at once.
//
// Used by one thread at a time; the body sink must outlive its use.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "corval/io/IOBuf.h"

namespace apache::thrift::transport {
class TMemoryBuffer;
}

namespace apache::thrift::util {

using StringToStringMap = std::map<std::string, std::string>;

class THttpParser {
 public:
  enum HttpParseState : std::uint32_t {
    HTTP_PARSE_START = 0,
    HTTP_PARSE_HEADER = 1,
    HTTP_PARSE_CHUNK = 2,
    HTTP_PARSE_CONTENT = 3,
    HTTP_PARSE_TRAILING = 4,
    HTTP_PARSE_CHUNKFOOTER = 5,
  };

  static constexpr std::uint32_t kInitialBufferSize = 1024;
  static constexpr std::uint64_t kMaxMessageSize = 2147483647;

  THttpParser();
  virtual ~THttpParser();

  THttpParser(const THttpParser&) = delete;
  THttpParser& operator=(const THttpParser&) = delete;

  // The free area behind the buffered bytes; the buffer doubles first when
  // at most a quarter of it is free.
  std::pair<std::uint8_t*, std::uint32_t> reserveReadSpace();
  // `n` bytes were copied into the reserved area. True when a message is
  // complete.
  bool onBytesRead(std::uint32_t n);
  // Further bytes at least needed: 0 at the start of a message, the missing
  // body bytes while reading a body, else 1.
  std::uint32_t minBytesNeeded() const;

  void setDataBuffer(transport::TMemoryBuffer* sink) noexcept { dataBuf_ = sink; }
  const StringToStringMap& getReadHeaders() const noexcept { return readHeaders_; }
  StringToStringMap moveReadHeaders() { return std::move(readHeaders_); }
  // Bytes held that the parser has not consumed yet.
  std::uint32_t getUnparsedDataLen() const noexcept { return httpBufLen_ - httpPos_; }
  std::uint32_t getState() const noexcept { return state_; }
  std::uint32_t getBufferSize() const noexcept { return httpBufSize_; }

  bool connectionClosedByServer() const noexcept { return connectionClosedByServer_; }
  void clearConnectionClosed() noexcept { connectionClosedByServer_ = false; }

  // The head of a request carrying `body`, then `body` (taken).
  virtual std::unique_ptr<corval::IOBuf> writeRequestHeader(
      std::unique_ptr<corval::IOBuf> body, const StringToStringMap& persistentHeaders,
      const StringToStringMap& writeHeaders, const StringToStringMap* extraHeaders) = 0;
  virtual std::unique_ptr<corval::IOBuf> writeRequestHeaderPlain(
      std::unique_ptr<corval::IOBuf> body) = 0;

 protected:
  // One line without its line end. Returns whether the status is accepted.
  virtual bool readStatusLine(std::string_view line) = 0;
  virtual void readHeaderLine(std::string_view line) = 0;

  // Sets the body length from a Content-Length value: leading optional sign
  // and digits, as atoi reads them; negative or beyond the size limit fails.
  void setContentLength(std::string_view value);

  StringToStringMap readHeaders_;
  std::uint64_t contentLength_ = 0;
  bool chunked_ = false;
  bool connectionClosedByServer_ = false;

 private:
  // Takes the next complete line (without its line end); false, with the
  // unread bytes moved to the buffer start, when none is buffered yet.
  bool takeLine(std::string_view& line);
  bool parseHeader();
  bool parseChunkSize();
  bool parseContent();
  bool parseTrailing();
  bool parseChunkFooter();
  void compactBuffer() noexcept;
  // Adds `amount` to the partial message size, or only checks it.
  void checkMessageSize(std::uint64_t amount, bool add);
  [[noreturn]] void rejectOverlyLarge(std::uint64_t total) const;

  char* httpBuf_ = nullptr;
  std::uint32_t httpPos_ = 0;
  std::uint32_t httpBufLen_ = 0;
  std::uint32_t httpBufSize_ = kInitialBufferSize;
  std::uint32_t state_ = HTTP_PARSE_START;
  bool statusLine_ = true;
  bool statusAccepted_ = false;
  std::uint64_t partialMessageSize_ = 0;
  transport::TMemoryBuffer* dataBuf_ = nullptr;
};

}  // namespace apache::thrift::util
