#pragma once

// The per-call options that a generated client passes down with every
// request: time-outs, priority, stream buffering, the interaction the call
// belongs to, and the header maps sent with the request and received with
// the reply. A plain value (copyable and movable); a call without options
// uses a default-constructed record. One thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace apache::thrift {

// How a client stream asks for elements: `chunkSize` at a time (also the
// initial credits), or, when `memSize` is not 0, by memory size with at most
// `maxChunks` at a time.
struct BufferOptions {
  std::int32_t chunkSize = 100;
  std::uint64_t memSize = 0;
  std::int32_t maxChunks = 2147483647;
};

class RpcOptions {
 public:
  using Headers = std::map<std::string, std::string>;

  // Durations are milliseconds. Setters clamp: 0 or less stores 0, 2^32 or
  // more stores 2^32 - 1. Each returns the record for chaining.
  RpcOptions& setTimeout(std::int64_t ms);
  std::int64_t getTimeout() const noexcept { return timeout_; }
  RpcOptions& setChunkTimeout(std::int64_t ms);
  std::int64_t getChunkTimeout() const noexcept { return chunkTimeout_; }
  RpcOptions& setQueueTimeout(std::int64_t ms);
  std::int64_t getQueueTimeout() const noexcept { return queueTimeout_; }
  // Stored and returned only.
  RpcOptions& setOverallTimeout(std::int64_t ms);
  std::int64_t getOverallTimeout() const noexcept { return overallTimeout_; }
  RpcOptions& setProcessingTimeout(std::int64_t ms);
  std::int64_t getProcessingTimeout() const noexcept { return processingTimeout_; }

  // A CallPriority value; 5 (the default) and anything above 4 mean none.
  RpcOptions& setPriority(std::uint8_t priority) noexcept {
    priority_ = priority;
    return *this;
  }
  std::uint8_t getPriority() const noexcept { return priority_; }

  // True: the channel enforces the time-outs itself and does not send them.
  RpcOptions& setTimeoutsClientOnly(bool on) noexcept {
    timeoutsClientOnly_ = on;
    return *this;
  }
  bool getTimeoutsClientOnly() const noexcept { return timeoutsClientOnly_; }

  // True: the arguments' CRC-32C is always computed and sent.
  RpcOptions& setChecksumForced(bool on) noexcept {
    checksumForced_ = on;
    return *this;
  }
  bool getChecksumForced() const noexcept { return checksumForced_; }

  // How sink elements are framed: 0 PAYLOAD frames, 1 extension frame 4017,
  // 2 extension frame 4019.
  RpcOptions& setSinkPayloadMode(std::uint8_t mode) noexcept {
    sinkPayloadMode_ = mode;
    return *this;
  }
  std::uint8_t getSinkPayloadMode() const noexcept { return sinkPayloadMode_; }

  // Only one of the two buffer setters may change the defaults: a fatal
  // check ends the process otherwise (a programming error, never input).
  RpcOptions& setChunkBufferSize(std::int32_t chunkSize);
  RpcOptions& setMemoryBufferSize(std::uint64_t targetBytes, std::int32_t initialChunks,
                                  std::int32_t maxChunks);
  std::int32_t getChunkBufferSize() const noexcept { return bufferOptions_.chunkSize; }
  const BufferOptions& getBufferOptions() const noexcept { return bufferOptions_; }

  // 0 means the call belongs to no interaction.
  RpcOptions& setInteractionId(std::int64_t id) noexcept {
    interactionId_ = id;
    return *this;
  }
  std::int64_t getInteractionId() const noexcept { return interactionId_; }

  // Stored and returned only.
  RpcOptions& setRoutingKey(std::string key) {
    routingKey_ = std::move(key);
    return *this;
  }
  const std::string& getRoutingKey() const noexcept { return routingKey_; }
  RpcOptions& setShardId(std::string id) {
    shardId_ = std::move(id);
    return *this;
  }
  const std::string& getShardId() const noexcept { return shardId_; }
  RpcOptions& setLoggingContext(std::string context) {
    loggingContext_ = std::move(context);
    return *this;
  }
  const std::string& getLoggingContext() const noexcept { return loggingContext_; }
  RpcOptions& setRequestId(std::uint64_t id) noexcept {
    requestId_ = id;
    return *this;
  }
  std::uint64_t getRequestId() const noexcept { return requestId_; }
  RpcOptions& setRetryMode(std::uint8_t mode) noexcept {
    retryMode_ = mode;
    return *this;
  }
  std::uint8_t getRetryMode() const noexcept { return retryMode_; }
  RpcOptions& setRoutingData(std::shared_ptr<void> data) noexcept {
    routingData_ = std::move(data);
    return *this;
  }
  const std::shared_ptr<void>& getRoutingData() const noexcept { return routingData_; }
  RpcOptions& setInteractionHandle(std::shared_ptr<void> handle) noexcept {
    interactionHandle_ = std::move(handle);
    return *this;
  }
  const std::shared_ptr<void>& getInteractionHandle() const noexcept { return interactionHandle_; }

  // Inserts or overwrites one header to send with the request.
  RpcOptions& setWriteHeader(const std::string& key, const std::string& value);
  // The headers, or a process-wide empty map when none are set.
  const Headers& getWriteHeaders() const noexcept;
  const Headers& getReadHeaders() const noexcept;
  // Moves the write headers out (an empty map when unset) and leaves none.
  Headers releaseWriteHeaders();
  // Replaces the read headers by `headers`.
  RpcOptions& setReadHeaders(Headers headers);

 private:
  std::uint32_t timeout_ = 0;
  std::uint32_t chunkTimeout_ = 0;
  std::uint32_t queueTimeout_ = 0;
  std::uint32_t overallTimeout_ = 0;
  std::uint32_t processingTimeout_ = 0;
  std::uint8_t priority_ = 5;
  bool timeoutsClientOnly_ = false;
  bool checksumForced_ = false;
  std::uint8_t sinkPayloadMode_ = 0;
  BufferOptions bufferOptions_;
  std::int64_t interactionId_ = 0;
  std::uint64_t requestId_ = 0;
  std::uint8_t retryMode_ = 255;
  std::string routingKey_;
  std::string shardId_;
  std::string loggingContext_;
  std::optional<Headers> writeHeaders_;
  std::optional<Headers> readHeaders_;
  std::shared_ptr<void> routingData_;
  std::shared_ptr<void> interactionHandle_;
};

}  // namespace apache::thrift
