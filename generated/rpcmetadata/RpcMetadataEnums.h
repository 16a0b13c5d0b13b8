#pragma once

// The enumerations carried by the RPC metadata records. Their values are wire
// values, written and read as plain 32-bit integers: values without a name
// are legal on the wire and are kept as read.
//
// enumNameOf gives the name of a value (null when it has none); enumValueOf
// stores the value of an exact, case-sensitive name and returns true, or
// returns false and leaves `out` alone. Both may be called from any thread at
// any time, including while static objects are being destroyed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "generated/rpcmetadata/EnumNameTable.h"

namespace apache::thrift {

enum class WireProtocol : std::int32_t {
  BINARY = 0,
  COMPACT = 2,
};

enum class CallKind : std::int32_t {
  SINGLE_REQUEST_SINGLE_RESPONSE = 0,
  SINGLE_REQUEST_NO_RESPONSE = 1,
  SINGLE_REQUEST_STREAMING_RESPONSE = 4,
  SINK = 6,
};

// N_PRIORITIES is the count, never sent: it stands for "no priority".
enum class CallPriority : std::int32_t {
  HIGH_IMPORTANT = 0,
  HIGH = 1,
  IMPORTANT = 2,
  NORMAL = 3,
  BEST_EFFORT = 4,
  N_PRIORITIES = 5,
};

enum class CompressionKind : std::int32_t {
  NONE = 0,
  ZLIB = 1,
  ZSTD = 2,
};

enum class ErrorKind : std::int32_t {
  UNSPECIFIED = 0,
  TRANSIENT = 1,
  STATEFUL = 2,
  PERMANENT = 3,
};

enum class ErrorBlame : std::int32_t {
  UNSPECIFIED = 0,
  SERVER = 1,
  CLIENT = 2,
};

enum class ErrorSafety : std::int32_t {
  UNSPECIFIED = 0,
  SAFE = 1,
};

enum class ResponseFailureCategory : std::int32_t {
  INTERNAL_ERROR = 0,
  INVALID_REQUEST = 1,
  LOADSHEDDING = 2,
  SHUTDOWN = 3,
};

enum class ResponseFailureCode : std::int32_t {
  UNKNOWN = 0,
  OVERLOAD = 1,
  TASK_EXPIRED = 2,
  QUEUE_OVERLOADED = 3,
  SHUTDOWN = 4,
  INJECTED_FAILURE = 5,
  REQUEST_PARSING_FAILURE = 6,
  QUEUE_TIMEOUT = 7,
  RESPONSE_TOO_BIG = 8,
  WRONG_RPC_KIND = 9,
  UNKNOWN_METHOD = 10,
  CHECKSUM_MISMATCH = 11,
  INTERRUPTION = 12,
  APP_OVERLOAD = 13,
  UNKNOWN_INTERACTION_ID = 14,
  INTERACTION_CONSTRUCTOR_ERROR = 15,
};

enum class StreamFailureCode : std::int32_t {
  UNKNOWN = 0,
  CREDIT_TIMEOUT = 1,
  CHUNK_TIMEOUT = 2,
};

enum class InterfaceRole : std::int32_t {
  USER = 0,
  DEBUGGING = 1,
  MONITORING = 2,
  PROFILING = 3,
};

// 0 (an ordinary drain) has no name.
enum class DrainCompleteCode : std::int32_t {
  EXCEEDED_INGRESS_MEM_LIMIT = 1,
};

namespace detail::enums {

template <std::size_t N>
using Entries = std::array<EnumNameEntry, N>;

inline constexpr auto kWireProtocol = buildEnumTables(Entries<2>{{{0, "BINARY"}, {2, "COMPACT"}}});

inline constexpr auto kCallKind = buildEnumTables(Entries<4>{{
    {0, "SINGLE_REQUEST_SINGLE_RESPONSE"},
    {1, "SINGLE_REQUEST_NO_RESPONSE"},
    {4, "SINGLE_REQUEST_STREAMING_RESPONSE"},
    {6, "SINK"},
}});

inline constexpr auto kCallPriority = buildEnumTables(Entries<6>{{
    {0, "HIGH_IMPORTANT"},
    {1, "HIGH"},
    {2, "IMPORTANT"},
    {3, "NORMAL"},
    {4, "BEST_EFFORT"},
    {5, "N_PRIORITIES"},
}});

inline constexpr auto kCompressionKind =
    buildEnumTables(Entries<3>{{{0, "NONE"}, {1, "ZLIB"}, {2, "ZSTD"}}});

inline constexpr auto kErrorKind = buildEnumTables(
    Entries<4>{{{0, "UNSPECIFIED"}, {1, "TRANSIENT"}, {2, "STATEFUL"}, {3, "PERMANENT"}}});

inline constexpr auto kErrorBlame =
    buildEnumTables(Entries<3>{{{0, "UNSPECIFIED"}, {1, "SERVER"}, {2, "CLIENT"}}});

inline constexpr auto kErrorSafety = buildEnumTables(Entries<2>{{{0, "UNSPECIFIED"}, {1, "SAFE"}}});

inline constexpr auto kResponseFailureCategory = buildEnumTables(Entries<4>{{
    {0, "INTERNAL_ERROR"},
    {1, "INVALID_REQUEST"},
    {2, "LOADSHEDDING"},
    {3, "SHUTDOWN"},
}});

// Kept as two parallel arrays, walked in this order to fill the tables.
inline constexpr std::int32_t kResponseFailureCodeValues[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                                8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr const char* kResponseFailureCodeNames[16] = {
    "UNKNOWN",
    "OVERLOAD",
    "TASK_EXPIRED",
    "QUEUE_OVERLOADED",
    "SHUTDOWN",
    "INJECTED_FAILURE",
    "REQUEST_PARSING_FAILURE",
    "QUEUE_TIMEOUT",
    "RESPONSE_TOO_BIG",
    "WRONG_RPC_KIND",
    "UNKNOWN_METHOD",
    "CHECKSUM_MISMATCH",
    "INTERRUPTION",
    "APP_OVERLOAD",
    "UNKNOWN_INTERACTION_ID",
    "INTERACTION_CONSTRUCTOR_ERROR",
};
constexpr Entries<16> responseFailureCodeEntries() {
  Entries<16> entries{};
  for (std::size_t i = 0; i < 16; ++i) {
    entries[i] = {kResponseFailureCodeValues[i], kResponseFailureCodeNames[i]};
  }
  return entries;
}
inline constexpr auto kResponseFailureCode = buildEnumTables(responseFailureCodeEntries());

inline constexpr auto kStreamFailureCode =
    buildEnumTables(Entries<3>{{{0, "UNKNOWN"}, {1, "CREDIT_TIMEOUT"}, {2, "CHUNK_TIMEOUT"}}});

inline constexpr auto kInterfaceRole = buildEnumTables(
    Entries<4>{{{0, "USER"}, {1, "DEBUGGING"}, {2, "MONITORING"}, {3, "PROFILING"}}});

inline constexpr auto kDrainCompleteCode =
    buildEnumTables(Entries<1>{{{1, "EXCEEDED_INGRESS_MEM_LIMIT"}}});

template <class Enum, std::size_t N>
inline const char* nameOf(const EnumNameTables<N>& tables, Enum value) noexcept {
  return findEnumName(tables.byValue, static_cast<std::int32_t>(value));
}

template <class Enum, std::size_t N>
inline bool valueOf(const EnumNameTables<N>& tables, const char* name, Enum& out) noexcept {
  std::int32_t value;
  if (!findEnumValue(tables.byName, name, value)) {
    return false;
  }
  out = static_cast<Enum>(value);
  return true;
}

}  // namespace detail::enums

inline const char* enumNameOf(WireProtocol value) noexcept {
  return detail::enums::nameOf(detail::enums::kWireProtocol, value);
}
inline const char* enumNameOf(CallKind value) noexcept {
  return detail::enums::nameOf(detail::enums::kCallKind, value);
}
inline const char* enumNameOf(CallPriority value) noexcept {
  return detail::enums::nameOf(detail::enums::kCallPriority, value);
}
inline const char* enumNameOf(CompressionKind value) noexcept {
  return detail::enums::nameOf(detail::enums::kCompressionKind, value);
}
inline const char* enumNameOf(ErrorKind value) noexcept {
  return detail::enums::nameOf(detail::enums::kErrorKind, value);
}
inline const char* enumNameOf(ErrorBlame value) noexcept {
  return detail::enums::nameOf(detail::enums::kErrorBlame, value);
}
inline const char* enumNameOf(ErrorSafety value) noexcept {
  return detail::enums::nameOf(detail::enums::kErrorSafety, value);
}
inline const char* enumNameOf(ResponseFailureCategory value) noexcept {
  return detail::enums::nameOf(detail::enums::kResponseFailureCategory, value);
}
inline const char* enumNameOf(ResponseFailureCode value) noexcept {
  return detail::enums::nameOf(detail::enums::kResponseFailureCode, value);
}
inline const char* enumNameOf(StreamFailureCode value) noexcept {
  return detail::enums::nameOf(detail::enums::kStreamFailureCode, value);
}
inline const char* enumNameOf(InterfaceRole value) noexcept {
  return detail::enums::nameOf(detail::enums::kInterfaceRole, value);
}
inline const char* enumNameOf(DrainCompleteCode value) noexcept {
  return detail::enums::nameOf(detail::enums::kDrainCompleteCode, value);
}

inline bool enumValueOf(const char* name, WireProtocol& out) noexcept {
  return detail::enums::valueOf(detail::enums::kWireProtocol, name, out);
}
inline bool enumValueOf(const char* name, CallKind& out) noexcept {
  return detail::enums::valueOf(detail::enums::kCallKind, name, out);
}
inline bool enumValueOf(const char* name, CallPriority& out) noexcept {
  return detail::enums::valueOf(detail::enums::kCallPriority, name, out);
}
inline bool enumValueOf(const char* name, CompressionKind& out) noexcept {
  return detail::enums::valueOf(detail::enums::kCompressionKind, name, out);
}
inline bool enumValueOf(const char* name, ErrorKind& out) noexcept {
  return detail::enums::valueOf(detail::enums::kErrorKind, name, out);
}
inline bool enumValueOf(const char* name, ErrorBlame& out) noexcept {
  return detail::enums::valueOf(detail::enums::kErrorBlame, name, out);
}
inline bool enumValueOf(const char* name, ErrorSafety& out) noexcept {
  return detail::enums::valueOf(detail::enums::kErrorSafety, name, out);
}
inline bool enumValueOf(const char* name, ResponseFailureCategory& out) noexcept {
  return detail::enums::valueOf(detail::enums::kResponseFailureCategory, name, out);
}
inline bool enumValueOf(const char* name, ResponseFailureCode& out) noexcept {
  return detail::enums::valueOf(detail::enums::kResponseFailureCode, name, out);
}
inline bool enumValueOf(const char* name, StreamFailureCode& out) noexcept {
  return detail::enums::valueOf(detail::enums::kStreamFailureCode, name, out);
}
inline bool enumValueOf(const char* name, InterfaceRole& out) noexcept {
  return detail::enums::valueOf(detail::enums::kInterfaceRole, name, out);
}
inline bool enumValueOf(const char* name, DrainCompleteCode& out) noexcept {
  return detail::enums::valueOf(detail::enums::kDrainCompleteCode, name, out);
}

}  // namespace apache::thrift
