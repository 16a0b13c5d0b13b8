/*
 * Checks which callbacks RequestContext makes on its data items, and when, as contexts are
 * switched, copied, changed and destroyed. Each TestData item writes its callbacks and its
 * deletion to a log, together with the context current at that moment, and the tests compare the
 * log with an expected sequence. Adding an item already logs a "set" if it has callbacks, so tests
 * clear the log before the step they examine. The current context belongs to the thread and would
 * leak into the next test, so the fixture resets it before and after each one.
 */
#include "corval/io/async/Request.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/synchronization/HazptrDomain.h"

namespace corval {
namespace {

struct Event {
  std::string what;
  RequestContext* current;
};

class TestData : public RequestData {
 public:
  TestData(std::string name, bool callbacks, std::vector<Event>* log)
      : name_(std::move(name)), callbacks_(callbacks), log_(log) {}
  // Deletion is logged as well, so the log must outlive each item that points to it.
  ~TestData() override { record("deleted"); }

  // Governs the set and unset calls only: items that answer false are still told onClear, as the
  // "first.clear" entry of a later test shows.
  bool hasCallback() override { return callbacks_; }
  void onSet() override { record("set"); }
  void onUnset() override { record("unset"); }
  void onClear() override { record("clear"); }

 private:
  void record(const char* what) { log_->push_back({name_ + "." + what, RequestContext::tryGet()}); }

  std::string name_;
  bool callbacks_;
  std::vector<Event>* log_;
};

std::vector<std::string> names(const std::vector<Event>& log) {
  std::vector<std::string> out;
  for (const auto& e : log) {
    out.push_back(e.what);
  }
  return out;
}

class RequestContextTest : public ::testing::Test {
 protected:
  void SetUp() override { RequestContext::setContext(nullptr); }
  // Drops the thread's reference while log_ still exists, since items destroyed with the context
  // write to it.
  void TearDown() override { RequestContext::setContext(nullptr); }
  std::vector<Event> log_;
};

TEST_F(RequestContextTest, TokensAreInternedOnce) {
  RequestToken a("RequestContextTest.token.a");
  RequestToken b("RequestContextTest.token.b");
  EXPECT_EQ(a, RequestToken("RequestContextTest.token.a"));
  EXPECT_NE(a.id(), b.id());
  EXPECT_GE(a.id(), 1u);
  EXPECT_EQ(b.getTokenName(), "RequestContextTest.token.b");
}

TEST_F(RequestContextTest, SwitchCallsUnsetBeforeAndSetAfter) {
  auto shared = new TestData("shared", true, &log_);
  auto oldCtx = std::make_shared<RequestContext>();
  auto newCtx = std::make_shared<RequestContext>();
  oldCtx->setContextData("shared", std::unique_ptr<RequestData>(shared));
  // The same item in both contexts: a copy shares it.
  newCtx = RequestContext::copyAsChild(*oldCtx);
  // Added after the copy, so only oldCtx has it; the items below likewise exist only in newCtx.
  oldCtx->setContextData("old", std::make_unique<TestData>("old", true, &log_));
  newCtx->setContextData("new", std::make_unique<TestData>("new", true, &log_));
  newCtx->setContextData("quiet", std::make_unique<TestData>("quiet", false, &log_));
  RequestContext::setContext(oldCtx);
  log_.clear();

  auto prev = RequestContext::setContext(newCtx);
  EXPECT_EQ(prev, oldCtx);
  // "shared" is in both contexts and hears nothing of the switch, and "quiet" declines callbacks.
  // The checks below show that unset runs while the old context is still current and set once the
  // new one is.
  ASSERT_EQ(names(log_), (std::vector<std::string>{"old.unset", "new.set"}));
  EXPECT_EQ(log_[0].current, oldCtx.get());
  EXPECT_EQ(log_[1].current, newCtx.get());

  log_.clear();
  RequestContext::setContext(nullptr);
  auto unset = names(log_);
  // Sorted because the order of callbacks among the items of one context isn't part of the check.
  std::sort(unset.begin(), unset.end());
  EXPECT_EQ(unset, (std::vector<std::string>{"new.unset", "shared.unset"}));
  EXPECT_EQ(log_[0].current, newCtx.get());
}

TEST_F(RequestContextTest, SameContextChangesNothing) {
  auto ctx = std::make_shared<RequestContext>();
  ctx->setContextData("item", std::make_unique<TestData>("item", true, &log_));
  RequestContext::setContext(ctx);
  log_.clear();
  EXPECT_EQ(RequestContext::setContext(ctx), ctx);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(RequestContext::getStaticContext().rootId.load(), ctx->getRootId());
}

TEST_F(RequestContextTest, ScopeGuardRestoresPrevious) {
  auto outer = std::make_shared<RequestContext>();
  auto inner = std::make_shared<RequestContext>(42);
  outer->setContextData("outer", std::make_unique<TestData>("outer", true, &log_));
  RequestContext::setContext(outer);
  log_.clear();
  {
    RequestContextScopeGuard guard(inner);
    EXPECT_EQ(RequestContext::tryGet(), inner.get());
    EXPECT_EQ(RequestContext::getStaticContext().rootId.load(), 42);
    {
      // Without an argument the guard installs a new context instead of keeping the current one.
      RequestContextScopeGuard fresh;
      EXPECT_NE(RequestContext::tryGet(), inner.get());
    }
    EXPECT_EQ(RequestContext::tryGet(), inner.get());
  }
  EXPECT_EQ(RequestContext::tryGet(), outer.get());
  // The inner contexts hold no items, so the nested switches add nothing: one unset on the way in,
  // one set on the way out.
  EXPECT_EQ(names(log_), (std::vector<std::string>{"outer.unset", "outer.set"}));
  // The local variable and the thread's current context each hold a reference; a third would mean
  // that a guard kept one.
  EXPECT_EQ(outer.use_count(), 2);
}

TEST_F(RequestContextTest, TablesGrowAsTokensArrive) {
  auto ctx = std::make_shared<RequestContext>();
  constexpr int kItems = 100;
  for (int i = 0; i < kItems; ++i) {
    std::string name = "grow." + std::to_string(i);
    ctx->setContextData(name, std::make_unique<TestData>(name, i % 2 == 0, &log_));
    // Looks up all earlier tokens after each insertion, so an entry lost while growing is reported
    // with the exact i and j.
    for (int j = 0; j <= i; ++j) {
      ASSERT_TRUE(ctx->hasContextData(RequestToken("grow." + std::to_string(j)))) << i << " " << j;
    }
  }
  int sets = static_cast<int>(std::count_if(
      log_.begin(), log_.end(), [](const Event& e) { return e.what.ends_with(".set"); }));
  // Only even values of i ask for callbacks, which makes 50 of the 100 items, both when they are
  // added and when the context becomes current.
  EXPECT_EQ(sets, kItems / 2);
  log_.clear();
  RequestContext::setContext(ctx);
  EXPECT_EQ(static_cast<int>(log_.size()), kItems / 2);
  RequestContext::setContext(nullptr);
  log_.clear();
  // This is the last reference, so all 100 items are deleted, including those without callbacks.
  ctx.reset();
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const Event& e) { return e.what.ends_with(".deleted"); }),
            kItems);
}

TEST_F(RequestContextTest, ReadersDuringGrowth) {
  std::vector<Event> unused;
  auto ctx = std::make_shared<RequestContext>();
  // Filled before the readers start, so the threads share a vector that no longer changes.
  std::vector<RequestToken> tokens;
  for (int i = 0; i < 64; ++i) {
    tokens.emplace_back("concurrent." + std::to_string(i));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Lookups walk the published version under a hazard pointer; the
        // items themselves may be replaced meanwhile, so they are not used.
        for (const auto& t : tokens) {
          (void)ctx->getContextData(t);
          (void)ctx->hasContextData(t);
        }
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    for (const auto& t : tokens) {
      ctx->overwriteContextData(t, std::make_unique<TestData>("c", false, &unused));
    }
    // Removes every third token (0, 3, up to 63, so 22 of 64), which makes the next round mix
    // insertions with replacements while the readers look up.
    for (size_t i = 0; i < tokens.size(); i += 3) {
      ctx->clearContextData(tokens[i]);
    }
  }
  stop.store(true);
  for (auto& t : readers) {
    t.join();
  }
}

TEST_F(RequestContextTest, SecondSetKeepsNullAndDiscardsBoth) {
  auto ctx = std::make_shared<RequestContext>();
  ctx->setContextData("twice", std::make_unique<TestData>("first", false, &log_));
  ctx->setContextData("twice", std::make_unique<TestData>("second", false, &log_));
  // The rejected second item is deleted at once, while the first stays until the context goes and
  // only then gets its clear.
  EXPECT_EQ(names(log_), (std::vector<std::string>{"second.deleted"}));
  EXPECT_TRUE(ctx->hasContextData(RequestToken("twice")));
  // The key remains with a null value, so a null result alone doesn't mean that the token is
  // absent.
  EXPECT_EQ(ctx->getContextData(RequestToken("twice")), nullptr);
  ctx.reset();
  EXPECT_EQ(names(log_),
            (std::vector<std::string>{"second.deleted", "first.clear", "first.deleted"}));
}

TEST_F(RequestContextTest, ClearCallsOnClearNowAndDeletesOnReclaim) {
  auto ctx = std::make_shared<RequestContext>();
  ctx->setContextData("cleared", std::make_unique<TestData>("cleared", true, &log_));
  log_.clear();
  ctx->clearContextData(RequestToken("cleared"));
  // The item was told "set" when it was added, so it gets the matching unset before clear,
  // although ctx was never made current.
  EXPECT_EQ(names(log_), (std::vector<std::string>{"cleared.unset", "cleared.clear"}));
  EXPECT_FALSE(ctx->hasContextData(RequestToken("cleared")));
  ctx.reset();
  // Deletion may come later than the clear, so it is checked only once the context is gone.
  EXPECT_EQ(names(log_).back(), "cleared.deleted");
}

TEST_F(RequestContextTest, ClearOfSharedItemWaitsForTheLastHolder) {
  auto ctx = std::make_shared<RequestContext>();
  ctx->setContextData("kept", std::make_unique<TestData>("kept", false, &log_));
  auto child = RequestContext::copyAsChild(*ctx);
  ctx->clearContextData(RequestToken("kept"));
  // The child still holds the item, so removing it from ctx triggers no onClear. Destroying ctx
  // doesn't either; only the child's end does.
  EXPECT_TRUE(log_.empty());
  EXPECT_NE(child->getContextData(RequestToken("kept")), nullptr);
  ctx.reset();
  EXPECT_TRUE(log_.empty());
  child.reset();
  EXPECT_EQ(names(log_), (std::vector<std::string>{"kept.clear", "kept.deleted"}));
}

TEST_F(RequestContextTest, IfAbsentAndOverwrite) {
  auto ctx = std::make_shared<RequestContext>();
  RequestToken token("overwrite");
  EXPECT_TRUE(ctx->setContextDataIfAbsent(token, std::make_unique<TestData>("a", true, &log_)));
  EXPECT_FALSE(ctx->setContextDataIfAbsent(token, std::make_unique<TestData>("b", true, &log_)));
  ctx->overwriteContextData(token, std::make_unique<TestData>("c", true, &log_));
  // "b" was refused and deleted without ever being set. The overwrite then unsets "a" before
  // setting "c", and the deletion of "a" isn't in the log yet.
  EXPECT_EQ(names(log_), (std::vector<std::string>{"a.set", "b.deleted", "a.unset", "c.set"}));
  log_.clear();
  for (int i = 0; i < 50; ++i) {
    ctx->overwriteContextData(token, std::make_unique<TestData>("s", true, &log_), true);
  }
  EXPECT_EQ(log_.front().what, "c.unset");
  ctx.reset();
}

TEST_F(RequestContextTest, RootIdsAndCopies) {
  auto ctx = std::make_shared<RequestContext>();
  // A context made without an id uses its own address as root id.
  EXPECT_EQ(ctx->getRootId(), reinterpret_cast<intptr_t>(ctx.get()));
  ctx->setContextData("copied", std::make_unique<TestData>("copied", false, &log_));
  auto child = RequestContext::copyAsChild(*ctx);
  auto root = RequestContext::copyAsRoot(*ctx, 99);
  EXPECT_EQ(child->getRootId(), ctx->getRootId());
  EXPECT_EQ(root->getRootId(), 99);
  EXPECT_NE(root->getContextData(RequestToken("copied")), nullptr);

  RequestContext::setContext(root);
  bool found = false;
  for (const auto& info : RequestContext::getRootIdsFromAllThreads()) {
    // The list covers all threads, so the id and the thread have to match in the same entry.
    found = found || (info.id == 99 && info.tid == std::this_thread::get_id());
  }
  EXPECT_TRUE(found);
}

TEST_F(RequestContextTest, ShallowCopyWithoutCurrentIsEmptyRoot) {
  auto prev = RequestContext::setShallowCopyContext();
  EXPECT_EQ(prev, nullptr);
  ASSERT_NE(RequestContext::tryGet(), nullptr);
  // With no context to copy, the call installs an empty one with root id 0 instead of leaving
  // null.
  EXPECT_EQ(RequestContext::tryGet()->getRootId(), 0);

  auto ctx = std::make_shared<RequestContext>(5);
  ctx->setContextData("shallow", std::make_unique<TestData>("shallow", true, &log_));
  RequestContext::setContext(ctx);
  log_.clear();
  auto before = RequestContext::setShallowCopyContext();
  EXPECT_EQ(before, ctx);
  // Old and new context share the item, so the switch between them calls neither unset nor set.
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(RequestContext::tryGet()->getRootId(), 5);
  EXPECT_NE(RequestContext::tryGet()->getContextData(RequestToken("shallow")), nullptr);
}

TEST_F(RequestContextTest, FreshThreadHasNoContext) {
  // Needs a new thread, because the fixture has already touched the context state of this one.
  // get() never leaves its caller with null here: it supplies a default context with root id 0.
  std::thread([] {
    EXPECT_EQ(RequestContext::tryGetStaticContext(), nullptr);
    EXPECT_EQ(RequestContext::tryGet(), nullptr);
    RequestContext* def = RequestContext::get();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getRootId(), 0);
    EXPECT_NE(RequestContext::tryGetStaticContext(), nullptr);
  }).join();
}

}  // namespace
}  // namespace corval
