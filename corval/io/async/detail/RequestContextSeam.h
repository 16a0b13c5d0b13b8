#pragma once

// The point where the event loop meets request contexts
// (corval/io/async/Request.h): loop callbacks capture the request context
// that is current when they are scheduled and run with it installed.

#include <memory>

namespace corval {

class RequestContext;

namespace detail {

// The calling thread's current request context, or null.
std::shared_ptr<RequestContext> captureRequestContext();

// Makes `context` current for the scope's lifetime, then restores the one
// that was current before. Swapping null for null costs nothing.
class RequestContextScope {
 public:
  explicit RequestContextScope(const std::shared_ptr<RequestContext>& context);
  ~RequestContextScope();

  RequestContextScope(const RequestContextScope&) = delete;
  RequestContextScope& operator=(const RequestContextScope&) = delete;

 private:
  std::shared_ptr<RequestContext> previous_;
  bool active_ = false;
};

}  // namespace detail
}  // namespace corval
