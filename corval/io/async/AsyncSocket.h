#pragma once

// AsyncSocket: a non-blocking TCP connection on an event base.
//
// Life cycle: UNINIT -> CONNECTING -> ESTABLISHED -> CLOSED, or ERROR after a
// failure. The address constructor starts connecting at once, without a
// connect callback; writes issued while connecting are queued and sent once
// the connection is up. A failed connect fails the queued writes and reaches
// the read callback (through readErr, also when one is installed later).
//
// Writes: every write completes exactly once, through writeSuccess or through
// writeErr with the bytes of that write already sent; they complete in the
// order issued, possibly before the write call returns. Sends never raise
// SIGPIPE, and a chain of more than IOV_MAX buffers goes out in slices of
// IOV_MAX. `write` and `writev` send the caller's memory in place: it must
// stay valid until the write completes. A failed write closes the socket
// (close-on-failed-write, the default); with that setting off the socket
// stays open for reading, fails every pending write, and refuses later
// writes, since the byte stream it was sending is broken. A send time-out, or
// a connect time-out, always fails and closes the socket.
//
// Reads go to the ReadCallback in the mode it asks for (single buffer,
// movable IOBuf, or vector); end of stream gives readEOF, an error readErr.
//
// Threads: everything happens on the event base's thread. Owners release the
// socket through destroy() (AsyncSocket::UniquePtr does), which closes it at
// once; the memory goes when the last DestructorGuard is released.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncTimeout.h"
#include "corval/io/async/AsyncTransport.h"
#include "corval/io/async/EventHandler.h"
#include "corval/net/NetworkSocket.h"

namespace corval {

class AsyncSocket : public AsyncTransport {
 public:
  using UniquePtr = std::unique_ptr<AsyncSocket, Destructor>;

  class ConnectCallback {
   public:
    virtual ~ConnectCallback() = default;
    virtual void connectSuccess() noexcept = 0;
    virtual void connectErr(const AsyncSocketException& ex) noexcept = 0;
  };

  enum class StateEnum : uint8_t { UNINIT, CONNECTING, ESTABLISHED, CLOSED, ERROR };

  // Unconnected; connect() later.
  explicit AsyncSocket(EventBase* eventBase);
  // Starts connecting to `address` at once, without a connect callback, with
  // a connect time-out in milliseconds (0: none). The zero-copy flag is
  // accepted for interface compatibility; sends always copy.
  AsyncSocket(EventBase* eventBase, const SocketAddress& address, uint32_t connectTimeout = 0,
              bool useZeroCopy = false);
  // Adopts a connected socket (made non-blocking here); closes it when done.
  AsyncSocket(EventBase* eventBase, NetworkSocket fd);

  template <typename... Args>
  static UniquePtr newSocket(Args&&... args) {
    return UniquePtr(new AsyncSocket(std::forward<Args>(args)...));
  }

  // Connects an UNINIT socket; `callback` (may be null) is told the outcome,
  // possibly before connect returns. `timeout` in milliseconds, 0: none.
  void connect(ConnectCallback* callback, const SocketAddress& address,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // Closes at once (closeNow), then releases the object.
  void destroy() override;

  // ---- AsyncReader / AsyncWriter ----
  void setReadCB(ReadCallback* callback) override;
  ReadCallback* getReadCallback() const override { return readCallback_; }
  void setReadCallback(ReadCallback* callback) { setReadCB(callback); }

  void write(WriteCallback* callback, const void* buf, std::size_t bytes,
             WriteFlags flags = WriteFlags::NONE) override;
  void writev(WriteCallback* callback, const iovec* vec, std::size_t count,
              WriteFlags flags = WriteFlags::NONE) override;
  void writeChain(WriteCallback* callback, std::unique_ptr<IOBuf>&& buf,
                  WriteFlags flags = WriteFlags::NONE) override;

  // ---- AsyncTransport ----
  void close() override;
  void closeNow() override;
  void closeWithReset() override;
  void shutdownWrite() override;
  void shutdownWriteNow() override;

  bool good() const override;
  bool readable() const override;
  bool connecting() const override { return state_ == StateEnum::CONNECTING; }
  bool error() const override { return state_ == StateEnum::ERROR; }

  void attachEventBase(EventBase* eventBase) override;
  void detachEventBase() override;
  bool isDetachable() const override;
  EventBase* getEventBase() const override { return eventBase_; }

  void setSendTimeout(uint32_t milliseconds) override;
  uint32_t getSendTimeout() const override { return sendTimeout_; }

  void getLocalAddress(SocketAddress* address) const override;
  void getPeerAddress(SocketAddress* address) const override;

  std::size_t getAppBytesWritten() const override { return appBytesWritten_; }
  std::size_t getAppBytesReceived() const override { return appBytesReceived_; }

  // ---- Socket settings ----
  void setCloseOnFailedWrite(bool close) noexcept { closeOnFailedWrite_ = close; }
  bool getCloseOnFailedWrite() const noexcept { return closeOnFailedWrite_; }
  // TCP_NODELAY; returns 0 or the errno of the failure.
  int setNoDelay(bool noDelay);
  // Reads done per readiness event before yielding to other events.
  void setMaxReadsPerEvent(uint16_t reads) noexcept { maxReadsPerEvent_ = reads == 0 ? 1 : reads; }

  StateEnum getState() const noexcept { return state_; }
  NetworkSocket getNetworkSocket() const noexcept { return fd_; }
  std::size_t getWriteQueueSize() const noexcept { return writeQueue_.size(); }

 protected:
  ~AsyncSocket() override;

 private:
  struct WriteRequest {
    WriteCallback* callback;
    std::unique_ptr<IOBuf> buf;
    std::size_t written;
    WriteFlags flags;
  };

  enum class WriteResult { Done, WouldBlock, Failed };

  class IoHandler : public EventHandler {
   public:
    explicit IoHandler(AsyncSocket& socket, EventBase* eventBase)
        : EventHandler(eventBase), socket_(socket) {}
    void handlerReady(uint16_t events) noexcept override { socket_.ioReady(events); }

   private:
    AsyncSocket& socket_;
  };

  class Timeout : public AsyncTimeout {
   public:
    explicit Timeout(AsyncSocket& socket, EventBase* eventBase)
        : AsyncTimeout(eventBase), socket_(socket) {}
    void timeoutExpired() noexcept override { socket_.timeoutExpired(); }

   private:
    AsyncSocket& socket_;
  };

  void startConnect(const SocketAddress& address, std::chrono::milliseconds timeout);
  void connectSucceeded();
  void ioReady(uint16_t events) noexcept;
  void timeoutExpired() noexcept;
  void handleConnect();
  void handleRead();
  void handleWrite();
  WriteResult writeSome(WriteRequest& request, int* errnoOut);
  void afterWritesDrained();
  void writeFailed(const AsyncSocketException& ex);
  void failAll(const AsyncSocketException& ex);
  void failAllWrites(const AsyncSocketException& ex);
  void refuseWrite(WriteCallback* callback);
  void updateEventRegistration();
  void rescheduleSendTimeout();
  void closeFd() noexcept;

  EventBase* eventBase_;
  NetworkSocket fd_;
  StateEnum state_ = StateEnum::UNINIT;
  SocketAddress address_;
  IoHandler ioHandler_;
  Timeout timeout_;

  ConnectCallback* connectCallback_ = nullptr;
  std::chrono::milliseconds connectTimeout_{0};
  ReadCallback* readCallback_ = nullptr;
  std::deque<WriteRequest> writeQueue_;
  std::optional<AsyncSocketException> failure_;
  std::optional<AsyncSocketException> writeFailure_;

  uint32_t sendTimeout_ = 0;
  uint16_t maxReadsPerEvent_ = 16;
  bool closeOnFailedWrite_ = true;
  bool shutRead_ = false;
  bool shutWrite_ = false;
  bool shutWritePending_ = false;
  bool closePending_ = false;

  std::size_t appBytesWritten_ = 0;
  std::size_t appBytesReceived_ = 0;
};

}  // namespace corval
