#pragma once
// Builds the RequestMetadata record that travels in front of every Rocket
// request, from the call's options, kind, protocol and method name, the
// channel's default time-out and the request's prepared THeader (see
// HeaderChannel::preprocessHeader).
//
// Threads: the channel's event-base thread. The framework-metadata hook is
// process-wide; install it before the first request.
#include <cstdint>
#include <memory>

#include "corval/dynamic.h"
#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/PluggableFunction.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

namespace detail {
// Fills `logged` (an empty object) with what is worth logging and returns
// the opaque framework metadata of a request, or null for none. The default
// returns null and leaves `logged` empty.
std::unique_ptr<corval::IOBuf> defaultFrameworkMetadata(const RpcOptions& options,
                                                        corval::dynamic& logged);
inline PluggableFunction<std::unique_ptr<corval::IOBuf>(const RpcOptions&, corval::dynamic&)>
    makeFrameworkMetadata(&defaultFrameworkMetadata);
}  // namespace detail

// In this order: protocol, kind and name; clientTimeoutMs (the options'
// time-out when above 0, else `defaultTimeoutMs` when above 0, else unset;
// both clamped to 32 bits); queueTimeoutMs (when above 0); priority (when
// 4 or less); crc32c and compressionConfig from the header; the header's
// write headers (taken out of it) with its extra write headers on top;
// clientId and serviceTraceMeta from the header; a "load" header moves to
// loadMetric; the remaining headers, when any, become otherMetadata; the
// framework-metadata hook's bytes become frameworkMetadata, and an object
// it filled is logged as the application event
// "framework_metadata_construction". What the hook throws propagates.
RequestMetadata buildRequestRpcMetadata(const RpcOptions& options, CallKind kind,
                                        WireProtocol protocol, BorrowedOrOwnedString methodName,
                                        std::int64_t defaultTimeoutMs, transport::THeader& header);

}  // namespace apache::thrift
