// The generated client end to end over loopback against the independent
// JavaScript companion service, with the channel on a "Native" event-base
// thread as the add-on runs it.
#include "generated/VeskarServiceAsyncClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/CompanionService.h"

namespace VeskarThrift {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::rocket::test::CompanionService;
using namespace std::chrono_literals;

// The frames the service received, from its event log.
struct ReceivedFrames {
  std::vector<std::uint32_t> initialRequestN;
  std::vector<std::uint32_t> requestN;
  int cancels = 0;
};

std::optional<std::uint32_t> numberAfter(const std::string& line, const std::string& key) {
  const auto at = line.find(key);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(line.substr(at + key.size())));
}

ReceivedFrames readLog(const std::string& path) {
  ReceivedFrames frames;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    if (line.find("\"dir\":\"in\"") == std::string::npos) {
      continue;
    }
    if (line.find("REQUEST_STREAM") != std::string::npos) {
      if (auto n = numberAfter(line, "\"initialRequestN\":")) {
        frames.initialRequestN.push_back(*n);
      }
    } else if (line.find("REQUEST_N") != std::string::npos) {
      if (auto n = numberAfter(line, "\"requestN\":")) {
        frames.requestN.push_back(*n);
      }
    } else if (line.find("CANCEL") != std::string::npos) {
      ++frames.cancels;
    }
  }
  return frames;
}

template <class Predicate>
bool waitFor(Predicate&& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class VeskarServiceClientTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extraArgs = {}) {
    char path[] = "/tmp/veskar-client-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    logPath_ = path;
    extraArgs.insert(extraArgs.end(), {"--fps", "1000", "--trace-period-ms", "2"});
    service_.emplace(logPath_, extraArgs);
    evb()->runInEventBaseThreadAndWait([this] {
      auto* socket =
          new corval::AsyncSocket(evb(), corval::SocketAddress("127.0.0.1", service_->port()));
      auto channel = apache::thrift::RocketClientChannel::newChannel(
          corval::AsyncTransport::UniquePtr(socket));
      std::shared_ptr<apache::thrift::RequestChannel> shared(
          channel.release(), corval::DelayedDestruction::Destructor());
      client_ = std::make_unique<VeskarServiceAsyncClient>(std::move(shared));
    });
  }

  void TearDown() override {
    evb()->runInEventBaseThreadAndWait([this] { client_.reset(); });
    service_.reset();
    if (!logPath_.empty()) {
      ::unlink(logPath_.c_str());
    }
  }

  corval::EventBase* evb() const { return thread_.getEventBase(); }
  ReceivedFrames frames() const { return readLog(logPath_); }

  corval::ScopedEventBaseThread thread_{"Native"};
  std::string logPath_;
  std::optional<CompanionService> service_;
  std::unique_ptr<VeskarServiceAsyncClient> client_;
};

std::string errorText(const corval::exception_wrapper& ew) {
  const std::exception* e = ew.get_exception();
  return e != nullptr ? e->what() : "";
}

TEST_F(VeskarServiceClientTest, HeartbeatInEveryCallingForm) {
  start();
  // Callback form, called from this (foreign) thread: the send is queued
  // onto the loop thread and the callback runs there.
  std::atomic<bool> done{false};
  std::thread::id callbackThread;
  corval::exception_wrapper callbackError;
  client_->heartbeat([&](apache::thrift::ClientReceiveState&& state) {
    callbackThread = std::this_thread::get_id();
    callbackError = VeskarServiceAsyncClient::recvWrapped_heartbeat(state);
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_FALSE(callbackError) << errorText(callbackError);
  EXPECT_EQ(callbackThread, thread_.getThreadId());

  // Semi-future, decoded on the event base.
  auto semi = client_->heartbeatSemiFuture().via(evb()).getTry();
  EXPECT_TRUE(semi.hasValue());
  auto withHeader = [&] {
    apache::thrift::RpcOptions options;
    return client_->heartbeatHeaderSemiFuture(options).via(evb()).getTry();
  }();
  ASSERT_TRUE(withHeader.hasValue());
  EXPECT_NE(withHeader.value().second, nullptr);
  EXPECT_TRUE(client_->heartbeatFuture().getTry().hasValue());

  // Blocking, from a thread that is not the loop's: it waits on a baton
  // while the loop thread does the call.
  EXPECT_NO_THROW(client_->heartbeatSync());
}

TEST_F(VeskarServiceClientTest, ErrorRepliesBecomeApplicationExceptions) {
  start({"--faults", R"({"heartbeat":"appException"})"});
  auto result = client_->heartbeatSemiFuture().via(evb()).getTry();
  ASSERT_TRUE(result.hasException());
  EXPECT_TRUE(result.exception().is_compatible_with<TApplicationException>())
      << errorText(result.exception());
  EXPECT_THROW(client_->heartbeatSync(), TApplicationException);
}

TEST_F(VeskarServiceClientTest, RocketErrorOfAHeartbeatBecomesAnApplicationException) {
  start({"--faults", R"({"heartbeat":"rocketError"})"});
  try {
    client_->heartbeatSync();
    FAIL() << "no error";
  } catch (const TApplicationException& ex) {
    EXPECT_EQ(ex.getType(), TApplicationException::INJECTED_FAILURE);
  }
}

// A sample of small access units (an IDR slice NAL unit of 46 bytes each)
// for the service to stream, so that 50 elements stay far below the bytes
// after which the stream grants credits early. Removed with the object.
class SmallSample {
 public:
  SmallSample() {
    char path[] = "/tmp/veskar-small-sample-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      ::close(fd);
    }
    path_ = path;
    std::ofstream out(path_, std::ios::binary);
    for (int unit = 0; unit < 8; ++unit) {
      out << std::string("\0\0\0\x01\x65\x88", 6) << std::string(40, static_cast<char>('a' + unit));
    }
  }
  ~SmallSample() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Elements in order, the credit schedule of chunk size 100 (50 granted at
// half), then cancel and detach from this thread while elements flow.
TEST_F(VeskarServiceClientTest, VideoStreamFollowsTheCreditScheduleAndCancels) {
  const SmallSample sample;
  start({"--sample", sample.path()});
  auto stream = client_->subscribeToVideoSemiFuture(1280, 720, 4000000).via(evb()).get();
  std::mutex mutex;
  std::vector<VideoPacket> packets;
  std::atomic<bool> cancelled{false};
  std::atomic<int> afterCancel{0};
  std::atomic<int> ends{0};
  auto subscription = std::move(stream).subscribeExTry(
      corval::getKeepAliveToken(evb()), [&](corval::Try<VideoPacket>&& packet) {
        if (cancelled.load()) {
          ++afterCancel;
        }
        if (!packet.hasValue()) {
          ++ends;
          return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(std::move(packet).value());
      });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size() >= 160;
  }));
  subscription.cancel();
  cancelled = true;
  subscription.detach();
  ASSERT_TRUE(waitFor([&] { return frames().cancels == 1; }));
  evb()->runInEventBaseThreadAndWait([] {});
  EXPECT_EQ(afterCancel.load(), 0);
  EXPECT_EQ(ends.load(), 0);

  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_LT(packets[i - 1].timestampInNanoseconds, packets[i].timestampInNanoseconds) << i;
    ASSERT_FALSE(packets[i].data.empty());
  }
  const ReceivedFrames received = frames();
  // 100 credits for elements and one for the first response.
  EXPECT_EQ(received.initialRequestN, std::vector<std::uint32_t>{101});
  // Each grant of 50 follows 50 elements taken.
  const std::size_t taken = packets.size();
  ASSERT_GE(received.requestN.size(), 3u);
  EXPECT_LE(received.requestN.size(), taken / 50);
  for (std::uint32_t n : received.requestN) {
    EXPECT_EQ(n, 50u);
  }
}

TEST_F(VeskarServiceClientTest, TraceStreamCompletesOnce) {
  start({"--faults", R"({"completeAfterElements":3,"stream":"subscribeToTrace"})"});
  auto stream = client_->subscribeToTraceSemiFuture(std::string("config")).via(evb()).get();
  std::atomic<int> values{0};
  std::atomic<int> completions{0};
  std::atomic<int> errors{0};
  auto subscription = std::move(stream).subscribeExTry(corval::getKeepAliveToken(evb()),
                                                       [&](corval::Try<std::string>&& trace) {
                                                         if (trace.hasValue()) {
                                                           EXPECT_FALSE(trace.value().empty());
                                                           ++values;
                                                         } else if (trace.hasException()) {
                                                           ++errors;
                                                         } else {
                                                           ++completions;
                                                         }
                                                       });
  ASSERT_TRUE(waitFor([&] { return completions.load() == 1; }));
  subscription.join();
  EXPECT_EQ(values.load(), 3);
  EXPECT_EQ(completions.load(), 1);
  EXPECT_EQ(errors.load(), 0);
}

TEST_F(VeskarServiceClientTest, StreamErrorsArriveOnceAsApplicationExceptions) {
  for (const char* as : {"frame", "payload"}) {
    start({"--faults",
           std::string(R"({"streamErrorAfterElements":2,"streamErrorAs":")") + as + R"("})"});
    auto stream = client_->subscribeToVideoSync(640, 480, 1000000);
    std::atomic<int> values{0};
    std::atomic<int> errors{0};
    std::string message;
    auto subscription = std::move(stream).subscribeExTry(
        corval::getKeepAliveToken(evb()), [&](corval::Try<VideoPacket>&& packet) {
          if (packet.hasValue()) {
            ++values;
            return;
          }
          const auto* error = packet.exception().get_exception<TApplicationException>();
          message = error != nullptr ? error->getMessage() : "not an application exception";
          ++errors;
        });
    ASSERT_TRUE(waitFor([&] { return errors.load() == 1; })) << as;
    subscription.join();
    EXPECT_EQ(values.load(), 2) << as;
    EXPECT_EQ(errors.load(), 1) << as;
    EXPECT_EQ(message, "injected subscribeToVideo stream error") << as;
    TearDown();
    logPath_.clear();
  }
}

TEST_F(VeskarServiceClientTest, DroppingAnUndeliveredStreamCancels) {
  start();
  {
    auto stream = client_->subscribeToVideoSemiFuture(1280, 720, 4000000).via(evb()).get();
    EXPECT_TRUE(stream.hasBridge());
  }
  EXPECT_TRUE(waitFor([&] { return frames().cancels == 1; }));
}

TEST_F(VeskarServiceClientTest, DroppingTheStreamFutureCancels) {
  start();
  // Never given an executor: the first response stays undecoded in the
  // future's state and goes with it, which cancels the stream.
  client_->subscribeToTraceSemiFuture(std::string("config"));
  EXPECT_TRUE(waitFor([&] { return frames().cancels == 1; }));
}

TEST_F(VeskarServiceClientTest, EnvelopedFirstResponseIsAProtocolError) {
  // A service that puts a legacy envelope in front of a stream's first
  // response, where a bare result belongs.
  start({"--faults", R"({"firstResponse":"envelope"})"});
  auto result = client_->subscribeToTraceSemiFuture(std::string()).via(evb()).getTry();
  ASSERT_TRUE(result.hasException());
  const auto* error = result.exception().get_exception<TApplicationException>();
  ASSERT_NE(error, nullptr) << errorText(result.exception());
  EXPECT_EQ(error->getType(), TApplicationException::PROTOCOL_ERROR);
  EXPECT_EQ(error->getMessage(), "Reply has 18 bytes after its result record");
  // The refused stream is cancelled; the connection and the heartbeat are
  // unaffected.
  EXPECT_TRUE(waitFor([&] { return frames().cancels == 1; }));
  EXPECT_NO_THROW(client_->heartbeatSync());
}

TEST_F(VeskarServiceClientTest, FirstResponseErrorFailsTheFuture) {
  start({"--faults", R"({"firstResponse":"appException"})"});
  auto result = client_->subscribeToVideoSemiFuture(1, 1, 1).via(evb()).getTry();
  ASSERT_TRUE(result.hasException());
  EXPECT_TRUE(result.exception().is_compatible_with<TApplicationException>())
      << errorText(result.exception());
}

}  // namespace
}  // namespace VeskarThrift
