#pragma once

// Helpers of the metadata record tests: bytes in and out of the Compact
// record serializers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/RpcMetadata.h"

namespace apache::thrift::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes chainBytes(const corval::IOBuf* chain) {
  Bytes out;
  if (chain == nullptr) {
    return out;
  }
  const corval::IOBuf* current = chain;
  do {
    out.insert(out.end(), current->data(), current->data() + current->length());
    current = current->next();
  } while (current != chain);
  return out;
}

// The record's Compact bytes; `written` receives writeCompact's count.
template <class Record>
Bytes writeBytes(const Record& record, std::uint32_t* written = nullptr) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  std::uint32_t n = writeCompact(writer, record);
  if (written != nullptr) {
    *written = n;
  }
  auto chain = queue.move();
  return chainBytes(chain.get());
}

// `bytes` as a chain of buffers of at most `piece` bytes each (0: one buffer).
inline std::unique_ptr<corval::IOBuf> makeChain(const Bytes& bytes, std::size_t piece = 0) {
  if (piece == 0 || bytes.empty()) {
    return corval::IOBuf::copyBuffer(bytes.data(), bytes.size());
  }
  std::unique_ptr<corval::IOBuf> head;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::size_t n = std::min(piece, bytes.size() - at);
    auto buf = corval::IOBuf::copyBuffer(bytes.data() + at, n);
    if (head) {
      head->prependChain(std::move(buf));
    } else {
      head = std::move(buf);
    }
  }
  return head;
}

// Reads `record` from `bytes` split into pieces; returns the bytes consumed.
template <class Record>
std::size_t readBytes(const Bytes& bytes, Record& record, std::size_t piece = 0,
                      std::int32_t stringLimit = 0) {
  auto chain = makeChain(bytes, piece);
  CompactProtocolReader reader(stringLimit, 0);
  reader.setInput(chain.get());
  readCompact(reader, record);
  return reader.getCursorPosition();
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace apache::thrift::test
