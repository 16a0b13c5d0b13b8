/*
 * Stores per-request data under integer tokens and keeps a current context for each thread. A
 * context publishes its two maps together as one Combined version. Lookups hold that version with
 * a hazard pointer and take no lock; writers add in place where they can, and otherwise copy,
 * publish and retire the old version. A version holds a counted reference on its non-null items,
 * split into a clear share and a delete share so that onClear can run before the memory is freed.
 * setContext swaps the thread's context and runs the onUnset and onSet hooks of items with
 * callbacks.
 */
#include "corval/io/async/Request.h"

#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

#include <glog/logging.h>

#include "corval/SingletonThreadLocal.h"
#include "corval/detail/StaticSingletonManager.h"
#include "corval/hash/SpookyHashV2.h"
#include "corval/synchronization/Hazptr.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval {

namespace {

struct TokenNameHash {
  size_t operator()(const std::string& name) const noexcept {
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    hash::SpookyHashV2::Hash128(name.data(), name.size(), &h1, &h2);
    return static_cast<size_t>(h1);
  }
};

struct TokenCache {
  SharedMutex mutex;
  std::unordered_map<std::string, uint32_t, TokenNameHash> ids;
  // Ids start at 1 because the Combined copy constructor takes 0 to mean that no item is excluded.
  uint32_t nextId = 1;
};

TokenCache& tokenCache() { return detail::StaticSingletonManagerWithRtti::create<TokenCache>(); }

using StaticContextTL = SingletonThreadLocal<RequestContext::StaticContext, RequestContext>;

}  // namespace

RequestToken::RequestToken(const std::string& name) {
  TokenCache& cache = tokenCache();
  {
    std::shared_lock<SharedMutex> lock(cache.mutex);
    auto it = cache.ids.find(name);
    if (it != cache.ids.end()) {
      token_ = it->second;
      return;
    }
  }
  std::unique_lock<SharedMutex> lock(cache.mutex);
  // Another thread may have added the name between the two locks. Without this second look, one
  // name could end up with two ids.
  auto it = cache.ids.find(name);
  if (it != cache.ids.end()) {
    token_ = it->second;
    return;
  }
  token_ = cache.nextId++;
  cache.ids.emplace(name, token_);
}

// Scans the whole table, because the map leads from name to id and not back.
std::string RequestToken::getTokenName() const {
  TokenCache& cache = tokenCache();
  std::shared_lock<SharedMutex> lock(cache.mutex);
  for (const auto& [name, id] : cache.ids) {
    if (id == token_) {
      return name;
    }
  }
  throw std::logic_error("Could not find debug string in RequestToken");
}

// Gives up the clear share but leaves the delete share, so the object outlives onClear. A count
// below 2 * kClearCount beforehand means this was the last clear share, which relies on all delete
// shares together staying below kClearCount.
void RequestData::releaseRefClearOnly() {
  int32_t before = keepAliveCounter_.fetch_sub(kClearCount, std::memory_order_acq_rel);
  if (before < 2 * kClearCount) {
    onClear();
  }
}

void RequestData::releaseRefDeleteOnly() {
  int32_t before = keepAliveCounter_.fetch_sub(kDeleteCount, std::memory_order_acq_rel);
  if (before == kDeleteCount) {
    delete this;
  }
}

void RequestData::releaseRefClearDeleteFast() {
  // A count of exactly one full reference means no other holder is left to race with, so the
  // atomic subtraction can be skipped.
  if (keepAliveCounter_.load(std::memory_order_acquire) == kClearCount + kDeleteCount) {
    onClear();
    delete this;
    return;
  }
  releaseRefClearDelete();
}

RequestContext::Combined::Combined()
    : requestData(kInitialCapacity), callbackData(kInitialCapacity) {}

// Takes a new reference for each item copied, since the old and the new version each release their
// own when destroyed. Entries in callbackData are bare pointers without a reference; the same
// item's entry in requestData keeps them valid.
RequestContext::Combined::Combined(const Combined& other, size_t dataCapacity,
                                   size_t callbackCapacity, uint32_t excluded)
    : HazptrObj(other),
      requestData(dataCapacity, other.requestData),
      callbackData(callbackCapacity, other.callbackData) {
  // The dropped item keeps the reference of the version it came from; the
  // copy takes none for it.
  if (excluded != 0) {
    requestData.erase(excluded);
  }
  for (auto it = requestData.begin(); it != requestData.end(); ++it) {
    if (it.value() != nullptr) {
      it.value()->acquireRef();
    }
  }
}

RequestContext::Combined::~Combined() {
  // clearContextData has already released the clear share of these items, so just the delete share
  // is dropped. Erasing them keeps the loop below from releasing them a second time.
  for (const auto& [id, data] : cleared) {
    data->releaseRefDeleteOnly();
    requestData.erase(id);
  }
  for (auto it = requestData.begin(); it != requestData.end(); ++it) {
    if (it.value() != nullptr) {
      it.value()->releaseRefClearDeleteFast();
    }
  }
}

namespace {

// Whether a map would have fewer than a quarter of its slots free after
// one more insertion.
template <class Map>
bool mapNeedsExpansion(const Map& map) noexcept {
  uint64_t capacity = map.capacity();
  uint64_t used = map.used();
  // With capacity 16 and 11 used, 4 * 4 = 16 is not below 16 and the map keeps its size; with 12
  // used, 4 * 3 = 12 is, and it grows.
  return 4 * (capacity - used - 1) < capacity;
}

}  // namespace

bool RequestContext::Combined::needExpansion() const noexcept {
  return mapNeedsExpansion(requestData) || mapNeedsExpansion(callbackData);
}

// Doubles each map that is short of room and leaves the other at its size. The result has no
// cohort tag of this context yet; installItem adds it through makeCombined before publishing.
RequestContext::Combined* RequestContext::Combined::expanded() const {
  size_t dataCapacity = requestData.capacity();
  if (mapNeedsExpansion(requestData)) {
    dataCapacity *= 2;
  }
  size_t callbackCapacity = callbackData.capacity();
  if (mapNeedsExpansion(callbackData)) {
    callbackCapacity *= 2;
  }
  return new Combined(*this, dataCapacity, callbackCapacity);
}

void RequestContext::Combined::reclaim(HazptrObj* obj, HazptrObjList& /*children*/) noexcept {
  delete static_cast<Combined*>(obj);
}

// A new context is its own root: its address becomes the root id, which copies made by copyAsChild
// inherit.
RequestContext::RequestContext() : rootId_(reinterpret_cast<intptr_t>(this)) {}

RequestContext::RequestContext(intptr_t rootId) : rootId_(rootId) {}

RequestContext::RequestContext(const RequestContext& ctx) : RequestContext(ctx, ctx.rootId_) {}

RequestContext::RequestContext(const RequestContext& ctx, intptr_t rootId) : rootId_(rootId) {
  Combined* source = ctx.combined();
  if (source != nullptr) {
    publish(makeCombined(
        new Combined(*source, source->requestData.capacity(), source->callbackData.capacity())));
  }
}

RequestContext::~RequestContext() {
  // Reclaims the versions retired earlier. The current version was never retired, so it is deleted
  // separately; it is null if no data was ever set.
  cohort_.shutdownAndReclaim();
  delete combined();
}

std::shared_ptr<RequestContext> RequestContext::copyAsRoot(const RequestContext& ctx,
                                                           intptr_t rootId) {
  return std::make_shared<RequestContext>(ctx, rootId);
}

std::shared_ptr<RequestContext> RequestContext::copyAsChild(const RequestContext& ctx) {
  return std::make_shared<RequestContext>(ctx);
}

RequestContext::Combined* RequestContext::makeCombined(Combined* c) noexcept {
  // Ties the version to this context's cohort, so that the shutdown in the destructor covers it
  // once it is retired.
  c->setCohortTag(&cohort_, true);
  return c;
}

// Call with mutex_ held or with the context to yourself; otherwise two callers could each publish
// a first version and one would be lost.
RequestContext::Combined* RequestContext::ensureCombined() {
  Combined* c = combined();
  if (c == nullptr) {
    c = makeCombined(new Combined());
    publish(c);
  }
  return c;
}

// Takes over the raw pointer: c now owns a reference, which its destructor releases. onSet runs at
// once, without a check that this context is the current one. Null data still makes an entry, so
// the token counts as present.
void RequestContext::addItem(Combined* c, uint32_t id, RequestData* data) {
  if (data != nullptr) {
    if (data->hasCallback()) {
      c->callbackData.insert(data, true);
      data->onSet();
    }
    data->acquireRef();
  }
  c->requestData.insert(id, data);
}

void RequestContext::retire(Combined* c) noexcept { c->retire(&Combined::reclaim); }

// Adds the item and returns the version the caller must retire, or null if the item went into the
// published version in place. Passing cur as work asks for an in-place insert, which becomes a
// copy when a map is short of room. Any other work is a private copy, published here after the
// item is in it.
RequestContext::Combined* RequestContext::installItem(Combined* cur, Combined* work, uint32_t id,
                                                      RequestData* data) {
  if (work == cur && cur->needExpansion()) {
    work = makeCombined(cur->expanded());
  }
  addItem(work, id, data);
  if (work == cur) {
    return nullptr;
  }
  publish(work);
  return cur;
}

// Call this before copying c, so that the copy's callback map lacks the item too; the excluded
// argument of the copy constructor covers requestData alone.
void RequestContext::detachCallback(Combined* c, RequestData* data) {
  if (data->hasCallback()) {
    data->onUnset();
    c->callbackData.erase(data);
  }
}

// Setting a token twice keeps neither value: the entry stays but becomes null, the old item goes
// with the retired version, and the new one is destroyed on return. After setting A and then B,
// getContextData gives null while hasContextData gives true.
void RequestContext::setContextData(const RequestToken& token, std::unique_ptr<RequestData> data) {
  Combined* replaced = nullptr;
  bool alreadySet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Combined* cur = ensureCombined();
    size_t index = cur->requestData.find(token.id());
    if (index == cur->requestData.capacity()) {
      replaced = installItem(cur, cur, token.id(), data.release());
    } else {
      alreadySet = true;
      RequestData* old = cur->requestData.valueAt(index);
      if (old != nullptr) {
        detachCallback(cur, old);
        Combined* copy = makeCombined(new Combined(*cur, cur->requestData.capacity(),
                                                   cur->callbackData.capacity(), token.id()));
        copy->requestData.insert(token.id(), nullptr);
        publish(copy);
        replaced = cur;
      } else {
        cur->requestData.erase(token.id());
        cur->requestData.insert(token.id(), nullptr);
      }
    }
  }
  // Retired after the lock is released, because reclaiming can run onClear and destructors of
  // items, and these may call back into this context.
  if (replaced != nullptr) {
    retire(replaced);
  }
  if (alreadySet) {
    // Shared by all contexts and tokens, so the warning is logged once per process.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true, std::memory_order_relaxed)) {
      LOG(WARNING) << "Calling RequestContext::setContextData for " << token.getTokenName()
                   << " but it is already set";
    }
  }
}

bool RequestContext::setContextDataIfAbsent(const RequestToken& token,
                                            std::unique_ptr<RequestData> data) {
  Combined* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Combined* cur = ensureCombined();
    // An entry that holds null also counts as present.
    if (cur->requestData.contains(token.id())) {
      return false;
    }
    replaced = installItem(cur, cur, token.id(), data.release());
  }
  if (replaced != nullptr) {
    retire(replaced);
  }
  return true;
}

void RequestContext::overwriteContextData(const RequestToken& token,
                                          std::unique_ptr<RequestData> data, bool safe) {
  // This path takes no lock and releases the old item without waiting for readers, so the caller
  // must make sure that no other thread uses the context meanwhile.
  if (safe) {
    Combined* cur = ensureCombined();
    RequestData* old = nullptr;
    size_t index = cur->requestData.find(token.id());
    if (index != cur->requestData.capacity()) {
      old = cur->requestData.valueAt(index);
      cur->requestData.erase(token.id());
      if (old != nullptr) {
        detachCallback(cur, old);
      }
    }
    // In-place replacement leaves tombstones in the callback table; the
    // install grows it before it can fill.
    if (Combined* replaced = installItem(cur, cur, token.id(), data.release())) {
      retire(replaced);
    }
    if (old != nullptr) {
      // The item was erased from cur by hand, so no version's destructor will release this
      // reference.
      old->releaseRefClearDeleteFast();
    }
    return;
  }
  Combined* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Combined* cur = ensureCombined();
    size_t index = cur->requestData.find(token.id());
    Combined* work = cur;
    if (index != cur->requestData.capacity()) {
      RequestData* old = cur->requestData.valueAt(index);
      if (old != nullptr) {
        detachCallback(cur, old);
        // The copy leaves the old item out and takes no reference on it. The reference held by cur
        // is released when cur is reclaimed, after its readers have let go.
        work = makeCombined(new Combined(*cur, cur->requestData.capacity(),
                                         cur->callbackData.capacity(), token.id()));
      } else {
        cur->requestData.erase(token.id());
      }
    }
    replaced = installItem(cur, work, token.id(), data.release());
  }
  if (replaced != nullptr) {
    retire(replaced);
  }
}

bool RequestContext::hasContextData(const RequestToken& token) const {
  HazptrHolder h;
  // Keeps the version from being reclaimed during the lookup, even if a writer replaces and
  // retires it meanwhile.
  Combined* c = h.protect(combined_);
  return c != nullptr && c->requestData.contains(token.id());
}

// The hazard pointer covers the lookup and ends with it. The returned item is kept alive by the
// references of the versions that hold it, so the pointer must not be used after the item is
// cleared or overwritten.
RequestData* RequestContext::getContextData(const RequestToken& token) const {
  HazptrHolder h;
  Combined* c = h.protect(combined_);
  if (c == nullptr) {
    return nullptr;
  }
  size_t index = c->requestData.find(token.id());
  return index == c->requestData.capacity() ? nullptr : c->requestData.valueAt(index);
}

void RequestContext::clearContextData(const RequestToken& token) {
  Combined* replaced = nullptr;
  RequestData* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Combined* cur = combined();
    if (cur == nullptr) {
      return;
    }
    size_t index = cur->requestData.find(token.id());
    if (index == cur->requestData.capacity()) {
      return;
    }
    data = cur->requestData.valueAt(index);
    if (data == nullptr) {
      cur->requestData.erase(token.id());
      return;
    }
    detachCallback(cur, data);
    publish(makeCombined(
        new Combined(*cur, cur->requestData.capacity(), cur->callbackData.capacity(), token.id())));
    replaced = cur;
  }
  // Lets onClear run now instead of when the old version is reclaimed. It runs if no other version
  // holds a clear share; a child copy that still has the item delays it.
  data->releaseRefClearOnly();
  // Must be recorded before retire, which hands the version over for reclaiming; its destructor
  // then drops the delete share.
  replaced->cleared.emplace_back(token.id(), data);
  retire(replaced);
}

void RequestContext::onSet() {
  HazptrHolder h;
  Combined* c = h.protect(combined_);
  if (c == nullptr) {
    return;
  }
  for (auto it = c->callbackData.begin(); it != c->callbackData.end(); ++it) {
    it.key()->onSet();
  }
}

void RequestContext::onUnset() {
  HazptrHolder h;
  Combined* c = h.protect(combined_);
  if (c == nullptr) {
    return;
  }
  for (auto it = c->callbackData.begin(); it != c->callbackData.end(); ++it) {
    it.key()->onUnset();
  }
}

std::shared_ptr<RequestContext> RequestContext::setContext(std::shared_ptr<RequestContext> ctx) {
  StaticContext& sc = getStaticContext();
  if (ctx == sc.requestContext) {
    return ctx;
  }
  RequestContext* cur = sc.requestContext.get();
  auto swapIn = [&sc, &ctx] {
    std::shared_ptr<RequestContext> prev = std::move(sc.requestContext);
    intptr_t rootId = ctx ? ctx->rootId_ : 0;
    sc.requestContext = std::move(ctx);
    // Atomic because getRootIdsFromAllThreads reads it from other threads.
    sc.rootId.store(rootId, std::memory_order_relaxed);
    return prev;
  };
  if (cur != nullptr && ctx && cur->combined() != nullptr && ctx->combined() != nullptr) {
    HazptrHolder h1;
    HazptrHolder h2;
    Combined* oldC = h1.protect(cur->combined_);
    Combined* newC = h2.protect(ctx->combined_);
    // Items found in both contexts get neither hook. Going from {A, B} to {B, C}, A gets onUnset
    // while the old context is still current, then the swap happens, then C gets onSet.
    for (auto it = oldC->callbackData.begin(); it != oldC->callbackData.end(); ++it) {
      if (!newC->callbackData.contains(it.key())) {
        it.key()->onUnset();
      }
    }
    std::shared_ptr<RequestContext> prev = swapIn();
    for (auto it = newC->callbackData.begin(); it != newC->callbackData.end(); ++it) {
      if (!oldC->callbackData.contains(it.key())) {
        it.key()->onSet();
      }
    }
    return prev;
  }
  if (cur != nullptr && cur->combined() != nullptr) {
    cur->onUnset();
  }
  std::shared_ptr<RequestContext> prev = swapIn();
  RequestContext* next = sc.requestContext.get();
  if (next != nullptr && next->combined() != nullptr) {
    next->onSet();
  }
  return prev;
}

// Goes around setContext on purpose: the child holds the same items, so no hooks need to run, and
// sc.rootId still fits because the child inherits the root id. Without a parent the child gets 0,
// the value setContext stores for no context.
std::shared_ptr<RequestContext> RequestContext::setShallowCopyContext() {
  StaticContext& sc = getStaticContext();
  RequestContext* parent = sc.requestContext.get();
  std::shared_ptr<RequestContext> child =
      parent != nullptr ? copyAsChild(*parent) : std::make_shared<RequestContext>(0);
  std::shared_ptr<RequestContext> prev = std::move(sc.requestContext);
  sc.requestContext = std::move(child);
  return prev;
}

RequestContext::StaticContext& RequestContext::getStaticContext() { return StaticContextTL::get(); }

RequestContext::StaticContext* RequestContext::tryGetStaticContext() {
  return StaticContextTL::tryGet();
}

RequestContext* RequestContext::get() {
  RequestContext* c = getStaticContext().requestContext.get();
  if (c == nullptr) {
    // Threads without a context share this one object, so data set through it on one such thread
    // is seen by the others.
    static RequestContext defaultContext(0);
    return &defaultContext;
  }
  return c;
}

// Gives null where get would fall back to the shared default context.
RequestContext* RequestContext::tryGet() {
  StaticContext* sc = tryGetStaticContext();
  return sc == nullptr ? nullptr : sc->requestContext.get();
}

std::vector<RequestContext::RootIdInfo> RequestContext::getRootIdsFromAllThreads() {
  std::vector<RootIdInfo> result;
  auto accessor = StaticContextTL::accessAllThreads();
  for (auto it = accessor.begin(); it != accessor.end(); ++it) {
    // The other threads keep running during the walk, so the ids need not all belong to the same
    // moment.
    result.push_back(RootIdInfo{it->rootId.load(std::memory_order_relaxed), it.getThreadId(),
                                it.getOSThreadId()});
  }
  return result;
}

}  // namespace corval
