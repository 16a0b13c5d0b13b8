#pragma once

// exception_wrapper holds any exception as a value, so that an error can be
// stored, copied and passed across threads and through callbacks without
// being thrown.
//
// It holds either a std::exception_ptr, or, when made with
// make_exception_wrapper<T> for a T derived from std::exception, the
// exception object itself in a reference-counted block (no throw is needed
// to capture it). Every operation goes through a small table of functions
// chosen by what the wrapper holds; an empty wrapper has the empty table.
//
// Threads: a wrapper is a value used by one thread at a time; copies may
// live on different threads, since they share the exception through atomic
// reference counts.

#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "corval/CvString.h"
#include "corval/ExceptionPtr.h"

namespace corval {

class exception_wrapper;

template <typename T, typename... Args>
exception_wrapper make_exception_wrapper(Args&&... args);

class exception_wrapper final {
 public:
  // The reference-counted block of a wrapper that holds the object itself.
  struct SharedPtr {
    struct Base {
      explicit Base(const std::type_info& type) noexcept : info_(&type) {}
      virtual ~Base() = default;
      // Throws a copy of the exception as its own type.
      [[noreturn]] virtual void throw_() const = 0;
      virtual std::exception* get_exception_() noexcept = 0;
      // A wrapper holding a std::exception_ptr to a copy of the exception.
      virtual exception_wrapper get_exception_ptr_() const noexcept = 0;

      const std::type_info* info_;
    };

    template <typename T>
    struct Impl final : Base {
      static_assert(std::is_base_of_v<std::exception, T>);

      template <typename... Args>
      explicit Impl(Args&&... args) : Base(typeid(T)), ex_(std::forward<Args>(args)...) {}

      [[noreturn]] void throw_() const override { throw ex_; }
      std::exception* get_exception_() noexcept override { return &ex_; }
      exception_wrapper get_exception_ptr_() const noexcept override {
        try {
          throw_();
        } catch (...) {
          return exception_wrapper(std::current_exception());
        }
      }

      T ex_;
    };
  };

  exception_wrapper() noexcept = default;

  // Empty for an empty pointer.
  explicit exception_wrapper(std::exception_ptr ptr) noexcept {
    if (ptr) {
      ::new (static_cast<void*>(&storage_.eptr)) std::exception_ptr(std::move(ptr));
      vptr_ = &kExceptionPtrTable;
    }
  }

  static exception_wrapper fromExceptionPtr(const std::exception_ptr& ptr) noexcept {
    return exception_wrapper(ptr);
  }
  static exception_wrapper fromExceptionPtr(std::exception_ptr&& ptr) noexcept {
    return exception_wrapper(std::move(ptr));
  }

  // A copy shares the held exception.
  exception_wrapper(const exception_wrapper& other) noexcept : vptr_(other.vptr_) {
    vptr_->copy_(&other, this);
  }

  // The source is left empty.
  exception_wrapper(exception_wrapper&& other) noexcept : vptr_(other.vptr_) {
    vptr_->move_(&other, this);
  }

  exception_wrapper& operator=(const exception_wrapper& other) noexcept {
    if (this != &other) {
      exception_wrapper copy(other);
      *this = std::move(copy);
    }
    return *this;
  }

  exception_wrapper& operator=(exception_wrapper&& other) noexcept {
    if (this != &other) {
      vptr_->delete_(this);
      vptr_ = other.vptr_;
      vptr_->move_(&other, this);
    }
    return *this;
  }

  ~exception_wrapper() { vptr_->delete_(this); }

  void swap(exception_wrapper& other) noexcept {
    exception_wrapper temp(std::move(other));
    other = std::move(*this);
    *this = std::move(temp);
  }

  explicit operator bool() const noexcept { return vptr_ != &kEmptyTable; }
  bool has_exception_ptr() const noexcept { return vptr_ == &kExceptionPtrTable; }

  // Throws the held exception; on an empty wrapper reports the misuse and
  // terminates.
  [[noreturn]] void throw_exception() const;

  // typeid(void) when empty.
  const std::type_info& type() const noexcept { return vptr_->type_(this); }

  // The held exception as std::exception, or null when empty or when it is
  // of another class.
  std::exception* get_exception() noexcept { return vptr_->get_exception_(this); }
  const std::exception* get_exception() const noexcept { return vptr_->get_exception_(this); }

  // The held exception when it is an `Ex` or derives from it (as a catch
  // clause for `Ex` would accept it), else null.
  template <typename Ex>
  Ex* get_exception() noexcept {
    return static_cast<Ex*>(objectAs(typeid(Ex)));
  }
  template <typename Ex>
  const Ex* get_exception() const noexcept {
    return static_cast<const Ex*>(objectAs(typeid(Ex)));
  }

  template <typename Ex>
  bool is_compatible_with() const noexcept {
    return get_exception<Ex>() != nullptr;
  }

  // Calls `fn` with the held exception when it is compatible with `Ex`;
  // returns whether it did.
  template <typename Ex, typename F>
  bool with_exception(F&& fn) {
    if (Ex* ex = get_exception<Ex>()) {
      std::forward<F>(fn)(*ex);
      return true;
    }
    return false;
  }
  template <typename Ex, typename F>
  bool with_exception(F&& fn) const {
    if (const Ex* ex = get_exception<Ex>()) {
      std::forward<F>(fn)(*ex);
      return true;
    }
    return false;
  }

  // A std::exception_ptr to the held exception (null when empty). For a
  // wrapper holding the object itself this throws and captures a copy.
  std::exception_ptr to_exception_ptr() const noexcept;

  // The demangled name of the held exception's class; empty when empty.
  cvstring class_name() const;

  // The class name, ": " and the message for a std::exception; the class
  // name alone for an exception of another class; empty when empty.
  cvstring what() const;

  // Writes "Cannot use `<name>` with an empty corval::exception_wrapper" and
  // a line end to std::cerr, flushes and terminates.
  [[noreturn]] static void onNoExceptionError(const char* name) noexcept;

 private:
  template <typename T, typename... Args>
  friend exception_wrapper make_exception_wrapper(Args&&... args);

  union Storage {
    Storage() noexcept {}
    ~Storage() {}
    std::exception_ptr eptr;
    std::shared_ptr<SharedPtr::Base> sptr;
  };

  // The operations of one kind of content, in this slot order.
  struct VTable {
    void (*copy_)(const exception_wrapper* from, exception_wrapper* to) noexcept;
    void (*move_)(exception_wrapper* from, exception_wrapper* to) noexcept;
    void (*delete_)(exception_wrapper* that) noexcept;
    // Never returns.
    void (*throw_)(const exception_wrapper* that);
    const std::type_info& (*type_)(const exception_wrapper* that) noexcept;
    std::exception* (*get_exception_)(const exception_wrapper* that) noexcept;
    exception_wrapper (*get_exception_ptr_)(const exception_wrapper* that) noexcept;
  };

  struct EmptyOps;
  struct ExceptionPtrOps;
  struct SharedPtrOps;

  static const VTable kEmptyTable;
  static const VTable kExceptionPtrTable;
  static const VTable kSharedPtrTable;

  explicit exception_wrapper(std::shared_ptr<SharedPtr::Base> block) noexcept {
    ::new (static_cast<void*>(&storage_.sptr)) std::shared_ptr<SharedPtr::Base>(std::move(block));
    vptr_ = &kSharedPtrTable;
  }

  void* objectAs(const std::type_info& target) const noexcept;

  Storage storage_;
  const VTable* vptr_ = &kEmptyTable;
};

// Builds a T from `args` and wraps it. A T derived from std::exception lives
// in one allocation with its reference count, without any throw; any other T
// is captured through std::make_exception_ptr.
template <typename T, typename... Args>
exception_wrapper make_exception_wrapper(Args&&... args) {
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>);
  if constexpr (std::is_base_of_v<std::exception, T>) {
    return exception_wrapper(std::static_pointer_cast<exception_wrapper::SharedPtr::Base>(
        std::make_shared<exception_wrapper::SharedPtr::Impl<T>>(std::forward<Args>(args)...)));
  } else {
    return exception_wrapper(std::make_exception_ptr(T(std::forward<Args>(args)...)));
  }
}

inline void swap(exception_wrapper& a, exception_wrapper& b) noexcept { a.swap(b); }

static_assert(sizeof(exception_wrapper) == 3 * sizeof(void*),
              "two words of storage and the table pointer");

}  // namespace corval
