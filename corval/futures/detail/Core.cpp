/*
 * Joins a result and its continuation, which may arrive from different threads in either order.
 * Both sides write their data first and then try to move the core's atomic state out of Start;
 * whichever comes second finds the other's mark and starts the callback. The callback then runs in
 * place, goes to an executor, or is parked in a DeferredExecutor until one is named. A core can
 * instead pass its result to a proxy core. Reference counts keep cores and deferred executors
 * alive across these hand-offs, and interrupts travel the other way through separately allocated
 * state.
 */
#include "corval/futures/detail/Core.h"

#include <glog/logging.h>

#include <mutex>

#include "corval/lang/Exception.h"

namespace corval::futures::detail {

CoreReference& CoreReference::operator=(CoreReference&& other) noexcept {
  if (this != &other) {
    // The member already holds its new value when the old core is detached, because detachOne may
    // delete that core.
    CoreBase* old = std::exchange(core_, std::exchange(other.core_, nullptr));
    if (old != nullptr) {
      old->detachOne();
    }
  }
  return *this;
}

CoreReference::~CoreReference() {
  if (core_ != nullptr) {
    core_->detachOne();
  }
}

void DeferredExecutorReleaser::operator()(DeferredExecutor* executor) const noexcept {
  executor->release();
}

KeepAliveOrDeferred KeepAliveOrDeferred::copy() const noexcept {
  if (deferred_) {
    return KeepAliveOrDeferred(deferred_->copy());
  }
  return KeepAliveOrDeferred(keepAlive_.copy());
}

DeferredWrapper DeferredExecutor::create() { return DeferredWrapper(new DeferredExecutor()); }

DeferredWrapper DeferredExecutor::copy() noexcept {
  // Relaxed order is enough here: the caller already holds a reference, so the count cannot reach
  // zero meanwhile.
  references_.fetch_add(1, std::memory_order_relaxed);
  return DeferredWrapper(this);
}

void DeferredExecutor::release() noexcept {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

// Runs the core's callback if an executor is known, drops the reference if the chain is detached,
// and otherwise parks it. A failed exchange means setExecutor or detach won the race, so this call
// takes the parked core back and acts on the state it now sees.
void DeferredExecutor::addFrom(Executor::KeepAlive<>&& completingKA, CoreReference core) {
  State state = state_.load(std::memory_order_acquire);
  if (state == State::HAS_EXECUTOR) {
    CoreBase::runCallbackOn(*core.get(), executor_.copy(), std::move(completingKA), true);
    return;
  }
  if (state == State::DETACHED) {
    return;
  }
  // Parked before the exchange, since the release there is what makes the reference visible to
  // setExecutor or detach.
  parked_ = std::move(core);
  if (state_.compare_exchange_strong(state, State::HAS_CALLBACK, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return;
  }
  // An executor was named, or the chain dropped, while the callback parked.
  CoreReference parked = std::move(parked_);
  if (state == State::HAS_EXECUTOR) {
    CoreBase::runCallbackOn(*parked.get(), executor_.copy(), std::move(completingKA), true);
  }
}

void DeferredExecutor::setExecutor(Executor::KeepAlive<> executor) {
  // Written before the state changes, so a thread that sees HAS_EXECUTOR can read it.
  executor_ = std::move(executor);
  State state = State::EMPTY;
  if (state_.compare_exchange_strong(state, State::HAS_EXECUTOR, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return;
  }
  CHECK(state == State::HAS_CALLBACK) << "executor named twice for a deferred future";
  CoreReference parked = std::move(parked_);
  state_.store(State::HAS_EXECUTOR, std::memory_order_release);
  // With no completing executor and inline running off, a non-null executor receives the callback
  // through add.
  CoreBase::runCallbackOn(*parked.get(), executor_.copy(), Executor::KeepAlive<>(), false);
}

void DeferredExecutor::detach() {
  State state = State::EMPTY;
  if (state_.compare_exchange_strong(state, State::DETACHED, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return;
  }
  if (state == State::HAS_CALLBACK) {
    // Moved to a local so that the core is let go after DETACHED is stored, when this scope ends.
    CoreReference dropped = std::move(parked_);
    state_.store(State::DETACHED, std::memory_order_release);
  }
}

struct CoreBase::InterruptState {
  std::mutex mutex;
  bool raised = false;
  exception_wrapper interrupt;
  std::shared_ptr<InterruptHandler> handler;
};

CoreBase::~CoreBase() noexcept {
  delete interrupt_.load(std::memory_order_acquire);
  switch (state()) {
    case State::OnlyResult:
    case State::Done:
    case State::Empty:
      break;
    case State::Proxy:
      // The Proxy state owns one count on the proxy core, which is given back here.
      proxy_->detachOne();
      break;
    default:
      // The destructor is noexcept, so an exception from here ends the program: no core may die
      // with a callback still waiting for its result.
      throwLogicError("~Core unexpected state");
  }
}

void CoreBase::detachOne() noexcept {
  if (attached_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

// Attaches the single continuation. From Start the exchange publishes it and the result side will
// run it; if the result is already there, or arrives during the exchange, this thread moves the
// core to Done and dispatches it.
void CoreBase::setCallback(Callback&& callback, InlineContinuation allowInline) {
  State state = state_.load(std::memory_order_acquire);
  if (!stateIn(state, {State::Start, State::OnlyResult})) {
    throwFutureAlreadyContinued();
  }
  // The callback and context are stored before the exchange, whose release order makes them
  // visible to the thread that stores the result.
  callback_ = std::move(callback);
  context_ = CapturedContext::capture();
  State target = allowInline == InlineContinuation::permit ? State::OnlyCallbackAllowInline
                                                           : State::OnlyCallback;
  if (state == State::Start &&
      state_.compare_exchange_strong(state, target, std::memory_order_release,
                                     std::memory_order_acquire)) {
    return;
  }
  DCHECK(state == State::OnlyResult);
  state_.store(State::Done, std::memory_order_release);
  doCallback(Executor::KeepAlive<>(), state);
}

// The mirror of setCallback, called once the result is in place. If the exchange from Start fails,
// the acquire load makes the other side's callback or proxy visible, and this thread carries on
// from there.
void CoreBase::afterResultStored(Executor::KeepAlive<>&& completingKA) {
  State state = state_.load(std::memory_order_acquire);
  if (state == State::Start &&
      state_.compare_exchange_strong(state, State::OnlyResult, std::memory_order_release,
                                     std::memory_order_acquire)) {
    return;
  }
  if (state == State::Proxy) {
    forwardResultToProxy(std::move(completingKA));
    return;
  }
  DCHECK(stateIn(state, {State::OnlyCallback, State::OnlyCallbackAllowInline}));
  state_.store(State::Done, std::memory_order_release);
  doCallback(std::move(completingKA), state);
}

void CoreBase::setProxy(CoreBase* proxy) {
  proxy_ = proxy;
  State state = state_.load(std::memory_order_acquire);
  if (state == State::Start &&
      state_.compare_exchange_strong(state, State::Proxy, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return;
  }
  if (state != State::OnlyResult) {
    proxy_ = nullptr;
    throwFutureAlreadyContinued();
  }
  // The result came first, so no later call would forward it; this thread must do so itself.
  state_.store(State::Proxy, std::memory_order_release);
  forwardResultToProxy(Executor::KeepAlive<>());
}

void CoreBase::doCallback(Executor::KeepAlive<>&& completingKA, State priorState) {
  if (executor_.isDeferred()) {
    // The slot lets go of the deferred executor here, so that it (and the
    // executor it was given) lives no longer than the chain needs it.
    DeferredWrapper deferred = std::move(executor_).stealDeferred();
    // The extra count belongs to the CoreReference made on the next line, which may stay parked
    // long after this call.
    attachOne();
    deferred->addFrom(std::move(completingKA), CoreReference(this));
    return;
  }
  runCallbackOn(*this, std::move(executor_).stealKeepAlive(), std::move(completingKA),
                priorState == State::OnlyCallbackAllowInline);
}

namespace {

// These values settle who clears the callback when a task is destroyed unrun. If add throws, a
// task destroyed inside it leaves kDroppedInAdd and the callback intact for the refusal. If add
// returns after dropping the task, the dispatcher sees kDroppedInAdd and clears the callback. If
// the task is dropped later, it finds kIdle and clears the callback itself.
constexpr uint8_t kIdle = 0;
constexpr uint8_t kInAdd = 1;
constexpr uint8_t kDroppedInAdd = 2;

}  // namespace

class CoreBase::CallbackTask {
 public:
  CallbackTask(CoreReference core, Executor::KeepAlive<> keepAlive) noexcept
      : core_(std::move(core)), keepAlive_(std::move(keepAlive)) {}
  CallbackTask(CallbackTask&&) noexcept = default;
  CallbackTask& operator=(CallbackTask&&) = delete;

  // Unrun: the callback goes, unless the hand-off is still under way; then
  // the dispatching thread decides (a refusal still needs the callback).
  ~CallbackTask() {
    if (core_) {
      uint8_t expected = kInAdd;
      if (!core_->dispatch_.compare_exchange_strong(expected, kDroppedInAdd,
                                                    std::memory_order_acq_rel)) {
        core_->callback_ = nullptr;
      }
    }
  }

  void operator()() {
    // Moving the reference out keeps the core alive during the call and leaves the task's
    // destructor nothing to do.
    CoreReference core = std::move(core_);
    core->invokeCallback(std::move(keepAlive_), nullptr);
  }

 private:
  CoreReference core_;
  Executor::KeepAlive<> keepAlive_;
};

// Runs the callback at once when there is no executor, or when inline running is allowed and the
// completing executor is the same one. Otherwise it queues a task that owns a core reference and
// the executor's keep-alive.
void CoreBase::runCallbackOn(CoreBase& core, Executor::KeepAlive<> executor,
                             Executor::KeepAlive<>&& completingKA, bool allowInline) {
  if (!executor) {
    core.invokeCallback(Executor::KeepAlive<>(), nullptr);
    return;
  }
  if (allowInline && executor.get() == completingKA.get()) {
    core.invokeCallback(std::move(executor), nullptr);
    return;
  }
  // Taken before the keep-alive is moved into the task, as the call to add still needs the
  // pointer.
  Executor* target = executor.get();
  core.attachOne();
  core.dispatch_.store(kInAdd, std::memory_order_relaxed);
  try {
    target->add(CallbackTask(CoreReference(&core), std::move(executor)));
  } catch (...) {
    core.dispatch_.store(kIdle, std::memory_order_relaxed);
    exception_wrapper refusal(std::current_exception());
    // The callback still runs, on this thread and without an executor, and is told of the failure
    // through the refusal.
    core.invokeCallback(Executor::KeepAlive<>(), &refusal);
    return;
  }
  if (core.dispatch_.exchange(kIdle, std::memory_order_acq_rel) == kDroppedInAdd) {
    core.callback_ = nullptr;
  }
}

void CoreBase::invokeCallback(Executor::KeepAlive<>&& keepAlive, exception_wrapper* refusal) {
  CapturedContext::Scope scope(context_);
  callback_(*this, std::move(keepAlive), refusal);
  // Releases whatever the callback captured as soon as it has run, rather than when the core dies.
  callback_ = nullptr;
}

namespace {

CoreBase::InterruptState* ensureInterruptState(std::atomic<CoreBase::InterruptState*>& slot) {
  CoreBase::InterruptState* state = slot.load(std::memory_order_acquire);
  if (state != nullptr) {
    return state;
  }
  auto* fresh = new CoreBase::InterruptState();
  // Two threads may both allocate; the loser deletes its copy and returns the winner's, which the
  // failed exchange has loaded into state.
  if (slot.compare_exchange_strong(state, fresh, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    return fresh;
  }
  delete fresh;
  return state;
}

}  // namespace

// Delivers the first interrupt and ignores later ones, or any that come after the result. Without
// a handler the interrupt is kept for setInterruptHandler to pick up. The handler is called after
// the mutex is released, so it may use this core's interrupt functions without deadlock.
void CoreBase::raise(exception_wrapper e) {
  if (hasResult()) {
    return;
  }
  InterruptState* state = ensureInterruptState(interrupt_);
  std::shared_ptr<InterruptHandler> handler;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->raised) {
      return;
    }
    state->raised = true;
    if (!state->handler) {
      state->interrupt = std::move(e);
      return;
    }
    // Sharing ownership keeps the handler alive during the call even if another thread replaces
    // it.
    handler = state->handler;
  }
  (*handler)(e);
}

void CoreBase::setInterruptHandler(InterruptHandler handler) {
  if (resultSet_) {
    return;
  }
  InterruptState* state = ensureInterruptState(interrupt_);
  exception_wrapper pending;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->raised || !state->interrupt) {
      state->handler = std::make_shared<InterruptHandler>(std::move(handler));
      return;
    }
    pending = std::move(state->interrupt);
  }
  // An interrupt was waiting, so the handler runs right here, outside the mutex, and is not
  // stored.
  handler(pending);
}

void CoreBase::copyInterruptHandlerFrom(const CoreBase& other) {
  InterruptState* source = other.interrupt_.load(std::memory_order_acquire);
  if (source == nullptr) {
    return;
  }
  // The handler is copied out under the source's mutex and stored under this core's, so the two
  // locks are not held together and cannot deadlock by order.
  std::shared_ptr<InterruptHandler> handler;
  {
    std::lock_guard<std::mutex> lock(source->mutex);
    handler = source->handler;
  }
  if (!handler) {
    return;
  }
  InterruptState* mine = ensureInterruptState(interrupt_);
  std::lock_guard<std::mutex> lock(mine->mutex);
  mine->handler = std::move(handler);
}

}  // namespace corval::futures::detail
