#pragma once

// The request context a continuation carries: captured when the
// continuation is attached, made current while it runs. Shares the event
// loop's capture and scope (corval/io/async/detail/RequestContextSeam.h), so
// futures and loop callbacks treat contexts alike.

#include <memory>

#include "corval/io/async/detail/RequestContextSeam.h"

namespace corval::futures::detail {

class CapturedContext {
 public:
  CapturedContext() = default;

  // The calling thread's current context (empty when there is none).
  static CapturedContext capture() { return CapturedContext(corval::detail::captureRequestContext()); }

  // Makes the captured context current for its lifetime, then restores the
  // previous one.
  class Scope {
   public:
    explicit Scope(CapturedContext& context) : scope_(context.context_) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    corval::detail::RequestContextScope scope_;
  };

 private:
  explicit CapturedContext(std::shared_ptr<RequestContext> context) : context_(std::move(context)) {}

  std::shared_ptr<RequestContext> context_;
};

}  // namespace corval::futures::detail
