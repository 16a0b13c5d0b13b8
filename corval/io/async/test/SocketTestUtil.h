#pragma once

// Helpers of the socket tests: a blocking loopback listener on an ephemeral
// port, recording read and write callbacks, and a bounded loop driver.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/net/NetOps.h"

namespace corval::test {

// Listens on 127.0.0.1 with a port the system picks.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t port() const noexcept { return port_; }
  SocketAddress address() const;
  // Blocks until a client connects; the result is a blocking socket.
  NetworkSocket accept();

 private:
  NetworkSocket fd_;
  uint16_t port_ = 0;
};

// A loopback port with nothing listening on it.
uint16_t closedPort();

// `size` bytes of a fixed pattern that makes misordering visible.
std::string patternBytes(std::size_t size, std::size_t offset = 0);

// Blocking helpers for the peer side; they return what they got.
std::string readUntilEof(NetworkSocket fd);
std::string readExactly(NetworkSocket fd, std::size_t size);
void writeAll(NetworkSocket fd, const std::string& data);

class TestReadCallback : public AsyncReader::ReadCallback {
 public:
  void getReadBuffer(void** bufReturn, std::size_t* lenReturn) override {
    *bufReturn = buffer_;
    *lenReturn = sizeof(buffer_);
  }
  void readDataAvailable(std::size_t len) noexcept override {
    data.append(buffer_, len);
    if (onData) {
      onData();
    }
  }
  void readEOF() noexcept override { ++eofCount; }
  void readErr(const AsyncSocketException& ex) noexcept override {
    ++errorCount;
    error = ex;
  }

  bool finished() const noexcept { return eofCount + errorCount > 0; }

  std::string data;
  int eofCount = 0;
  int errorCount = 0;
  std::optional<AsyncSocketException> error;
  std::function<void()> onData;

 private:
  char buffer_[4096];
};

class TestWriteCallback : public AsyncWriter::WriteCallback {
 public:
  void writeSuccess() noexcept override {
    ++successCount;
    if (onDone) {
      onDone();
    }
  }
  void writeErr(std::size_t written, const AsyncSocketException& ex) noexcept override {
    ++errorCount;
    bytesWritten = written;
    error = ex;
    if (onDone) {
      onDone();
    }
  }

  bool done() const noexcept { return successCount + errorCount > 0; }

  int successCount = 0;
  int errorCount = 0;
  std::size_t bytesWritten = 0;
  std::optional<AsyncSocketException> error;
  std::function<void()> onDone;
};

// Runs loop passes until `done` holds; gives up (returning false) after a
// generous safety limit so that a broken test fails instead of hanging.
bool loopUntil(EventBase& evb, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace corval::test
