// Event loop costs, each next to its floor:
// - handing functions from other threads to the loop thread
//   (runInEventBaseThread) against a queue guarded by a mutex and a
//   condition variable with one consumer thread;
// - a 64-byte echo round trip over loopback through AsyncSocket on an event
//   base against the same round trip with blocking POSIX sockets. The echo
//   peer is the same blocking thread in both.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "corval/Function.h"
#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"
#include "corval/net/NetOps.h"
#include "corval/synchronization/Baton.h"

namespace {

using corval::Function;

constexpr int kBatch = 10000;

// The floor: a mutex and condition variable queue drained by one thread.
class MutexCondvarQueue {
 public:
  MutexCondvarQueue() : consumer_([this] { run(); }) {}
  ~MutexCondvarQueue() {
    add(nullptr);
    consumer_.join();
  }

  void add(Function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    while (true) {
      std::deque<Function<void()>> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        batch.swap(queue_);
      }
      for (auto& fn : batch) {
        if (!fn) {
          return;
        }
        fn();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Function<void()>> queue_;
  std::thread consumer_;
};

// Each iteration, every benchmark thread hands kBatch functions over and
// waits until the consumer has run them all.
template <typename AddFn>
void handOver(benchmark::State& state, AddFn&& add) {
  for (auto _ : state) {
    int left = kBatch;
    corval::Baton done;
    for (int i = 0; i < kBatch; ++i) {
      // `left` is touched by the consumer thread only.
      add([&left, &done] {
        if (--left == 0) {
          done.post();
        }
      });
    }
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One consumer for all benchmark threads, made on first use.
corval::EventBase* sharedEventBase() {
  static auto* thread = new corval::ScopedEventBaseThread("BenchEvb");
  return thread->getEventBase();
}

MutexCondvarQueue& sharedMutexCondvarQueue() {
  static auto* queue = new MutexCondvarQueue();
  return *queue;
}

void BM_RunInEventBaseThread(benchmark::State& state) {
  corval::EventBase* evb = sharedEventBase();
  handOver(state, [evb](Function<void()> fn) { evb->runInEventBaseThread(std::move(fn)); });
}

void BM_MutexCondvarQueue(benchmark::State& state) {
  MutexCondvarQueue& queue = sharedMutexCondvarQueue();
  handOver(state, [&queue](Function<void()> fn) { queue.add(std::move(fn)); });
}

BENCHMARK(BM_RunInEventBaseThread)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexCondvarQueue)->Threads(1)->Threads(4)->UseRealTime();

constexpr std::size_t kEchoSize = 64;

void setNoDelay(corval::NetworkSocket s) {
  int one = 1;
  corval::netops::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// A blocking echo peer on an ephemeral loopback port, for one client.
class EchoServer {
 public:
  EchoServer() {
    listener_ = corval::netops::socket(AF_INET, SOCK_STREAM, 0);
    corval::SocketAddress any("127.0.0.1", 0);
    corval::netops::bind(listener_, any.getSockaddr(), any.getActualSize());
    corval::netops::listen(listener_, 4);
    address_.setFromLocalAddress(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    thread_.join();
    corval::netops::close(listener_);
  }
  const corval::SocketAddress& address() const { return address_; }

 private:
  void serve() {
    corval::NetworkSocket s = corval::netops::accept(listener_, nullptr, nullptr);
    setNoDelay(s);
    char buf[4096];
    while (true) {
      ssize_t n = corval::netops::recv(s, buf, sizeof(buf), 0);
      if (n <= 0) {
        break;
      }
      ssize_t sent = 0;
      while (sent < n) {
        ssize_t w = corval::netops::send(s, buf + sent, static_cast<std::size_t>(n - sent), 0);
        if (w <= 0) {
          break;
        }
        sent += w;
      }
    }
    corval::netops::close(s);
  }

  corval::NetworkSocket listener_;
  corval::SocketAddress address_;
  std::thread thread_;
};

void BM_EchoBlockingSocket(benchmark::State& state) {
  EchoServer server;
  corval::NetworkSocket s = corval::netops::socket(AF_INET, SOCK_STREAM, 0);
  corval::netops::connect(s, server.address().getSockaddr(), server.address().getActualSize());
  setNoDelay(s);
  char out[kEchoSize];
  std::memset(out, 'e', sizeof(out));
  char in[kEchoSize];
  for (auto _ : state) {
    corval::netops::send(s, out, sizeof(out), 0);
    std::size_t got = 0;
    while (got < kEchoSize) {
      ssize_t n = corval::netops::recv(s, in + got, kEchoSize - got, 0);
      if (n <= 0) {
        state.SkipWithError("echo peer went away");
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  corval::netops::close(s);
  state.SetItemsProcessed(state.iterations());
}

class EchoReader : public corval::AsyncReader::ReadCallback {
 public:
  void getReadBuffer(void** buf, std::size_t* len) override {
    *buf = buffer_;
    *len = sizeof(buffer_);
  }
  void readDataAvailable(std::size_t len) noexcept override { received += len; }
  void readEOF() noexcept override { failed = true; }
  void readErr(const corval::AsyncSocketException&) noexcept override { failed = true; }

  std::size_t received = 0;
  bool failed = false;

 private:
  char buffer_[4096];
};

void BM_EchoAsyncSocket(benchmark::State& state) {
  EchoServer server;
  corval::EventBase evb;
  auto socket = corval::AsyncSocket::newSocket(&evb, server.address(), 0, false);
  while (socket->connecting()) {
    evb.loopOnce();
  }
  socket->setNoDelay(true);
  EchoReader reader;
  socket->setReadCB(&reader);
  char out[kEchoSize];
  std::memset(out, 'e', sizeof(out));
  for (auto _ : state) {
    reader.received = 0;
    socket->write(nullptr, out, sizeof(out));
    while (reader.received < kEchoSize && !reader.failed) {
      evb.loopOnce();
    }
    if (reader.failed) {
      state.SkipWithError("echo peer went away");
      break;
    }
  }
  socket.reset();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EchoBlockingSocket)->UseRealTime();
BENCHMARK(BM_EchoAsyncSocket)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
