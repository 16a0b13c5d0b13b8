#pragma once

// Helpers of the protocol tests: bytes written by a writer, readers over
// given bytes (whole or split into several buffers), and hex text for
// failure messages.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"

namespace apache::thrift::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline Bytes chainBytes(const corval::IOBuf* chain) {
  Bytes out;
  if (chain == nullptr) {
    return out;
  }
  const corval::IOBuf* b = chain;
  do {
    out.insert(out.end(), b->data(), b->data() + b->length());
    b = b->next();
  } while (b != chain);
  return out;
}

inline Bytes queueBytes(corval::IOBufQueue& queue) {
  std::string text;
  queue.appendToString(text);
  return Bytes(text.begin(), text.end());
}

template <class Writer>
Bytes written(const std::function<void(Writer&)>& write, std::size_t growth = 4096) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  {
    Writer writer;
    writer.setOutput(&queue, growth);
    write(writer);
  }
  return queueBytes(queue);
}

// One buffer holding the bytes.
inline std::unique_ptr<corval::IOBuf> oneBuffer(const Bytes& bytes) {
  return corval::IOBuf::copyBuffer(bytes.data(), bytes.size());
}

// The bytes split into buffers at the given offsets (ascending).
inline std::unique_ptr<corval::IOBuf> splitBuffers(const Bytes& bytes,
                                                   const std::vector<std::size_t>& cuts) {
  std::unique_ptr<corval::IOBuf> head;
  std::size_t start = 0;
  auto add = [&](std::size_t end) {
    auto piece = corval::IOBuf::copyBuffer(bytes.data() + start, end - start);
    if (!head) {
      head = std::move(piece);
    } else {
      head->prependChain(std::move(piece));
    }
    start = end;
  };
  for (std::size_t cut : cuts) {
    add(cut);
  }
  add(bytes.size());
  return head;
}

// One byte per buffer: every read crosses buffer ends.
inline std::unique_ptr<corval::IOBuf> byteBuffers(const Bytes& bytes) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    cuts.push_back(i);
  }
  return splitBuffers(bytes, cuts);
}

}  // namespace apache::thrift::test
