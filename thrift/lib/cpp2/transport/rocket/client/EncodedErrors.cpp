/*
 * Rewraps the data of an ERROR frame in the exception type that matches the server's version,
 * leaving the bytes for the client side to decode.
 */
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

#include "thrift/lib/cpp2/transport/rocket/RocketException.h"

namespace apache::thrift::rocket {
namespace {
// Servers from this version on send stream errors in the RPC error form.
constexpr int16_t kStreamRpcErrorVersion = 8;
}  // namespace

corval::exception_wrapper toStreamClientError(const corval::exception_wrapper& ew,
                                              int16_t serverVersion) {
  const auto* rocketError = ew.get_exception<RocketException>();
  if (rocketError == nullptr) {
    return ew;
  }
  // A frame without data yields a carrier whose `encoded` is null.
  auto data = rocketError->errorData() ? rocketError->errorData()->clone() : nullptr;
  // Version 7 still gets EncodedError; version 8 is the first to get EncodedStreamRpcError.
  if (serverVersion < kStreamRpcErrorVersion) {
    return corval::make_exception_wrapper<apache::thrift::detail::EncodedError>(std::move(data));
  }
  return corval::make_exception_wrapper<apache::thrift::detail::EncodedStreamRpcError>(
      std::move(data));
}

}  // namespace apache::thrift::rocket
