#pragma once
// Helpers shared by the channel tests: a glog sink that keeps the messages
// of one severity, Compact encoding and decoding of metadata records, and
// legacy messages written out byte by byte.
#include <glog/logging.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift::test {

// Keeps every message of `severity` logged while it exists.
class LogCapture : public google::LogSink {
 public:
  explicit LogCapture(google::LogSeverity severity = google::GLOG_ERROR) : severity_(severity) {
    google::AddLogSink(this);
  }
  ~LogCapture() override { google::RemoveLogSink(this); }

  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t length) override {
    if (severity == severity_) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.emplace_back(message, length);
    }
  }
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  google::LogSeverity severity_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

template <class Record>
std::string compactString(const Record& record) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  writeCompact(writer, record);
  auto chain = queue.move();
  return chain ? chain->moveToCvstring().toStdString() : std::string();
}

template <class Record>
Record readCompactString(const std::string& bytes) {
  Record record;
  auto buffer = corval::IOBuf::copyBuffer(bytes.data(), bytes.size());
  CompactProtocolReader reader;
  reader.setInput(buffer.get());
  readCompact(reader, record);
  return record;
}

inline std::string chainString(const corval::IOBuf* chain) {
  return chain ? chain->clone()->moveToCvstring().toStdString() : std::string();
}

// A legacy message with sequence id 0 as the channel hands it over: for
// Compact (2) 0x82, (type << 5) | 2, varint 0, varint name length, name;
// for Binary (0) 0x80 0x01 0x00 type, 32-bit name length, name, 32-bit 0;
// then `record`. Names shorter than 128 bytes.
inline std::string legacyMessage(std::uint16_t protocolId, std::uint8_t type,
                                 const std::string& name, const std::string& record) {
  const auto size = static_cast<char>(name.size());
  if (protocolId == 2) {
    return std::string{'\x82', static_cast<char>((type << 5) | 2), '\0', size} + name + record;
  }
  return std::string{'\x80', '\x01', '\0', static_cast<char>(type), '\0', '\0', '\0', size} + name +
         std::string(4, '\0') + record;
}

}  // namespace apache::thrift::test
