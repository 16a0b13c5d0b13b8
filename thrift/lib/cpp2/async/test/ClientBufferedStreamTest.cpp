/*
 * Drives a buffered client stream from both ends. The test plays the transport, delivering
 * elements, headers, a completion or an error, and a subscribed callback sorts what comes out into
 * counters and a list. Consumer work is queued on an executor, so the event loop has to run
 * between a delivery and the check of its effect. The fake server side notes credit grants and
 * cancels, which makes flow control visible without a network. Later cases cancel the subscription
 * at various moments, drop its queued work, or race it against another thread.
 */
#include "thrift/lib/cpp2/async/ClientBufferedStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/test/StreamTestUtil.h"

namespace apache::thrift {
namespace {

using test::element;
using test::OpenStream;
using test::runPending;

// Elements are their payload bytes.
corval::Try<std::string> decodeText(corval::Try<StreamPayload>&& payload) {
  if (payload.hasValue()) {
    return corval::Try<std::string>(payload.value().payload->toString());
  }
  if (payload.hasException()) {
    return corval::Try<std::string>(std::move(payload).exception());
  }
  // Neither a value nor an error means the normal end of the stream. The empty Try carries that on
  // to the subscriber, which counts it as a completion.
  return corval::Try<std::string>();
}

// The subscriber writes here through a reference, so the object has to outlive the last callback.
// The tests declare it before the subscription for that reason.
struct Events {
  std::vector<std::string> values;
  int completions = 0;
  int errors = 0;
};

ClientBufferedStream<std::string>::Subscription subscribe(corval::EventBase& evb,
                                                          OpenStream& stream, Events& events,
                                                          int32_t chunkSize) {
  BufferOptions options;
  options.chunkSize = chunkSize;
  // Moves the bridge out of the recorder, so this works once per OpenStream. The transport pointer
  // and the server's notes stay behind for the test to use.
  ClientBufferedStream<std::string> buffered(std::move(stream.recorder.bridge), &decodeText,
                                             options);
  return std::move(buffered).subscribeExTry(corval::getKeepAliveToken(&evb),
                                            [&events](corval::Try<std::string>&& t) {
                                              if (t.hasValue()) {
                                                events.values.push_back(std::move(t).value());
                                              } else if (t.hasException()) {
                                                ++events.errors;
                                              } else {
                                                ++events.completions;
                                              }
                                            });
}

// After which element each grant arrives, and its size.
struct CreditCase {
  int32_t chunkSize;
  std::size_t elementBytes;
  int elements;
  // A count of 0 stands for a grant made on subscribing, before the first element.
  std::vector<std::pair<int, uint64_t>> grants;  // (elements taken, credits)
};

TEST(ClientBufferedStreamTest, GrantsFollowTheCreditSchedule) {
  // With chunk size 100 a grant of 50 comes after 50 elements and again after 100, while the last
  // 20 bring none. Chunk size 1 grants one credit per element. Chunk size 0 differs by one extra
  // credit up front, before anything has arrived. The last row shows that bytes count too: 3
  // elements of 8000 bytes trigger a grant of 3, long before half the chunk; after two of them, at
  // 16000 bytes, there is none yet.
  const std::vector<CreditCase> cases = {
      {100, 1, 120, {{50, 50}, {100, 50}}},
      {10, 1, 10, {{5, 5}, {10, 5}}},
      {1, 1, 3, {{1, 1}, {2, 1}, {3, 1}}},
      {0, 1, 2, {{0, 1}, {1, 1}, {2, 1}}},
      {100, 8000, 3, {{3, 3}}},
  };
  for (const CreditCase& c : cases) {
    corval::EventBase evb;
    OpenStream stream(evb);
    Events events;
    auto subscription = subscribe(evb, stream, events, c.chunkSize);
    // Lets the subscription start before any element is sent, so that an up-front grant is booked
    // under 0 elements.
    runPending(evb);
    std::vector<std::pair<int, uint64_t>> seen;
    // Labels the grants that appeared since the last call with the number of elements delivered so
    // far. The size of `seen` doubles as the index of the first grant not yet labelled.
    auto collect = [&](int taken) {
      for (std::size_t i = seen.size(); i < stream.server.grants.size(); ++i) {
        seen.emplace_back(taken, stream.server.grants[i]);
      }
    };
    collect(0);
    for (int i = 0; i < c.elements; ++i) {
      stream.transport->elementArrived(element(std::string(c.elementBytes, 'e')));
      // The loop runs after each single element; sending several at once would hide which one
      // caused a grant.
      runPending(evb);
      collect(i + 1);
    }
    EXPECT_EQ(seen, c.grants) << "chunk size " << c.chunkSize;
    EXPECT_EQ(events.values.size(), static_cast<std::size_t>(c.elements));
    stream.transport->streamCompleted();
    runPending(evb);
    EXPECT_EQ(events.completions, 1);
    subscription.detach();
  }
}

TEST(ClientBufferedStreamTest, CompletionComesOnceAndLast) {
  corval::EventBase evb;
  OpenStream stream(evb);
  Events events;
  auto subscription = subscribe(evb, stream, events, 100);
  // All three signals are queued before the loop runs once, so this also checks that a completion
  // does not overtake the elements waiting ahead of it.
  stream.transport->elementArrived(element("1"));
  stream.transport->elementArrived(element("2"));
  stream.transport->streamCompleted();
  runPending(evb);
  EXPECT_EQ(events.values, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(events.completions, 1);
  EXPECT_EQ(events.errors, 0);
  // Joined only after the completion was delivered. This same thread runs the loop, so waiting any
  // earlier would leave nobody to finish the work.
  subscription.join();
}

TEST(ClientBufferedStreamTest, ErrorIsTheLastCall) {
  corval::EventBase evb;
  OpenStream stream(evb);
  Events events;
  auto subscription = subscribe(evb, stream, events, 100);
  stream.transport->elementArrived(element("1"));
  // Queued behind an element that has not been consumed yet; the element must still come out
  // first.
  stream.transport->streamFailed(corval::make_exception_wrapper<std::runtime_error>("x"));
  runPending(evb);
  EXPECT_EQ(events.values.size(), 1u);
  EXPECT_EQ(events.errors, 1);
  EXPECT_EQ(events.completions, 0);
  subscription.detach();
}

TEST(ClientBufferedStreamTest, HeaderFramesUseNoCredit) {
  corval::EventBase evb;
  OpenStream stream(evb);
  Events events;
  // Chunk size 2 makes the check sharp: one counted element is already enough for a grant of 1, as
  // the element "v" shows below. Had the two header frames been counted, a grant would have
  // appeared before it.
  auto subscription = subscribe(evb, stream, events, 2);
  stream.transport->headersArrived(HeadersPayload{});
  stream.transport->headersArrived(HeadersPayload{});
  runPending(evb);
  EXPECT_TRUE(stream.server.grants.empty());
  EXPECT_TRUE(events.values.empty());
  stream.transport->elementArrived(element("v"));
  runPending(evb);
  EXPECT_EQ(stream.server.grants, std::vector<uint64_t>{1});
  subscription.cancel();
  subscription.detach();
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 1);
}

TEST(ClientBufferedStreamTest, CancelWhileWaitingEndsWithoutCallback) {
  corval::EventBase evb;
  OpenStream stream(evb);
  Events events;
  auto subscription = subscribe(evb, stream, events, 100);
  runPending(evb);  // the continuation now waits
  subscription.cancel();
  subscription.detach();
  // Delivered after the cancel but before the loop runs again, so it has to be discarded without
  // reaching the callback.
  stream.transport->elementArrived(element("late"));
  runPending(evb);
  EXPECT_TRUE(events.values.empty());
  EXPECT_EQ(events.completions, 0);
  EXPECT_EQ(stream.server.cancels, 1);
}

// Destroys every function unrun, as an event base does with the work still
// queued when it goes; counts its keep-alives.
class DroppingExecutor final : public corval::Executor {
 public:
  // The function is taken by value and destroyed on return, along with whatever it captured.
  void add(corval::Func) override {}
  int keepAlives() const { return keepAlives_.load(); }

 protected:
  bool keepAliveAcquire() noexcept override {
    ++keepAlives_;
    return true;
  }
  void keepAliveRelease() noexcept override { --keepAlives_; }

 private:
  std::atomic<int> keepAlives_{0};
};

// A consumer whose queued run is dropped is freed with it, and so lets go
// of the executor (else an event base would wait for it for ever).
TEST(ClientBufferedStreamTest, ConsumerWhoseRunIsDroppedIsFreed) {
  corval::EventBase evb;
  OpenStream stream(evb);
  DroppingExecutor executor;
  ClientBufferedStream<std::string> buffered(std::move(stream.recorder.bridge), &decodeText,
                                             BufferOptions{});
  auto subscription = std::move(buffered).subscribeExTry(
      corval::getKeepAliveToken(&executor), [](corval::Try<std::string>&&) {});
  // The dropped run owned the consumer, and the consumer held the executor's token, so the count
  // is back to 0 as soon as subscribing returns.
  EXPECT_EQ(executor.keepAlives(), 0);
  // The subscription handle must remain usable although its consumer is gone.
  subscription.cancel();
  subscription.detach();
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 1);
}

TEST(ClientBufferedStreamTest, DroppingAnUnsubscribedStreamCancels) {
  corval::EventBase evb;
  OpenStream stream(evb);
  {
    // The inner scope destroys the stream without a subscription, and that alone has to send the
    // cancel.
    ClientBufferedStream<std::string> buffered(std::move(stream.recorder.bridge), &decodeText,
                                               BufferOptions{});
  }
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 1);
}

// Elements flow on the loop thread while another thread cancels and
// detaches: no callback starts after cancel() returned.
TEST(ClientBufferedStreamTest, NoCallbackAfterCancelFromAnotherThread) {
  // The canceller waits for at least `round` callbacks, so the cancel lands at a different point
  // each time: possibly before the first callback in round 0, after at least 19 in the last.
  for (int round = 0; round < 20; ++round) {
    corval::EventBase evb;
    OpenStream stream(evb);
    std::atomic<int> calls{0};
    std::atomic<bool> cancelled{false};
    std::atomic<int> callsAfterCancel{0};
    BufferOptions options;
    options.chunkSize = 1000;
    ClientBufferedStream<std::string> buffered(std::move(stream.recorder.bridge), &decodeText,
                                               options);
    auto subscription = std::move(buffered).subscribeExTry(corval::getKeepAliveToken(&evb),
                                                           [&](corval::Try<std::string>&&) {
                                                             // The flag is set after cancel() has returned. A
                                                             // callback that reads true was therefore running or
                                                             // started past that point, and the test allows
                                                             // neither.
                                                             if (cancelled.load()) {
                                                               ++callsAfterCancel;
                                                             }
                                                             ++calls;
                                                           });
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
      while (calls.load() < round) {
        std::this_thread::yield();
      }
      subscription.cancel();
      cancelled.store(true);
      subscription.detach();
      stop.store(true);
    });
    // The transport stops delivering once the cancel reached it.
    while (stream.server.cancels == 0) {
      // After the canceller has finished no more elements are sent, but the loop keeps turning
      // until the cancel reaches the server side.
      if (!stop.load()) {
        stream.transport->elementArrived(element("e"));
      }
      evb.loopOnce(EVLOOP_NONBLOCK);
    }
    canceller.join();
    // Runs whatever is still queued before the count is read, so that a late callback would be
    // caught.
    runPending(evb);
    EXPECT_EQ(callsAfterCancel.load(), 0);
  }
}

TEST(ClientBufferedStreamTest, HeaderFrameWarningAtMostOncePerSecond) {
  // Zero lies far in the past, so the first call says yes and stores the current time. The hundred
  // calls after it rely on finishing within one second.
  std::atomic<std::int64_t> lastLogMs{0};
  EXPECT_TRUE(detail::shouldLogHeaderFrame(lastLogMs));
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(detail::shouldLogHeaderFrame(lastLogMs));
  }
  lastLogMs -= 1000;  // as if a second had passed
  EXPECT_TRUE(detail::shouldLogHeaderFrame(lastLogMs));
}

}  // namespace
}  // namespace apache::thrift
