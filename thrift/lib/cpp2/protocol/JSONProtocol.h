#pragma once

// Serializer front ends of the name-keyed JSON encoding. A record is written
// and read through its members writeJson(JSONProtocolWriterCommon&) and
// readJson(JSONProtocolReaderCommon&) when it has them, else through the
// functions writeJson(writer, record) and readJson(reader, record) found by
// argument-dependent lookup (generated code offers one of the two).

#include <cstddef>
#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/JSONProtocolCommon.h"

namespace apache::thrift {

template <class Record>
void serializeJsonToQueue(const Record& record, corval::IOBufQueue& queue) {
  JSONProtocolWriterCommon writer;
  writer.setOutput(&queue, detail::kDefaultWriterGrowth);
  if constexpr (requires { record.writeJson(writer); }) {
    record.writeJson(writer);
  } else {
    writeJson(writer, record);
  }
}

template <class Record>
std::string serializeJsonToString(const Record& record) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  serializeJsonToQueue(record, queue);
  std::string out;
  queue.appendToString(out);
  return out;
}

// Reads `record` from `buffer` (nothing when it is null); returns the bytes
// consumed. Strings are decoded with the JSON parser.
template <class Record>
std::size_t deserializeJsonFromBuffer(const corval::IOBuf* buffer, Record& record) {
  if (buffer == nullptr) {
    return 0;
  }
  JSONProtocolReaderCommon reader;
  reader.setParseStringsAsJson(true);
  reader.setInput(buffer);
  if constexpr (requires { record.readJson(reader); }) {
    record.readJson(reader);
  } else {
    readJson(reader, record);
  }
  return reader.getCursorPosition();
}

}  // namespace apache::thrift
