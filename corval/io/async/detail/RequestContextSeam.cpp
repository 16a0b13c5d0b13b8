/*
 * Reads and swaps the calling thread's current request context on behalf of scheduled callbacks,
 * skipping the swap when both sides are null.
 */
#include "corval/io/async/detail/RequestContextSeam.h"

#include "corval/io/async/Request.h"

namespace corval::detail {

std::shared_ptr<RequestContext> captureRequestContext() {
  RequestContext::StaticContext* current = RequestContext::tryGetStaticContext();
  return current == nullptr ? nullptr : current->requestContext;
}

RequestContextScope::RequestContextScope(const std::shared_ptr<RequestContext>& context) {
  if (!context) {
    RequestContext::StaticContext* current = RequestContext::tryGetStaticContext();
    if (current == nullptr || !current->requestContext) {
      return;
    }
  }
  previous_ = RequestContext::setContext(context);
  // A real swap may also leave previous_ null, so this flag alone tells the destructor to restore.
  active_ = true;
}

RequestContextScope::~RequestContextScope() {
  if (active_) {
    RequestContext::setContext(std::move(previous_));
  }
}

}  // namespace corval::detail
