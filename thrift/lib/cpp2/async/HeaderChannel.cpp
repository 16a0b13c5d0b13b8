#include "thrift/lib/cpp2/async/HeaderChannel.h"

#include <cstdint>
#include <string>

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

}  // namespace apache::thrift
