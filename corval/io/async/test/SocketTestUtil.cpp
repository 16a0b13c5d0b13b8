/*
 * Gives socket tests a plain blocking peer on loopback and a way to run an EventBase until a
 * condition holds. A test connects to a Listener, takes the other end with accept(), and moves
 * pattern data with the read and write helpers. Setup failures throw, while the read helpers
 * return whatever arrived, so a short result shows up when the test compares it.
 */
#include "corval/io/async/test/SocketTestUtil.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace corval::test {

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Listener::Listener() {
  fd_ = netops::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!fd_.valid()) {
    fail("socket");
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; the actual port is read back from the bound socket below.
  addr.sin_port = 0;
  if (netops::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    fail("bind");
  }
  if (netops::listen(fd_, 16) != 0) {
    fail("listen");
  }
  SocketAddress local;
  local.setFromLocalAddress(fd_);
  port_ = local.getPort();
}

Listener::~Listener() { netops::close(fd_); }

SocketAddress Listener::address() const { return SocketAddress("127.0.0.1", port_); }

NetworkSocket Listener::accept() {
  NetworkSocket s = netops::accept(fd_, nullptr, nullptr);
  if (!s.valid()) {
    fail("accept");
  }
  return s;
}

uint16_t closedPort() {
  // Bound but never listening: connects to it are refused.
  NetworkSocket fd = netops::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (netops::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    fail("bind");
  }
  SocketAddress local;
  local.setFromLocalAddress(fd);
  uint16_t port = local.getPort();
  netops::close(fd);
  return port;
}

std::string patternBytes(std::size_t size, std::size_t offset) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Since 251 doesn't divide the usual power-of-two buffer sizes, a misplaced block shows:
    // shifted by 4096 bytes, the values differ, as 4096 % 251 is 80. The offset lets a chunk be
    // compared with its place in a longer pattern.
    out[i] = static_cast<char>((i + offset) % 251);
  }
  return out;
}

std::string readUntilEof(NetworkSocket fd) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = netops::recv(fd, buf, sizeof(buf), 0);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of stream and real errors both return what has arrived; only EINTR tries again.
      return out;
    }
  }
}

std::string readExactly(NetworkSocket fd, std::size_t size) {
  std::string out;
  char buf[65536];
  while (out.size() < size) {
    // Never asks for more than is missing, so later bytes stay in the socket for the next read.
    std::size_t want = std::min(sizeof(buf), size - out.size());
    ssize_t n = netops::recv(fd, buf, want, 0);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
  return out;
}

void writeAll(NetworkSocket fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = netops::send(fd, data.data() + done, data.size() - done, 0);
    if (n < 0) {
      // An interrupted send resumes at done; any other error ends the write without telling the
      // caller.
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

bool loopUntil(EventBase& evb, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Checked only between passes, and after done(), so a condition that already holds returns
    // true without running the loop.
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // A short non-blocking pass keeps the deadline check live even when the
    // awaited event depends on another thread.
    evb.loopOnce(EVLOOP_NONBLOCK);
    // Asked again so that a pass which met the condition returns without the pause.
    if (!done()) {
      ::usleep(200);
    }
  }
  return true;
}

}  // namespace corval::test
