#pragma once
// Locked<T>: a value behind its own mutex, used as "lock, copy or replace, unlock".
// A critical section left by an exception poisons the lock; taking it again then
// terminates the process, unless the lock was built with PoisonPolicy::Report, in
// which case try_with() answers false and the value is left alone.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <utility>

namespace mivo::platform {

enum class PoisonPolicy { Terminate, Report };

[[noreturn]] inline void poisoned_lock_abort() {
  std::fputs("[mivo-desktop] fatal: a lock was poisoned by a failed thread\n", stderr);
  std::abort();
}

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value, PoisonPolicy policy = PoisonPolicy::Terminate)
      : value_(std::move(value)), policy_(policy) {}

  T get() const {
    return with([](const T& v) { return v; });
  }
  void set(T value) {
    with([&](T& v) { v = std::move(value); });
  }
  // Replaces the value and returns the old one.
  T exchange(T value) {
    return with([&](T& v) { return std::exchange(v, std::move(value)); });
  }

  template <class F>
  decltype(auto) with(F&& f) {
    std::unique_lock lock(mutex_);
    if (poisoned_) poisoned_lock_abort();
    return run(f, value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::unique_lock lock(mutex_);
    if (poisoned_) poisoned_lock_abort();
    return run(f, value_);
  }

  // For locks whose owner degrades instead of dying (the log file).
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock lock(mutex_);
    if (poisoned_) {
      if (policy_ == PoisonPolicy::Terminate) poisoned_lock_abort();
      return false;
    }
    run(f, value_);
    return true;
  }

  bool poisoned() const {
    std::unique_lock lock(mutex_);
    return poisoned_;
  }

 private:
  template <class F, class V>
  decltype(auto) run(F& f, V& v) const {
    struct Guard {
      bool& flag;
      bool done = false;
      ~Guard() {
        if (!done) flag = true;
      }
    } guard{poisoned_};
    if constexpr (std::is_void_v<decltype(f(v))>) {
      f(v);
      guard.done = true;
    } else {
      decltype(auto) r = f(v);
      guard.done = true;
      return r;
    }
  }

  mutable std::mutex mutex_;
  T value_{};
  PoisonPolicy policy_ = PoisonPolicy::Terminate;
  mutable bool poisoned_ = false;
};

}  // namespace mivo::platform
