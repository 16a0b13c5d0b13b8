/*
 * Implements the device client over a generated Thrift client whose replies are handled on the
 * given event loop. A subscribe call returns its handle at once; when the reply comes, a
 * continuation either reports the failure or attaches the stream to the state it shares with the
 * handle. The mutex and flag in that state settle the race between an arriving stream and a handle
 * being destroyed. defaultDeviceConnector puts the socket, channel and client together for one
 * event loop.
 */
#include "VeskarNative/VeskarDeviceClient.h"

#include <mutex>
#include <optional>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "generated/VeskarServiceAsyncClient.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"

#include "VeskarNative/AdbProcedure.h"

namespace veskar {
namespace {

using VeskarThrift::VeskarServiceAsyncClient;

// One subscribed stream of T. The stream arrives later, on the event loop;
// a handle destroyed before then leaves `active` false, so the stream is
// dropped (which cancels it) instead of subscribed.
template <typename T>
class SubscribedStream final : public DeviceStream {
 public:
  using Subscription = typename apache::thrift::ClientBufferedStream<T>::Subscription;

  // Owned jointly by the handle and the pending continuation, so it outlives whichever goes first.
  // The mutex guards both other fields; active turns false once, in the handle's destructor, and
  // never true again.
  struct Shared {
    std::mutex mutex;
    bool active = true;
    std::optional<Subscription> subscription;
  };

  SubscribedStream() : shared_(std::make_shared<Shared>()) {}

  ~SubscribedStream() override {
    std::optional<Subscription> subscription;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->active = false;
      subscription = std::move(shared_->subscription);
      // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
      shared_->subscription.reset();
    }
    // Outside the lock: cancel waits for an element callback in progress.
    if (subscription) {
      subscription->cancel();
      // A Thrift subscription has to be joined or detached before it is destroyed; detaching does
      // not wait for the stream to finish.
      subscription->detach();
    }
  }

  const std::shared_ptr<Shared>& shared() const { return shared_; }

  // Tells `onFailure` why the stream will not come, unless the handle is
  // gone (its owner dropped the stream on purpose).
  static void fail(const std::shared_ptr<Shared>& shared, const corval::exception_wrapper& error,
                   const DeviceClient::SubscriptionFailedCallback& onFailure) {
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->active) {
        return;
      }
    }
    // Called without the lock, since onFailure may destroy the handle, whose destructor takes the
    // same mutex.
    if (onFailure) {
      onFailure(error);
    }
  }

  // Subscribes `stream` with `onElement` unless the handle is gone.
  template <typename OnElement>
  static void attach(const std::shared_ptr<Shared>& shared, corval::EventBase& eventBase,
                     apache::thrift::ClientBufferedStream<T>&& stream, OnElement onElement) {
    // Held until the subscription is stored, so a destructor on another thread either finds it
    // there to cancel or has already cleared active.
    std::lock_guard lock(shared->mutex);
    if (!shared->active) {
      return;
    }
    shared->subscription.emplace(std::move(stream).subscribeExTry(
        corval::Executor::getKeepAliveToken(&eventBase),
        [onElement = std::move(onElement)](corval::Try<T>&& element) mutable {
          // The end and a failure of the stream are not reported.
          if (element.hasValue()) {
            onElement(std::move(element).value());
          }
        }));
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class VeskarDeviceClient final : public DeviceClient {
 public:
  VeskarDeviceClient(corval::EventBase& eventBase, std::unique_ptr<VeskarServiceAsyncClient> client)
      : eventBase_(eventBase), client_(std::move(client)) {}

  // Calls done on the event loop for either outcome; an empty exception_wrapper means that the
  // heartbeat succeeded.
  void heartbeat(HeartbeatCallback done) override {
    client_->heartbeatSemiFuture()
        .via(&eventBase_)
        .thenTry([done = std::move(done)](corval::Try<corval::Unit>&& result) mutable {
          done(result.hasException() ? std::move(result.exception())
                                     : corval::exception_wrapper());
        });
  }

  std::unique_ptr<DeviceStream> subscribeToVideo(uint16_t width, uint16_t height, int32_t bitRate,
                                                 VideoPacketCallback onPacket,
                                                 SubscriptionFailedCallback onFailure) override {
    using Stream = SubscribedStream<VeskarThrift::VideoPacket>;
    auto handle = std::make_unique<Stream>();
    // The continuation captures this pointer and the shared state instead of the client object, so
    // it does not touch the client's members when it runs.
    corval::EventBase* eventBase = &eventBase_;
    // The sizes go out as signed 16-bit numbers: values up to 32767 are unchanged, while 40000
    // would be sent as -25536.
    client_
        ->subscribeToVideoSemiFuture(static_cast<int16_t>(width), static_cast<int16_t>(height),
                                     bitRate)
        .via(eventBase)
        .thenTry([shared = handle->shared(), eventBase, onPacket = std::move(onPacket),
                  onFailure = std::move(onFailure)](
                     corval::Try<VeskarServiceAsyncClient::VideoStream>&& stream) mutable {
          if (stream.hasException()) {
            Stream::fail(shared, stream.exception(), onFailure);
          }
          // Covers a failure already reported above as well as a Try that holds neither a value
          // nor an exception.
          if (!stream.hasValue()) {
            return;
          }
          Stream::attach(shared, *eventBase, std::move(stream).value(),
                         [onPacket = std::move(onPacket)](VeskarThrift::VideoPacket&& packet) {
                           onPacket(packet.timestampInNanoseconds, std::move(packet.data));
                         });
        });
    return handle;
  }

  // Takes the same path as subscribeToVideo, but each element is a string that goes to onTrace
  // whole.
  std::unique_ptr<DeviceStream> subscribeToTrace(std::string traceConfig, TraceCallback onTrace,
                                                 SubscriptionFailedCallback onFailure) override {
    using Stream = SubscribedStream<std::string>;
    auto handle = std::make_unique<Stream>();
    corval::EventBase* eventBase = &eventBase_;
    client_->subscribeToTraceSemiFuture(traceConfig)
        .via(eventBase)
        .thenTry([shared = handle->shared(), eventBase, onTrace = std::move(onTrace),
                  onFailure = std::move(onFailure)](
                     corval::Try<VeskarServiceAsyncClient::TraceStream>&& stream) mutable {
          if (stream.hasException()) {
            Stream::fail(shared, stream.exception(), onFailure);
          }
          if (!stream.hasValue()) {
            return;
          }
          Stream::attach(shared, *eventBase, std::move(stream).value(),
                         [onTrace = std::move(onTrace)](std::string&& trace) {
                           onTrace(std::move(trace));
                         });
        });
    return handle;
  }

 private:
  // Borrowed, not owned: the event loop has to outlive this client and the continuations it has
  // started.
  corval::EventBase& eventBase_;
  std::unique_ptr<VeskarServiceAsyncClient> client_;
};

}  // namespace

DeviceConnector defaultDeviceConnector() {
  // The connector captures nothing, so it can be called repeatedly, and each call makes its own
  // socket, channel and client.
  return [](corval::EventBase& eventBase) -> std::unique_ptr<DeviceClient> {
    corval::SocketAddress address;
    address.setFromIpPort(kServiceAddress, kServicePort);
    // The connect runs on; a failed one makes the first heartbeat fail.
    corval::AsyncTransport::UniquePtr socket(
        new corval::AsyncSocket(&eventBase, address, 0, false));
    // The channel uses delayed destruction, so the shared pointer needs this deleter in place of a
    // plain delete; release passes the ownership on from the unique pointer.
    std::shared_ptr<apache::thrift::RequestChannel> channel(
        apache::thrift::RocketClientChannel::newChannel(std::move(socket)).release(),
        corval::DelayedDestruction::Destructor());
    return std::make_unique<VeskarDeviceClient>(
        eventBase, std::make_unique<VeskarServiceAsyncClient>(std::move(channel)));
  };
}

}  // namespace veskar
