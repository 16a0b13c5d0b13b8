#pragma once
// Error codes carried by ERROR frames.
#include <cstdint>
#include <string_view>

namespace apache::thrift::rocket {

enum class ErrorCode : uint32_t {
  RESERVED = 0x00000000,
  INVALID_SETUP = 0x00000001,
  UNSUPPORTED_SETUP = 0x00000002,
  REJECTED_SETUP = 0x00000003,
  REJECTED_RESUME = 0x00000004,
  CONNECTION_ERROR = 0x00000101,
  CONNECTION_CLOSE = 0x00000102,
  APPLICATION_ERROR = 0x00000201,
  REJECTED = 0x00000202,
  CANCELED = 0x00000203,
  INVALID = 0x00000204,
  CONNECTION_DRAIN_COMPLETE = 0xFB000000,
  EXCEEDED_INGRESS_MEM_LIMIT = 0xFB000001,
  RESERVED_EXT = 0xFFFFFFFF,
};

// The printed name of `code`; "UNKNOWN" for values without one. Never fails.
std::string_view rocketErrorCodeName(ErrorCode code) noexcept;

}  // namespace apache::thrift::rocket
