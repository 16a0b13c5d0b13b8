#pragma once
// The client-side handle of a server stream of T: the consumer end of a
// ClientStreamBridge, the function that decodes each payload into a T, and
// the buffer options of the call.
//
// subscribeExTry moves the stream into a continuation that drains the
// bridge on the given executor and calls the callback with one Try<T> per
// element, then once with an empty Try (completion) or an exception (the
// stream's error, or an element that failed to decode), after which it is
// never called again. The stream starts with `chunkSize` credits (the
// request carried them); once half of them are used, or 16384 payload bytes
// arrived, the used ones are granted again. A chunk size of 0 is one credit
// at a time.
//
// The returned Subscription must be cancelled and/or detached, or joined,
// before it is destroyed (fatal check otherwise; a programming error).
// `cancel` may come from any thread: once it returns, the callback is not
// running and is never called again. The callback runs under the
// subscription's lock, so a thread that cancels must not hold a lock that
// the callback waits for.
//
// Destroying a stream that was never subscribed cancels it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <glog/logging.h>

#include "corval/Executor.h"
#include "corval/Try.h"
#include "corval/Unit.h"
#include "corval/futures/Future.h"
#include "corval/futures/Promise.h"
#include "thrift/lib/cpp2/async/ClientStreamBridge.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

namespace detail {
// Payload bytes after which the used credits are granted again.
inline constexpr std::uint64_t kRequestCreditPayloadSize = 16384;
// True at most once per second per `lastLogMs` (the winner of a race).
bool shouldLogHeaderFrame(std::atomic<std::int64_t>& lastLogMs) noexcept;
}  // namespace detail

template <typename T>
class ClientBufferedStream {
 public:
  using DecodeFn = corval::Try<T> (*)(corval::Try<StreamPayload>&&);

 private:
  struct SharedState {
    explicit SharedState(detail::ClientStreamBridge* bridge) : bridgeRef(bridge) {
      finished = promise.getSemiFuture();
    }
    corval::Promise<corval::Unit> promise;
    corval::SemiFuture<corval::Unit> finished;
    // Held while the callback runs and while cancelling: after `cancel`
    // no callback runs.
    std::recursive_mutex callbackMutex;
    // Drops a reference only; the consumer's cancel is explicit.
    detail::ClientStreamBridge::Ptr bridgeRef;
  };

 public:
  class Subscription {
   public:
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      CHECK(!state_) << "Subscription has to be joined/detached";
      state_ = std::move(other.state_);
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { CHECK(!state_) << "Subscription has to be joined/detached"; }

    // Any thread. Asks the server to cancel; the callback is not called
    // after this returns (not even with the completion).
    void cancel() {
      CHECK(state_);
      std::lock_guard<std::recursive_mutex> lock(state_->callbackMutex);
      state_->bridgeRef->cancel();
    }
    // Lets the continuation run on by itself.
    void detach() { state_.reset(); }
    // Waits until the continuation has ended. Not on the executor's thread.
    void join() {
      CHECK(state_);
      std::move(state_->finished).wait();
      state_.reset();
    }

   private:
    friend class ClientBufferedStream;
    explicit Subscription(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
    std::shared_ptr<SharedState> state_;
  };

  // No bridge: subscribing is a programming error.
  ClientBufferedStream() = default;
  ClientBufferedStream(detail::ClientStreamBridge::ClientPtr bridge, DecodeFn decode,
                       const BufferOptions& bufferOptions)
      : streamBridge_(std::move(bridge)), decode_(decode), bufferOptions_(bufferOptions) {}
  ClientBufferedStream(ClientBufferedStream&&) noexcept = default;
  ClientBufferedStream& operator=(ClientBufferedStream&&) noexcept = default;

  bool hasBridge() const noexcept { return streamBridge_ != nullptr; }
  const BufferOptions& bufferOptions() const noexcept { return bufferOptions_; }

  // `callback(Try<T>&&)` runs on `executor`, one call at a time; it must not
  // throw. Consumes the stream.
  template <typename F>
  Subscription subscribeExTry(corval::Executor::KeepAlive<> executor, F&& callback) && {
    CHECK_EQ(bufferOptions_.memSize, 0u)
        << "MemoryBufferSize only supported by AsyncGenerator subscription";
    CHECK(streamBridge_) << "subscribing to a stream without a bridge";
    CHECK(executor) << "subscribing without an executor";
    // The consumer's cancel-on-drop now belongs to the subscription.
    detail::ClientStreamBridge* bridge = streamBridge_.release();
    std::int32_t chunkSize = bufferOptions_.chunkSize;
    if (chunkSize <= 0) {
      bridge->requestN(1);
      chunkSize = 1;
    }
    auto state = std::make_shared<SharedState>(bridge);
    auto* continuation = new Continuation<std::decay_t<F>>(
        executor.copy(), std::forward<F>(callback), decode_, chunkSize, state);
    continuation->scheduleRun(std::move(executor));
    return Subscription(std::move(state));
  }

 private:
  template <typename F>
  class Continuation final : public detail::ClientStreamConsumer {
   public:
    Continuation(corval::Executor::KeepAlive<> executor, F&& callback, DecodeFn decode,
                 std::int32_t chunkSize, std::shared_ptr<SharedState> state)
        : executor_(std::move(executor)),
          callback_(std::move(callback)),
          decode_(decode),
          chunkBufferSize_(chunkSize),
          creditsLeft_(chunkSize),
          state_(std::move(state)) {}

    ~Continuation() override { state_->promise.setValue(); }

    void consume() override { scheduleRun(executor_.copy()); }
    void canceled() override { delete this; }

    // While a run is queued the task owns the continuation: an executor that
    // drops the task unrun (an event base going away) still frees it, and
    // with it the continuation's keep-alive on that executor.
    void scheduleRun(corval::Executor::KeepAlive<> executor) {
      std::move(executor).add(
          [owner = std::unique_ptr<Continuation>(this)](corval::Executor::KeepAlive<>&&) mutable {
            owner.release()->run();
          });
    }

    // On the executor: drains the bridge until it must wait, ends, or is
    // cancelled.
    void run() {
      detail::ClientStreamBridge& bridge = *state_->bridgeRef;
      detail::MessageQueue<corval::Try<StreamPayload>> queue;
      for (;;) {
        std::unique_lock<std::recursive_mutex> lock(state_->callbackMutex);
        if (bridge.isCanceled()) {
          break;
        }
        if (queue.empty()) {
          if (bridge.wait(this)) {
            // Armed: `consume` resumes us, `canceled` ends us (and may have
            // done so already, on another thread).
            return;
          }
          queue = bridge.getMessages();
          if (queue.empty()) {
            break;
          }
        }
        corval::Try<StreamPayload>& message = queue.front();
        if (message.isEmpty()) {
          callback_(corval::Try<T>());
          break;
        }
        if (message.hasValue() && !message.value().payload) {
          static std::atomic<std::int64_t> lastLogMs{0};
          if (detail::shouldLogHeaderFrame(lastLogMs)) {
            LOG(WARNING) << "Dropping unhandled stream header frame";
          }
          queue.pop();
          continue;
        }
        if (message.hasValue()) {
          payloadDataSize_ += message.value().payload->computeChainDataLength();
        }
        corval::Try<T> decoded = decode_(std::move(message));
        queue.pop();
        const bool failed = decoded.hasException();
        callback_(std::move(decoded));
        if (failed) {
          break;
        }
        --creditsLeft_;
        if (creditsLeft_ <= chunkBufferSize_ / 2 ||
            payloadDataSize_ >= detail::kRequestCreditPayloadSize) {
          bridge.requestN(chunkBufferSize_ - creditsLeft_);
          creditsLeft_ = chunkBufferSize_;
          payloadDataSize_ = 0;
        }
      }
      queue.clear();
      delete this;
    }

   private:
    corval::Executor::KeepAlive<> executor_;
    F callback_;
    DecodeFn decode_;
    std::int32_t chunkBufferSize_;
    std::int32_t creditsLeft_;
    std::uint64_t payloadDataSize_ = 0;
    std::shared_ptr<SharedState> state_;
  };

  detail::ClientStreamBridge::ClientPtr streamBridge_;
  DecodeFn decode_ = nullptr;
  BufferOptions bufferOptions_;
};

}  // namespace apache::thrift
