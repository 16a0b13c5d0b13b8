#pragma once

// Cuts a byte stream into frames: a 32-bit big-endian length L, then L
// bytes. Reads deliver one frame's bytes at a time; writes collect into one
// frame that flush sends with its length in a single write.
//
// A received frame longer than maxFrameSize (64 MiB unless given) is
// refused before anything is allocated for it. The write buffer grows by
// doubling and is shrunk back to its initial size every `shrinkInterval`
// flushes (0: never).
//
// Not thread-safe.

#include <cstdint>
#include <memory>

#include "thrift/lib/cpp/transport/TBufferBase.h"

namespace apache::thrift::transport {

class TFramedTransport : public TBufferBase {
 public:
  static constexpr std::uint32_t kDefaultBufferSize = 512;
  static constexpr std::uint32_t kDefaultMaxFrameSize = 64 * 1024 * 1024;

  explicit TFramedTransport(std::shared_ptr<TTransport> transport,
                            std::uint32_t bufferSize = kDefaultBufferSize,
                            std::uint32_t maxFrameSize = kDefaultMaxFrameSize,
                            std::uint32_t shrinkInterval = 0);

  bool isOpen() override { return transport_->isOpen(); }
  bool peek() override { return readable() > 0 || transport_->peek(); }
  void open() override { transport_->open(); }
  void close() override {
    flush();
    transport_->close();
  }
  // Sends the collected frame (nothing when it is empty) in one write, then
  // flushes the transport below.
  void flush() override;
  // Bytes of the frame being written, its 4 length bytes included.
  std::uint32_t writeEnd() override { return static_cast<std::uint32_t>(wBase_ - wBuf_.get()); }
  // Bytes of the frame just read, its length field included.
  std::uint32_t readEnd() override { return static_cast<std::uint32_t>(rBound_ - rBuf_.get()) + 4; }

  void setMaxFrameSize(std::uint32_t bytes) noexcept { maxFrameSize_ = bytes; }
  std::uint32_t getMaxFrameSize() const noexcept { return maxFrameSize_; }
  std::uint32_t writeBufferSize() const noexcept { return wBufSize_; }

 protected:
  std::uint32_t readSlow(std::uint8_t* buffer, std::uint32_t length) override;
  void writeSlow(const std::uint8_t* data, std::uint32_t length) override;
  const std::uint8_t* borrowSlow(std::uint8_t*, std::uint32_t*) override { return nullptr; }
  // Reads the next frame into the read buffer. False at a clean end of input
  // before a frame; END_OF_FILE "No more data to read after partial frame
  // header." inside the length; UNKNOWN "Frame size exceeded maximum" for a
  // frame above the maximum.
  virtual bool readFrame();
  virtual void shrinkWriteBuffer();

 private:
  std::shared_ptr<TTransport> transport_;
  std::uint32_t rBufSize_;
  std::uint32_t wBufSize_;
  std::uint32_t targetWriteSize_;
  std::uint32_t shrinkInterval_;
  std::uint32_t flushCount_ = 0;
  std::uint32_t maxFrameSize_;
  std::unique_ptr<std::uint8_t[]> rBuf_;
  std::unique_ptr<std::uint8_t[]> wBuf_;
};

}  // namespace apache::thrift::transport
