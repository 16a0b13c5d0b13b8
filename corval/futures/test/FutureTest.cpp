/*
 * Checks promises and futures from end to end: where continuations run, in what order, and what
 * reaches the last future when a step throws, a promise is dropped or an executor refuses work.
 * The common pattern builds a chain, completes the promise and then drives a ManualExecutor by
 * hand, so the state between two steps can be asserted. Tests with a producer thread either join
 * it before driving, which fixes the order, or let the two threads race. A few go below the public
 * interface and read the core's state directly.
 */
#include "corval/futures/Future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corval/executors/InlineExecutor.h"
#include "corval/executors/ManualExecutor.h"
#include "corval/executors/QueuedImmediateExecutor.h"
#include "corval/futures/Promise.h"

namespace corval {
namespace {

using futures::detail::State;

// Returns the text of the std::exception that `f` throws. The fallback text makes a missing throw
// fail the caller's comparison, and an exception of another kind passes through to the test
// framework.
template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

// Counts what an executor runs and on which thread, for hand-off checks.
class RecordingExecutor : public Executor {
 public:
  void add(Func func) override {
    // Counted at hand-off, before the task runs, so a continuation that runs inline in an earlier
    // task leaves the count unchanged.
    ++added;
    inner.add(std::move(func));
  }
  std::size_t drain() { return inner.drain(); }

  ManualExecutor inner;
  int added = 0;
};

TEST(FutureTest, ContinuationsRunInOrderOnTheirExecutor) {
  ManualExecutor executor;
  std::vector<int> order;
  Promise<int> promise;
  auto future = promise.getSemiFuture()
                    .via(&executor)
                    .thenValue([&](int v) {
                      order.push_back(v);
                      return v + 1;
                    })
                    .thenValue([&](int v) {
                      order.push_back(v);
                      return v * 10;
                    });
  // The value goes from 1 to 1 + 1 = 2 and then to 2 * 10 = 20. Each step records its input, so
  // `order` ends as {1, 2} while the future holds 20.
  promise.setValue(1);
  // Nothing runs on the completing thread: the work is queued on the executor.
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(future.isReady());
  // Each continuation is queued by the one before it.
  EXPECT_EQ(executor.run(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(executor.run(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ASSERT_TRUE(future.isReady());
  EXPECT_EQ(future.value(), 20);
}

TEST(FutureTest, ViaHandsTheChainToAnotherExecutor) {
  RecordingExecutor first;
  RecordingExecutor second;
  std::vector<std::string> where;
  Promise<int> promise;
  auto future = promise.getSemiFuture()
                    .via(&first)
                    .thenValue([&](int v) {
                      where.push_back("first");
                      return v;
                    })
                    .via(&second)
                    .thenValue([&](int v) {
                      where.push_back("second");
                      return v;
                    });
  promise.setValue(7);
  // Running the first step completes its future, which only queues the second step on the other
  // executor; it has one task by now but has run nothing.
  EXPECT_EQ(first.drain(), 1u);
  EXPECT_EQ(second.added, 1);
  EXPECT_EQ(where, (std::vector<std::string>{"first"}));
  EXPECT_EQ(second.drain(), 1u);
  EXPECT_EQ(where, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(std::move(future).get(), 7);
}

TEST(FutureTest, InlineContinuationRunsInTheCompletingTask) {
  RecordingExecutor executor;
  std::vector<int> order;
  Promise<int> promise;
  auto future = promise.getSemiFuture()
                    .via(&executor)
                    .thenValue([&](int v) {
                      order.push_back(1);
                      return v;
                    })
                    .thenValueInline([&](int v) {
                      order.push_back(2);
                      return v;
                    });
  // Only the first step is queued. Its result is produced on the executor that the second step
  // would be handed to anyway, which is the condition for running that step without another add().
  promise.setValue(3);
  EXPECT_EQ(executor.drain(), 1u);  // the second ran inside the first's task
  EXPECT_EQ(executor.added, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(future.value(), 3);
}

TEST(FutureTest, ResultOnAnotherThreadRunsContinuationOnTheDrivingThread) {
  ManualExecutor executor;
  Promise<int> promise;
  std::thread::id ranOn;
  auto future = promise.getSemiFuture().via(&executor).thenValue([&](int v) {
    ranOn = std::this_thread::get_id();
    return v * 2;
  });
  std::thread producer([&] { promise.setValue(21); });
  // After the join the result is stored and the continuation is queued, so the thread id recorded
  // below can only come from the thread that drives the executor.
  producer.join();
  executor.makeProgress();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(std::move(future).get(), 42);
}

TEST(FutureTest, GetBlocksUntilAnotherThreadFulfils) {
  Promise<std::string> promise;
  auto future = promise.getFuture();
  // The value may arrive before get() starts waiting or while it is blocked; both orders must
  // return it.
  std::thread producer([&] { promise.setValue("late"); });
  EXPECT_EQ(std::move(future).get(), "late");
  producer.join();
}

TEST(FutureTest, DeferredWorkRunsOnlyAfterVia) {
  Promise<int> promise;
  std::atomic<int> runs{0};
  auto deferred = promise.getSemiFuture().deferValue([&](int v) {
    ++runs;
    return v + 1;
  });
  // The result arrives while no executor is named, so the callback is parked in the deferred
  // executor. The deferred future stays unready because its own result depends on that callback.
  promise.setValue(1);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(deferred.isReady());

  ManualExecutor executor;
  auto future = std::move(deferred).via(&executor);
  EXPECT_EQ(runs, 0);  // handed to the executor, not run inline
  EXPECT_EQ(executor.drain(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::move(future).get(), 2);
}

TEST(FutureTest, DeferredChainSharesOneDeferredExecutorAndRunsOnTheLaterOne) {
  Promise<int> promise;
  std::vector<std::thread::id> threads;
  auto deferred = promise.getSemiFuture()
                      .deferValue([&](int v) {
                        threads.push_back(std::this_thread::get_id());
                        return v + 1;
                      })
                      .deferValue([&](int v) {
                        threads.push_back(std::this_thread::get_id());
                        return v * 3;
                      });
  ManualExecutor executor;
  // Here the executor is named before the result exists, the reverse of the previous test: nothing
  // is parked yet, and the producer's setValue() later sends the first step straight to this
  // executor. The value becomes (1 + 1) * 3 = 6.
  auto future = std::move(deferred).via(&executor);
  std::thread producer([&] { promise.setValue(1); });
  producer.join();
  EXPECT_TRUE(threads.empty());
  // The second step follows the first inside the same task (same executor).
  EXPECT_EQ(executor.makeProgress(), 1u);
  EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
  EXPECT_EQ(std::move(future).get(), 6);
}

TEST(FutureTest, WaitingOnADeferredFutureRunsItsWorkOnTheWaitingThread) {
  Promise<int> promise;
  std::thread::id ranOn;
  auto deferred = promise.getSemiFuture().deferValue([&](int v) {
    ranOn = std::this_thread::get_id();
    return v * 2;
  });
  std::thread producer([&] { promise.setValue(5); });
  // Waiting names a private executor for the deferred step and drives it on this thread, so the
  // producer only supplies the 5 and never runs the lambda.
  EXPECT_EQ(std::move(deferred).get(), 10);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  producer.join();
}

TEST(FutureTest, DroppedDeferredFutureNeverRunsItsWork) {
  Promise<int> promise;
  bool ran = false;
  {
    auto deferred = promise.getSemiFuture().deferValue([&](int v) {
      ran = true;
      return v;
    });
  }
  // The deferred future is gone by now, which detached its deferred executor. The late result
  // still reaches the callback's core, but the callback is dropped there without running.
  promise.setValue(1);
  EXPECT_FALSE(ran);
}

TEST(FutureTest, DroppingTheViaFutureKeepsItsContinuation) {
  ManualExecutor executor;
  Promise<int> promise;
  int seen = 0;
  // The future returned by thenTry is a temporary that dies at the end of this statement. Unlike
  // deferred work, this step already has an executor, so dropping the future does not cancel it.
  promise.getSemiFuture().via(&executor).thenTry([&](Try<int>&& t) { seen = t.value(); });
  promise.setValue(9);
  executor.drain();
  EXPECT_EQ(seen, 9);
}

TEST(FutureTest, DeferTrySeesExceptionsAndSemiDropsTheExecutor) {
  ManualExecutor executor;
  Promise<int> promise;
  // semi() leaves the executor behind: the next step is deferred again.
  auto deferred = promise.getSemiFuture().via(&executor).semi().deferTry([](Try<int>&& t) {
    return t.hasException() ? std::string("failed") : std::to_string(t.value());
  });
  promise.setException(std::runtime_error("x"));
  // Although the chain once had this executor, the step after semi() is parked, not queued; it
  // needs the second via() below before it can run.
  EXPECT_TRUE(executor.empty());
  auto future = std::move(deferred).via(&executor);
  executor.drain();
  EXPECT_EQ(std::move(future).get(), "failed");
}

TEST(FutureTest, MakeFutureWithAndSetWithCaptureOutcomes) {
  EXPECT_EQ(makeFutureWith([] { return 4; }).value(), 4);
  // A returned future is unwrapped, so value() gives the string itself and not a nested future.
  EXPECT_EQ(makeFutureWith([] { return makeSemiFuture(std::string("s")); }).value(), "s");
  auto thrown = makeFutureWith([]() -> int { throw std::runtime_error("w"); });
  EXPECT_TRUE(thrown.result().hasException<std::runtime_error>());

  Promise<Unit> voidPromise;
  auto voidFuture = voidPromise.getFuture();
  voidPromise.setWith([] {});
  EXPECT_TRUE(voidFuture.hasValue());
  Promise<int> throwing;
  auto throwingFuture = throwing.getFuture();
  // setWith() stores what the function throws as the promise's result instead of letting it
  // escape, so the promise counts as fulfilled.
  throwing.setWith([]() -> int { throw std::logic_error("l"); });
  EXPECT_TRUE(throwing.isFulfilled());
  EXPECT_TRUE(throwingFuture.result().hasException<std::logic_error>());
}

TEST(FutureTest, ExceptionsPassThroughValueContinuations) {
  Promise<int> promise;
  int valueCalls = 0;
  std::string seen;
  auto future = promise.getFuture()
                    .thenValue([&](int v) {
                      ++valueCalls;
                      return v;
                    })
                    .thenValue([&](int v) {
                      ++valueCalls;
                      return std::to_string(v);
                    })
                    .thenTry([&](Try<std::string>&& t) {
                      seen = t.exception().what().toStdString();
                      return 0;
                    });
  // The exception skips both value steps untouched and is first seen by thenTry. That step returns
  // 0 normally, so the last future holds a value and no longer the exception.
  promise.setException(std::runtime_error("boom"));
  EXPECT_EQ(valueCalls, 0);
  EXPECT_EQ(seen, "std::runtime_error: boom");
  EXPECT_EQ(future.value(), 0);
}

TEST(FutureTest, ExceptionsOfDeferredValueStepsSkipTheStep) {
  Promise<int> promise;
  bool ran = false;
  auto future = promise.getSemiFuture().deferValue([&](int) {
    ran = true;
    return 1;
  });
  promise.setException(std::logic_error("refused"));
  auto result = std::move(future).getTry();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(result.hasException<std::logic_error>());
  // Rethrowing gives back the original exception, whose what() is the bare message; the text of an
  // exception_wrapper, as in the previous test, has the type name in front.
  EXPECT_EQ(thrownText([&] { result.value(); }), "refused");
}

TEST(FutureTest, ThrowingContinuationFailsTheNextFuture) {
  // The input future is already complete and has no executor, so the step runs while it is being
  // attached, and its exception is present as soon as thenValue() returns.
  auto future = makeFuture(1).thenValue([](int) -> int { throw std::out_of_range("oops"); });
  EXPECT_TRUE(future.hasException());
  EXPECT_EQ(thrownText([&] { std::move(future).get(); }), "oops");
}

TEST(FutureTest, VoidContinuationsGiveUnitAndUnitValuesMayBeIgnored) {
  int count = 0;
  auto future = makeFuture().thenValue([&] { ++count; }).thenValue([&](Unit) { ++count; });
  static_assert(std::is_same_v<decltype(future), Future<Unit>>);
  // Both steps have run by the time the chain is built. The first takes no argument although its
  // input is a Unit, and returning void gives the next step a Unit again.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::move(future).get(), unit);
}

TEST(FutureTest, ContinuationReturningAFutureIsUnwrapped) {
  ManualExecutor executor;
  Promise<int> outer;
  Promise<std::string> inner;
  auto future =
      outer.getSemiFuture().via(&executor).thenValue([&](int) { return inner.getFuture(); });
  outer.setValue(1);
  // Runs the outer step, which hands back a future whose promise is still open. The outer future
  // must stay unready until that inner promise is fulfilled, even though its own step has
  // finished.
  executor.drain();
  static_assert(std::is_same_v<decltype(future), Future<std::string>>);
  EXPECT_FALSE(future.isReady());
  inner.setValue("from inner");
  executor.drain();
  EXPECT_EQ(std::move(future).get(), "from inner");
}

TEST(FutureTest, ContinuationReturningADeferredFutureRunsItOnTheSameExecutor) {
  ManualExecutor executor;
  Promise<int> outer;
  std::thread::id innerRanOn;
  auto future = outer.getSemiFuture().via(&executor).thenValue([&](int v) {
    // The inner future is deferred and names no executor itself. It must inherit the outer step's
    // executor, or its work would stay parked and the outer future would never complete; the
    // result is 1 + 100 = 101.
    return makeSemiFuture(v).deferValue([&](int x) {
      innerRanOn = std::this_thread::get_id();
      return x + 100;
    });
  });
  std::thread producer([&] { outer.setValue(1); });
  producer.join();
  executor.drain();
  EXPECT_EQ(innerRanOn, std::this_thread::get_id());
  EXPECT_EQ(std::move(future).get(), 101);
}

TEST(FutureTest, InnerFutureBrokenPromiseReachesTheOuterFuture) {
  std::optional<Promise<int>> inner(std::in_place);
  // The step runs during attachment, so `inner` is still engaged when the lambda dereferences it.
  // Only afterwards is the promise destroyed, leaving its error to travel through the unwrapped
  // future.
  auto future = makeFuture().thenValue([&](Unit) { return inner->getFuture(); });
  inner.reset();
  EXPECT_EQ(thrownText([&] { std::move(future).get(); }), "Broken promise for type name `int`");
}

TEST(FutureTest, BrokenPromiseNamesTheDemangledResultType) {
  struct Cases {
    std::function<std::string()> run;
    std::string expected;
  };
  // The type_identity argument carries T without constructing one. The future is declared outside
  // the inner scope, so it outlives the promise and get() finds the error already stored.
  auto broken = []<typename T>(std::type_identity<T>) {
    SemiFuture<T> future;
    {
      Promise<T> promise;
      future = promise.getSemiFuture();
    }
    return thrownText([&] { std::move(future).get(); });
  };
  // The expected names follow the demangler's spelling: default template arguments are written out
  // and nested closing brackets are separated by a space.
  std::vector<Cases> cases = {
      {[&] { return broken(std::type_identity<int>()); }, "Broken promise for type name `int`"},
      {[&] { return broken(std::type_identity<Unit>()); },
       "Broken promise for type name `corval::Unit`"},
      {[&] { return broken(std::type_identity<std::pair<Unit, std::unique_ptr<int>>>()); },
       "Broken promise for type name `std::pair<corval::Unit, std::unique_ptr<int, "
       "std::default_delete<int> > >`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected);
  }
}

TEST(FutureTest, BrokenPromiseIsABrokenPromiseException) {
  Future<int> future;
  { future = Promise<int>().getFuture(); }
  // The promise was a temporary, destroyed at the end of the statement that retrieved its future,
  // so the failure is there without any waiting.
  ASSERT_TRUE(future.isReady());
  EXPECT_TRUE(future.result().hasException<BrokenPromise>());
  EXPECT_TRUE(future.result().hasException<PromiseException>());
}

TEST(FutureTest, PromiseAndFutureMisuseHaveExactTexts) {
  struct Case {
    const char* name;
    std::function<void()> misuse;
    std::string text;
  };
  // Each case builds its own objects, so no misuse leaves state behind for the next. The expected
  // text also separates the error kinds, since thrownText() discards the exception's type.
  std::vector<Case> cases = {
      {"second retrieval",
       [] {
         Promise<int> p;
         // Both ways of retrieving share one allowance: taking a Future also uses up the
         // SemiFuture.
         auto f = p.getFuture();
         (void)p.getSemiFuture();
       },
       "Future already retrieved"},
      {"second result",
       [] {
         Promise<int> p;
         // No future was retrieved, yet the second value is refused: the limit of one result
         // belongs to the promise side alone.
         p.setValue(1);
         p.setValue(2);
       },
       "Promise already satisfied"},
      {"second result after an exception",
       [] {
         Promise<int> p;
         // An exception is a result like a value, so the later setTry() is refused as well.
         p.setException(std::runtime_error("x"));
         p.setTry(Try<int>(3));
       },
       "Promise already satisfied"},
      {"empty promise",
       [] {
         auto p = Promise<int>::makeEmpty();
         p.setValue(1);
       },
       "Promise invalid"},
      {"empty future via",
       [] {
         SemiFuture<int> f;
         (void)std::move(f).via(&InlineExecutor::instance());
       },
       "Future invalid"},
      {"empty future deferValue",
       [] {
         SemiFuture<int> f;
         (void)std::move(f).deferValue([](int v) { return v; });
       },
       "Future invalid"},
      {"null executor", [] { (void)makeSemiFuture(1).via(static_cast<Executor*>(nullptr)); },
       "No executor provided to via"},
      {"null keep-alive", [] { (void)makeSemiFuture(1).via(Executor::KeepAlive<>()); },
       "No executor provided to via"},
      {"read before ready",
       [] {
         Promise<int> p;
         auto f = p.getFuture();
         (void)f.value();
       },
       "Future not ready"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownText(c.misuse), c.text) << c.name;
  }
}

TEST(FutureTest, SecondContinuationOnOneCoreThrowsAlreadyContinued) {
  Promise<int> promise;
  auto future = promise.getSemiFuture();
  auto& core = future.getCore();
  // Attaches to the core directly because thenValue() and its relatives consume the future. With
  // `forbid` the state becomes OnlyCallback and not OnlyCallbackAllowInline.
  core.setCallback([](futures::detail::CoreBase&, Executor::KeepAlive<>&&, exception_wrapper*) {},
                   futures::detail::InlineContinuation::forbid);
  EXPECT_EQ(thrownText([&] {
              core.setCallback(
                  [](futures::detail::CoreBase&, Executor::KeepAlive<>&&, exception_wrapper*) {},
                  futures::detail::InlineContinuation::forbid);
            }),
            "Future already continued");
  // The refused second callback changed nothing: the first is still installed, and the result
  // moves the core on to Done.
  EXPECT_EQ(core.state(), State::OnlyCallback);
  promise.setValue(1);
  EXPECT_EQ(core.state(), State::Done);
}

TEST(FutureTest, CoreStatesFollowResultAndCallback) {
  {
    Promise<int> promise;
    auto future = promise.getSemiFuture();
    EXPECT_EQ(future.getCore().state(), State::Start);
    promise.setValue(1);
    EXPECT_EQ(future.getCore().state(), State::OnlyResult);
    EXPECT_EQ(std::move(future).get(), 1);
  }
  {
    auto future = makeFuture(2);
    auto& core = future.getCore();
    // A core made with its result begins in OnlyResult and skips Start. Taking the result leaves
    // it Empty, which also keeps the core's destructor from destroying the moved-out result a
    // second time.
    EXPECT_EQ(core.state(), State::OnlyResult);
    EXPECT_EQ(core.takeResult().value(), 2);
    EXPECT_EQ(core.state(), State::Empty);
  }
}

TEST(FutureTest, RefusedTaskDeliversTheRefusalAsTheResult) {
  class RefusingExecutor : public Executor {
   public:
    void add(Func) override { throw std::runtime_error("queue full"); }
  };
  RefusingExecutor refusing;
  Promise<int> promise;
  bool valueRan = false;
  auto future = promise.getSemiFuture().via(&refusing).thenValue([&](int v) {
    valueRan = true;
    return v;
  });
  // The executor's exception does not escape from setValue(). It is passed to the callback in
  // place of the value 1, so the value step is skipped and the next future fails with the
  // executor's message.
  promise.setValue(1);
  EXPECT_FALSE(valueRan);
  EXPECT_EQ(thrownText([&] { std::move(future).get(); }), "queue full");
}

TEST(FutureTest, ExecutorDroppingTheTaskBreaksTheNextPromise) {
  class DroppingExecutor : public Executor {
   public:
    // The task is destroyed unrun when this returns. The callback goes with it, and so does the
    // promise it holds for the next future, which therefore fails instead of waiting forever.
    void add(Func) override {}
  };
  DroppingExecutor dropping;
  Promise<int> promise;
  auto future = promise.getSemiFuture().via(&dropping).thenValue([](int v) { return v; });
  promise.setValue(1);
  EXPECT_EQ(thrownText([&] { std::move(future).get(); }), "Broken promise for type name `int`");
}

TEST(FutureTest, ContinuationsKeepTheirExecutorAlive) {
  Promise<int> promise;
  Future<int> future;
  auto executor = std::make_unique<ManualExecutor>();
  future = promise.getSemiFuture().via(executor.get()).thenValue([](int v) { return v + 1; });
  // Two cores hold a keep-alive each: the one with the continuation and the next.
  EXPECT_EQ(executor->keepAliveCount(), 2u);
  promise.setValue(1);
  executor->drain();
  EXPECT_EQ(future.value(), 2);
  // Drops the last core and its keep-alive. Locals are destroyed in reverse order, the executor
  // before the future, so the future has to let go here.
  future = Future<int>();
  EXPECT_EQ(executor->keepAliveCount(), 0u);
}

TEST(FutureTest, QueuedImmediateExecutorRunsContinuationsWithoutRecursion) {
  auto& queued = QueuedImmediateExecutor::instance();
  std::vector<int> order;
  Promise<Unit> promise;
  auto future = promise.getSemiFuture()
                    .via(&queued)
                    .thenValue([&](Unit) {
                      order.push_back(1);
                      // The executor is already running a task, so this one is queued: 2 is
                      // recorded before 3. The next step is queued only when the current one
                      // returns, behind this task, and so records 4.
                      queued.add([&] { order.push_back(3); });
                      order.push_back(2);
                    })
                    .thenValue([&](Unit) { order.push_back(4); });
  promise.setValue();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(future.isReady());
}

TEST(FutureTest, InterruptReachesThePromiseThroughTheChain) {
  Promise<int> promise;
  std::string seen;
  promise.setInterruptHandler([&](const exception_wrapper& e) { seen = e.what().toStdString(); });
  auto future = promise.getFuture().thenValue([](int v) { return v; });
  future.cancel();
  EXPECT_EQ(seen, "corval::FutureCancellation: Future was cancelled");
  // An interrupt only notifies the handler and does not complete the promise, so setting a value
  // afterwards is still allowed.
  promise.setValue(1);
}

TEST(FutureTest, InterruptRaisedBeforeTheHandlerIsKept) {
  Promise<int> promise;
  auto future = promise.getFuture();
  future.raise(make_exception_wrapper<std::runtime_error>("stop"));
  std::string seen;
  // The interrupt raised earlier is delivered during this call, so `seen` must be declared before
  // it and can be checked right after.
  promise.setInterruptHandler([&](const exception_wrapper& e) { seen = e.what().toStdString(); });
  EXPECT_EQ(seen, "std::runtime_error: stop");
  promise.setValue(1);
}

TEST(FutureTest, WaitKeepsTheFutureUsable) {
  ManualExecutor executor;
  Promise<int> promise;
  auto future = promise.getSemiFuture().via(&executor);
  std::thread producer([&] { promise.setValue(4); });
  future.wait();
  producer.join();
  EXPECT_TRUE(future.isReady());
  // Waiting neither takes the result nor replaces the executor: the new step finds the 4 in place,
  // is queued as one task, and yields 4 * 4 = 16.
  auto next = std::move(future).thenValue([](int v) { return v * v; });
  EXPECT_EQ(executor.drain(), 1u);  // the executor survived the wait
  EXPECT_EQ(std::move(next).get(), 16);
}

TEST(FutureTest, PromiseUnitBlockingWaitAcrossThreads) {
  std::vector<Promise<Unit>> waiters(4);
  std::vector<SemiFuture<Unit>> futures;
  for (auto& p : waiters) {
    futures.push_back(p.getSemiFuture());
  }
  std::thread fulfiller([&] {
    for (auto& p : waiters) {
      p.setValue();
    }
  });
  for (auto& f : futures) {
    // A future may be complete already or still pending when its turn comes; wait() must return
    // with the value in place in both cases.
    f.wait();
    EXPECT_TRUE(f.hasValue());
  }
  fulfiller.join();
}

TEST(FutureTest, ManyHandOffsAcrossThreadsLoseNothing) {
  constexpr int kCount = 2000;
  ManualExecutor executor;
  std::vector<Promise<int>> promises(kCount);
  std::atomic<long> sum{0};
  for (auto& p : promises) {
    // The returned future is dropped at once, so the promise side alone keeps each step reachable
    // until its value arrives.
    p.getSemiFuture().via(&executor).thenValue([&](int v) { sum += v; });
  }
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      promises[i].setValue(i);
    }
  });
  std::size_t ran = 0;
  // One task is expected per promise, so a lost hand-off would keep this loop from ending, while a
  // wrong value shows in the sum below: 0 + 1 + ... + 1999 = 1999000.
  while (ran < static_cast<std::size_t>(kCount)) {
    ran += executor.makeProgress();
  }
  producer.join();
  EXPECT_EQ(sum.load(), static_cast<long>(kCount) * (kCount - 1) / 2);
}

}  // namespace
}  // namespace corval
