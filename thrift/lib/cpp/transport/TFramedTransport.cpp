/*
 * Keeps one whole frame in memory per direction. The write array reserves its first 4 bytes for
 * the length, so callers' bytes collect behind them and flush can fill in the length and send
 * everything at once. On the read side the length is consumed by readFrame and only the payload
 * enters the window, so a read never crosses from one frame into the next.
 */
#include "thrift/lib/cpp/transport/TFramedTransport.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {

namespace {

constexpr std::uint32_t kLengthBytes = 4;

}  // namespace

// The write array has at least 4 bytes, so the length field fits even with a buffer size of 0.
// targetWriteSize_ copies the adjusted wBufSize_, which relies on wBufSize_ being declared first.
TFramedTransport::TFramedTransport(std::shared_ptr<TTransport> transport, std::uint32_t bufferSize,
                                   std::uint32_t maxFrameSize, std::uint32_t shrinkInterval)
    : transport_(std::move(transport)),
      rBufSize_(bufferSize),
      wBufSize_(std::max(bufferSize, kLengthBytes)),
      targetWriteSize_(wBufSize_),
      shrinkInterval_(shrinkInterval),
      maxFrameSize_(maxFrameSize),
      rBuf_(new std::uint8_t[rBufSize_]),
      wBuf_(new std::uint8_t[wBufSize_]) {
  setReadBuffer(rBuf_.get(), 0);
  setWriteBuffer(wBuf_.get() + kLengthBytes, wBufSize_ - kLengthBytes);
}

std::uint32_t TFramedTransport::readSlow(std::uint8_t* buffer, std::uint32_t length) {
  std::uint32_t have = readable();
  if (have > 0) {
    std::memcpy(buffer, rBase_, have);
    setReadBuffer(rBuf_.get(), 0);
    return have;
  }
  if (!readFrame()) {
    return 0;
  }
  std::uint32_t n = std::min(length, readable());
  copyOut(buffer, n);
  return n;
}

bool TFramedTransport::readFrame() {
  std::uint8_t header[kLengthBytes];
  std::uint32_t got = 0;
  while (got < kLengthBytes) {
    // The transport may return fewer bytes than asked, so the length is gathered in a loop. Zero
    // bytes count as a normal end only before the first length byte.
    std::uint32_t n = transport_->read(header + got, kLengthBytes - got);
    if (n == 0) {
      if (got == 0) {
        return false;
      }
      throw TTransportException(TTransportException::END_OF_FILE,
                                "No more data to read after partial frame header.");
    }
    got += n;
  }
  // Each byte is widened before its shift, so a high first byte cannot overflow a signed int.
  // Bytes 0, 0, 1, 2 give 258.
  std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                       (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  if (size > maxFrameSize_) {
    throw TTransportException(TTransportException::UNKNOWN, "Frame size exceeded maximum");
  }
  // The read array only grows. Nothing is copied over, because readSlow asks for a frame only once
  // the window is empty.
  if (rBufSize_ < size) {
    rBuf_.reset(new std::uint8_t[size]);
    rBufSize_ = size;
  }
  transport_->readAll(rBuf_.get(), size);
  setReadBuffer(rBuf_.get(), size);
  return true;
}

void TFramedTransport::writeSlow(const std::uint8_t* data, std::uint32_t length) {
  auto have = static_cast<std::uint64_t>(wBase_ - wBuf_.get());
  std::uint64_t needed = have + length;
  if (needed > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw TTransportException(TTransportException::BAD_ARGS,
                              "Attempted to write over 2 GB to TFramedTransport.");
  }
  // Doubles until the frame fits: from 512 bytes, a need of 1300 gives 2048. `have` already counts
  // the 4 length bytes. As `needed` stays below 2^31, the doubled size still fits the 32-bit
  // wBufSize_.
  std::uint64_t newSize = wBufSize_;
  while (newSize < needed) {
    newSize = newSize == 0 ? 1 : newSize * 2;
  }
  auto* grown = new std::uint8_t[newSize];
  std::memcpy(grown, wBuf_.get(), have);
  wBuf_.reset(grown);
  wBufSize_ = static_cast<std::uint32_t>(newSize);
  setWriteBuffer(wBuf_.get() + have, static_cast<std::uint32_t>(newSize - have));
  std::memcpy(wBase_, data, length);
  wBase_ += length;
}

void TFramedTransport::flush() {
  // The length sent excludes its own 4 bytes: 5 collected bytes go out as a 9-byte write.
  auto size = static_cast<std::uint32_t>(wBase_ - wBuf_.get()) - kLengthBytes;
  std::uint8_t* p = wBuf_.get();
  p[0] = static_cast<std::uint8_t>(size >> 24);
  p[1] = static_cast<std::uint8_t>(size >> 16);
  p[2] = static_cast<std::uint8_t>(size >> 8);
  p[3] = static_cast<std::uint8_t>(size);
  if (static_cast<std::int32_t>(size) > 0) {
    // Rewinding before the write means that a failed write drops this frame, and the next one
    // starts clean.
    wBase_ = wBuf_.get() + kLengthBytes;
    transport_->write(wBuf_.get(), kLengthBytes + size);
  }
  transport_->flush();
  shrinkWriteBuffer();
}

void TFramedTransport::shrinkWriteBuffer() {
  if (shrinkInterval_ == 0) {
    return;
  }
  if (++flushCount_ < shrinkInterval_) {
    return;
  }
  flushCount_ = 0;
  if (wBufSize_ > targetWriteSize_) {
    // After a flush the offset is 4, so the new window again starts behind the reserved length
    // bytes.
    auto offset = static_cast<std::uint32_t>(wBase_ - wBuf_.get());
    auto* smaller = new std::uint8_t[targetWriteSize_];
    std::memcpy(smaller, wBuf_.get(), std::min(offset, targetWriteSize_));
    wBuf_.reset(smaller);
    wBufSize_ = targetWriteSize_;
    setWriteBuffer(wBuf_.get() + std::min(offset, targetWriteSize_),
                   targetWriteSize_ - std::min(offset, targetWriteSize_));
  }
}

}  // namespace apache::thrift::transport
