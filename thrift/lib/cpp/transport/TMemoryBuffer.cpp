/*
 * Implements an in-memory transport over one contiguous block that is owned or borrowed. Bytes
 * between rBase_ and wBase_ are unread, and those from wBase_ to wBound_ are free for writing.
 * rBound_ may lag behind wBase_ after writes, and the slow read paths catch it up. ensureCanWrite
 * makes room by moving unread bytes to the front or growing an owned block, so pointers into the
 * buffer can go stale after a write.
 */
#include "thrift/lib/cpp/transport/TMemoryBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {

namespace {

std::uint8_t* allocateOrThrow(std::uint32_t size) {
  // malloc(0) may return null, which would look like a failed allocation, so one byte is requested
  // instead.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

TMemoryBuffer::TMemoryBuffer() : buffer_(allocateOrThrow(1024)), bufferSize_(1024), owner_(true) {
  setReadBuffer(buffer_, 0);
  setWriteBuffer(buffer_, bufferSize_);
}

TMemoryBuffer::TMemoryBuffer(std::uint8_t* memory, std::uint32_t size, MemoryPolicy policy) {
  if (memory == nullptr && size != 0) {
    throw TTransportException(TTransportException::BAD_ARGS,
                              "TMemoryBuffer given null buffer with non-zero size.");
  }
  switch (policy) {
    case OBSERVE:
    case TAKE_OWNERSHIP:
      buffer_ = memory;
      bufferSize_ = size;
      owner_ = policy == TAKE_OWNERSHIP;
      setReadBuffer(buffer_, size);
      // The block counts as full of readable data, which leaves no room to write.
      wBase_ = wBound_ = buffer_ + size;
      break;
    case COPY:
      buffer_ = size == 0 ? nullptr : allocateOrThrow(size);
      bufferSize_ = size;
      owner_ = true;
      if (size != 0) {
        std::memcpy(buffer_, memory, size);
      }
      // The read limit starts at zero although data is present; the first slow read moves it up to
      // wBase_.
      setReadBuffer(buffer_, 0);
      wBase_ = wBound_ = buffer_ + size;
      break;
    default:
      throw TTransportException(TTransportException::BAD_ARGS,
                                "Invalid MemoryPolicy for TMemoryBuffer");
  }
}

TMemoryBuffer::~TMemoryBuffer() {
  if (owner_) {
    std::free(buffer_);
  }
}

void TMemoryBuffer::reset() noexcept {
  rBase_ = rBound_ = wBase_ = buffer_;
  if (!owner_) {
    // A borrowed block is never written: after a reset it has no room.
    wBound_ = buffer_;
    bufferSize_ = 0;
  }
}

std::uint32_t TMemoryBuffer::readEnd() {
  // Taken before reset, which moves rBase_ back to the start.
  auto bytes = static_cast<std::uint32_t>(rBase_ - buffer_);
  if (rBase_ == wBase_) {
    reset();
  }
  return bytes;
}

void TMemoryBuffer::consume(std::uint32_t length) {
  TBufferBase::consume(length);
  // Once everything is read, the whole block can be reused from the front without moving data.
  if (rBase_ == wBase_) {
    reset();
  }
}

// May deliver fewer bytes than asked for, and zero when nothing is unread.
std::uint32_t TMemoryBuffer::readSlow(std::uint8_t* buffer, std::uint32_t length) {
  rBound_ = wBase_;
  std::uint32_t n = std::min(length, readable());
  copyOut(buffer, n);
  return n;
}

void TMemoryBuffer::writeSlow(const std::uint8_t* data, std::uint32_t length) {
  ensureCanWrite(length);
  // wBase_ must be read after ensureCanWrite, which may have moved the block.
  std::memcpy(wBase_, data, length);
  wBase_ += length;
}

const std::uint8_t* TMemoryBuffer::borrowSlow(std::uint8_t*, std::uint32_t* length) {
  rBound_ = wBase_;
  if (readable() >= *length) {
    *length = readable();
    return rBase_;
  }
  return nullptr;
}

void TMemoryBuffer::ensureCanWrite(std::uint32_t length) {
  auto room = static_cast<std::uint32_t>(wBound_ - wBase_);
  if (room >= length) {
    return;
  }
  if (!owner_) {
    throw TTransportException(TTransportException::UNKNOWN,
                              "Insufficient space in external MemoryBuffer");
  }
  auto unread = static_cast<std::uint32_t>(wBase_ - rBase_);
  std::uint32_t newSize = bufferSize_;
  // If free space plus already read bytes suffice, the size stays and moving the unread bytes is
  // enough.
  if (bufferSize_ - unread < length) {
    // Counts the room at the end plus the growth. With size 1024, room 24 and length 100, one
    // doubling to 2048 gives 1024 + 24 and ends the loop.
    while (std::uint64_t{newSize} - bufferSize_ + room < length) {
      // An empty copy starts with size 0, which doubling would not change, so growth begins at 1.
      std::uint64_t doubled = newSize == 0 ? 1 : std::uint64_t{newSize} * 2;
      if (doubled > std::numeric_limits<std::uint32_t>::max()) {
        throw TTransportException(TTransportException::UNKNOWN,
                                  "Buffer size exceeded maximum (2GB)");
      }
      newSize = static_cast<std::uint32_t>(doubled);
    }
  }
  // Saved as a distance because the pointers are rebuilt from buffer_ after the move and a
  // possible realloc.
  auto readOffset = static_cast<std::size_t>(rBound_ - rBase_);
  if (unread != 0 && rBase_ != buffer_) {
    std::memmove(buffer_, rBase_, unread);
  }
  if (newSize != bufferSize_) {
    void* grown = std::realloc(buffer_, newSize);
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    buffer_ = static_cast<std::uint8_t*>(grown);
    bufferSize_ = newSize;
  }
  rBase_ = buffer_;
  rBound_ = buffer_ + readOffset;
  wBase_ = buffer_ + unread;
  wBound_ = buffer_ + bufferSize_;
}

std::uint32_t TMemoryBuffer::readAppendToString(std::string& out, std::uint32_t length) {
  if (buffer_ == nullptr) {
    return 0;
  }
  rBound_ = wBase_;
  std::uint32_t n = std::min(length, readable());
  out.append(reinterpret_cast<const char*>(rBase_), n);
  rBase_ += n;
  return n;
}

// Accounts for bytes the caller has put directly into the free room; they become readable once
// wBase_ passes them.
void TMemoryBuffer::wroteBytes(std::uint32_t length) {
  if (writableRoomSize() < length) {
    throw TTransportException(TTransportException::UNKNOWN,
                              "Client wrote more bytes than size of buffer.");
  }
  wBase_ += length;
}

}  // namespace apache::thrift::transport
