/*
 * Stores the per-call settings, clamps durations to 32 bits and manages the two header maps.
 * Stream buffering has two exclusive modes that share one record, and the setters tell them apart
 * by the record's default values. Each header map exists only once something is stored in it;
 * until then the getters refer to one shared empty map.
 */
#include "thrift/lib/cpp2/async/RpcOptions.h"

#include <glog/logging.h>

namespace apache::thrift {

namespace {

// The range checks come before the cast because the cast wraps: -1 would become 4294967295, and
// 2^32 + 5 would become 5.
std::uint32_t clampDuration(std::int64_t ms) noexcept {
  if (ms <= 0) {
    return 0;
  }
  if (ms >= std::int64_t{1} << 32) {
    return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(ms);
}

const RpcOptions::Headers& emptyHeaders() {
  // Never destroyed, so references stay valid during static destruction.
  static const auto* const kEmpty = new RpcOptions::Headers();
  return *kEmpty;
}

}  // namespace

RpcOptions& RpcOptions::setTimeout(std::int64_t ms) {
  timeout_ = clampDuration(ms);
  return *this;
}

RpcOptions& RpcOptions::setChunkTimeout(std::int64_t ms) {
  chunkTimeout_ = clampDuration(ms);
  return *this;
}

RpcOptions& RpcOptions::setQueueTimeout(std::int64_t ms) {
  queueTimeout_ = clampDuration(ms);
  return *this;
}

RpcOptions& RpcOptions::setOverallTimeout(std::int64_t ms) {
  overallTimeout_ = clampDuration(ms);
  return *this;
}

RpcOptions& RpcOptions::setProcessingTimeout(std::int64_t ms) {
  processingTimeout_ = clampDuration(ms);
  return *this;
}

RpcOptions& RpcOptions::setChunkBufferSize(std::int32_t chunkSize) {
  CHECK_EQ(bufferOptions_.memSize, 0)
      << "Only one of setMemoryBufferSize and setChunkBufferSize should be called";
  bufferOptions_.chunkSize = chunkSize;
  return *this;
}

RpcOptions& RpcOptions::setMemoryBufferSize(std::uint64_t targetBytes, std::int32_t initialChunks,
                                            std::int32_t maxChunks) {
  // The default of 100 stands for an untouched chunk size, so an earlier setChunkBufferSize(64)
  // fails here.
  CHECK_EQ(bufferOptions_.chunkSize, 100)
      << "Only one of setMemoryBufferSize and setChunkBufferSize should be called";
  // A non-zero memSize is also what marks memory mode for the check in setChunkBufferSize.
  CHECK_GT(targetBytes, 0);
  CHECK_LE(0, initialChunks);
  CHECK_LE(initialChunks, maxChunks);
  bufferOptions_.memSize = targetBytes;
  bufferOptions_.chunkSize = initialChunks;
  bufferOptions_.maxChunks = maxChunks;
  return *this;
}

RpcOptions& RpcOptions::setWriteHeader(const std::string& key, const std::string& value) {
  if (!writeHeaders_) {
    writeHeaders_.emplace();
  }
  (*writeHeaders_)[key] = value;
  return *this;
}

const RpcOptions::Headers& RpcOptions::getWriteHeaders() const noexcept {
  return writeHeaders_ ? *writeHeaders_ : emptyHeaders();
}

const RpcOptions::Headers& RpcOptions::getReadHeaders() const noexcept {
  return readHeaders_ ? *readHeaders_ : emptyHeaders();
}

RpcOptions::Headers RpcOptions::releaseWriteHeaders() {
  Headers out;
  if (writeHeaders_) {
    out = std::move(*writeHeaders_);
    // A moved-from map would leave the optional engaged; the reset makes the next setWriteHeader
    // start from a new map.
    writeHeaders_.reset();
  }
  return out;
}

RpcOptions& RpcOptions::setReadHeaders(Headers headers) {
  if (!readHeaders_) {
    readHeaders_.emplace(std::move(headers));
  } else {
    readHeaders_->clear();
    *readHeaders_ = std::move(headers);
  }
  return *this;
}

}  // namespace apache::thrift
