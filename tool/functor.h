#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "tool/resource.h"

namespace tool {

// A counted callable with a boolean result that a view keeps in its queue
// and runs later on its own thread.
class functor : public virtual resource {
 public:
  virtual bool operator()() = 0;

 protected:
  ~functor() override = default;
};

// Runs a function object without result as a functor. `done` turns 1 (by an
// atomic exchange) once the function has run, so a thread that queued the
// functor elsewhere can poll it without a lock.
class void_function_functor : public functor {
 public:
  explicit void_function_functor(std::function<void()> f) : fn(std::move(f)) {}

  // Calls `fn`, then sets `done`; answers true. An empty `fn` is not called:
  // the answer is false and `done` stays 0.
  bool operator()() override;

  bool is_done() const { return done.load(std::memory_order_acquire) != 0; }

  std::function<void()> fn;
  std::atomic<int32_t> done{0};

 protected:
  ~void_function_functor() override = default;
};

// Runs a function object with a boolean result as a functor and answers that
// result; `done` as in void_function_functor.
class function_functor : public functor {
 public:
  explicit function_functor(std::function<bool()> f) : fn(std::move(f)) {}

  // Calls `fn`, then sets `done`; answers fn's result. An empty `fn` is not
  // called: the answer is false and `done` stays 0.
  bool operator()() override;

  bool is_done() const { return done.load(std::memory_order_acquire) != 0; }

  std::function<bool()> fn;
  std::atomic<int32_t> done{0};

 protected:
  ~function_functor() override = default;
};

}  // namespace tool
