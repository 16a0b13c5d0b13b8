/*
 * Turns a call's options and its THeader into the metadata record sent with the request, leaving
 * optional fields unset where there is nothing to say. The header is consumed on the way: its
 * write headers are moved out, so a second build from the same header would miss them. The
 * framework hook runs last, and what it chose to log goes to an application event whose handler is
 * looked up once.
 */
#include "thrift/lib/cpp2/async/RequestMetadataBuilder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "corval/json/JsonWriter.h"
#include "thrift/lib/cpp2/async/LoggingEventRegistry.h"

namespace apache::thrift {

namespace detail {
std::unique_ptr<corval::IOBuf> defaultFrameworkMetadata(const RpcOptions&, corval::dynamic&) {
  return nullptr;
}
}  // namespace detail

namespace {

// Priority values 0 to 4; the options' default 5 means none.
constexpr std::uint8_t kLowestPriority = 4;

// Caps only the upper end, which is enough because callers pass values above 0: 3000000000 ms
// becomes 2147483647.
std::int32_t clampToInt32(std::int64_t ms) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

ApplicationEventHandler& frameworkMetadataEvent() {
  // The registry lookup runs on the first use only; the reference must stay valid for the rest of
  // the process.
  static ApplicationEventHandler& handler =
      getLoggingEventRegistry().applicationEventHandler("framework_metadata_construction");
  return handler;
}

}  // namespace

RequestMetadata buildRequestRpcMetadata(const RpcOptions& options, CallKind kind,
                                        WireProtocol protocol, BorrowedOrOwnedString methodName,
                                        std::int64_t defaultTimeoutMs, transport::THeader& header) {
  RequestMetadata metadata;
  metadata.protocol = protocol;
  metadata.kind = kind;
  metadata.name = std::move(methodName);
  if (options.getTimeout() > 0) {
    metadata.clientTimeoutMs = clampToInt32(options.getTimeout());
  } else if (defaultTimeoutMs > 0) {
    metadata.clientTimeoutMs = clampToInt32(defaultTimeoutMs);
  }
  if (options.getQueueTimeout() > 0) {
    metadata.queueTimeoutMs = clampToInt32(options.getQueueTimeout());
  }
  if (options.getPriority() <= kLowestPriority) {
    metadata.priority = static_cast<CallPriority>(options.getPriority());
  }
  if (std::optional<std::uint32_t> crc = header.getCrc32c()) {
    // Keeps the 32 bits and changes only the sign reading: 0xFFFFFFFF travels as -1.
    metadata.crc32c = static_cast<std::int32_t>(*crc);
  }
  if (header.getDesiredCompressionConfig()) {
    metadata.compressionConfig = *header.getDesiredCompressionConfig();
  }

  StringMap headers = header.releaseWriteHeaders();
  if (const transport::StringToStringMap* extra = header.getExtraWriteHeaders()) {
    for (const auto& [key, value] : *extra) {
      // Assignment, not insertion, so an extra header replaces a write header of the same key.
      headers[key] = value;
    }
  }
  if (header.clientId()) {
    metadata.clientId = *header.clientId();
  }
  if (header.serviceTraceMeta()) {
    metadata.serviceTraceMeta = *header.serviceTraceMeta();
  }
  // Searched after the merge, so a "load" among the extra headers wins. Erasing it keeps the value
  // from travelling twice and lets otherMetadata stay unset when it was the only header.
  if (auto load = headers.find("load"); load != headers.end()) {
    metadata.loadMetric = std::move(load->second);
    headers.erase(load);
  }
  if (!headers.empty()) {
    metadata.otherMetadata = std::move(headers);
  }

  corval::dynamic logged = corval::dynamic::object();
  if (std::unique_ptr<corval::IOBuf> framework = detail::makeFrameworkMetadata(options, logged)) {
    metadata.frameworkMetadata = BinaryChain(std::move(framework));
  }
  if (!logged.empty()) {
    // The handler may build the payload later: it gets its own copy.
    frameworkMetadataEvent().log([logged] { return corval::toJson(logged); });
  }
  return metadata;
}

}  // namespace apache::thrift
