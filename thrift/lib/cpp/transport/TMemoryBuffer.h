#pragma once

// A transport over one block of memory: bytes written are appended behind
// the unread ones, reads take them from the front. The block is either owned
// (and grows by doubling, up to 2^32 - 1 bytes) or borrowed from the caller
// (OBSERVE: never grows, never freed here).
//
// Invariant: buffer_ <= rBase_ <= rBound_ <= wBase_ <= wBound_ = buffer_ +
// bufferSize_. rBound_ may lag behind wBase_ until a slow read widens it.
//
// Not thread-safe.

#include <cstdint>
#include <string>

#include "corval/Range.h"
#include "thrift/lib/cpp/transport/TBufferBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {

class TMemoryBuffer : public TBufferBase {
 public:
  enum MemoryPolicy {
    OBSERVE = 1,         // use the caller's memory as the whole content; not owned
    COPY = 2,            // own a private copy of the caller's bytes
    TAKE_OWNERSHIP = 3,  // use the caller's malloc'ed memory and free it here
  };

  // An owned, empty block of 1024 bytes. Throws std::bad_alloc.
  TMemoryBuffer();
  // `memory` may be null only when `size` is 0 (else BAD_ARGS "TMemoryBuffer
  // given null buffer with non-zero size."); any other policy fails with
  // BAD_ARGS "Invalid MemoryPolicy for TMemoryBuffer".
  TMemoryBuffer(std::uint8_t* memory, std::uint32_t size, MemoryPolicy policy);
  ~TMemoryBuffer() override;

  TMemoryBuffer(const TMemoryBuffer&) = delete;
  TMemoryBuffer& operator=(const TMemoryBuffer&) = delete;

  bool isOpen() override { return true; }
  bool peek() override { return rBase_ < wBase_; }
  void open() override {}
  void close() override {}
  // Bytes read so far in this message; resets the buffer once everything
  // written has been read.
  std::uint32_t readEnd() override;
  std::uint32_t writeEnd() override { return static_cast<std::uint32_t>(wBase_ - buffer_); }
  void consume(std::uint32_t length) override;

  // Makes room for `length` more bytes. A borrowed block fails with UNKNOWN
  // "Insufficient space in external MemoryBuffer"; growth past 2^32 - 1
  // bytes with UNKNOWN "Buffer size exceeded maximum (2GB)".
  void ensureCanWrite(std::uint32_t length);
  // Appends up to `length` unread bytes to `out`; returns the count.
  std::uint32_t readAppendToString(std::string& out, std::uint32_t length);
  // Records `length` bytes written straight into the writable room (see
  // writableRoom); more than the room fails with UNKNOWN "Client wrote more
  // bytes than size of buffer.".
  void wroteBytes(std::uint32_t length);
  std::uint8_t* writableRoom() noexcept { return wBase_; }
  std::uint32_t writableRoomSize() const noexcept {
    return static_cast<std::uint32_t>(wBound_ - wBase_);
  }
  // Takes `observer` off the buffers that observe this one. Nothing attaches
  // an observer to a buffer here, so every buffer has none and this always
  // fails with UNKNOWN "Tried to unobserve a buffer with no observers".
  [[noreturn]] void removeObserver(TMemoryBuffer* /*observer*/) {
    throw TTransportException(TTransportException::UNKNOWN,
                              "Tried to unobserve a buffer with no observers");
  }
  // All unread bytes (the readable window is widened to them). Valid until
  // the next operation on the buffer.
  corval::ByteRange unreadBytes() noexcept {
    rBound_ = wBase_;
    return corval::ByteRange(rBase_, static_cast<std::size_t>(wBase_ - rBase_));
  }

 protected:
  std::uint32_t readSlow(std::uint8_t* buffer, std::uint32_t length) override;
  void writeSlow(const std::uint8_t* data, std::uint32_t length) override;
  const std::uint8_t* borrowSlow(std::uint8_t* buffer, std::uint32_t* length) override;

 private:
  void reset() noexcept;

  std::uint8_t* buffer_ = nullptr;
  std::uint32_t bufferSize_ = 0;
  bool owner_ = false;
};

}  // namespace apache::thrift::transport
