// libFuzzer target for the Compact and Binary readers.
//
// The first input byte picks the encoding and how the rest is cut into
// buffers; the rest is read as a message (envelope and struct), or as one
// value of a type named by the second byte. Whatever the readers accept is
// written again with the matching writer and read back: the second reading
// must give the same value. Every failure must be one of the readers'
// documented exceptions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/test/GenericValue.h"

namespace {

using apache::thrift::TType;
using apache::thrift::test::readValue;
using apache::thrift::test::Value;
using apache::thrift::test::writeValue;
namespace protocol = apache::thrift::protocol;

// Values read at most this deep, so that `skip` (64 levels of structs and
// containers) accepts whatever was read.
constexpr int kReadDepth = 63;

// Normalises what a rewrite may legitimately change: the Compact encoding
// drops the types of an empty map.
void normalise(Value& v) {
  if (v.type == protocol::T_MAP && v.children.empty()) {
    v.keyType = v.elementType = protocol::T_STOP;
  }
  for (Value& child : v.children) {
    normalise(child);
  }
}

std::unique_ptr<corval::IOBuf> makeChain(const std::uint8_t* data, std::size_t size,
                                         std::uint8_t cutMode) {
  std::size_t step = cutMode == 0 ? size + 1 : cutMode;
  std::unique_ptr<corval::IOBuf> head = corval::IOBuf::create(0);
  for (std::size_t start = 0; start < size; start += step) {
    std::size_t n = std::min(step, size - start);
    head->prependChain(corval::IOBuf::copyBuffer(data + start, n));
  }
  return head;
}

void fuzzStringMap(const corval::IOBuf* input) {
  apache::thrift::CompactProtocolReader reader(0, 0);
  reader.setInput(input);
  std::map<std::string, std::string> map;
  try {
    reader.readStringMap(map);
  } catch (const protocol::TProtocolException&) {
  } catch (const std::out_of_range&) {
  }
}

template <class Reader, class Writer>
void fuzzOne(const corval::IOBuf* input, bool asMessage, TType type) {
  Reader reader(0, 0);
  reader.setInput(input);
  Value value;
  try {
    if (asMessage) {
      std::string name;
      protocol::TMessageType messageType;
      std::int32_t seqid;
      reader.readMessageBegin(name, messageType, seqid);
      type = protocol::T_STRUCT;
    }
    value = readValue(reader, type, 0, kReadDepth);
  } catch (const protocol::TProtocolException&) {
    return;
  } catch (const std::out_of_range&) {
    return;  // "underflow" and "invalid varint read"
  }
  // Skipping is never stricter than reading: it must pass over what was read.
  Reader skipper(0, 0);
  skipper.setInput(input);
  if (asMessage) {
    std::string name;
    protocol::TMessageType messageType;
    std::int32_t seqid;
    skipper.readMessageBegin(name, messageType, seqid);
  }
  skipper.skip(type);
  if (skipper.getCursorPosition() != reader.getCursorPosition()) {
    std::abort();
  }
  normalise(value);
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  Writer writer;
  writer.setOutput(&queue, 64);
  writeValue(writer, value);
  auto rewritten = queue.move();
  Reader again(0, 0);
  again.setInput(rewritten.get());
  Value second = readValue(again, value.type, 0, kReadDepth);
  normalise(second);
  if (!(second == value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::uint8_t mode = data[0];
  auto type = static_cast<TType>(data[1] % 20);
  bool compact = (mode & 1) != 0;
  bool asMessage = (mode & 2) != 0;
  auto input = makeChain(data + 2, size - 2, static_cast<std::uint8_t>(mode >> 4));
  if (compact && type == protocol::T_VOID) {
    fuzzStringMap(input.get());
  } else if (compact) {
    fuzzOne<apache::thrift::CompactProtocolReader, apache::thrift::CompactProtocolWriter>(
        input.get(), asMessage, type);
  } else {
    fuzzOne<apache::thrift::BinaryProtocolReader, apache::thrift::BinaryProtocolWriter>(
        input.get(), asMessage, type);
  }
  return 0;
}
