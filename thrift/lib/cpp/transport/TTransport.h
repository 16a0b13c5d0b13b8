#pragma once

// The object-based transport interface: a byte source and sink whose every
// operation is a virtual call. `TTransportDefaults` supplies the behaviour of
// a transport that does nothing on open, close and flush.
//
// Transports are not thread-safe; one owner uses each at a time.

#include <cstdint>

namespace apache::thrift::transport {

class TTransport {
 public:
  virtual ~TTransport() = default;

  virtual bool isOpen() { return false; }
  // True when bytes can be read without waiting.
  virtual bool peek() { return isOpen(); }
  virtual void open() {}
  virtual void close() {}
  // Reads up to `length` bytes; returns the count (0 at the end of input).
  virtual std::uint32_t read(std::uint8_t* buffer, std::uint32_t length) = 0;
  // Reads exactly `length` bytes or throws TTransportException END_OF_FILE.
  virtual std::uint32_t readAll(std::uint8_t* buffer, std::uint32_t length) = 0;
  // Marks the end of a message read; returns the bytes it took.
  virtual std::uint32_t readEnd() { return 0; }
  virtual void write(const std::uint8_t* data, std::uint32_t length) = 0;
  // Marks the end of a message written; returns the bytes it took.
  virtual std::uint32_t writeEnd() { return 0; }
  virtual void flush() {}
  virtual void forwardFlush() { flush(); }
  // When at least *length bytes can be read in place, sets *length to the
  // number available and returns their start; else returns null.
  virtual const std::uint8_t* borrow(std::uint8_t* buffer, std::uint32_t* length) = 0;
  // Drops `length` bytes that a borrow returned.
  virtual void consume(std::uint32_t length) = 0;
};

}  // namespace apache::thrift::transport
