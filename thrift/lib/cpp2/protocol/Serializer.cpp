/*
 * Turns an application exception into a buffer chain in the encoding the protocol id selects. Both
 * public functions go through one dispatcher, which estimates the output size and picks the writer
 * type; a shared template then writes the optional envelope and the record into a local queue and
 * hands over its chain.
 */
#include "thrift/lib/cpp2/protocol/Serializer.h"

#include <algorithm>

#include <glog/logging.h>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {

namespace {

// Caps the growth size passed to the writer, so a very long error message does not ask for one
// equally large buffer.
constexpr std::size_t kMaxGrowth = 16320;

template <class Writer>
std::unique_ptr<corval::IOBuf> serializeWith(std::size_t growth,
                                             const TApplicationException& exception,
                                             const std::string_view* methodName,
                                             std::int32_t seqid) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  {
    // The inner scope destroys the writer, which was given a pointer to the queue, before the
    // queue's chain is moved out.
    Writer writer;
    writer.setOutput(&queue, std::min(growth, kMaxGrowth));
    if (methodName != nullptr) {
      writer.writeMessageBegin(*methodName, protocol::T_EXCEPTION, seqid);
    }
    // Decided at compile time, so each instantiation contains only the call that matches its
    // writer.
    if constexpr (Writer::protocolType() == T_COMPACT_PROTOCOL) {
      exception.writeCompact(writer);
    } else {
      exception.writeBinary(writer);
    }
    writer.writeMessageEnd();
  }
  return queue.move();
}

// A null `methodName` asks for the bare record; a pointer to an empty name still produces an
// envelope.
std::unique_ptr<corval::IOBuf> dispatch(std::uint16_t protocolId,
                                        const TApplicationException& exception,
                                        const std::string_view* methodName, std::int32_t seqid) {
  std::size_t messageLength = exception.getMessage().size();
  std::size_t nameLength = methodName != nullptr ? methodName->size() : 0;
  switch (protocolId) {
    case T_COMPACT_PROTOCOL:
      return serializeWith<CompactProtocolWriter>(
          messageLength + 19 + (methodName != nullptr ? nameLength + 15 : 0), exception, methodName,
          seqid);
    // The sum is only a growth hint: a 20-byte message and a 4-byte name give 20 + 15 + 4 + 12 =
    // 51.
    case T_BINARY_PROTOCOL:
      return serializeWith<BinaryProtocolWriter>(
          messageLength + 15 + (methodName != nullptr ? nameLength + 12 : 0), exception, methodName,
          seqid);
    default:
      LOG(ERROR) << "Invalid protocol from client";
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<corval::IOBuf> serializeErrorStruct(std::uint16_t protocolId,
                                                    const TApplicationException& exception) {
  return dispatch(protocolId, exception, nullptr, 0);
}

std::unique_ptr<corval::IOBuf> serializeError(std::uint16_t protocolId,
                                              const TApplicationException& exception,
                                              std::string_view methodName, std::int32_t seqid) {
  return dispatch(protocolId, exception, &methodName, seqid);
}

}  // namespace apache::thrift
