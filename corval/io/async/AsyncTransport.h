#pragma once

// The interfaces of a non-blocking byte stream bound to an event base:
// AsyncReader (incoming bytes go to a ReadCallback), AsyncWriter (writes
// complete through a WriteCallback) and AsyncTransport, which joins both with
// the connection's life cycle. AsyncSocket is the TCP implementation.
//
// Everything happens on the transport's event base thread. A transport is a
// DelayedDestruction: its owner releases it through destroy(), and it stays
// valid until its own callback in progress has returned.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/IOBuf.h"
#include "corval/io/async/AsyncSocketException.h"
#include "corval/io/async/DelayedDestruction.h"

namespace corval {

class EventBase;

// Per-write hints for the kernel.
enum class WriteFlags : uint32_t {
  NONE = 0x00,
  // More data follows soon: hold back a partial segment (MSG_MORE).
  CORK = 0x01,
  // The end of a record; no effect on plain sockets.
  EOR = 0x02,
};

constexpr WriteFlags operator|(WriteFlags a, WriteFlags b) noexcept {
  return static_cast<WriteFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr WriteFlags operator&(WriteFlags a, WriteFlags b) noexcept {
  return static_cast<WriteFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool isSet(WriteFlags flags, WriteFlags flag) noexcept {
  return (flags & flag) == flag;
}

class AsyncReader {
 public:
  class ReadCallback {
   public:
    // How the transport asks for room to read into.
    enum class ReadMode : uint8_t {
      // getReadBuffer, then readDataAvailable (or, when isBufferMovable,
      // an IOBuf of maxBufferSize through readBufferAvailable).
      ReadBuffer = 0,
      // getReadBuffers, then readDataAvailable with the total.
      ReadVec = 1,
    };

    virtual ~ReadCallback() = default;

    // Room for the next read: a buffer and its length (both non-zero).
    virtual void getReadBuffer(void** bufReturn, std::size_t* lenReturn) = 0;
    // ReadVec mode: the buffers for the next read (filled in order).
    virtual void getReadBuffers(std::vector<iovec>& iovs) { iovs.clear(); }
    // `len` bytes were read into the room last handed out.
    virtual void readDataAvailable(std::size_t len) noexcept = 0;
    // True makes the transport read into IOBufs it allocates itself and
    // hand them over through readBufferAvailable.
    virtual bool isBufferMovable() noexcept { return false; }
    // The size of those IOBufs.
    virtual std::size_t maxBufferSize() const { return 64 * 1024; }
    virtual void readBufferAvailable(std::unique_ptr<IOBuf> /*buf*/) noexcept {}
    // The peer closed its side; no more calls follow.
    virtual void readEOF() noexcept = 0;
    // Reading failed; no more calls follow.
    virtual void readErr(const AsyncSocketException& ex) noexcept = 0;

    ReadMode getReadMode() const noexcept { return readMode_; }
    void setReadMode(ReadMode mode) noexcept { readMode_ = mode; }

   protected:
    ReadMode readMode_ = ReadMode::ReadBuffer;
  };

  // Installs the receiver of incoming bytes, or removes it (null).
  virtual void setReadCB(ReadCallback* callback) = 0;
  virtual ReadCallback* getReadCallback() const = 0;

 protected:
  virtual ~AsyncReader() = default;
};

class AsyncWriter {
 public:
  // Told exactly once per write: writeSuccess when every byte is written,
  // or writeErr with the bytes of that write written so far.
  class WriteCallback {
   public:
    virtual ~WriteCallback() = default;
    virtual void writeSuccess() noexcept = 0;
    virtual void writeErr(std::size_t bytesWritten, const AsyncSocketException& ex) noexcept = 0;
  };

  // The callback may be null. Writes complete in the order issued. A
  // callback may be called before the write call returns.
  virtual void write(WriteCallback* callback, const void* buf, std::size_t bytes,
                     WriteFlags flags = WriteFlags::NONE) = 0;
  virtual void writev(WriteCallback* callback, const iovec* vec, std::size_t count,
                      WriteFlags flags = WriteFlags::NONE) = 0;
  virtual void writeChain(WriteCallback* callback, std::unique_ptr<IOBuf>&& buf,
                          WriteFlags flags = WriteFlags::NONE) = 0;

 protected:
  virtual ~AsyncWriter() = default;
};

class AsyncTransport : public DelayedDestruction, public AsyncReader, public AsyncWriter {
 public:
  using UniquePtr = std::unique_ptr<AsyncTransport, Destructor>;

  // Stops reading, then closes once pending writes are done.
  virtual void close() = 0;
  // Closes at once; pending writes fail before it returns.
  virtual void closeNow() = 0;
  // As closeNow, with a connection reset sent to the peer.
  virtual void closeWithReset() { closeNow(); }
  // Sends end-of-stream once pending writes are done.
  virtual void shutdownWrite() = 0;
  // Sends end-of-stream now, failing pending writes.
  virtual void shutdownWriteNow() = 0;

  // Open and not failed (reading may have ended).
  virtual bool good() const = 0;
  // Data (or end of stream) is waiting to be read.
  virtual bool readable() const = 0;
  virtual bool connecting() const = 0;
  virtual bool error() const = 0;

  virtual void attachEventBase(EventBase* eventBase) = 0;
  virtual void detachEventBase() = 0;
  // True when nothing is registered with the event base.
  virtual bool isDetachable() const = 0;
  virtual EventBase* getEventBase() const = 0;

  // Fails a write that makes no progress for this long (0: never).
  virtual void setSendTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t getSendTimeout() const = 0;

  virtual void getLocalAddress(SocketAddress* address) const = 0;
  virtual void getPeerAddress(SocketAddress* address) const = 0;

  virtual std::size_t getAppBytesWritten() const = 0;
  virtual std::size_t getAppBytesReceived() const = 0;

 protected:
  AsyncTransport() = default;
  ~AsyncTransport() override = default;
};

}  // namespace corval
