#include <gtest/gtest.h>

#include <memory>

#include "corval/executors/ManualExecutor.h"
#include "corval/futures/Future.h"
#include "corval/futures/Promise.h"
#include "corval/io/async/Request.h"

namespace corval {
namespace {

// A continuation runs with the request context that was current where it
// was attached, wherever and whenever it runs, and leaves the running
// thread's own context in place afterwards.
TEST(FutureRequestContextTest, ContinuationRunsWithTheContextOfItsAttachment) {
  ManualExecutor executor;
  Promise<int> promise;
  auto attached = std::make_shared<RequestContext>();
  RequestContext* seen = nullptr;
  Future<Unit> future;
  {
    RequestContextScopeGuard guard(attached);
    future = promise.getSemiFuture().via(&executor).thenValue([&](int) {
      seen = RequestContext::tryGet();
    });
  }
  auto running = std::make_shared<RequestContext>();
  RequestContextScopeGuard guard(running);
  promise.setValue(1);
  executor.drain();
  EXPECT_EQ(seen, attached.get());
  EXPECT_EQ(RequestContext::tryGet(), running.get());
}

TEST(FutureRequestContextTest, ContinuationAttachedWithoutContextRunsWithout) {
  ManualExecutor executor;
  Promise<int> promise;
  RequestContext* seen = reinterpret_cast<RequestContext*>(1);
  auto future = promise.getSemiFuture().via(&executor).thenValue([&](int) {
    seen = RequestContext::tryGet();
  });
  auto running = std::make_shared<RequestContext>();
  RequestContextScopeGuard guard(running);
  promise.setValue(1);
  executor.drain();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(RequestContext::tryGet(), running.get());
}

}  // namespace
}  // namespace corval
