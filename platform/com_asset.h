#pragma once

#include <utility>

#include "platform/com.h"

namespace com {

// Holds one reference to a COM interface T (or null).
template <typename T>
class asset {
 public:
  asset() = default;
  asset(std::nullptr_t) {}
  explicit asset(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  asset(const asset& other) : asset(other.p_) {}
  asset(asset&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~asset() { release(); }

  // Adds the new reference first, then releases the old; nothing when equal.
  asset& assign(T* p) {
    if (p == p_) return *this;
    if (p) p->AddRef();
    T* old = p_;
    p_ = p;
    if (old) old->Release();
    return *this;
  }
  asset& operator=(T* p) { return assign(p); }
  asset& operator=(const asset& other) { return assign(other.p_); }
  asset& operator=(asset&& other) noexcept {
    if (&other != this) {
      T* old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  void release() {
    if (p_) {
      T* old = p_;
      p_ = nullptr;
      old->Release();
    }
  }

  T* ptr() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace com
