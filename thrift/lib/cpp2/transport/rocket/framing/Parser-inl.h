/*
 * Cuts a received byte stream into Rocket frames and hands each one, without its length field, to
 * the owner's handleFrame. Bytes arrive either through getReadBuffer followed by
 * readDataAvailable, using one of three buffering modes fixed at construction, or as ready-made
 * buffers through readBufferAvailable. frameLength_ and alignState_ describe the frame at the
 * front of the input and survive between reads until deliver clears them. Malformed input surfaces
 * as an exception, which the entry points turn into closing the owner.
 */
#pragma once
// Template definitions of Parser; included by Parser.h only.
#include <fmt/format.h>
#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "corval/ExceptionWrapper.h"
#include "corval/io/Cursor.h"
#include "corval/io/async/AsyncSocketException.h"
#include "corval/io/async/DelayedDestructionBase.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"

namespace apache::thrift::rocket {

// The don't-hold mode wins when both flags are on. hybridBuffer_ reads dontHoldBuffer_, and
// readBuffer_ reads hybridBuffer_, so the class must declare these members in that order.
template <class T>
Parser<T>::Parser(T& owner, std::chrono::milliseconds resizeBufferTimeout)
    : owner_(owner),
      dontHoldBuffer_(rocketParserDontHoldBufferEnabled()),
      hybridBuffer_(rocketParserHybridBufferEnabled() && !dontHoldBuffer_),
      resizeBufferTimeout_(resizeBufferTimeout),
      resizePeriod_(rocketParserResizePeriodSeconds()),
      readBuffer_(corval::IOBuf::create(hybridBuffer_ ? kHybridBufferSize : kMinBufferSize)) {}

template <class T>
std::size_t Parser<T>::unreadBytes() const noexcept {
  if (dontHoldBuffer_) {
    return readBufQueue_.chainLength();
  }
  // The read buffer is emptied whenever a frame becomes pending, so the pending bytes are the
  // whole count. They exclude the length field.
  if (hybridBuffer_ && pendingFrame_) {
    return pendingFrame_->length();
  }
  return readBuffer_->length();
}

template <class T>
void Parser<T>::resetFrameState() noexcept {
  // Zero means that the length of the next frame has not been read yet.
  frameLength_ = 0;
  alignState_ = 0;
  isExt_ = false;
}

template <class T>
void Parser<T>::deliver(std::unique_ptr<corval::IOBuf> frame) {
  // State is cleared before the callback, so an exception thrown by handleFrame leaves the parser
  // at a frame boundary. Callers must finish using frameLength_ before they call deliver.
  resetFrameState();
  owner_.handleFrame(std::move(frame));
}

template <class T>
void Parser<T>::closeOnError(const std::exception& e) noexcept {
  const std::string text = fmt::format("Bad frame received, closing connection: {}", e.what());
  LOG(ERROR) << text;
  owner_.close(corval::make_exception_wrapper<apache::thrift::transport::TTransportException>(
      apache::thrift::transport::TTransportException::UNKNOWN, text));
}

// Reads the header at the front of buf, of which available bytes are present, and records the
// frame's total size and alignment needs. It can run several times for one frame, once per read,
// until the frame is complete.
template <class T>
typename Parser<T>::Look Parser<T>::lookAtFrame(const corval::IOBuf& buf, std::size_t available) {
  corval::io::Cursor cursor(&buf);
  const std::size_t length = readFrameOrMetadataSize(cursor);
  if (length < kMinFrameLength) {
    throw std::runtime_error(
        fmt::format("frame length {} is below the minimum of {}", length, kMinFrameLength));
  }
  // The stored size includes the 3-byte length field: a field value of 100 gives 103.
  if (frameLength_ == 0) {
    frameLength_ = length + kFrameLengthFieldSize;
  }
  readStreamId(cursor);
  const uint8_t type = readFrameTypeAndFlagsUnchecked(cursor).first;
  isExt_ = type == static_cast<uint8_t>(FrameType::EXT);
  // A frame too short to hold an ext type is cut as it is; its reader fails.
  if (isExt_ && alignState_ == 0 && frameLength_ >= kExtHeaderBytes) {
    if (available < kExtHeaderBytes) {
      return Look::kNeedMore;
    }
    const ExtFrameType ext = readExtFrameType(cursor);
    if (ext == ExtFrameType::ALIGNED_PAGE) {
      if (dontHoldBuffer_) {
        alignReadQueue();
      } else if (hybridBuffer_) {
        alignState_ = 1;
      } else {
        // In this mode buf is *readBuffer_ itself, which this call may replace, so neither buf nor
        // cursor may be used afterwards.
        alignReadBuffer();
      }
    } else if (ext == ExtFrameType::CUSTOM_ALLOC && hybridBuffer_) {
      alignState_ = 2;
    }
  }
  return Look::kReady;
}

// Needs at least frameLength_ bytes held. The frame is a clone that shares storage with
// readBuffer_, so nothing is copied, but the buffer stays shared while the frame lives. With 150
// bytes held and frameLength_ 103, the frame gets 100 bytes and 47 remain.
template <class T>
std::unique_ptr<corval::IOBuf> Parser<T>::cutFromReadBuffer() {
  auto frame = readBuffer_->cloneOne();
  frame->trimStart(kFrameLengthFieldSize);
  frame->trimEnd(frame->length() - (frameLength_ - kFrameLengthFieldSize));
  readBuffer_->trimStart(frameLength_);
  return frame;
}

template <class T>
void Parser<T>::alignReadBuffer() {
  const std::size_t held = readBuffer_->length();
  // Room for the whole frame is reserved at once, so the rest can be read in place behind the
  // copied bytes. If allocation fails, the frame is parsed from the ordinary buffer.
  auto aligned = allocateAlignedBuffer(std::max(held, frameLength_), kExtHeaderBytes, 0);
  if (!aligned) {
    return;
  }
  std::memcpy(aligned->writableData(), readBuffer_->data(), held);
  aligned->append(held);
  readBuffer_ = std::move(aligned);
  // Besides preventing a second copy, this stops getReadBuffer from shrinking, sliding or
  // reallocating the buffer, which would move the aligned bytes.
  alignState_ = 1;
}

template <class T>
void Parser<T>::alignReadQueue() {
  const std::size_t held = readBufQueue_.chainLength();
  auto aligned = allocateAlignedBuffer(std::max(held, frameLength_), kExtHeaderBytes, 0);
  if (!aligned) {
    return;
  }
  // The queued bytes may span several buffers; pull gathers them into the single aligned one.
  corval::io::Cursor(readBufQueue_.front()).pull(aligned->writableData(), held);
  aligned->append(held);
  readBufQueue_ = corval::IOBufQueue(corval::IOBufQueue::cacheChainLength());
  readBufQueue_.append(std::move(aligned));
  alignState_ = 1;
}

template <class T>
void Parser<T>::shrinkReadBuffer() {
  // Holding less than kMaxBufferSize bytes also keeps the tailroom subtraction below from wrapping
  // around.
  if (alignState_ != 0 || bufferSize_ <= kMaxBufferSize ||
      readBuffer_->length() >= kMaxBufferSize) {
    return;
  }
  const std::size_t held = readBuffer_->length();
  readBuffer_ = std::make_unique<corval::IOBuf>(corval::IOBuf::COPY_BUFFER, readBuffer_->data(),
                                                held, 0, kMaxBufferSize - held);
  bufferSize_ = kMaxBufferSize;
}

template <class T>
void Parser<T>::getReadBuffer(void** bufReturn, std::size_t* lenReturn) {
  if (dontHoldBuffer_) {
    // After a partial frame bufferSize_ is the number of bytes still missing, and after a cut it
    // is kMinBufferSize.
    if (readBufQueue_.tailroom() < bufferSize_) {
      readBufQueue_.preallocate(bufferSize_, std::max(bufferSize_, kMaxBufferSize));
    }
    *bufReturn = readBufQueue_.writableTail();
    *lenReturn = readBufQueue_.tailroom();
    return;
  }
  // A pending frame is offered only its own missing bytes, so a read cannot run into the next
  // frame: with frameLength_ 103 and 60 bytes pending, 40 are offered.
  if (hybridBuffer_) {
    if (pendingFrame_) {
      *bufReturn = pendingFrame_->writableTail();
      *lenReturn = frameLength_ - kFrameLengthFieldSize - pendingFrame_->length();
      return;
    }
    // Held bytes may slide to the front only when no delivered frame shares the storage. While it
    // is shared, reading goes on in the tail until little room is left, then the held bytes move
    // to a fresh buffer with room for at least kFrameHeaderBytes more.
    if (!readBuffer_->isSharedOne()) {
      readBuffer_->retreat(readBuffer_->headroom());
    } else if (bufferNearlyFull_ || readBuffer_->tailroom() == 0) {
      const std::size_t held = readBuffer_->length();
      readBuffer_ = std::make_unique<corval::IOBuf>(
          corval::IOBuf::COPY_BUFFER, readBuffer_->data(), held, 0,
          std::max(kHybridBufferSize, held + kFrameHeaderBytes) - held);
    }
    bufferNearlyFull_ = false;
    *bufReturn = readBuffer_->writableTail();
    *lenReturn = readBuffer_->tailroom();
    return;
  }
  if (alignState_ == 0) {
    // With no resize period, shrinking is checked here on the read path, at most once per
    // resizeBufferTimeout_. Otherwise readDataAvailableDefault arms a timer.
    if (resizePeriod_ == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastResizeTime_ > resizeBufferTimeout_) {
        shrinkReadBuffer();
        lastResizeTime_ = now;
      }
    }
    // Unsharing must come before retreat, which moves bytes that delivered frames may still refer
    // to.
    if (readBuffer_->isSharedOne()) {
      readBuffer_->unshareOne();
    }
    readBuffer_->retreat(readBuffer_->headroom());
    if (readBuffer_->tailroom() == 0) {
      readBuffer_->reserve(0, bufferSize_);
    }
  }
  *bufReturn = readBuffer_->writableTail();
  *lenReturn = readBuffer_->tailroom();
}

template <class T>
void Parser<T>::readDataAvailable(std::size_t nbytes) noexcept {
  // handleFrame or close may release the owner, so the guard keeps it alive until this call
  // returns.
  corval::DelayedDestructionBase::DestructorGuard guard(&owner_);
  try {
    if (dontHoldBuffer_) {
      readBufQueue_.postallocate(nbytes);
      readDataAvailableDontHold();
    } else if (hybridBuffer_) {
      if (pendingFrame_) {
        pendingFrame_->append(nbytes);
      } else {
        // Computed before append, hence the subtraction: tailroom 100 and 50 bytes read leave 50,
        // which counts as nearly full.
        bufferNearlyFull_ = readBuffer_->tailroom() - nbytes < 64;
        readBuffer_->append(nbytes);
      }
      readDataAvailableHybrid();
    } else {
      readBuffer_->append(nbytes);
      readDataAvailableDefault();
    }
  } catch (const std::exception& e) {
    closeOnError(e);
  }
}

template <class T>
void Parser<T>::readDataAvailableDefault() {
  while (readBuffer_->length() != 0) {
    if (readBuffer_->length() < kFrameHeaderBytes) {
      return;
    }
    if (lookAtFrame(*readBuffer_, readBuffer_->length()) == Look::kNeedMore) {
      return;
    }
    if (readBuffer_->length() >= frameLength_) {
      deliver(cutFromReadBuffer());
      continue;
    }
    // The rest of the frame fits behind the held bytes, so just wait for more data.
    if (readBuffer_->length() + readBuffer_->tailroom() >= frameLength_) {
      return;
    }
    if (readBuffer_->isSharedOne()) {
      readBuffer_->unshareOne();
    }
    // Grows the target to the whole frame. For a 10000-byte frame with 4000 bytes held and a
    // smaller previous target, at least 6000 bytes of tailroom are ensured.
    bufferSize_ = std::max(bufferSize_, frameLength_);
    const std::size_t held = readBuffer_->length();
    if (readBuffer_->tailroom() < bufferSize_ - held) {
      readBuffer_->reserve(0, bufferSize_ - held);
    }
    return;
  }
  // Reached only once every held byte has been consumed. A timer already running is left alone.
  if (resizePeriod_ != 0 && !isScheduled() && bufferSize_ > kMaxBufferSize) {
    owner_.getEventBase()->timer().scheduleTimeout(
        this, std::chrono::milliseconds(resizePeriod_ * 1000));
  }
}

template <class T>
void Parser<T>::readDataAvailableDontHold() {
  while (!readBufQueue_.empty()) {
    const std::size_t queued = readBufQueue_.chainLength();
    if (queued < kFrameHeaderBytes) {
      return;
    }
    // The header may straddle buffers; look at a contiguous copy of it.
    uint8_t header[kExtHeaderBytes];
    const std::size_t headerBytes = std::min(queued, kExtHeaderBytes);
    corval::io::Cursor(readBufQueue_.front()).pull(header, headerBytes);
    corval::IOBuf headerBuf(corval::IOBuf::WRAP_BUFFER, header, headerBytes);
    if (lookAtFrame(headerBuf, headerBytes) == Look::kNeedMore) {
      return;
    }
    const std::size_t available = readBufQueue_.chainLength();
    if (available < frameLength_) {
      // Asks the next read for just the missing part: frameLength_ 103 with 40 bytes queued gives
      // 63.
      bufferSize_ = frameLength_ - available;
      return;
    }
    readBufQueue_.trimStart(kFrameLengthFieldSize);
    auto frame = readBufQueue_.split(frameLength_ - kFrameLengthFieldSize);
    bufferSize_ = kMinBufferSize;
    deliver(std::move(frame));
  }
}

template <class T>
void Parser<T>::readDataAvailableHybrid() {
  if (pendingFrame_) {
    if (pendingFrame_->length() + kFrameLengthFieldSize >= frameLength_) {
      deliver(std::move(pendingFrame_));
    }
    // Moving the pointer into deliver leaves it null, so this returns only while the frame is
    // still incomplete.
    if (pendingFrame_) {
      return;
    }
  }
  while (readBuffer_->length() != 0) {
    const std::size_t held = readBuffer_->length();
    if (held < kFrameHeaderBytes) {
      return;
    }
    if (lookAtFrame(*readBuffer_, held) == Look::kNeedMore) {
      return;
    }
    const std::size_t frameBytes = frameLength_ - kFrameLengthFieldSize;
    if (alignState_ == 1) {
      auto aligned = allocateAlignedBuffer(frameBytes, 10, 0);
      if (aligned) {
        // Takes what has arrived of this frame and no more. With 43 bytes held and frameLength_
        // 103, 40 are copied and the frame stays pending for the other 60.
        const std::size_t take = std::min(held - kFrameLengthFieldSize, frameBytes);
        std::memcpy(aligned->writableData(), readBuffer_->data() + kFrameLengthFieldSize, take);
        aligned->append(take);
        readBuffer_->trimStart(take + kFrameLengthFieldSize);
        alignState_ = 0;
        if (take == frameBytes) {
          deliver(std::move(aligned));
          continue;
        }
        pendingFrame_ = std::move(aligned);
        return;
      }
      // Without an aligned buffer the frame is treated as an ordinary one. If it stays incomplete
      // in readBuffer_, the next look requests alignment again.
      alignState_ = 0;
    }
    if (held >= frameLength_) {
      deliver(cutFromReadBuffer());
      continue;
    }
    if (readBuffer_->tailroom() >= frameLength_ - held) {
      return;
    }
    // Such a frame will fit once getReadBuffer slides the held bytes to the front.
    if (frameLength_ <= kHybridBufferSize && !readBuffer_->isSharedOne()) {
      return;
    }
    // The frame gets a buffer of its own, and later reads go straight into it. held is below
    // frameLength_ here, so the copy fits.
    pendingFrame_ = corval::IOBuf::createCombined(frameBytes);
    std::memcpy(pendingFrame_->writableData(), readBuffer_->data() + kFrameLengthFieldSize,
                held - kFrameLengthFieldSize);
    pendingFrame_->append(held - kFrameLengthFieldSize);
    readBuffer_->trimStart(held);
    return;
  }
}

template <class T>
void Parser<T>::readBufferAvailable(std::unique_ptr<corval::IOBuf> buf) noexcept {
  corval::DelayedDestructionBase::DestructorGuard guard(&owner_);
  try {
    readBufQueue_.append(std::move(buf));
    drainQueue();
  } catch (const std::exception& e) {
    closeOnError(e);
  }
}

// Only the length field is examined, so frames on this path are not realigned. frameLength_ is
// kept while a frame is incomplete, so the field is read once per frame.
template <class T>
void Parser<T>::drainQueue() {
  while (readBufQueue_.chainLength() >= kFrameLengthFieldSize) {
    if (frameLength_ == 0) {
      corval::io::Cursor cursor(readBufQueue_.front());
      const std::size_t length = readFrameOrMetadataSize(cursor);
      if (length < kMinFrameLength) {
        throw std::runtime_error(
            fmt::format("frame length {} is below the minimum of {}", length, kMinFrameLength));
      }
      frameLength_ = length + kFrameLengthFieldSize;
    }
    if (readBufQueue_.chainLength() < frameLength_) {
      return;
    }
    readBufQueue_.trimStart(kFrameLengthFieldSize);
    auto frame = readBufQueue_.split(frameLength_ - kFrameLengthFieldSize);
    deliver(std::move(frame));
  }
}

// Bytes of an unfinished frame are not delivered; the owner is only told to close.
template <class T>
void Parser<T>::readEOF() noexcept {
  corval::DelayedDestructionBase::DestructorGuard guard(&owner_);
  owner_.close(corval::make_exception_wrapper<apache::thrift::transport::TTransportException>(
      apache::thrift::transport::TTransportException::END_OF_FILE,
      "Channel got EOF. Check for server hitting connection limit, server connection idle "
      "timeout, and server crashes."));
}

template <class T>
void Parser<T>::readErr(const corval::AsyncSocketException& ex) noexcept {
  corval::DelayedDestructionBase::DestructorGuard guard(&owner_);
  // The socket's text already names its errno; it is not appended twice.
  owner_.close(corval::make_exception_wrapper<apache::thrift::transport::TTransportException>(
      static_cast<apache::thrift::transport::TTransportException::TTransportExceptionType>(
          ex.getType()),
      ex.what()));
}

}  // namespace apache::thrift::rocket
