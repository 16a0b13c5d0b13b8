#pragma once

// A read buffer and a write buffer in front of another transport. Reads are
// served from the read buffer, which is refilled with one read of the
// transport below; writes collect in the write buffer until it is full or
// flushed. The write buffer is shrunk back to a target size every
// `shrinkInterval` flushes (0: never).
//
// Not thread-safe.

#include <cstdint>
#include <memory>

#include "thrift/lib/cpp/transport/TBufferBase.h"

namespace apache::thrift::transport {

class TBufferedTransport : public TBufferBase {
 public:
  static constexpr std::uint32_t kDefaultBufferSize = 512;

  explicit TBufferedTransport(std::shared_ptr<TTransport> transport,
                              std::uint32_t readBufferSize = kDefaultBufferSize,
                              std::uint32_t writeBufferSize = kDefaultBufferSize,
                              std::uint32_t shrinkInterval = 0);

  bool isOpen() override { return transport_->isOpen(); }
  bool peek() override { return readable() > 0 || transport_->peek(); }
  void open() override { transport_->open(); }
  void close() override {
    flush();
    transport_->close();
  }
  // Writes out the buffered bytes (the buffer is empty even if that write
  // fails), flushes the transport below, then runs the shrink step.
  void flush() override;

  // Places `length` bytes in front of the unread ones. More than the read
  // buffer holds fails with BAD_ARGS "TBufferedTransport called with
  // oversize buf".
  void putBack(const std::uint8_t* data, std::uint32_t length);

  std::uint32_t writeBufferSize() const noexcept { return wBufSize_; }
  const std::shared_ptr<TTransport>& getUnderlyingTransport() const noexcept { return transport_; }

 protected:
  std::uint32_t readSlow(std::uint8_t* buffer, std::uint32_t length) override;
  void writeSlow(const std::uint8_t* data, std::uint32_t length) override;
  // Nothing can be borrowed beyond the read window.
  const std::uint8_t* borrowSlow(std::uint8_t*, std::uint32_t*) override { return nullptr; }
  virtual void shrinkWriteBuffer();

 private:
  std::shared_ptr<TTransport> transport_;
  std::uint32_t rBufSize_;
  std::uint32_t wBufSize_;
  std::uint32_t targetWriteSize_;
  std::uint32_t shrinkInterval_;
  std::uint32_t flushCount_ = 0;
  std::unique_ptr<std::uint8_t[]> rBuf_;
  std::unique_ptr<std::uint8_t[]> wBuf_;
};

}  // namespace apache::thrift::transport
