/*
 * Checks that a DelayedDestruction object goes away only after destroy() has been called and no
 * DestructorGuard is left. Each test watches a bool on its own stack that the Tracked destructor
 * sets, since the object can't be asked once it is gone.
 */
#include "corval/io/async/DelayedDestruction.h"

#include <gtest/gtest.h>

#include <memory>

namespace corval {
namespace {

class Tracked : public DelayedDestruction {
 public:
  explicit Tracked(bool* destroyed) : destroyed_(destroyed) {}
  using DelayedDestruction::UniquePtr;

 protected:
  // Protected, so the tests can't delete the object directly and must go through destroy() or a
  // deleter.
  ~Tracked() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(DelayedDestructionTest, DestroyWithoutGuardsDeletesAtOnce) {
  bool destroyed = false;
  auto* t = new Tracked(&destroyed);
  t->destroy();
  EXPECT_TRUE(destroyed);
}

TEST(DelayedDestructionTest, DestroyUnderAGuardWaitsForTheLastGuard) {
  bool destroyed = false;
  auto* t = new Tracked(&destroyed);
  {
    DelayedDestructionBase::DestructorGuard outer(t);
    {
      // A copied guard counts separately, hence the count of 2 for one object.
      DelayedDestructionBase::DestructorGuard inner(outer);
      EXPECT_EQ(2u, t->getDestructorGuardCount());
      t->destroy();
      EXPECT_TRUE(t->getDestroyPending());
    }
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(DelayedDestructionTest, ReleasingGuardsWithoutDestroyKeepsTheObject) {
  bool destroyed = false;
  auto* t = new Tracked(&destroyed);
  {
    DelayedDestructionBase::DestructorGuard guard(t);
    // Moving hands the count over instead of adding to it: guard turns false and the count stays
    // 1.
    DelayedDestructionBase::DestructorGuard moved(std::move(guard));
    EXPECT_FALSE(guard);
    EXPECT_EQ(1u, t->getDestructorGuardCount());
  }
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(0u, t->getDestructorGuardCount());
  t->destroy();
  EXPECT_TRUE(destroyed);
}

TEST(DelayedDestructionTest, SmartPointersUseTheDestructorDeleter) {
  bool uniqueDestroyed = false;
  bool sharedDestroyed = false;
  {
    Tracked::UniquePtr<Tracked> unique(new Tracked(&uniqueDestroyed));
    std::shared_ptr<Tracked> shared(new Tracked(&sharedDestroyed), DelayedDestruction::Destructor());
    // This guard outlives shared.reset(), so the deleter runs there but the object stays until the
    // scope ends.
    DelayedDestructionBase::DestructorGuard guard(shared.get());
    shared.reset();
    EXPECT_FALSE(sharedDestroyed);
  }
  EXPECT_TRUE(uniqueDestroyed);
  EXPECT_TRUE(sharedDestroyed);
}

}  // namespace
}  // namespace corval
