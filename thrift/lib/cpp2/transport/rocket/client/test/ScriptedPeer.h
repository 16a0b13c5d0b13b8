/*
 * Plays the server end of a Rocket connection over a real socket. The constructor binds, listens
 * and starts a thread, which accepts, then loops over recv, cutting the stream at each 3-byte
 * length prefix, storing the frame and passing it to the handler. One mutex guards the stored
 * frames; the other serialises writes and the publication of the connected descriptor, which
 * send() and closeConnection() wait for. payloadFrame and errorFrame build replies, length prefix
 * included, that can go straight to send().
 */
#pragma once
// A Rocket peer for client tests: listens on an ephemeral loopback port,
// accepts one connection on its own thread, cuts the received bytes into
// frames, records them and lets the test answer each one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "thrift/lib/cpp2/transport/rocket/framing/test/FrameTestUtil.h"

namespace apache::thrift::rocket::test {

// A received frame without its length field.
struct PeerFrame {
  std::string bytes;
  // Big-endian read without a size check: the caller must know that the frame holds at least 4
  // bytes, or 6 for typeWord(), because run() records frames of any length. The uint8_t casts keep
  // bytes above 0x7f from being sign-extended.
  uint32_t streamId() const {
    return (uint32_t(uint8_t(bytes[0])) << 24) | (uint32_t(uint8_t(bytes[1])) << 16) |
           (uint32_t(uint8_t(bytes[2])) << 8) | uint8_t(bytes[3]);
  }
  uint16_t typeWord() const { return uint16_t((uint8_t(bytes[4]) << 8) | uint8_t(bytes[5])); }
  // The low 10 bits are flags, the upper 6 the type: 0x2C00 >> 10 is 11.
  uint8_t type() const { return uint8_t(typeWord() >> 10); }
};

class ScriptedPeer {
 public:
  // Called on the peer thread for every frame; `send` writes raw bytes.
  using Handler = std::function<void(const PeerFrame&, const std::function<void(std::string)>& send)>;

  explicit ScriptedPeer(Handler handler = nullptr) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd_, 1) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t len = sizeof(addr);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since run() uses listenFd_ at once and the other members must already be
    // initialised.
    thread_ = std::thread([this] { run(); });
  }

  ~ScriptedPeer() {
    {
      // Setting stop_ under the waiters' mutex keeps one that has just tested its condition from
      // missing the notification.
      std::lock_guard<std::mutex> g(writeMutex_);
      stop_ = true;
    }
    connected_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // If the peer thread has accepted but not yet published the descriptor, this reads -1; the
    // thread then finds stop_ set and leaves its loop without calling recv.
    int fd = connFd_.load();
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
    }
    // The descriptors are closed only after the join, because the thread may still be using them.
    thread_.join();
    ::close(listenFd_);
    if (connFd_ >= 0) {
      ::close(connFd_);
    }
  }

  uint16_t port() const { return port_; }

  // Writes bytes to the client from any thread, once it is connected.
  void send(const std::string& bytes) {
    std::unique_lock<std::mutex> g(writeMutex_);
    connected_.wait(g, [this] { return connFd_.load() >= 0 || stop_; });
    int fd = connFd_.load();
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      // send() may take only part of the bytes, hence the loop; holding the lock throughout keeps
      // frames from two threads from interleaving. MSG_NOSIGNAL turns a write to a closed
      // connection into an error return instead of SIGPIPE.
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) {
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // Ends the peer's sending side; the client reads EOF.
  void closeConnection() {
    std::unique_lock<std::mutex> g(writeMutex_);
    connected_.wait(g, [this] { return connFd_.load() >= 0 || stop_; });
    ::shutdown(connFd_.load(), SHUT_WR);
  }

  std::vector<PeerFrame> frames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frames_;
  }
  std::size_t frameCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frames_.size();
  }
  bool clientClosed() const { return clientClosed_; }

 private:
  void run() {
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    {
      std::lock_guard<std::mutex> g(writeMutex_);
      connFd_ = fd;
    }
    connected_.notify_all();
    std::string buffer;
    char chunk[65536];
    auto sender = [this](std::string bytes) { send(bytes); };
    while (!stop_) {
      ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        // Reached on EOF and on a receive error alike, and also after the destructor's own
        // shutdown.
        clientClosed_ = true;
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One recv may bring several frames or part of one. A prefix of 00 00 06 needs 9 buffered
      // bytes; with 8, the loop breaks and waits for more.
      while (buffer.size() >= 3) {
        const std::size_t length = (std::size_t(uint8_t(buffer[0])) << 16) |
                                   (std::size_t(uint8_t(buffer[1])) << 8) | uint8_t(buffer[2]);
        if (buffer.size() < length + 3) {
          break;
        }
        PeerFrame frame{buffer.substr(3, length)};
        buffer.erase(0, length + 3);
        {
          std::lock_guard<std::mutex> g(mutex_);
          frames_.push_back(frame);
        }
        // Runs after the frame is recorded and with mutex_ released, so a handler may call
        // frames(), and a test that sees the reply finds the frame already counted.
        if (handler_) {
          handler_(frame, sender);
        }
      }
    }
  }

  Handler handler_;
  int listenFd_{-1};
  std::atomic<int> connFd_{-1};
  uint16_t port_{0};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> clientClosed_{false};
  mutable std::mutex mutex_;
  std::mutex writeMutex_;
  std::condition_variable connected_;
  std::vector<PeerFrame> frames_;
};

inline std::string payloadFrame(uint32_t id, uint16_t flags, const std::string& metadata,
                                const std::string& data) {
  const bool hasMeta = !metadata.empty();
  // Without metadata, both the 0x100 flag and the 3-byte metadata size are left out. With flags 0,
  // 2 metadata bytes and 5 data bytes, the word is 0x2900 and the length 6 + 3 + 2 + 5 = 16, not
  // counting the length field itself.
  const uint16_t word = uint16_t((10 << 10) | flags | (hasMeta ? 0x100 : 0));
  return be24(uint32_t(6 + (hasMeta ? 3 + metadata.size() : 0) + data.size())) + be32(id) +
         be16(word) + (hasMeta ? be24(uint32_t(metadata.size())) + metadata : "") + data;
}

inline std::string errorFrame(uint32_t id, uint32_t code, const std::string& data) {
  // The 10 covers stream id (4), type word (2) and code (4), so three bytes of data give a length
  // of 13.
  return be24(uint32_t(10 + data.size())) + be32(id) + be16(0x2C00) + be32(code) + data;
}

}  // namespace apache::thrift::rocket::test
