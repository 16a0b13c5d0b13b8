#pragma once
// The lock-free machinery under the stream and sink bridges: two
// one-directional message queues, each one atomic word, joined in one
// reference-counted object whose two ends live on different threads.
//
// AtomicQueue<Consumer, Message>: a word whose two low bits give the state
// (EMPTY, CONSUMER: a consumer is armed, TAIL: messages are queued, CLOSED)
// and whose other bits point at the armed consumer or the newest node. Any
// number of threads may push; one owner waits and takes the messages. Every
// operation is one compare-and-swap or exchange loop. A consumer's `consume`
// (a message arrived while it was armed) and `canceled` (the queue closed
// while it was armed) run on the thread that caused them, after the change.
//
// TwoWayBridge<ClientConsumer, ClientMessage, ServerConsumer, ServerMessage,
// Derived>: the client-side queue (transport to consumer), the server-side
// queue (consumer to transport) and an atomic reference count that starts
// at 1; the last release deletes the Derived object.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include <glog/logging.h>

namespace apache::thrift::detail {

// Messages taken from an AtomicQueue, oldest first. Owns its nodes.
template <typename Message>
class QueueNode {
 public:
  explicit QueueNode(Message&& message) : value(std::move(message)) {}
  Message value;
  QueueNode* next = nullptr;
};

template <typename Message>
class MessageQueue {
  using Node = QueueNode<Message>;

 public:
  MessageQueue() noexcept = default;
  // Takes a list linked from the newest to the oldest node.
  explicit MessageQueue(Node* newest) noexcept {
    while (newest != nullptr) {
      Node* next = newest->next;
      newest->next = head_;
      head_ = newest;
      newest = next;
    }
  }
  MessageQueue(MessageQueue&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  MessageQueue& operator=(MessageQueue&& other) noexcept {
    if (this != &other) {
      clear();
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue() { clear(); }

  bool empty() const noexcept { return head_ == nullptr; }
  Message& front() noexcept { return head_->value; }
  // Destroys the oldest message.
  void pop() noexcept { delete std::exchange(head_, head_->next); }
  void clear() noexcept {
    while (!empty()) {
      pop();
    }
  }

 private:
  Node* head_ = nullptr;
};

template <typename Consumer, typename Message>
class AtomicQueue {
  using Node = QueueNode<Message>;

 public:
  enum Type : std::uintptr_t { EMPTY = 0, CONSUMER = 1, TAIL = 2, CLOSED = 3 };
  static constexpr std::uintptr_t kTypeMask = 3;

  AtomicQueue() noexcept = default;
  AtomicQueue(const AtomicQueue&) = delete;
  AtomicQueue& operator=(const AtomicQueue&) = delete;
  ~AtomicQueue() {
    std::uintptr_t word = word_.load(std::memory_order_acquire);
    if ((word & kTypeMask) == TAIL) {
      MessageQueue<Message> dropped(nodeOf(word));
    }
  }

  // Queues `message`; wakes an armed consumer; drops it when closed.
  void push(Message&& message) {
    auto* node = new Node(std::move(message));
    static_assert(alignof(Node) >= 4);
    std::uintptr_t word = word_.load(std::memory_order_acquire);
    for (;;) {
      switch (word & kTypeMask) {
        case EMPTY:
        case CONSUMER:
          node->next = nullptr;
          break;
        case TAIL:
          node->next = nodeOf(word);
          break;
        default:  // CLOSED
          delete node;
          return;
      }
      if (word_.compare_exchange_weak(word, reinterpret_cast<std::uintptr_t>(node) | TAIL,
                                      std::memory_order_acq_rel, std::memory_order_acquire)) {
        if ((word & kTypeMask) == CONSUMER) {
          consumerOf(word)->consume();
        }
        return;
      }
    }
  }

  // Arms `consumer`: true when armed (or, closed, after its `canceled`
  // ran); false when messages wait (take them with getMessages).
  bool wait(Consumer* consumer) {
    std::uintptr_t word = word_.load(std::memory_order_acquire);
    for (;;) {
      switch (word & kTypeMask) {
        case EMPTY:
        case CONSUMER:
          if (word_.compare_exchange_weak(word,
                                          reinterpret_cast<std::uintptr_t>(consumer) | CONSUMER,
                                          std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
          }
          break;
        case TAIL:
          return false;
        default:  // CLOSED
          consumer->canceled();
          return true;
      }
    }
  }

  // Closes for good: an armed consumer is told `canceled`, queued messages
  // are destroyed oldest first.
  void close() {
    std::uintptr_t word = word_.exchange(CLOSED, std::memory_order_acq_rel);
    switch (word & kTypeMask) {
      case CONSUMER:
        consumerOf(word)->canceled();
        break;
      case TAIL: {
        MessageQueue<Message> dropped(nodeOf(word));
        break;
      }
      default:
        break;
    }
  }

  // The queued messages, oldest first; empty when closed (it stays closed).
  // Only the owner calls it, never while its consumer is armed.
  MessageQueue<Message> getMessages() {
    std::uintptr_t word = word_.exchange(EMPTY, std::memory_order_acq_rel);
    switch (word & kTypeMask) {
      case TAIL:
        return MessageQueue<Message>(nodeOf(word));
      case CLOSED:
        // Closed again at once; whatever arrived in between is cancelled.
        close();
        return {};
      case CONSUMER:
        LOG(DFATAL) << "getMessages while the consumer is armed";
        return {};
      default:
        return {};
    }
  }

  bool isClosed() const noexcept { return word_.load(std::memory_order_acquire) == CLOSED; }

 private:
  static Node* nodeOf(std::uintptr_t word) noexcept {
    return reinterpret_cast<Node*>(word & ~kTypeMask);
  }
  static Consumer* consumerOf(std::uintptr_t word) noexcept {
    return reinterpret_cast<Consumer*>(word & ~kTypeMask);
  }

  std::atomic<std::uintptr_t> word_{EMPTY};
};

template <typename ClientConsumer, typename ClientMessage, typename ServerConsumer,
          typename ServerMessage, typename Derived>
class TwoWayBridge {
 public:
  // Drops one reference.
  struct Deleter {
    void operator()(Derived* bridge) const noexcept { bridge->decref(); }
  };
  using Ptr = std::unique_ptr<Derived, Deleter>;

  TwoWayBridge(const TwoWayBridge&) = delete;
  TwoWayBridge& operator=(const TwoWayBridge&) = delete;

  // A new counted reference.
  Ptr copy() {
    incref();
    return Ptr(static_cast<Derived*>(this));
  }

 protected:
  TwoWayBridge() noexcept = default;
  virtual ~TwoWayBridge() = default;

  void incref() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
  void decref() noexcept {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete static_cast<Derived*>(this);
    }
  }

  void clientPush(ClientMessage&& message) { clientQueue_.push(std::move(message)); }
  bool clientWait(ClientConsumer* consumer) { return clientQueue_.wait(consumer); }
  MessageQueue<ClientMessage> clientGetMessages() { return clientQueue_.getMessages(); }
  void clientClose() { clientQueue_.close(); }
  bool isClientClosed() const noexcept { return clientQueue_.isClosed(); }

  void serverPush(ServerMessage&& message) { serverQueue_.push(std::move(message)); }
  bool serverWait(ServerConsumer* consumer) { return serverQueue_.wait(consumer); }
  MessageQueue<ServerMessage> serverGetMessages() { return serverQueue_.getMessages(); }
  void serverClose() { serverQueue_.close(); }
  bool isServerClosed() const noexcept { return serverQueue_.isClosed(); }

 private:
  AtomicQueue<ClientConsumer, ClientMessage> clientQueue_;
  AtomicQueue<ServerConsumer, ServerMessage> serverQueue_;
  // Wider than the two references a stream needs: sink tasks hold their own.
  std::atomic<std::uint32_t> refCount_{1};
};

}  // namespace apache::thrift::detail
