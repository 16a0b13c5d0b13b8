/*
 * Fills a request's THeader in two independent steps: applyOptionsToHeader turns the call's
 * RpcOptions into string headers, and preprocessHeader merges in what the channel holds and
 * reduces pending write transforms to one compression setting. Both write into the caller's header
 * and leave the channel unchanged. The channel's compression setting sits behind a mutex, with an
 * atomic flag in front that lets a channel without one skip the lock.
 */
#include "thrift/lib/cpp2/async/HeaderChannel.h"

#include <cstdint>
#include <string>
#include <utility>

#include <glog/logging.h>

namespace apache::thrift {
namespace {
// Priority value that means "not set".
constexpr uint8_t kNoPriority = 5;
}  // namespace

void HeaderChannel::applyOptionsToHeader(transport::THeader& header,
                                         const RpcOptions& options) const {
  if (!supportsHeaders()) {
    return;
  }
  if (options.getPriority() != kNoPriority) {
    header.setHeader("thrift_priority", std::to_string(options.getPriority()));
  }
  if (options.getTimeoutsClientOnly()) {
    return;
  }
  // A time-out of zero or less writes nothing, so a value already stored under this key stays in
  // the header.
  if (options.getTimeout() > 0) {
    header.setHeader("client_timeout", std::to_string(options.getTimeout()));
  }
  if (options.getQueueTimeout() > 0) {
    header.setHeader("queue_timeout", std::to_string(options.getQueueTimeout()));
  }
  if (header.clientId()) {
    header.setHeaderCopy("client_id", *header.clientId());
  }
  if (header.serviceTraceMeta()) {
    header.setHeaderCopy("service_trace_meta", *header.serviceTraceMeta());
  }
}

void HeaderChannel::setDesiredCompressionConfig(CompressionSettings config) {
  std::lock_guard<std::mutex> lock(compressionMutex_);
  compressionConfig_ = std::move(config);
  // Raised after the value is stored, so a reader that sees true goes on to lock and copy a
  // complete setting.
  hasCompressionConfig_.store(true, std::memory_order_release);
}

std::optional<CompressionSettings> HeaderChannel::getDesiredCompressionConfig() const {
  if (!hasCompressionConfig_.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(compressionMutex_);
  return compressionConfig_;
}

void HeaderChannel::preprocessHeader(transport::THeader* header) const {
  for (const auto& [key, value] : persistentWriteHeaders_) {
    header->addHeaderIfAbsent(key, value);
  }
  if (!header->getDesiredCompressionConfig()) {
    if (std::optional<CompressionSettings> channelConfig = getDesiredCompressionConfig()) {
      header->setDesiredCompressionConfig(std::move(channelConfig));
    }
  }
  const std::vector<std::uint16_t>& transforms = header->getWriteTransforms();
  if (transforms.empty()) {
    return;
  }
  // Taken by value before the list is emptied, because transforms may refer to the header's own
  // list. With {5, 1} the last entry, 1, decides and gives zlib.
  const std::uint16_t transform = transforms.back();
  header->setWriteTransforms({});
  // Also true when the channel's setting was copied in above, so that setting beats a pending
  // transform.
  if (header->getDesiredCompressionConfig()) {
    return;
  }
  CompressionSettings config;
  CodecSettings codec;
  switch (transform) {
    case transport::THeader::ZLIB_TRANSFORM:
      codec.set<CodecSettings::zlibConfig>();
      config.codecConfig = std::move(codec);
      break;
    case transport::THeader::ZSTD_TRANSFORM:
      codec.set<CodecSettings::zstdConfig>();
      config.codecConfig = std::move(codec);
      break;
    default:
      LOG(ERROR) << "Unsupported transform: " << transform;
      break;
  }
  header->setDesiredCompressionConfig(std::move(config));
}

}  // namespace apache::thrift
