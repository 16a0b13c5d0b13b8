#pragma once
// The read callback a Rocket client installs on its socket: cuts complete
// frames out of the byte stream and hands them, one at a time and in order,
// to its owner. Each frame is an owned chain starting at the stream id (the
// 3-byte length field removed) holding exactly the bytes the length counted.
//
// The owner type T must provide
//   void handleFrame(std::unique_ptr<corval::IOBuf> frame);
//   void close(corval::exception_wrapper error);
//   corval::EventBase* getEventBase();
// and derive from corval::DelayedDestructionBase: every read callback holds
// a destruction guard on it, so the owner may close (and ask to be
// destroyed) from inside handleFrame.
//
// Three buffering strategies exist, chosen once at construction from the
// rocket_parser_* runtime settings. Every failure (malformed header, frame
// shorter than 6 bytes, an exception from handleFrame) is logged and closes
// the owner with TTransportException type 0 "Bad frame received, closing
// connection: <text>"; nothing is rethrown.
//
// Threads: all calls on the owner's event-base thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/AsyncTransport.h"
#include "corval/io/async/HHWheelTimer.h"

namespace apache::thrift::rocket {

// A buffer of `size` bytes whose data starts so that its byte `offset` lies
// on a 4096-byte boundary, holding min(length, size) bytes; null (logged)
// when the memory cannot be had.
std::unique_ptr<corval::IOBuf> allocateAlignedBuffer(std::size_t size, std::size_t offset,
                                                     std::size_t length);

template <class T>
class Parser final : public corval::AsyncReader::ReadCallback,
                     public corval::HHWheelTimer::Callback {
 public:
  static constexpr std::size_t kMinBufferSize = 256;
  static constexpr std::size_t kMaxBufferSize = 4096;
  static constexpr std::size_t kHybridBufferSize = 1024;
  // Length field, stream id and type word: what a frame header needs.
  static constexpr std::size_t kFrameHeaderBytes = 9;
  // ... plus the ext type of an EXT frame.
  static constexpr std::size_t kExtHeaderBytes = 13;
  static constexpr std::size_t kPageSize = 4096;

  explicit Parser(T& owner,
                  std::chrono::milliseconds resizeBufferTimeout = std::chrono::milliseconds(3000));
  ~Parser() override = default;

  void getReadBuffer(void** bufReturn, std::size_t* lenReturn) override;
  void readDataAvailable(std::size_t nbytes) noexcept override;
  bool isBufferMovable() noexcept override { return true; }
  void readBufferAvailable(std::unique_ptr<corval::IOBuf> buf) noexcept override;
  void readEOF() noexcept override;
  void readErr(const corval::AsyncSocketException& ex) noexcept override;

  void timeoutExpired() noexcept override { shrinkReadBuffer(); }

  // Returns the default strategy's grown buffer to 4096 bytes when it holds
  // fewer than 4096 bytes and no aligned frame is being read.
  void shrinkReadBuffer();

  // Received bytes not yet handed over.
  std::size_t unreadBytes() const noexcept;

  // What the next read should have room for (observable for tests).
  std::size_t bufferSize() const noexcept { return bufferSize_; }
  bool isDontHoldBuffer() const noexcept { return dontHoldBuffer_; }
  bool isHybridBuffer() const noexcept { return hybridBuffer_; }

 private:
  enum class Look { kNeedMore, kReady };

  // Reads the header of the frame at the start of `buf` (at least 9 bytes).
  Look lookAtFrame(const corval::IOBuf& buf, std::size_t available);
  void deliver(std::unique_ptr<corval::IOBuf> frame);
  void resetFrameState() noexcept;
  void closeOnError(const std::exception& e) noexcept;

  void readDataAvailableDefault();
  void readDataAvailableDontHold();
  void readDataAvailableHybrid();
  void drainQueue();
  void alignReadBuffer();
  void alignReadQueue();
  // Clone of the frame at the start of the read buffer; advances past it.
  std::unique_ptr<corval::IOBuf> cutFromReadBuffer();

  T& owner_;
  const bool dontHoldBuffer_;
  const bool hybridBuffer_;
  std::size_t bufferSize_{kMinBufferSize};
  std::chrono::steady_clock::time_point lastResizeTime_{std::chrono::steady_clock::now()};
  const std::chrono::milliseconds resizeBufferTimeout_;
  const int64_t resizePeriod_;
  uint8_t alignState_{0};
  // Whole frame with its length field (L + 3); 0 = not read yet.
  std::size_t frameLength_{0};
  bool isExt_{false};
  corval::IOBufQueue readBufQueue_{corval::IOBufQueue::cacheChainLength()};
  std::unique_ptr<corval::IOBuf> readBuffer_;
  std::unique_ptr<corval::IOBuf> pendingFrame_;
  bool bufferNearlyFull_{false};
};

}  // namespace apache::thrift::rocket

#include "thrift/lib/cpp2/transport/rocket/framing/Parser-inl.h"
