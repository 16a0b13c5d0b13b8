#include "thrift/lib/cpp2/transport/rocket/framing/ErrorCode.h"

namespace apache::thrift::rocket {

std::string_view rocketErrorCodeName(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::RESERVED: return "RESERVED";
    case ErrorCode::INVALID_SETUP: return "INVALID_SETUP";
    case ErrorCode::UNSUPPORTED_SETUP: return "UNSUPPORTED_SETUP";
    case ErrorCode::REJECTED_SETUP: return "REJECTED_SETUP";
    case ErrorCode::REJECTED_RESUME: return "REJECTED_RESUME";
    case ErrorCode::CONNECTION_ERROR: return "CONNECTION_ERROR";
    case ErrorCode::CONNECTION_CLOSE: return "CONNECTION_CLOSE";
    case ErrorCode::APPLICATION_ERROR: return "APPLICATION_ERROR";
    case ErrorCode::REJECTED: return "REJECTED";
    case ErrorCode::CANCELED: return "CANCELED";
    case ErrorCode::INVALID: return "INVALID";
    case ErrorCode::CONNECTION_DRAIN_COMPLETE: return "CONNECTION_DRAIN_COMPLETE";
    case ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT: return "EXCEEDED_INGRESS_MEM_LIMIT";
    case ErrorCode::RESERVED_EXT: return "RESERVED_EXT";
  }
  return "UNKNOWN";
}

}  // namespace apache::thrift::rocket
