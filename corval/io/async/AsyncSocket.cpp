/*
 * Runs one non-blocking TCP stream from connect to close, driven by readiness events and one
 * timer. Whether a connect attempt or a blocked write is pending, ioReady() and timeoutExpired()
 * choose the action from state_. Writes go straight to the kernel when nothing is queued; the rest
 * waits in writeQueue_ in call order until handleWrite() drains it, after which a delayed shutdown
 * or close takes place. updateEventRegistration() derives the wanted events from the shared state,
 * so code that changes that state calls it afterwards. Fatal errors meet in failAll(), which
 * closes the descriptor before it reports to the callbacks.
 */
#include "corval/io/async/AsyncSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <glog/logging.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "corval/io/async/EventBase.h"
#include "corval/net/NetOps.h"

namespace corval {

namespace {

// Drops the first `n` bytes of `chain` (null once everything is gone).
void consume(std::unique_ptr<IOBuf>& chain, std::size_t n) {
  // Whole elements are popped and a partly sent one is trimmed. With lengths 3 and 5 and n = 4,
  // the first goes, n becomes 1, and the second keeps its last 4 bytes. When n reaches 0 at an
  // element boundary the loop goes on past empty elements, so a fully sent chain ends as null.
  while (chain) {
    std::size_t len = chain->length();
    if (len > n) {
      chain->trimStart(n);
      return;
    }
    n -= len;
    std::unique_ptr<IOBuf> rest = chain->pop();
    chain = std::move(rest);
    if (n == 0 && chain && chain->length() != 0) {
      return;
    }
  }
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

AsyncSocket::AsyncSocket(EventBase* eventBase)
    : eventBase_(eventBase), ioHandler_(*this, eventBase), timeout_(*this, eventBase) {}

AsyncSocket::AsyncSocket(EventBase* eventBase, const SocketAddress& address,
                         uint32_t connectTimeout, bool /*useZeroCopy*/)
    : AsyncSocket(eventBase) {
  // No callback can exist yet, so nothing is called back from here: a
  // failure is stored and reported to the writes and read callback to come.
  startConnect(address, std::chrono::milliseconds(connectTimeout));
}

// Adopts an open descriptor as an established stream. No events are registered yet; that happens
// once a read callback is set or a write blocks. address_ stays empty, which makes
// getPeerAddress() ask the kernel.
AsyncSocket::AsyncSocket(EventBase* eventBase, NetworkSocket fd) : AsyncSocket(eventBase) {
  fd_ = fd;
  netops::set_socket_non_blocking(fd_);
  netops::set_socket_close_on_exec(fd_);
  ioHandler_.changeHandlerFD(fd_);
  state_ = StateEnum::ESTABLISHED;
}

AsyncSocket::~AsyncSocket() { closeFd(); }

// Reports to pending callbacks through closeNow() before giving the object up, whereas the
// destructor only releases the descriptor and tells nobody.
void AsyncSocket::destroy() {
  closeNow();
  DelayedDestruction::destroy();
}

// ---- Connecting ----

void AsyncSocket::connect(ConnectCallback* callback, const SocketAddress& address,
                          std::chrono::milliseconds timeout) {
  DestructorGuard guard(this);
  if (state_ != StateEnum::UNINIT) {
    if (callback != nullptr) {
      callback->connectErr(AsyncSocketException(
          AsyncSocketException::ALREADY_OPEN, "connect() called with socket in invalid state"));
    }
    return;
  }
  // Stored before the attempt starts, because startConnect() can succeed or fail at once and then
  // calls it before connect() returns.
  connectCallback_ = callback;
  startConnect(address, timeout);
}

void AsyncSocket::startConnect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  address_ = address;
  connectTimeout_ = timeout;
  // Set before the first check that can fail, so that each failure below moves from CONNECTING to
  // ERROR through failAll().
  state_ = StateEnum::CONNECTING;
  if (!address.isFamilyInet()) {
    failAll(AsyncSocketException(AsyncSocketException::BAD_ARGS,
                                 "connect() called with an address that is not IPv4 or IPv6"));
    return;
  }
  fd_ = netops::socket(address.getFamily(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (!fd_.valid()) {
    failAll(AsyncSocketException(AsyncSocketException::INTERNAL_ERROR, "failed to create socket",
                                 errno));
    return;
  }
  ioHandler_.changeHandlerFD(fd_);
  if (netops::connect(fd_, address.getSockaddr(), address.getActualSize()) == 0) {
    connectSucceeded();
    return;
  }
  // Saved at once, since building the message below may change errno.
  int err = errno;
  if (err != EINPROGRESS) {
    failAll(AsyncSocketException(AsyncSocketException::NOT_OPEN,
                                 "connect to " + address.describe() + " failed immediately", err));
    return;
  }
  // EINPROGRESS means the handshake is under way. The socket turns writable when it ends, well or
  // badly, and handleConnect() then finds out which. A timeout of 0 sets no timer, leaving the
  // wait to the kernel's own limit.
  updateEventRegistration();
  if (timeout.count() > 0) {
    timeout_.scheduleTimeout(timeout);
  }
}

// Writability alone does not prove success: SO_ERROR holds the result of a non-blocking connect.
// If getsockopt() itself fails, its errno is taken as the connect error.
void AsyncSocket::handleConnect() {
  int err = 0;
  socklen_t len = sizeof(err);
  if (netops::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    err = errno;
  }
  if (err != 0) {
    failAll(AsyncSocketException(AsyncSocketException::NOT_OPEN,
                                 "connect to " + address_.describe() + " failed", err));
    return;
  }
  connectSucceeded();
}

void AsyncSocket::connectSucceeded() {
  // The callback below may destroy the socket; the guard keeps the members valid until this method
  // returns.
  DestructorGuard guard(this);
  // The same timer later serves the send timeout, so the connect deadline must be gone before any
  // write can block.
  timeout_.cancelTimeout();
  state_ = StateEnum::ESTABLISHED;
  updateEventRegistration();
  if (ConnectCallback* callback = connectCallback_) {
    connectCallback_ = nullptr;
    callback->connectSuccess();
  }
  // Writes made during the connect were only queued, so they are sent from here. The state is read
  // again because connectSuccess() may have closed the socket.
  if (state_ == StateEnum::ESTABLISHED && !writeQueue_.empty()) {
    handleWrite();
  }
}

// ---- Events ----

void AsyncSocket::ioReady(uint16_t events) noexcept {
  DestructorGuard guard(this);
  // While connecting, only the connect result matters. The return also keeps one event from being
  // used both for the connect and for a write.
  if (state_ == StateEnum::CONNECTING) {
    if ((events & EventHandler::WRITE) != 0) {
      handleConnect();
    }
    return;
  }
  if ((events & EventHandler::READ) != 0 && state_ == StateEnum::ESTABLISHED) {
    handleRead();
  }
  // The read callbacks may have closed or failed the socket, so the state is checked again before
  // writing.
  if ((events & EventHandler::WRITE) != 0 && state_ == StateEnum::ESTABLISHED) {
    handleWrite();
  }
}

// state_ tells what the single timer was guarding: the connect attempt, or a queued write that
// made no progress. Both end the socket through failAll(), regardless of closeOnFailedWrite_.
void AsyncSocket::timeoutExpired() noexcept {
  DestructorGuard guard(this);
  if (state_ == StateEnum::CONNECTING) {
    failAll(AsyncSocketException(AsyncSocketException::TIMED_OUT,
                                 "connect to " + address_.describe() + " timed out after " +
                                     std::to_string(connectTimeout_.count()) + "ms"));
  } else if (state_ == StateEnum::ESTABLISHED && !writeQueue_.empty()) {
    failAll(AsyncSocketException(AsyncSocketException::TIMED_OUT,
                                 "write timed out after " + std::to_string(sendTimeout_) + "ms"));
  }
}

// Computes the full event set anew and touches the handler only when it differs. An established
// socket with a reader and a blocked write wants READ and WRITE; once the queue empties, it goes
// back to READ. Without an event base or a descriptor it does nothing, and attachEventBase() calls
// it again later.
void AsyncSocket::updateEventRegistration() {
  if (eventBase_ == nullptr || !fd_.valid()) {
    return;
  }
  uint16_t wanted = EventHandler::NONE;
  if (state_ == StateEnum::CONNECTING) {
    wanted |= EventHandler::WRITE;
  } else if (state_ == StateEnum::ESTABLISHED) {
    if (readCallback_ != nullptr && !shutRead_) {
      wanted |= EventHandler::READ;
    }
    if (!writeQueue_.empty()) {
      wanted |= EventHandler::WRITE;
    }
  }
  uint16_t current = ioHandler_.getRegisteredEvents() & EventHandler::READ_WRITE;
  if (wanted == current) {
    return;
  }
  if (wanted == EventHandler::NONE) {
    ioHandler_.unregisterHandler();
  } else {
    // PERSIST keeps the registration after an event fires, so handlers need not register again
    // after each read or partial write.
    ioHandler_.registerHandler(wanted | EventHandler::PERSIST);
  }
}

// ---- Reading ----

void AsyncSocket::setReadCB(ReadCallback* callback) {
  if (callback == readCallback_) {
    return;
  }
  DestructorGuard guard(this);
  if (callback == nullptr) {
    readCallback_ = nullptr;
    updateEventRegistration();
    return;
  }
  switch (state_) {
    case StateEnum::CONNECTING:
    case StateEnum::ESTABLISHED:
      if (shutRead_) {
        // The stream already ended: say so to the newcomer at once.
        callback->readEOF();
        return;
      }
      readCallback_ = callback;
      updateEventRegistration();
      return;
    case StateEnum::UNINIT:
    case StateEnum::CLOSED:
    case StateEnum::ERROR:
      callback->readErr(failure_ ? *failure_
                                 : AsyncSocketException(
                                       AsyncSocketException::NOT_OPEN,
                                       "setReadCB() called with socket in invalid state"));
      return;
  }
}

void AsyncSocket::handleRead() {
  // Caps the reads per event so that a fast peer cannot hold the event loop. The callback and
  // state are fetched anew on each pass, because the previous delivery may have replaced the
  // callback or closed the socket. An interrupted recv uses up a pass too.
  for (uint16_t pass = 0; pass < maxReadsPerEvent_; ++pass) {
    ReadCallback* callback = readCallback_;
    if (callback == nullptr || state_ != StateEnum::ESTABLISHED) {
      return;
    }
    std::size_t room = 0;
    ssize_t n = 0;
    if (callback->getReadMode() == ReadCallback::ReadMode::ReadVec) {
      std::vector<iovec> iovs;
      callback->getReadBuffers(iovs);
      // The kernel rejects a vector longer than IOV_MAX, so extra entries are cut off before room
      // is summed; room must match what is really offered, as it is compared with n below.
      if (iovs.size() > IOV_MAX) {
        iovs.resize(IOV_MAX);
      }
      for (const iovec& iov : iovs) {
        room += iov.iov_len;
      }
      // A read into no room would return 0, which the code below takes for end of stream.
      if (room == 0) {
        failAll(AsyncSocketException(AsyncSocketException::BAD_ARGS,
                                     "ReadCallback::getReadBuffers() returned no room"));
        return;
      }
      msghdr msg{};
      msg.msg_iov = iovs.data();
      msg.msg_iovlen = iovs.size();
      n = netops::recvmsg(fd_, &msg, 0);
      if (n > 0) {
        appBytesReceived_ += static_cast<std::size_t>(n);
        callback->readDataAvailable(static_cast<std::size_t>(n));
      }
    } else if (callback->isBufferMovable()) {
      // The callback receives the buffer itself instead of supplying memory. room is the actual
      // tailroom, which may differ from the size asked for.
      std::unique_ptr<IOBuf> buf = IOBuf::create(callback->maxBufferSize());
      room = buf->tailroom();
      n = netops::recv(fd_, buf->writableTail(), room, 0);
      if (n > 0) {
        buf->append(static_cast<std::size_t>(n));
        appBytesReceived_ += static_cast<std::size_t>(n);
        callback->readBufferAvailable(std::move(buf));
      }
    } else {
      void* buf = nullptr;
      try {
        callback->getReadBuffer(&buf, &room);
      } catch (const std::exception& ex) {
        failAll(AsyncSocketException(AsyncSocketException::BAD_ARGS,
                                     std::string("ReadCallback::getReadBuffer() threw: ") +
                                         ex.what()));
        return;
      }
      if (buf == nullptr || room == 0) {
        failAll(AsyncSocketException(AsyncSocketException::BAD_ARGS,
                                     "ReadCallback::getReadBuffer() returned empty buffer"));
        return;
      }
      n = netops::recv(fd_, buf, room, 0);
      if (n > 0) {
        appBytesReceived_ += static_cast<std::size_t>(n);
        callback->readDataAvailable(static_cast<std::size_t>(n));
      }
    }

    if (n > 0) {
      // A short read means the kernel had no more at that moment, which saves a further call that
      // would only report EAGAIN. With room 4096, n = 1000 stops here, while n = 4096 tries again.
      if (static_cast<std::size_t>(n) < room) {
        return;  // drained for now
      }
      continue;
    }
    if (n == 0) {
      // Only the read side ends: state_ stays ESTABLISHED, so queued writes still go out. The flag
      // and registration are updated before readEOF(), which may close or destroy the socket.
      shutRead_ = true;
      if (readCallback_ == callback) {
        readCallback_ = nullptr;
      }
      updateEventRegistration();
      callback->readEOF();
      return;
    }
    int err = errno;
    if (wouldBlock(err)) {
      return;
    }
    if (err == EINTR) {
      continue;
    }
    failAll(AsyncSocketException(AsyncSocketException::INTERNAL_ERROR, "recv() failed", err));
    return;
  }
}

// Polls with a zero timeout, so it never waits. revents is not examined: a hangup or socket error
// also counts as readable, as a read would then return at once.
bool AsyncSocket::readable() const {
  if (!fd_.valid()) {
    return false;
  }
  pollfd fds[1];
  fds[0].fd = fd_.data;
  fds[0].events = POLLIN;
  fds[0].revents = 0;
  return netops::poll(fds, 1, 0) == 1;
}

// ---- Writing ----

void AsyncSocket::write(WriteCallback* callback, const void* buf, std::size_t bytes,
                        WriteFlags flags) {
  writeChain(callback, IOBuf::wrapBuffer(buf, bytes), flags);
}

void AsyncSocket::writev(WriteCallback* callback, const iovec* vec, std::size_t count,
                         WriteFlags flags) {
  // An empty vector becomes an empty buffer, which still takes its turn in the queue and ends in
  // writeSuccess() without a send.
  writeChain(callback, count == 0 ? IOBuf::create(0) : IOBuf::wrapIov(vec, count), flags);
}

// Reports 0 bytes written, with the most specific cause on record: the earlier write failure, then
// the socket's first failure, then a general error.
void AsyncSocket::refuseWrite(WriteCallback* callback) {
  if (callback == nullptr) {
    return;
  }
  if (writeFailure_) {
    callback->writeErr(0, *writeFailure_);
  } else if (failure_) {
    callback->writeErr(0, *failure_);
  } else {
    callback->writeErr(0, AsyncSocketException(AsyncSocketException::NOT_OPEN,
                                               "write() called with socket in invalid state"));
  }
}

// Takes over the chain and tries to send it at once, so the callback may run before this returns.
void AsyncSocket::writeChain(WriteCallback* callback, std::unique_ptr<IOBuf>&& buf,
                             WriteFlags flags) {
  DestructorGuard guard(this);
  const bool writable = (state_ == StateEnum::CONNECTING || state_ == StateEnum::ESTABLISHED) &&
                        !shutWrite_ && !shutWritePending_ && !closePending_ && !writeFailure_;
  if (!writable) {
    refuseWrite(callback);
    return;
  }
  WriteRequest request{callback, std::move(buf), 0, flags};
  // Sending now would overtake older requests. While connecting, no registration is needed,
  // because WRITE is already awaited for the connect itself.
  if (state_ == StateEnum::CONNECTING || !writeQueue_.empty()) {
    writeQueue_.push_back(std::move(request));
    return;
  }
  int err = 0;
  switch (writeSome(request, &err)) {
    case WriteResult::Done:
      if (callback != nullptr) {
        callback->writeSuccess();
      }
      return;
    case WriteResult::WouldBlock:
      // The request keeps its unsent rest and its count of bytes written, so handleWrite() resumes
      // where this attempt stopped.
      writeQueue_.push_back(std::move(request));
      updateEventRegistration();
      rescheduleSendTimeout();
      return;
    case WriteResult::Failed:
      // Queued although it failed, so that failAllWrites() reports it like the others, with the
      // bytes that did go out.
      writeQueue_.push_back(std::move(request));
      writeFailed(AsyncSocketException(AsyncSocketException::INTERNAL_ERROR, "writev() failed", err));
      return;
  }
}

// Sends until the request is finished, the kernel takes less than offered, or an error occurs.
// request always holds just the unsent bytes, so a repeated call continues correctly. It calls no
// callbacks and leaves the queue alone; the callers do both.
AsyncSocket::WriteResult AsyncSocket::writeSome(WriteRequest& request, int* errnoOut) {
  iovec iovs[IOV_MAX];
  while (true) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    bool more = false;
    if (request.buf) {
      const IOBuf* current = request.buf.get();
      do {
        if (current->length() != 0) {
          // One sendmsg() carries at most IOV_MAX non-empty elements. If that limit is 1024, a
          // chain of 1500 goes out as 1024 and then 476, the first call with MSG_MORE since the
          // rest follows immediately.
          if (count == IOV_MAX) {
            more = true;
            break;
          }
          iovs[count].iov_base = const_cast<uint8_t*>(current->data());
          iovs[count].iov_len = current->length();
          bytes += current->length();
          ++count;
        }
        current = current->next();
      } while (current != request.buf.get());
    }
    // Reached when consume() has emptied the chain, and also for a chain that held only empty
    // elements.
    if (count == 0) {
      request.buf.reset();
      return WriteResult::Done;
    }
    msghdr msg{};
    msg.msg_iov = iovs;
    msg.msg_iovlen = count;
    int sendFlags = MSG_DONTWAIT;
    if (more || isSet(request.flags, WriteFlags::CORK)) {
      sendFlags |= MSG_MORE;
    }
    ssize_t n = netops::sendmsg(fd_, &msg, sendFlags);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) {
        continue;
      }
      if (wouldBlock(err)) {
        return WriteResult::WouldBlock;
      }
      *errnoOut = err;
      return WriteResult::Failed;
    }
    std::size_t sent = static_cast<std::size_t>(n);
    request.written += sent;
    appBytesWritten_ += sent;
    consume(request.buf, sent);
    if (sent < bytes) {
      // The kernel's buffer is full; wait until it drains.
      return WriteResult::WouldBlock;
    }
  }
}

void AsyncSocket::handleWrite() {
  DestructorGuard guard(this);
  while (!writeQueue_.empty()) {
    WriteRequest& request = writeQueue_.front();
    std::size_t before = request.written;
    int err = 0;
    WriteResult result = writeSome(request, &err);
    if (result == WriteResult::Failed) {
      writeFailed(AsyncSocketException(AsyncSocketException::INTERNAL_ERROR, "writev() failed", err));
      return;
    }
    if (result == WriteResult::WouldBlock) {
      // The timer restarts only when this request moved bytes or none is running. A wakeup that
      // sends nothing leaves the old deadline in force, so a stalled peer still times out.
      if (request.written != before || !timeout_.isScheduled()) {
        rescheduleSendTimeout();
      }
      updateEventRegistration();
      return;
    }
    // Copied out first, since pop_front() destroys the request. It is popped before the callback
    // runs because writeSuccess() may write again or close, and both work on the queue.
    WriteCallback* callback = request.callback;
    writeQueue_.pop_front();
    if (writeQueue_.empty()) {
      timeout_.cancelTimeout();
      updateEventRegistration();
    }
    if (callback != nullptr) {
      callback->writeSuccess();
    }
    if (state_ != StateEnum::ESTABLISHED) {
      return;
    }
  }
  afterWritesDrained();
}

// Carries out what shutdownWrite() and close() put off while data was queued. The shutdown comes
// first, as closeNow() invalidates the descriptor.
void AsyncSocket::afterWritesDrained() {
  if (shutWritePending_) {
    shutWritePending_ = false;
    shutWrite_ = true;
    netops::shutdown(fd_, SHUT_WR);
  }
  if (closePending_) {
    closeNow();
  }
}

void AsyncSocket::rescheduleSendTimeout() {
  if (sendTimeout_ > 0 && eventBase_ != nullptr) {
    timeout_.scheduleTimeout(std::chrono::milliseconds(sendTimeout_));
  }
}

void AsyncSocket::setSendTimeout(uint32_t milliseconds) {
  sendTimeout_ = milliseconds;
  // Before the socket is established the timer belongs to the connect attempt and must not be
  // altered. Otherwise a new value applies at once to a waiting write, counted from now, and 0
  // switches the limit off.
  if (state_ != StateEnum::ESTABLISHED || eventBase_ == nullptr) {
    return;
  }
  if (writeQueue_.empty() || milliseconds == 0) {
    timeout_.cancelTimeout();
  } else {
    rescheduleSendTimeout();
  }
}

void AsyncSocket::writeFailed(const AsyncSocketException& ex) {
  DestructorGuard guard(this);
  if (closeOnFailedWrite_) {
    failAll(ex);
    return;
  }
  // The stream being sent is broken, so no later write may follow it; the
  // socket stays open for reading.
  writeFailure_ = ex;
  timeout_.cancelTimeout();
  failAllWrites(ex);
  updateEventRegistration();
}

// Each request leaves the queue before its callback runs, so a callback that reenters the socket
// finds a consistent queue. failAll(), closeNow() and writeFailed() mark the socket first, so that
// a write() from within writeErr() is refused instead of prolonging this loop.
void AsyncSocket::failAllWrites(const AsyncSocketException& ex) {
  while (!writeQueue_.empty()) {
    WriteRequest request = std::move(writeQueue_.front());
    writeQueue_.pop_front();
    if (request.callback != nullptr) {
      request.callback->writeErr(request.written, ex);
    }
  }
}

// The first failure is kept for later callers, while the callbacks get the present one. State and
// descriptor are settled before any callback runs, and each pointer is cleared before its call, so
// reentry cannot notify the same callback twice.
void AsyncSocket::failAll(const AsyncSocketException& ex) {
  DestructorGuard guard(this);
  if (!failure_) {
    failure_ = ex;
  }
  state_ = StateEnum::ERROR;
  closeFd();
  if (ConnectCallback* callback = connectCallback_) {
    connectCallback_ = nullptr;
    callback->connectErr(ex);
  }
  failAllWrites(ex);
  if (ReadCallback* callback = readCallback_) {
    readCallback_ = nullptr;
    callback->readErr(ex);
  }
}

// ---- Closing ----

void AsyncSocket::closeFd() noexcept {
  timeout_.cancelTimeout();
  // Must precede the close: the kernel may hand the same descriptor number to another file, and a
  // remaining registration would then watch that one. With no valid descriptor a repeated call
  // closes nothing.
  ioHandler_.unregisterHandler();
  if (fd_.valid()) {
    netops::close(fd_);
    fd_ = NetworkSocket();
    ioHandler_.changeHandlerFD(fd_);
  }
}

// Drops queued data. An ERROR state is kept, so the failure stays visible. Connect and write
// callbacks get an error, but the reader gets readEOF(), since a local close is not a read
// failure.
void AsyncSocket::closeNow() {
  DestructorGuard guard(this);
  if (state_ == StateEnum::ESTABLISHED || state_ == StateEnum::CONNECTING) {
    state_ = StateEnum::CLOSED;
  }
  closePending_ = false;
  closeFd();
  if (!connectCallback_ && writeQueue_.empty() && readCallback_ == nullptr) {
    return;
  }
  AsyncSocketException ex(AsyncSocketException::NOT_OPEN, "socket closed locally");
  if (ConnectCallback* callback = connectCallback_) {
    connectCallback_ = nullptr;
    callback->connectErr(ex);
  }
  failAllWrites(ex);
  if (ReadCallback* callback = readCallback_) {
    readCallback_ = nullptr;
    callback->readEOF();
  }
}

// With writes queued, the descriptor stays open until afterWritesDrained() closes it. Meanwhile
// new writes are refused through closePending_, and the reader sees end of stream immediately.
void AsyncSocket::close() {
  const bool open = state_ == StateEnum::ESTABLISHED || state_ == StateEnum::CONNECTING;
  if (!open || writeQueue_.empty()) {
    closeNow();
    return;
  }
  DestructorGuard guard(this);
  closePending_ = true;
  shutRead_ = true;
  ReadCallback* callback = readCallback_;
  readCallback_ = nullptr;
  updateEventRegistration();
  if (callback != nullptr) {
    callback->readEOF();
  }
}

void AsyncSocket::closeWithReset() {
  if (fd_.valid()) {
    // Linger switched on with zero seconds makes close() discard unsent data and send a reset
    // instead of the normal ending. It must be set while the descriptor is still open.
    linger off{1, 0};
    netops::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
  }
  closeNow();
}

void AsyncSocket::shutdownWrite() {
  if (state_ != StateEnum::ESTABLISHED && state_ != StateEnum::CONNECTING) {
    return;
  }
  if (shutWrite_ || shutWritePending_) {
    return;
  }
  if (state_ == StateEnum::ESTABLISHED && writeQueue_.empty()) {
    shutWrite_ = true;
    netops::shutdown(fd_, SHUT_WR);
    return;
  }
  // With data queued, the flag alone makes writeChain() refuse new writes, while the queued ones
  // still go out before the shutdown.
  shutWritePending_ = true;
}

void AsyncSocket::shutdownWriteNow() {
  DestructorGuard guard(this);
  if (state_ != StateEnum::ESTABLISHED && state_ != StateEnum::CONNECTING) {
    return;
  }
  shutWritePending_ = false;
  timeout_.cancelTimeout();
  failAllWrites(AsyncSocketException(AsyncSocketException::NOT_OPEN, "write side shut down"));
  // Read again, because a writeErr() callback may have closed the socket.
  if (state_ == StateEnum::ESTABLISHED) {
    shutWrite_ = true;
    netops::shutdown(fd_, SHUT_WR);
    updateEventRegistration();
  } else {
    shutWritePending_ = true;
  }
}

// Stricter than being able to write: after the peer's end of stream this is false, though writes
// may still succeed.
bool AsyncSocket::good() const {
  return (state_ == StateEnum::CONNECTING || state_ == StateEnum::ESTABLISHED) && !shutRead_ &&
         !shutWrite_ && !writeFailure_ && eventBase_ != nullptr;
}

// ---- Event base ----

void AsyncSocket::attachEventBase(EventBase* eventBase) {
  CHECK(eventBase_ == nullptr) << "AsyncSocket attached while attached to another event base";
  // Must be set before updateEventRegistration(), which does nothing without an event base. Writes
  // that blocked while detached get their WRITE event here and a full new send timeout.
  eventBase_ = eventBase;
  ioHandler_.attachEventBase(eventBase);
  timeout_.attachEventBase(eventBase);
  updateEventRegistration();
  if (state_ == StateEnum::ESTABLISHED && !writeQueue_.empty()) {
    rescheduleSendTimeout();
  }
}

void AsyncSocket::detachEventBase() {
  ioHandler_.detachEventBase();
  timeout_.detachEventBase();
  eventBase_ = nullptr;
}

bool AsyncSocket::isDetachable() const {
  return !ioHandler_.isHandlerRegistered() && !timeout_.isScheduled();
}

// ---- Addresses and options ----

void AsyncSocket::getLocalAddress(SocketAddress* address) const {
  address->setFromLocalAddress(fd_);
}

void AsyncSocket::getPeerAddress(SocketAddress* address) const {
  // The address given to connect() is preferred, so it is available even before the connection is
  // up or after the descriptor is closed.
  if (!address_.empty()) {
    *address = address_;
    return;
  }
  address->setFromPeerAddress(fd_);
}

int AsyncSocket::setNoDelay(bool noDelay) {
  int value = noDelay ? 1 : 0;
  if (netops::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace corval
