/*
 * Keeps a frame body as one chain plus two counts, the metadata length and the total, which alone
 * mark where data begins. The factories funnel into makeFromMetadataAndData, which measures the
 * chain, and moveData builds on moveBuffer. The methods here put an empty buffer in place of a
 * chain they give away.
 */
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

#include <glog/logging.h>

#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"

namespace apache::thrift::rocket {

Payload::Payload() : buffer_(std::make_unique<corval::IOBuf>()) {}

Payload Payload::makeFromMetadataAndData(std::unique_ptr<corval::IOBuf> chain,
                                         std::size_t metadataSize) {
  Payload p;
  if (chain) {
    p.buffer_ = std::move(chain);
  }
  p.metadataAndDataSize_ = p.buffer_->computeChainDataLength();
  DCHECK_LE(metadataSize, p.metadataAndDataSize_);
  p.metadataSize_ = metadataSize;
  return p;
}

Payload Payload::makeFromData(std::unique_ptr<corval::IOBuf> data) {
  return makeFromMetadataAndData(std::move(data), 0);
}

Payload Payload::makeFromData(std::string_view data) {
  return makeFromData(corval::IOBuf::copyBuffer(data.data(), data.size()));
}

std::unique_ptr<corval::IOBuf> Payload::moveBuffer() noexcept {
  auto out = std::move(buffer_);
  // A fresh buffer keeps buffer_ non-null, since buffer() dereferences it unconditionally.
  buffer_ = std::make_unique<corval::IOBuf>();
  metadataSize_ = 0;
  metadataAndDataSize_ = 0;
  return out;
}

std::unique_ptr<corval::IOBuf> Payload::cloneMetadata() const {
  if (metadataSize_ == 0) {
    return nullptr;
  }
  std::unique_ptr<corval::IOBuf> out;
  corval::io::Cursor cursor(buffer_.get());
  cursor.clone(out, metadataSize_);
  return out;
}

std::unique_ptr<corval::IOBuf> Payload::moveData() {
  // Read before moveBuffer() resets metadataSize_ to zero.
  const std::size_t skip = metadataSize_;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(moveBuffer());
  queue.trimStart(skip);
  auto out = queue.move();
  // The queue can yield null when no bytes remain; callers get an empty buffer instead.
  return out ? std::move(out) : std::make_unique<corval::IOBuf>();
}

void Payload::append(Payload&& other) {
  metadataSize_ += other.metadataSize_;
  metadataAndDataSize_ += other.metadataAndDataSize_;
  other.metadataSize_ = 0;
  other.metadataAndDataSize_ = 0;
  // The chain is circular, so prepending before its head adds `other` at the tail.
  buffer_->prependChain(std::move(other.buffer_));
  other.buffer_ = std::make_unique<corval::IOBuf>();
}

}  // namespace apache::thrift::rocket
