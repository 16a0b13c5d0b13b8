#pragma once

// Request contexts: per-request data that follows a request's work across
// threads and asynchronous hops.
//
// Each thread has a current context (RequestContext::get/tryGet). Code that
// schedules work captures the current context's shared pointer and installs
// it again while the work runs (RequestContextScopeGuard). Installing a
// context tells its data items that asked to know (RequestData::onSet and
// onUnset).
//
// The items of a context live in a copy-on-write version that readers use
// under a hazard pointer, without locks; writers change it under the
// context's mutex, in place where a concurrent reader stays correct and
// through a new version (the old one retired) otherwise.
//
// Thread safety: a context may be read from any number of threads while
// one thread at a time writes it. Callbacks of the data operations run under
// the context's mutex and must not call data operations of the same
// context; those of setContext run without any lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corval/experimental/SingleWriterFixedHashMap.h"
#include "corval/synchronization/HazptrObj.h"

namespace corval {

// An interned name under which a context stores one item. Ids are handed
// out from 1 in the order names are first seen, once per process.
class RequestToken {
 public:
  explicit RequestToken(const std::string& name);

  // The name of this id; std::logic_error if none has it.
  std::string getTokenName() const;

  uint32_t id() const noexcept { return token_; }
  bool operator==(const RequestToken& other) const noexcept { return token_ == other.token_; }

 private:
  uint32_t token_;
};

// One item of a context, owned by the contexts that hold it.
class RequestData {
 public:
  virtual ~RequestData() = default;
  // Whether onSet/onUnset are to be called.
  virtual bool hasCallback() = 0;
  // The item's context became current on the calling thread, or the item
  // was added to a context.
  virtual void onSet() {}
  // The item's context stops being current on the calling thread, or the
  // item is being removed or replaced.
  virtual void onUnset() {}
  // The last context that held the item has let it go; called once.
  virtual void onClear() {}

 private:
  friend class RequestContext;

  // Two references in one word: each clear reference adds 4096, each delete
  // reference 1. A context that stores the item holds one of each.
  static constexpr int32_t kDeleteCount = 1;
  static constexpr int32_t kClearCount = 4096;

  void acquireRef() noexcept {
    keepAliveCounter_.fetch_add(kClearCount + kDeleteCount, std::memory_order_relaxed);
  }
  void releaseRefClearOnly();
  void releaseRefDeleteOnly();
  void releaseRefClearDelete() {
    releaseRefClearOnly();
    releaseRefDeleteOnly();
  }
  // For a table being freed: without atomic steps when it holds the only
  // reference.
  void releaseRefClearDeleteFast();

  std::atomic<int32_t> keepAliveCounter_{0};
};

class RequestContext {
 public:
  // The root id is this context's own address.
  RequestContext();
  explicit RequestContext(intptr_t rootId);
  // A copy of `ctx`'s items with its root id, or with `rootId`. `ctx` must
  // not be written meanwhile.
  RequestContext(const RequestContext& ctx);
  RequestContext(const RequestContext& ctx, intptr_t rootId);
  RequestContext& operator=(const RequestContext&) = delete;
  ~RequestContext();

  static std::shared_ptr<RequestContext> copyAsRoot(const RequestContext& ctx, intptr_t rootId);
  static std::shared_ptr<RequestContext> copyAsChild(const RequestContext& ctx);

  intptr_t getRootId() const noexcept { return rootId_; }

  // Adds an item. A token that is already present is not replaced: its
  // item is released, the token keeps a null item, the new item is deleted
  // and a warning is logged (once per process).
  void setContextData(const RequestToken& token, std::unique_ptr<RequestData> data);
  void setContextData(const std::string& name, std::unique_ptr<RequestData> data) {
    setContextData(RequestToken(name), std::move(data));
  }
  // Adds an item only when the token is absent; returns whether it did.
  bool setContextDataIfAbsent(const RequestToken& token, std::unique_ptr<RequestData> data);
  // Adds or replaces. `safe`: the caller guarantees that no other thread can
  // reach the context (while building it); no lock is taken.
  void overwriteContextData(const RequestToken& token, std::unique_ptr<RequestData> data,
                            bool safe = false);
  bool hasContextData(const RequestToken& token) const;
  // The item, or null. It stays valid while the context holds it.
  RequestData* getContextData(const RequestToken& token) const;
  void clearContextData(const RequestToken& token);

  // onSet / onUnset of every item that has callbacks.
  void onSet();
  void onUnset();

  // The calling thread's current context.
  struct StaticContext {
    std::shared_ptr<RequestContext> requestContext;
    std::atomic<intptr_t> rootId{0};
  };

  // Installs `ctx` as the calling thread's current context (calling onUnset
  // of the items leaving and onSet of the items arriving) and returns the
  // previous one. The already current pointer changes nothing.
  static std::shared_ptr<RequestContext> setContext(std::shared_ptr<RequestContext> ctx);
  static std::shared_ptr<RequestContext> setContextCopy(
      const std::shared_ptr<RequestContext>& ctx) {
    return setContext(ctx);
  }
  // Installs a child of the current context (or a new empty one with root
  // id 0) without any callback; returns the previous one.
  static std::shared_ptr<RequestContext> setShallowCopyContext();

  static StaticContext& getStaticContext();
  // Null when the thread has never called getStaticContext().
  static StaticContext* tryGetStaticContext();

  // The current context, or the process-wide default one (root id 0, no
  // items); never null.
  static RequestContext* get();
  // The current context, or null.
  static RequestContext* tryGet();

  struct RootIdInfo {
    intptr_t id;
    std::thread::id tid;
    uint64_t tidOS;
  };
  static std::vector<RootIdInfo> getRootIdsFromAllThreads();

 private:
  // One version of the items; retired through hazard pointers. The header
  // comes first so that the protected address is the object's.
  struct Combined : HazptrObj {
    static constexpr size_t kInitialCapacity = 4;

    Combined();
    // A copy with the given capacities, without `excluded` (0: none),
    // holding references on its items.
    Combined(const Combined& other, size_t dataCapacity, size_t callbackCapacity,
             uint32_t excluded = 0);
    ~Combined();

    bool needExpansion() const noexcept;
    Combined* expanded() const;
    static void reclaim(HazptrObj* obj, HazptrObjList& children) noexcept;

    SingleWriterFixedHashMap<uint32_t, RequestData*> requestData;
    SingleWriterFixedHashMap<RequestData*, bool> callbackData;
    std::vector<std::pair<uint32_t, RequestData*>> cleared;
  };

  Combined* makeCombined(Combined* c) noexcept;
  Combined* ensureCombined();
  Combined* combined() const noexcept { return combined_.load(std::memory_order_acquire); }
  void publish(Combined* c) noexcept { combined_.store(c, std::memory_order_release); }
  static void addItem(Combined* c, uint32_t id, RequestData* data);
  // Adds the item to `work`: the current version `cur` itself, or a copy of
  // it made for this change. When `cur` is used and too full, a grown copy
  // takes the item instead. A copy is published and the version it replaces
  // (to be retired once the lock is released) returned; otherwise null.
  Combined* installItem(Combined* cur, Combined* work, uint32_t id, RequestData* data);
  // Runs the unset callback of `data`, if it has one, and drops it from
  // `c`'s callback table.
  static void detachCallback(Combined* c, RequestData* data);
  static void retire(Combined* c) noexcept;

  HazptrObjCohort cohort_;
  std::atomic<Combined*> combined_{nullptr};
  std::mutex mutex_;
  intptr_t rootId_;
};

// Installs a context for its lifetime and restores the previous one.
class RequestContextScopeGuard {
 public:
  // A new empty context.
  RequestContextScopeGuard()
      : prev_(RequestContext::setContext(std::make_shared<RequestContext>())) {}
  explicit RequestContextScopeGuard(std::shared_ptr<RequestContext> ctx)
      : prev_(RequestContext::setContext(std::move(ctx))) {}
  ~RequestContextScopeGuard() { RequestContext::setContext(std::move(prev_)); }

  RequestContextScopeGuard(const RequestContextScopeGuard&) = delete;
  RequestContextScopeGuard& operator=(const RequestContextScopeGuard&) = delete;

 private:
  std::shared_ptr<RequestContext> prev_;
};

}  // namespace corval
