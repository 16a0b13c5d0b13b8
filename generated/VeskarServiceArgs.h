#pragma once
// The argument records of the VeskarService methods and their writers, in
// the Binary and Compact protocols:
//   heartbeat        {}
//   subscribeToTrace {1: binary traceConfig}
//   subscribeToVideo {1: i16 width, 2: i16 height, 3: i32 bitRate}
// Fields are always written, in id order, then the stop byte. Each writer
// returns the bytes it wrote; each size function gives the writer's first
// buffer size (an estimate, not a bound). Writers throw the protocol's
// errors (a configuration too long for the protocol's length field).
#include <cstdint>
#include <string>

namespace apache::thrift {
class BinaryProtocolWriter;
class CompactProtocolWriter;
}  // namespace apache::thrift

namespace VeskarThrift {

std::uint32_t writeHeartbeatArgs(apache::thrift::BinaryProtocolWriter& writer);
std::uint32_t writeHeartbeatArgs(apache::thrift::CompactProtocolWriter& writer);
std::uint32_t writeSubscribeToTraceArgs(apache::thrift::BinaryProtocolWriter& writer,
                                        const std::string& traceConfig);
std::uint32_t writeSubscribeToTraceArgs(apache::thrift::CompactProtocolWriter& writer,
                                        const std::string& traceConfig);
std::uint32_t writeSubscribeToVideoArgs(apache::thrift::BinaryProtocolWriter& writer,
                                        std::int16_t width, std::int16_t height,
                                        std::int32_t bitRate);
std::uint32_t writeSubscribeToVideoArgs(apache::thrift::CompactProtocolWriter& writer,
                                        std::int16_t width, std::int16_t height,
                                        std::int32_t bitRate);

inline constexpr std::uint32_t kHeartbeatArgsSize = 1;
std::uint32_t subscribeToTraceArgsSize(const apache::thrift::BinaryProtocolWriter&,
                                       const std::string& traceConfig);
std::uint32_t subscribeToTraceArgsSize(const apache::thrift::CompactProtocolWriter&,
                                       const std::string& traceConfig);
inline constexpr std::uint32_t kSubscribeToVideoArgsSizeBinary = 18;
inline constexpr std::uint32_t kSubscribeToVideoArgsSizeCompact = 24;

}  // namespace VeskarThrift
