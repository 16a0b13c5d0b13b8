/*
 * Fetches the process-wide InlineExecutor from the singleton manager; repeated calls yield the
 * same object.
 */
#include "corval/executors/InlineExecutor.h"

#include "corval/detail/StaticSingletonManager.h"

namespace corval {

InlineExecutor& InlineExecutor::instance() noexcept {
  return detail::StaticSingletonManagerWithRtti::createNoexcept<InlineExecutor>();
}

}  // namespace corval
