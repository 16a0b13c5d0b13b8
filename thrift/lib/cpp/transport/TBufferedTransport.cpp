/*
 * Moves the inherited window pointers over two owned arrays: rBase_ marks the next unread byte,
 * wBase_ the end of the bytes waiting to be sent. readSlow and writeSlow handle requests that the
 * windows cannot meet. They copy a whole window without comparing it with `length`, so a request
 * smaller than the window must not reach them.
 */
#include "thrift/lib/cpp/transport/TBufferedTransport.h"

#include <algorithm>
#include <cstring>

#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {

TBufferedTransport::TBufferedTransport(std::shared_ptr<TTransport> transport,
                                       std::uint32_t readBufferSize, std::uint32_t writeBufferSize,
                                       std::uint32_t shrinkInterval)
    : transport_(std::move(transport)),
      rBufSize_(readBufferSize),
      wBufSize_(writeBufferSize),
      targetWriteSize_(writeBufferSize),
      shrinkInterval_(shrinkInterval),
      rBuf_(new std::uint8_t[readBufferSize]),
      wBuf_(new std::uint8_t[writeBufferSize]) {
  setReadBuffer(rBuf_.get(), 0);
  setWriteBuffer(wBuf_.get(), wBufSize_);
}

std::uint32_t TBufferedTransport::readSlow(std::uint8_t* buffer, std::uint32_t length) {
  std::uint32_t have = readable();
  // Leftovers are handed out alone, without a read below that might block; the count may be short.
  if (have > 0) {
    std::memcpy(buffer, rBase_, have);
    setReadBuffer(rBuf_.get(), 0);
    return have;
  }
  std::uint32_t got = transport_->read(rBuf_.get(), rBufSize_);
  setReadBuffer(rBuf_.get(), got);
  std::uint32_t n = std::min(length, got);
  copyOut(buffer, n);
  return n;
}

void TBufferedTransport::writeSlow(const std::uint8_t* data, std::uint32_t length) {
  auto have = static_cast<std::uint32_t>(wBase_ - wBuf_.get());
  // With nothing pending, or two buffers' worth in total, buffering would save no write, so the
  // data goes straight down. The sum is 64-bit so that it cannot wrap.
  if (have == 0 || std::uint64_t{have} + length >= 2 * std::uint64_t{wBufSize_}) {
    if (have > 0) {
      wBase_ = wBuf_.get();
      transport_->write(wBuf_.get(), have);
    }
    transport_->write(data, length);
    return;
  }
  auto space = static_cast<std::uint32_t>(wBound_ - wBase_);
  // With a 512-byte buffer, 500 pending and 100 new bytes, 12 fill it and 88 stay behind. The test
  // above keeps that rest below one buffer.
  std::memcpy(wBase_, data, space);
  wBase_ = wBuf_.get();
  transport_->write(wBuf_.get(), wBufSize_);
  std::memcpy(wBase_, data + space, length - space);
  wBase_ += length - space;
}

void TBufferedTransport::flush() {
  auto have = static_cast<std::uint32_t>(wBase_ - wBuf_.get());
  if (have > 0) {
    wBase_ = wBuf_.get();
    transport_->write(wBuf_.get(), have);
  }
  transport_->flush();
  shrinkWriteBuffer();
}

void TBufferedTransport::putBack(const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t unread = readable();
  if (std::uint64_t{unread} + length > rBufSize_) {
    throw TTransportException(TTransportException::BAD_ARGS,
                              "TBufferedTransport called with oversize buf");
  }
  if (static_cast<std::uint32_t>(rBase_ - rBuf_.get()) < length) {
    // Too little room in front, so the unread bytes move up by `length`. This must precede
    // setReadBuffer, which changes rBase_, and needs memmove because the ranges can overlap.
    std::memmove(rBuf_.get() + length, rBase_, unread);
    setReadBuffer(rBuf_.get(), unread + length);
  } else {
    rBase_ -= length;
  }
  std::memcpy(rBase_, data, length);
}

// Drops the old array without copying it, so the write buffer must be empty here, as it is after
// flush.
void TBufferedTransport::shrinkWriteBuffer() {
  if (shrinkInterval_ == 0) {
    return;
  }
  if (++flushCount_ < shrinkInterval_) {
    return;
  }
  flushCount_ = 0;
  if (wBufSize_ > targetWriteSize_) {
    wBuf_.reset(new std::uint8_t[targetWriteSize_]);
    wBufSize_ = targetWriteSize_;
    setWriteBuffer(wBuf_.get(), wBufSize_);
  }
}

}  // namespace apache::thrift::transport
