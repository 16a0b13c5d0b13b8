#pragma once

// Function<R(Args...)> is a move-only, type-erased callable: the wrapper in
// which queued work travels (executor tasks, continuations, callbacks).
//
// Unlike std::function it never copies its callable, so it can hold
// move-only lambdas. A callable of at most 48 bytes, aligned to at most 8 and
// nothrow-movable is stored inside the object; any other callable is moved
// into a heap block of its own and only the pointer is stored, so moving the
// Function never moves the callable and its address stays fixed.
//
// The behaviour for one callable type is carried by two plain function
// pointers chosen at construction: `call` invokes the callable and `exec`
// moves or destroys it (null `exec` means empty). Moves, swaps and
// destruction never throw; a callable whose move or destructor throws there
// terminates the process. Calling an empty Function throws
// std::bad_function_call.
//
// Not synchronised: one thread at a time may use a given Function.

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace corval {

template <typename Signature>
class Function;

namespace detail::function {

// Operation codes of the exec routine.
enum class Op { kMove = 0, kDestroy = 1, kHeapSize = 2 };

inline constexpr std::size_t kStorageSize = 48;
inline constexpr std::size_t kStorageAlign = 8;

struct alignas(kStorageAlign) Storage {
  unsigned char bytes[kStorageSize];
};

template <typename F>
inline constexpr bool kStoredInline =
    sizeof(F) <= kStorageSize &&
    alignof(F) <= kStorageAlign&& std::is_nothrow_move_constructible_v<F>;

// Returns 0 for an inline callable, whatever the operation.
template <typename F>
std::size_t execInline(Op op, Storage* src, Storage* dst) noexcept {
  F* fn = std::launder(reinterpret_cast<F*>(src->bytes));
  switch (op) {
    case Op::kMove:
      ::new (static_cast<void*>(dst->bytes)) F(std::move(*fn));
      fn->~F();
      break;
    case Op::kDestroy:
      fn->~F();
      break;
    case Op::kHeapSize:
      break;
  }
  return 0;
}

// Returns the callable's size for a heap callable, whatever the operation.
template <typename F>
std::size_t execHeap(Op op, Storage* src, Storage* dst) noexcept {
  F** slot = std::launder(reinterpret_cast<F**>(src->bytes));
  switch (op) {
    case Op::kMove:
      ::new (static_cast<void*>(dst->bytes)) F*(*slot);
      *slot = nullptr;
      break;
    case Op::kDestroy:
      delete *slot;
      break;
    case Op::kHeapSize:
      break;
  }
  return sizeof(F);
}

template <typename T>
struct IsStdFunction : std::false_type {};
template <typename S>
struct IsStdFunction<std::function<S>> : std::true_type {};

// A null function pointer or an empty std::function makes an empty Function.
template <typename T>
bool isNullCallable(const T& fn) noexcept {
  if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T> || IsStdFunction<T>::value) {
    return !fn;
  } else {
    return false;
  }
}

}  // namespace detail::function

template <typename R, typename... Args>
class Function<R(Args...)> {
  using Storage = detail::function::Storage;
  using Op = detail::function::Op;
  using Call = R (*)(Args&&..., Storage*);
  using Exec = std::size_t (*)(Op, Storage*, Storage*) noexcept;

  template <typename F>
  // conjunction stops at the first false trait, so a Function argument
  // never asks whether Function is invocable while Function is incomplete.
  static constexpr bool kCallable =
      std::conjunction_v<std::negation<std::is_same<std::decay_t<F>, Function>>,
                         std::negation<std::is_same<std::decay_t<F>, std::nullptr_t>>,
                         std::is_invocable_r<R, std::decay_t<F>&, Args...>,
                         std::is_constructible<std::decay_t<F>, F&&>>;

 public:
  Function() noexcept = default;
  Function(std::nullptr_t) noexcept {}  // NOLINT: an empty Function from nullptr

  // Stores `fn` inline or on the heap; a null function pointer gives an
  // empty Function.
  template <typename F, std::enable_if_t<kCallable<F>, int> = 0>
  Function(F&& fn) {  // NOLINT: implicit like std::function
    using Fn = std::decay_t<F>;
    if (detail::function::isNullCallable(fn)) {
      return;
    }
    if constexpr (detail::function::kStoredInline<Fn>) {
      ::new (static_cast<void*>(storage_.bytes)) Fn(std::forward<F>(fn));
      call_ = &callInline<Fn>;
      exec_ = &detail::function::execInline<Fn>;
    } else {
      Fn* heap = new Fn(std::forward<F>(fn));
      ::new (static_cast<void*>(storage_.bytes)) Fn*(heap);
      call_ = &callHeap<Fn>;
      exec_ = &detail::function::execHeap<Fn>;
    }
  }

  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  // The source becomes empty before its callable moves here.
  Function(Function&& other) noexcept { takeFrom(other); }

  // Destroys the held callable, then moves `other` in; self-assignment
  // leaves this Function empty.
  Function& operator=(Function&& other) noexcept {
    destroy();
    takeFrom(other);
    return *this;
  }

  Function& operator=(std::nullptr_t) noexcept {
    destroy();
    return *this;
  }

  ~Function() { destroy(); }

  // Three moves through a temporary; swapping with itself changes nothing.
  void swap(Function& other) noexcept {
    Function temp(std::move(*this));
    *this = std::move(other);
    other = std::move(temp);
  }

  friend void swap(Function& a, Function& b) noexcept { a.swap(b); }

  R operator()(Args... args) { return call_(std::forward<Args>(args)..., &storage_); }

  explicit operator bool() const noexcept { return exec_ != nullptr; }

  // Bytes of the heap block holding the callable: 0 when it is stored
  // inline or the Function is empty.
  std::size_t heapAllocatedMemory() const noexcept {
    if (exec_ == nullptr) {
      return 0;
    }
    return exec_(Op::kHeapSize, const_cast<Storage*>(&storage_), nullptr);
  }

  friend bool operator==(const Function& fn, std::nullptr_t) noexcept { return !fn; }

 private:
  template <typename Fn>
  static R callInline(Args&&... args, Storage* storage) {
    return static_cast<R>(std::invoke(*std::launder(reinterpret_cast<Fn*>(storage->bytes)),
                                      std::forward<Args>(args)...));
  }

  template <typename Fn>
  static R callHeap(Args&&... args, Storage* storage) {
    return static_cast<R>(std::invoke(**std::launder(reinterpret_cast<Fn**>(storage->bytes)),
                                      std::forward<Args>(args)...));
  }

  [[noreturn]] static R callEmpty(Args&&..., Storage*) { throw std::bad_function_call(); }

  // Requires this Function to be empty.
  void takeFrom(Function& other) noexcept {
    call_ = other.call_;
    exec_ = other.exec_;
    other.call_ = &callEmpty;
    other.exec_ = nullptr;
    if (exec_ != nullptr) {
      exec_(Op::kMove, &other.storage_, &storage_);
    }
  }

  void destroy() noexcept {
    Exec exec = exec_;
    call_ = &callEmpty;
    exec_ = nullptr;
    if (exec != nullptr) {
      exec(Op::kDestroy, &storage_, nullptr);
    }
  }

  Storage storage_;
  Call call_ = &callEmpty;
  Exec exec_ = nullptr;
};

}  // namespace corval

static_assert(sizeof(corval::Function<void()>) == 64,
              "Function is 48 bytes of storage and two pointers");
