#pragma once

// The base of the transports that keep their bytes in memory windows: a
// readable window [rBase_, rBound_) and a writable window [wBase_, wBound_).
// Reads, writes and borrows served by a window are inline copies; everything
// else goes to the derived class's slow paths.
//
// Not thread-safe.

#include <cstdint>
#include <cstring>

#include "thrift/lib/cpp/transport/TTransport.h"

namespace apache::thrift::transport {

class TBufferBase : public TTransport {
 public:
  std::uint32_t read(std::uint8_t* buffer, std::uint32_t length) override {
    if (readable() >= length) {
      copyOut(buffer, length);
      return length;
    }
    return readSlow(buffer, length);
  }

  // Copies exactly `length` bytes, refilling through readSlow; a round that
  // yields nothing fails with END_OF_FILE, "No more data to read. Attempted
  // blocking readAll for <length> bytes, but only able to fetch <got>".
  std::uint32_t readAll(std::uint8_t* buffer, std::uint32_t length) override;

  void write(const std::uint8_t* data, std::uint32_t length) override {
    if (static_cast<std::uint64_t>(wBound_ - wBase_) >= length) {
      if (length != 0) {
        std::memcpy(wBase_, data, length);
        wBase_ += length;
      }
      return;
    }
    writeSlow(data, length);
  }

  const std::uint8_t* borrow(std::uint8_t* buffer, std::uint32_t* length) override {
    if (readable() >= *length) {
      *length = readable();
      return rBase_;
    }
    return borrowSlow(buffer, length);
  }

  // Fails with BAD_ARGS "consume did not follow a borrow." when the readable
  // window is shorter than `length`.
  void consume(std::uint32_t length) override;

 protected:
  TBufferBase() = default;

  virtual std::uint32_t readSlow(std::uint8_t* buffer, std::uint32_t length) = 0;
  virtual void writeSlow(const std::uint8_t* data, std::uint32_t length) = 0;
  virtual const std::uint8_t* borrowSlow(std::uint8_t* buffer, std::uint32_t* length) = 0;

  std::uint32_t readable() const noexcept { return static_cast<std::uint32_t>(rBound_ - rBase_); }
  void copyOut(std::uint8_t* buffer, std::uint32_t length) noexcept {
    if (length != 0) {
      std::memcpy(buffer, rBase_, length);
      rBase_ += length;
    }
  }
  void setReadBuffer(std::uint8_t* begin, std::uint32_t length) noexcept {
    rBase_ = begin;
    rBound_ = begin + length;
  }
  void setWriteBuffer(std::uint8_t* begin, std::uint32_t length) noexcept {
    wBase_ = begin;
    wBound_ = begin + length;
  }

  std::uint8_t* rBase_ = nullptr;
  std::uint8_t* rBound_ = nullptr;
  std::uint8_t* wBase_ = nullptr;
  std::uint8_t* wBound_ = nullptr;
};

}  // namespace apache::thrift::transport
