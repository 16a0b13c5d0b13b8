#include "generated/VeskarServiceArgs.h"

#include <string_view>

#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace VeskarThrift {

namespace protocol = apache::thrift::protocol;

namespace {

template <class Writer>
std::uint32_t writeEmpty(Writer& writer) {
  std::uint32_t written = writer.writeStructBegin("args");
  written += writer.writeFieldStop();
  written += writer.writeStructEnd();
  return written;
}

template <class Writer>
std::uint32_t writeTrace(Writer& writer, const std::string& traceConfig) {
  std::uint32_t written = writer.writeStructBegin("args");
  written += writer.writeFieldBegin("traceConfig", protocol::T_STRING, 1);
  written += writer.writeBinary(std::string_view(traceConfig));
  written += writer.writeFieldEnd();
  written += writer.writeFieldStop();
  written += writer.writeStructEnd();
  return written;
}

template <class Writer>
std::uint32_t writeVideo(Writer& writer, std::int16_t width, std::int16_t height,
                         std::int32_t bitRate) {
  std::uint32_t written = writer.writeStructBegin("args");
  written += writer.writeFieldBegin("width", protocol::T_I16, 1);
  written += writer.writeI16(width);
  written += writer.writeFieldEnd();
  written += writer.writeFieldBegin("height", protocol::T_I16, 2);
  written += writer.writeI16(height);
  written += writer.writeFieldEnd();
  written += writer.writeFieldBegin("bitRate", protocol::T_I32, 3);
  written += writer.writeI32(bitRate);
  written += writer.writeFieldEnd();
  written += writer.writeFieldStop();
  written += writer.writeStructEnd();
  return written;
}

}  // namespace

std::uint32_t writeHeartbeatArgs(apache::thrift::BinaryProtocolWriter& writer) {
  return writeEmpty(writer);
}
std::uint32_t writeHeartbeatArgs(apache::thrift::CompactProtocolWriter& writer) {
  return writeEmpty(writer);
}
std::uint32_t writeSubscribeToTraceArgs(apache::thrift::BinaryProtocolWriter& writer,
                                        const std::string& traceConfig) {
  return writeTrace(writer, traceConfig);
}
std::uint32_t writeSubscribeToTraceArgs(apache::thrift::CompactProtocolWriter& writer,
                                        const std::string& traceConfig) {
  return writeTrace(writer, traceConfig);
}
std::uint32_t writeSubscribeToVideoArgs(apache::thrift::BinaryProtocolWriter& writer,
                                        std::int16_t width, std::int16_t height,
                                        std::int32_t bitRate) {
  return writeVideo(writer, width, height, bitRate);
}
std::uint32_t writeSubscribeToVideoArgs(apache::thrift::CompactProtocolWriter& writer,
                                        std::int16_t width, std::int16_t height,
                                        std::int32_t bitRate) {
  return writeVideo(writer, width, height, bitRate);
}

std::uint32_t subscribeToTraceArgsSize(const apache::thrift::BinaryProtocolWriter&,
                                       const std::string& traceConfig) {
  return static_cast<std::uint32_t>(traceConfig.size() + 8);
}
std::uint32_t subscribeToTraceArgsSize(const apache::thrift::CompactProtocolWriter&,
                                       const std::string& traceConfig) {
  return static_cast<std::uint32_t>(traceConfig.size() + 10);
}

}  // namespace VeskarThrift
