/*
 * Implements the three function tables behind exception_wrapper: nothing held, a
 * std::exception_ptr, or a shared block with the object itself. vptr_ is also the tag that tells
 * which member of the storage union is alive, so storage and table must change together. The
 * class's inline copy and move members set the target's vptr_ first, then call the slot, which
 * only has to construct the storage.
 */
#include "corval/ExceptionWrapper.h"

#include <iostream>

#include "corval/Demangle.h"

namespace corval {

struct exception_wrapper::EmptyOps {
  static void copy(const exception_wrapper*, exception_wrapper*) noexcept {}
  static void move(exception_wrapper*, exception_wrapper*) noexcept {}
  static void destroy(exception_wrapper*) noexcept {}
  [[noreturn]] static void throwIt(const exception_wrapper*) {
    onNoExceptionError("throw_exception");
  }
  static const std::type_info& type(const exception_wrapper*) noexcept { return typeid(void); }
  static std::exception* getException(const exception_wrapper*) noexcept { return nullptr; }
  static exception_wrapper getExceptionPtr(const exception_wrapper*) noexcept {
    return exception_wrapper();
  }
};

struct exception_wrapper::ExceptionPtrOps {
  // The target's union holds no live member yet, so the pointer is constructed in place; assigning
  // would read an object that does not exist.
  static void copy(const exception_wrapper* from, exception_wrapper* to) noexcept {
    ::new (static_cast<void*>(&to->storage_.eptr)) std::exception_ptr(from->storage_.eptr);
  }
  static void move(exception_wrapper* from, exception_wrapper* to) noexcept {
    ::new (static_cast<void*>(&to->storage_.eptr))
        std::exception_ptr(std::move(from->storage_.eptr));
    // The moved-from pointer is null but still alive; this ends its lifetime and turns the source
    // into a real empty wrapper.
    destroy(from);
  }
  static void destroy(exception_wrapper* that) noexcept {
    that->storage_.eptr.~exception_ptr();
    // Without this reset the wrapper's own destructor would destroy the same pointer a second
    // time.
    that->vptr_ = &kEmptyTable;
  }
  [[noreturn]] static void throwIt(const exception_wrapper* that) {
    std::rethrow_exception(that->storage_.eptr);
  }
  static const std::type_info& type(const exception_wrapper* that) noexcept {
    const std::type_info* held = exception_ptr_get_type(that->storage_.eptr);
    return held != nullptr ? *held : typeid(void);
  }
  static std::exception* getException(const exception_wrapper* that) noexcept {
    return exception_ptr_get_object<std::exception>(that->storage_.eptr);
  }
  // The content is already a std::exception_ptr, so a copy that shares the same object is enough.
  static exception_wrapper getExceptionPtr(const exception_wrapper* that) noexcept { return *that; }
};

struct exception_wrapper::SharedPtrOps {
  static void copy(const exception_wrapper* from, exception_wrapper* to) noexcept {
    ::new (static_cast<void*>(&to->storage_.sptr))
        std::shared_ptr<SharedPtr::Base>(from->storage_.sptr);
  }
  // Ownership passes to the target with the reference count unchanged; destroy then ends an
  // already null pointer and marks the source empty.
  static void move(exception_wrapper* from, exception_wrapper* to) noexcept {
    ::new (static_cast<void*>(&to->storage_.sptr))
        std::shared_ptr<SharedPtr::Base>(std::move(from->storage_.sptr));
    destroy(from);
  }
  static void destroy(exception_wrapper* that) noexcept {
    that->storage_.sptr.~shared_ptr();
    that->vptr_ = &kEmptyTable;
  }
  [[noreturn]] static void throwIt(const exception_wrapper* that) {
    that->storage_.sptr->throw_();
    std::terminate();  // the compiler does not carry [[noreturn]] through a virtual call
  }
  static const std::type_info& type(const exception_wrapper* that) noexcept {
    return *that->storage_.sptr->info_;
  }
  static std::exception* getException(const exception_wrapper* that) noexcept {
    return that->storage_.sptr->get_exception_();
  }
  // The block throws and captures a copy of its object, so the result refers to a different object
  // from the one held here.
  static exception_wrapper getExceptionPtr(const exception_wrapper* that) noexcept {
    return that->storage_.sptr->get_exception_ptr_();
  }
};

// Entries are positional and must follow the slot order of VTable. The table's address doubles as
// the empty mark that operator bool tests.
const exception_wrapper::VTable exception_wrapper::kEmptyTable = {
    &EmptyOps::copy, &EmptyOps::move,         &EmptyOps::destroy,         &EmptyOps::throwIt,
    &EmptyOps::type, &EmptyOps::getException, &EmptyOps::getExceptionPtr,
};

const exception_wrapper::VTable exception_wrapper::kExceptionPtrTable = {
    &ExceptionPtrOps::copy,
    &ExceptionPtrOps::move,
    &ExceptionPtrOps::destroy,
    &ExceptionPtrOps::throwIt,
    &ExceptionPtrOps::type,
    &ExceptionPtrOps::getException,
    &ExceptionPtrOps::getExceptionPtr,
};

const exception_wrapper::VTable exception_wrapper::kSharedPtrTable = {
    &SharedPtrOps::copy,
    &SharedPtrOps::move,
    &SharedPtrOps::destroy,
    &SharedPtrOps::throwIt,
    &SharedPtrOps::type,
    &SharedPtrOps::getException,
    &SharedPtrOps::getExceptionPtr,
};

void exception_wrapper::throw_exception() const {
  vptr_->throw_(this);
  std::terminate();  // every kind's throw_ throws or terminates
}

// For a shared block each call captures a new copy, so two calls give pointers to different
// objects. An empty wrapper converts to an empty one, whose eptr was never constructed, hence the
// test before reading it.
std::exception_ptr exception_wrapper::to_exception_ptr() const noexcept {
  const exception_wrapper converted = vptr_->get_exception_ptr_(this);
  return converted.has_exception_ptr() ? converted.storage_.eptr : std::exception_ptr();
}

cvstring exception_wrapper::class_name() const {
  const std::type_info& held = type();
  return held == typeid(void) ? cvstring() : demangle(held);
}

// A held std::runtime_error("disk full") gives "std::runtime_error: disk full", and a held int
// gives "int".
cvstring exception_wrapper::what() const {
  cvstring text = class_name();
  if (const std::exception* ex = get_exception()) {
    text.append(": ").append(ex->what());
  }
  return text;
}

void exception_wrapper::onNoExceptionError(const char* name) noexcept {
  std::cerr << "Cannot use `" << name << "` with an empty corval::exception_wrapper" << std::endl;
  std::terminate();
}

// get_exception<Ex> casts the returned void* straight to Ex*, which applies no base offset, so the
// address must already be adjusted to the target here.
void* exception_wrapper::objectAs(const std::type_info& target) const noexcept {
  if (vptr_ == &kExceptionPtrTable) {
    return exception_ptr_get_object(storage_.eptr, &target);
  }
  if (vptr_ == &kSharedPtrTable) {
    SharedPtr::Base& block = *storage_.sptr;
    // The most-derived object, from which the catch test adjusts.
    void* object = dynamic_cast<void*>(block.get_exception_());
    // info_ names the block's T, so it must be paired with the address of the whole T; its
    // std::exception part may start elsewhere under multiple inheritance.
    return detail::exceptionObjectAs(*block.info_, object, target);
  }
  return nullptr;
}

}  // namespace corval
