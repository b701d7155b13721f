#pragma once

#include <mutex>

namespace tool {

// A critical section: recursive on one thread.
class mutex {
 public:
  mutex() = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds a mutex from construction to the end of the scope.
class cs_guard {
 public:
  explicit cs_guard(mutex& m) : m_(&m) { m_->lock(); }
  cs_guard(const cs_guard&) = delete;
  cs_guard& operator=(const cs_guard&) = delete;
  ~cs_guard() { m_->unlock(); }

 private:
  mutex* m_;
};

}  // namespace tool
