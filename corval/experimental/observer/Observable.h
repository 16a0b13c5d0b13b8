#pragma once

// Turns a settable source of values into an observer.
//
// An observable type describes itself through ObservableTraits:
//   using element_type = T;
//   static std::shared_ptr<const T> get(Observable&);     // never null
//   static void subscribe(Observable&, Function<void()>); // called on change
//   static void unsubscribe(Observable&);
// ObserverCreator subscribes to the observable; each notification schedules
// a new version in which the observer takes the observable's current value.
// Several notifications before the node refreshes produce one refresh.

#include <memory>
#include <mutex>

#include "corval/Function.h"
#include "corval/experimental/observer/Observer.h"
#include "corval/synchronization/Baton.h"

namespace corval::observer {

template <class Observable>
struct ObservableTraits {
  using element_type = typename Observable::element_type;
  static std::shared_ptr<const element_type> get(Observable& o) { return o.get(); }
  static void subscribe(Observable& o, Function<void()> callback) {
    o.subscribe(std::move(callback));
  }
  static void unsubscribe(Observable& o) { o.unsubscribe(); }
};

template <class Observable, class Traits = ObservableTraits<Observable>>
class ObserverCreator {
 public:
  using T = typename Traits::element_type;

  // "Observable returned nullptr." (std::logic_error) when the observable
  // has no value object.
  explicit ObserverCreator(Observable observable);

  Observer<T> getObserver() &&;

 private:
  class Context;
  class ContextPrimaryPtr;

  std::shared_ptr<Context> context_;
};

}  // namespace corval::observer

#include "corval/experimental/observer/Observable-inl.h"
