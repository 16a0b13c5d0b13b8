#pragma once
// The part of a client channel that carries THeader request headers: it
// copies a call's options (priority, time-outs, client id, trace meta) into
// the request's THeader before the request is written.
//
// Threads: the channel's own thread; no shared state.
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
};

}  // namespace apache::thrift
