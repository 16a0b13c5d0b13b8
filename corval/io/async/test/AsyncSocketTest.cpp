/*
 * Exercises AsyncSocket over real sockets, checking which callbacks fire, how often, and with what
 * errors and byte counts. A typical test starts a peer thread on the fixture's listener, connects
 * to it, pumps the event base with loopUntil until a callback has recorded an outcome, and joins
 * the peer before comparing the data it received. Batons hold a peer back where a test needs the
 * socket to stall or data to arrive late. A peer that reads until end of stream returns only after
 * the socket is closed or shut down, so that step has to come before the join.
 */
#include "corval/io/async/AsyncSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corval/io/async/ScopedEventBaseThread.h"
#include "corval/io/async/test/SocketTestUtil.h"
#include "corval/synchronization/Baton.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace corval {
namespace {

using test::Listener;
using test::loopUntil;
using test::patternBytes;
using test::TestReadCallback;
using test::TestWriteCallback;

// Copies the characters, so callers may pass a temporary string.
std::unique_ptr<IOBuf> bufOf(const std::string& s) { return IOBuf::copyBuffer(s.data(), s.size()); }

// Counts the outcomes of a connect and keeps the type of its error.
struct ConnectRecorder : AsyncSocket::ConnectCallback {
  void connectSuccess() noexcept override { ++successes; }
  void connectErr(const AsyncSocketException& ex) noexcept override {
    ++errors;
    type = ex.getType();
  }
  int successes = 0;
  int errors = 0;
  // Keeps this value until connectErr runs, so it means something only once errors is above zero.
  AsyncSocketException::AsyncSocketExceptionType type = AsyncSocketException::UNKNOWN;
};

// Both members outlive the locals of a test body, so a socket held there is destroyed before the
// event base it was created on.
class AsyncSocketTest : public ::testing::Test {
 protected:
  EventBase evb_;
  Listener listener_;
};

// No loop has run when the three writes are issued, so the connect is still pending and all of
// them queue. They add up to 5 + 1 + 5 = 11 bytes, the amount the peer reads before it echoes them
// and closes, which gives the reader its end of stream.
TEST_F(AsyncSocketTest, WritesIssuedWhileConnectingAreSentInOrderAndEchoed) {
  std::thread peer([this] {
    NetworkSocket s = listener_.accept();
    std::string got = test::readExactly(s, 11);
    test::writeAll(s, got);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  EXPECT_TRUE(socket->connecting());
  TestWriteCallback w1, w2, w3;
  socket->write(&w1, "hello", 5);
  socket->writeChain(&w2, bufOf(" "));
  socket->writeChain(&w3, bufOf("world"));
  EXPECT_EQ(3u, socket->getWriteQueueSize());
  TestReadCallback reader;
  socket->setReadCB(&reader);
  ASSERT_TRUE(loopUntil(evb_, [&] { return reader.finished(); }));
  peer.join();
  EXPECT_EQ(1, w1.successCount);
  EXPECT_EQ(1, w2.successCount);
  EXPECT_EQ(1, w3.successCount);
  EXPECT_EQ("hello world", reader.data);
  EXPECT_EQ(1, reader.eofCount);
  EXPECT_EQ(0, reader.errorCount);
  EXPECT_EQ(11u, socket->getAppBytesWritten());
  EXPECT_EQ(11u, socket->getAppBytesReceived());
}

// One refused connect has to show up in three places: the write queued while connecting, a write
// issued afterwards, and a reader installed afterwards. The last two must fail inside the call
// itself, since no loop runs between the call and its check.
TEST_F(AsyncSocketTest, RefusedConnectFailsQueuedAndLaterWritesAndReachesTheReader) {
  SocketAddress refused("127.0.0.1", test::closedPort());
  auto socket = AsyncSocket::newSocket(&evb_, refused, 0, false);
  TestWriteCallback queued, later;
  socket->write(&queued, "x", 1);
  ASSERT_TRUE(loopUntil(evb_, [&] { return !socket->connecting(); }));
  EXPECT_TRUE(socket->error());
  ASSERT_EQ(1, queued.errorCount);
  EXPECT_EQ(0u, queued.bytesWritten);
  EXPECT_EQ(AsyncSocketException::NOT_OPEN, queued.error->getType());
  EXPECT_EQ(ECONNREFUSED, queued.error->getErrno());

  socket->write(&later, "y", 1);
  EXPECT_EQ(1, later.errorCount);

  TestReadCallback reader;
  socket->setReadCB(&reader);
  ASSERT_EQ(1, reader.errorCount);
  EXPECT_EQ(ECONNREFUSED, reader.error->getErrno());
}

TEST_F(AsyncSocketTest, RefusedConnectReportsToConnectAndReadCallbacks) {
  ConnectRecorder connect;
  auto socket = AsyncSocket::newSocket(&evb_);
  TestReadCallback reader;
  socket->connect(&connect, SocketAddress("127.0.0.1", test::closedPort()));
  // The refusal may arrive inside connect() or later from the loop. The reader is installed here
  // only while the connect is pending; otherwise it goes in after the failure, below. Either route
  // must give it exactly one error.
  if (socket->connecting()) {
    socket->setReadCB(&reader);
  }
  ASSERT_TRUE(loopUntil(evb_, [&] { return connect.errors + connect.successes > 0; }));
  EXPECT_EQ(1, connect.errors);
  EXPECT_EQ(AsyncSocketException::NOT_OPEN, connect.type);
  if (reader.errorCount == 0) {
    socket->setReadCB(&reader);
  }
  EXPECT_EQ(1, reader.errorCount);
}

TEST_F(AsyncSocketTest, ConnectTimeoutFailsTheConnect) {
  // A listener whose accept queue is full drops further handshakes, so the
  // connect below can only end by its time-out.
  NetworkSocket full = netops::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  SocketAddress any("127.0.0.1", 0);
  ASSERT_EQ(0, netops::bind(full, any.getSockaddr(), any.getActualSize()));
  // Nothing ever accepts from this listener, so connections that complete stay in its minimal
  // queue.
  ASSERT_EQ(0, netops::listen(full, 0));
  SocketAddress target;
  target.setFromLocalAddress(full);
  std::vector<NetworkSocket> fillers;
  // Four connects are started to occupy the queue. They are non-blocking, so their results are
  // ignored, and the descriptors are kept open to hold their places until the test is done.
  for (int i = 0; i < 4; ++i) {
    NetworkSocket f = netops::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    netops::connect(f, target.getSockaddr(), target.getActualSize());
    fillers.push_back(f);
  }
  ConnectRecorder connect;
  auto socket = AsyncSocket::newSocket(&evb_);
  TestWriteCallback queued;
  socket->connect(&connect, target, std::chrono::milliseconds(30));
  socket->write(&queued, "q", 1);
  ASSERT_TRUE(loopUntil(evb_, [&] { return connect.errors + connect.successes > 0; }));
  // Closed before the skip below, so that path releases the descriptors too.
  for (NetworkSocket f : fillers) {
    netops::close(f);
  }
  netops::close(full);
  if (connect.successes > 0) {
    GTEST_SKIP() << "the accept queue did not fill on this system";
  }
  EXPECT_EQ(AsyncSocketException::TIMED_OUT, connect.type);
  // The write queued behind the connect must fail with the connect's own error type.
  EXPECT_EQ(1, queued.errorCount);
  EXPECT_EQ(AsyncSocketException::TIMED_OUT, queued.error->getType());
  EXPECT_TRUE(socket->error());
}

TEST_F(AsyncSocketTest, PartialWritesCompleteOnceThePeerReads) {
  const std::string payload = patternBytes(8 << 20);
  Baton startReading;
  std::string received;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    // Holding back the reads lets the socket buffers fill, which is what leaves the write partly
    // done.
    startReading.wait();
    received = test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  ASSERT_TRUE(loopUntil(evb_, [&] { return !socket->connecting(); }));
  TestWriteCallback writer;
  socket->writeChain(&writer, bufOf(payload));
  // The kernel cannot take 8 MB at once: the rest waits in the queue.
  EXPECT_FALSE(writer.done());
  EXPECT_EQ(1u, socket->getWriteQueueSize());
  EXPECT_LT(socket->getAppBytesWritten(), payload.size());
  startReading.post();
  ASSERT_TRUE(loopUntil(evb_, [&] { return writer.done(); }));
  EXPECT_EQ(1, writer.successCount);
  EXPECT_EQ(0, writer.errorCount);
  // The peer reads until end of stream, so joining it before this close would hang.
  socket->close();
  peer.join();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 8 MB strings.
  EXPECT_TRUE(received == payload);
}

TEST_F(AsyncSocketTest, ChainLongerThanIovMaxIsWrittenInSlices) {
  std::string received;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    received = test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  // One gathered write accepts at most IOV_MAX entries. With the usual Linux value of 1024 this
  // gives 3 * 1024 + 17 = 3089 pieces of 7 bytes, 21623 bytes in all, so the last slice is a short
  // one.
  const std::size_t pieces = 3 * IOV_MAX + 17;
  std::string expected;
  std::unique_ptr<IOBuf> chain;
  for (std::size_t i = 0; i < pieces; ++i) {
    std::string piece = patternBytes(7, i * 7);
    expected += piece;
    auto buf = bufOf(piece);
    if (i % 100 == 0) {
      buf->appendChain(IOBuf::create(0));  // empty elements are skipped
    }
    if (chain) {
      // The chain is circular, so inserting before its head puts the new buffer at the tail and
      // keeps the pieces in order.
      chain->prependChain(std::move(buf));
    } else {
      chain = std::move(buf);
    }
  }
  TestWriteCallback writer;
  socket->writeChain(&writer, std::move(chain));
  ASSERT_TRUE(loopUntil(evb_, [&] { return writer.done(); }));
  EXPECT_EQ(1, writer.successCount);
  socket->close();
  peer.join();
  EXPECT_TRUE(received == expected);
}

// The setting under test for one run of PeerCloseTest.
struct PeerCloseCase {
  bool closeOnFailedWrite;
};

// The parameter selects both the socket's setting and the end state the test expects.
class PeerCloseTest : public AsyncSocketTest, public ::testing::WithParamInterface<PeerCloseCase> {};

// The peer takes 1024 bytes of a 32 MB write and closes, so the write must fail partway, with a
// byte count of at least 1024 and below 33554432. An unsuppressed SIGPIPE would end the whole test
// process by default.
TEST_P(PeerCloseTest, PeerCloseMidWriteFailsTheWriteWithoutSigpipe) {
  Baton accepted;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    test::readExactly(s, 1024);
    // Unread data makes the close reset the connection.
    netops::close(s);
    accepted.post();
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  socket->setCloseOnFailedWrite(GetParam().closeOnFailedWrite);
  // With close-on-failed-write off nothing reads, so the reset reaches the
  // socket through the write alone.
  TestReadCallback reader;
  if (GetParam().closeOnFailedWrite) {
    socket->setReadCB(&reader);
  }
  const std::string payload = patternBytes(32 << 20);
  TestWriteCallback big, after;
  socket->writeChain(&big, bufOf(payload));
  ASSERT_TRUE(loopUntil(evb_, [&] { return big.done(); }));
  peer.join();
  EXPECT_EQ(0, big.successCount);
  ASSERT_EQ(1, big.errorCount);
  EXPECT_LT(big.bytesWritten, payload.size());
  EXPECT_GE(big.bytesWritten, 1024u);
  // Either errno is accepted, because the kernel can report a broken connection as one or the
  // other depending on when the write meets it.
  EXPECT_TRUE(big.error->getErrno() == EPIPE || big.error->getErrno() == ECONNRESET)
      << big.error->what();
  // A further write must fail at once under both settings, even where the socket has not been
  // closed.
  socket->write(&after, "z", 1);
  EXPECT_EQ(1, after.errorCount);
  if (GetParam().closeOnFailedWrite) {
    EXPECT_TRUE(socket->error());
    EXPECT_EQ(1, reader.errorCount);
  } else {
    // With the setting off, the socket is in an in-between state: not in error, not good, and not
    // closed. The test therefore closes it itself.
    EXPECT_FALSE(socket->error());
    EXPECT_FALSE(socket->good());
    EXPECT_NE(AsyncSocket::StateEnum::CLOSED, socket->getState());
    socket->closeNow();
  }
}

INSTANTIATE_TEST_SUITE_P(CloseOnFailedWrite, PeerCloseTest,
                         ::testing::Values(PeerCloseCase{true}, PeerCloseCase{false}));

TEST_F(AsyncSocketTest, EndOfStreamIsReportedAndWritingStillWorks) {
  std::string fromClient;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    test::writeAll(s, "bye");
    // Ends only the peer's sending side; it goes on reading until the client shuts down its own.
    netops::shutdown(s, SHUT_WR);
    fromClient = test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  TestReadCallback reader;
  socket->setReadCB(&reader);
  ASSERT_TRUE(loopUntil(evb_, [&] { return reader.finished(); }));
  EXPECT_EQ("bye", reader.data);
  EXPECT_EQ(1, reader.eofCount);
  // End of stream uninstalls the reader, and one installed later is told about it inside
  // setReadCB, without another loop.
  EXPECT_EQ(nullptr, socket->getReadCallback());
  TestReadCallback late;
  socket->setReadCB(&late);
  EXPECT_EQ(1, late.eofCount);

  TestWriteCallback writer;
  socket->write(&writer, "still here", 10);
  ASSERT_TRUE(loopUntil(evb_, [&] { return writer.done(); }));
  EXPECT_EQ(1, writer.successCount);
  // Gives the peer its end of stream; without it, the join would wait forever.
  socket->shutdownWrite();
  peer.join();
  EXPECT_EQ("still here", fromClient);
}

TEST_F(AsyncSocketTest, CloseNowFailsPendingWritesBeforeReturning) {
  Baton closed;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    // The peer does not read until the checks are over, so the first write stalls partway and the
    // second stays queued behind it.
    closed.wait();
    test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  ASSERT_TRUE(loopUntil(evb_, [&] { return !socket->connecting(); }));
  TestReadCallback reader;
  socket->setReadCB(&reader);
  std::vector<int> order;
  TestWriteCallback first, second;
  first.onDone = [&] { order.push_back(1); };
  second.onDone = [&] { order.push_back(2); };
  socket->writeChain(&first, bufOf(patternBytes(8 << 20)));
  socket->writeChain(&second, bufOf("tail"));
  ASSERT_EQ(2u, socket->getWriteQueueSize());
  // Both write callbacks must run inside this call, in queue order, as no loop follows. The first
  // reports the bytes that had already left, the second reports 0, and the reader sees end of
  // stream, not an error.
  socket->closeNow();
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_EQ(1, first.errorCount);
  EXPECT_GT(first.bytesWritten, 0u);
  EXPECT_EQ(1, second.errorCount);
  EXPECT_EQ(0u, second.bytesWritten);
  EXPECT_EQ(AsyncSocketException::NOT_OPEN, second.error->getType());
  EXPECT_EQ(1, reader.eofCount);
  EXPECT_EQ(0u, socket->getWriteQueueSize());
  EXPECT_TRUE(socket->isDetachable());
  closed.post();
  peer.join();
}

TEST_F(AsyncSocketTest, CloseWaitsForPendingWrites) {
  const std::string payload = patternBytes(4 << 20);
  std::string received;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    received = test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  TestWriteCallback writer;
  socket->writeChain(&writer, bufOf(payload));
  // Called before the loop has run, so the connect and all 4 MB are still outstanding. The close
  // has to let both finish, and the socket must be CLOSED by the time the write has reported
  // success.
  socket->close();
  ASSERT_TRUE(loopUntil(evb_, [&] { return writer.done(); }));
  EXPECT_EQ(1, writer.successCount);
  EXPECT_EQ(AsyncSocket::StateEnum::CLOSED, socket->getState());
  peer.join();
  EXPECT_TRUE(received == payload);
}

TEST_F(AsyncSocketTest, SendTimeoutFailsAStalledWriteAndCloses) {
  Baton done;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    done.wait();
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  socket->setSendTimeout(20);
  EXPECT_EQ(20u, socket->getSendTimeout());
  TestWriteCallback writer;
  // The peer accepts but never reads, so 16 MB cannot drain and only the send time-out can end
  // this write.
  socket->writeChain(&writer, bufOf(patternBytes(16 << 20)));
  ASSERT_TRUE(loopUntil(evb_, [&] { return writer.done(); }));
  ASSERT_EQ(1, writer.errorCount);
  EXPECT_EQ(AsyncSocketException::TIMED_OUT, writer.error->getType());
  EXPECT_TRUE(socket->error());
  done.post();
  peer.join();
}

TEST_F(AsyncSocketTest, DestroyFromInsideAReadCallbackIsDeferred) {
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    test::writeAll(s, "ping");
    test::readUntilEof(s);
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  TestReadCallback reader;
  // Drops the only owner while the socket is still delivering data to this callback, so the object
  // has to survive until that call has returned.
  reader.onData = [&] { socket.reset(); };
  socket->setReadCB(&reader);
  ASSERT_TRUE(loopUntil(evb_, [&] { return socket == nullptr; }));
  // destroy() closed the socket at once, which ended the reader's stream.
  EXPECT_EQ(1, reader.eofCount);
  peer.join();
}

TEST_F(AsyncSocketTest, DetachAndAttachMovesTheSocketBetweenEventBases) {
  Baton second;
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    test::writeAll(s, "one");
    second.wait();
    test::writeAll(s, "two");
    netops::close(s);
  });
  auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
  TestReadCallback reader;
  socket->setReadCB(&reader);
  // An installed reader ties the socket to its event base; clearing it below is what makes the
  // socket detachable.
  EXPECT_FALSE(socket->isDetachable());
  ASSERT_TRUE(loopUntil(evb_, [&] { return reader.data == "one"; }));
  socket->setReadCB(nullptr);
  EXPECT_TRUE(socket->isDetachable());
  socket->detachEventBase();
  EXPECT_EQ(nullptr, socket->getEventBase());

  EventBase other;
  socket->attachEventBase(&other);
  EXPECT_EQ(&other, socket->getEventBase());
  socket->setReadCB(&reader);
  // Posted only after the reader is installed on the new event base, so "two" can arrive only
  // through that one.
  second.post();
  ASSERT_TRUE(loopUntil(other, [&] { return reader.finished(); }));
  EXPECT_EQ("onetwo", reader.data);
  // The second event base is declared after the socket and would be destroyed first, so the socket
  // has to go before the scope ends.
  socket.reset();
  peer.join();
}

// Reads through each mode a callback may ask for.
class ModeReader : public AsyncReader::ReadCallback {
 public:
  enum class Mode { Movable, Vector };
  explicit ModeReader(Mode mode) : mode_(mode) {
    if (mode == Mode::Vector) {
      // Movable needs no call here; isBufferMovable selects it.
      setReadMode(ReadMode::ReadVec);
    }
  }
  void getReadBuffer(void** buf, std::size_t* len) override {
    *buf = first_;
    *len = sizeof(first_);
  }
  void getReadBuffers(std::vector<iovec>& iovs) override {
    // Buffers of 3 and 64 bytes, filled in that order, so a read of more than 3 bytes spans both.
    iovs = {{first_, sizeof(first_)}, {second_, sizeof(second_)}};
  }
  void readDataAvailable(std::size_t len) noexcept override {
    // The length covers both buffers together: for 12 bytes, 3 come from first_ and 12 - 3 = 9
    // from second_.
    data.append(first_, std::min(len, sizeof(first_)));
    if (len > sizeof(first_)) {
      data.append(second_, len - sizeof(first_));
    }
  }
  bool isBufferMovable() noexcept override { return mode_ == Mode::Movable; }
  std::size_t maxBufferSize() const override { return 5; }
  void readBufferAvailable(std::unique_ptr<IOBuf> buf) noexcept override {
    ++buffers;
    data += buf->toString();
  }
  void readEOF() noexcept override { eof = true; }
  // Errors set the flag as well, so the test's loop ends and the data comparison shows what is
  // missing.
  void readErr(const AsyncSocketException&) noexcept override { eof = true; }

  std::string data;
  int buffers = 0;
  bool eof = false;

 private:
  Mode mode_;
  char first_[3];
  char second_[64];
};

TEST_F(AsyncSocketTest, ReadModes) {
  // Each mode gets its own connection on the same listener, and the peer is joined before the next
  // round starts.
  for (auto mode : {ModeReader::Mode::Movable, ModeReader::Mode::Vector}) {
    std::thread peer([&] {
      NetworkSocket s = listener_.accept();
      test::writeAll(s, "abcdefghijkl");
      netops::close(s);
    });
    auto socket = AsyncSocket::newSocket(&evb_, listener_.address(), 0, false);
    ModeReader reader(mode);
    socket->setReadCB(&reader);
    ASSERT_TRUE(loopUntil(evb_, [&] { return reader.eof; }));
    peer.join();
    EXPECT_EQ("abcdefghijkl", reader.data);
    if (mode == ModeReader::Mode::Movable) {
      // Twelve bytes need at least three buffers, as in 5 + 5 + 2, and more if they arrive in
      // smaller parts.
      EXPECT_GE(reader.buffers, 3);  // at most 5 bytes each
    }
  }
}

TEST_F(AsyncSocketTest, EchoOnAnEventBaseThread) {
  std::thread peer([&] {
    NetworkSocket s = listener_.accept();
    std::string got = test::readExactly(s, 4);
    test::writeAll(s, got);
    test::readUntilEof(s);
    netops::close(s);
  });
  ScopedEventBaseThread thread("EvbSocket");
  EventBase* evb = thread.getEventBase();
  AsyncSocket::UniquePtr socket;
  TestReadCallback reader;
  Baton echoed;
  // Runs on the event base's thread. The size check keeps an echo that arrives in parts from
  // waking the test early.
  reader.onData = [&] {
    if (reader.data.size() == 4) {
      echoed.post();
    }
  };
  // The socket is created and used on the loop's own thread, and waiting here keeps the captured
  // locals valid.
  evb->runInEventBaseThreadAndWait([&] {
    socket = AsyncSocket::newSocket(evb, listener_.address(), 0, false);
    socket->setReadCB(&reader);
    socket->write(nullptr, "ping", 4);
  });
  echoed.wait();
  std::string data;
  // The reader's data is copied and the socket destroyed on the thread that uses them. The reset
  // also gives the peer its end of stream, which lets the join below return.
  evb->runInEventBaseThreadAndWait([&] {
    data = reader.data;
    socket.reset();
  });
  EXPECT_EQ("ping", data);
  peer.join();
}

// The numeric values of the two enums have to agree, and a mismatch stops the build. The run-time
// part checks that an errno is kept and adds text after the message and a colon, while a message
// without one stays exactly as given.
TEST(AsyncSocketExceptionTest, TypeNumbersMatchTransportExceptions) {
  using T = apache::thrift::transport::TTransportException;
  using A = AsyncSocketException;
  static_assert(int(A::UNKNOWN) == int(T::UNKNOWN));
  static_assert(int(A::NOT_OPEN) == int(T::NOT_OPEN));
  static_assert(int(A::ALREADY_OPEN) == int(T::ALREADY_OPEN));
  static_assert(int(A::TIMED_OUT) == int(T::TIMED_OUT));
  static_assert(int(A::END_OF_FILE) == int(T::END_OF_FILE));
  static_assert(int(A::INTERRUPTED) == int(T::INTERRUPTED));
  static_assert(int(A::BAD_ARGS) == int(T::BAD_ARGS));
  static_assert(int(A::CORRUPTED_DATA) == int(T::CORRUPTED_DATA));
  static_assert(int(A::INTERNAL_ERROR) == int(T::INTERNAL_ERROR));
  static_assert(int(A::NOT_SUPPORTED) == int(T::NOT_SUPPORTED));
  static_assert(int(A::INVALID_STATE) == int(T::INVALID_STATE));
  static_assert(int(A::SSL_ERROR) == int(T::SSL_ERROR));
  static_assert(int(A::COULD_NOT_BIND) == int(T::COULD_NOT_BIND));
  static_assert(int(A::NETWORK_ERROR) == int(T::NETWORK_ERROR));
  static_assert(int(A::EARLY_DATA_REJECTED) == int(T::EARLY_DATA_REJECTED));

  AsyncSocketException withErrno(A::NOT_OPEN, "connect failed", ECONNREFUSED);
  EXPECT_EQ(ECONNREFUSED, withErrno.getErrno());
  EXPECT_NE(std::string::npos, std::string(withErrno.what()).find("connect failed: "));
  EXPECT_STREQ("plain", AsyncSocketException(A::UNKNOWN, "plain").what());
}

}  // namespace
}  // namespace corval
