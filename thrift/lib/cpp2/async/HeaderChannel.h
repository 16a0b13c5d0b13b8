#pragma once
// The part of a client channel that carries request headers: the
// channel's persistent write headers (sent with every request), the
// channel-wide compression setting, and the preparation of each request's
// THeader from them before the request metadata is built.
//
// Threads: the channel's own thread, except the compression setting, which
// may be set from another thread before the channel uses it.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "generated/rpcmetadata/RequestRecords.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

class HeaderChannel {
 public:
  virtual ~HeaderChannel() = default;
  // False for channels that send no THeader headers; then
  // applyOptionsToHeader leaves the header alone.
  virtual bool supportsHeaders() const noexcept { return true; }

  // Sets "thrift_priority" (when a priority is set) and, unless time-outs
  // are client-only, "client_timeout", "queue_timeout" (positive values, in
  // milliseconds), "client_id" and "service_trace_meta" (when the header
  // holds them). Earlier values of these keys are replaced.
  void applyOptionsToHeader(transport::THeader& header, const RpcOptions& options) const;

  // Headers sent with every request; a request's own value of a key wins.
  void setPersistentHeader(const std::string& key, const std::string& value) {
    persistentWriteHeaders_[key] = value;
  }
  const transport::StringToStringMap& getPersistentWriteHeaders() const noexcept {
    return persistentWriteHeaders_;
  }
  void clearPersistentHeaders() noexcept { persistentWriteHeaders_.clear(); }

  // The compression of requests whose header names none.
  void setDesiredCompressionConfig(CompressionSettings config);
  std::optional<CompressionSettings> getDesiredCompressionConfig() const;

  // Prepares a request header, in this order: adds the persistent headers
  // the header lacks; gives a header without compression setting the
  // channel's; turns the last pending write transform (the list is emptied)
  // into a compression setting unless the header already has one: 1 zlib,
  // 5 zstd, any other id is logged at ERROR ("Unsupported transform: ") and
  // gives a setting without codec.
  void preprocessHeader(transport::THeader* header) const;

 private:
  transport::StringToStringMap persistentWriteHeaders_;
  mutable std::mutex compressionMutex_;
  std::atomic<bool> hasCompressionConfig_{false};
  std::optional<CompressionSettings> compressionConfig_;
};

}  // namespace apache::thrift
