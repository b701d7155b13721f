#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "tool/block_pool.h"
#include "tool/slice.h"

namespace tool {

// Base of every reference-counted engine object. A new object has count 0;
// the first handle that takes it brings it to 1, and the release that brings
// it back to 0 finalizes and deletes it on whichever thread performs it.
class resource {
 public:
  resource() = default;
  // A copied object starts a life of its own: the count is not copied.
  resource(const resource&) : count_(0) {}
  resource& operator=(const resource&) { return *this; }

  // Returns the new count; at zero calls final_release(). The last
  // reference skips the locked decrement: a holder of the only reference
  // is the only one who could have taken another.
  virtual int32_t release() {
    if (count_.load(std::memory_order_acquire) == 1) {
      count_.store(0, std::memory_order_relaxed);
      final_release();
      return 0;
    }
    int32_t prev = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (prev == 1) final_release();
    return prev - 1;
  }
  virtual int32_t add_ref() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Runs just before deletion: drop what the object holds.
  virtual void finalize() {}
  // Called by release() at zero. Classes freed by more than one count
  // (nodes) replace it; the count itself is never reset.
  virtual void final_release() {
    finalize();
    delete this;
  }
  // Identity of the class for typed queries (null for the base).
  virtual const void* type_id() const { return nullptr; }
  virtual bool is_of_type(const void* tag) const { return tag == nullptr; }
  virtual bool is_class_named(chars name) const { return class_name().equals(name); }
  virtual chars class_name() const { return chars("[native resource]"); }
  // Stores `this` into *out (when given) when `name` is the class name.
  // Adds no reference.
  virtual bool get_interface(chars name, void** out) {
    if (!class_name().equals(name)) return false;
    if (out) *out = this;
    return true;
  }

  int32_t ref_count() const { return count_.load(std::memory_order_relaxed); }

 protected:
  virtual ~resource() = default;

 private:
  std::atomic<int32_t> count_{0};
};

// The layer through which an interface class T joins the resource family:
// `class image : public resource_x<image>`. Each T gets its own type tag.
template <typename T>
class resource_x : public resource {
 public:
  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  bool is_of_type(const void* tag) const override { return tag == &tag_; }
  chars class_name() const override { return chars("[native x-object]"); }

 protected:
  ~resource_x() override = default;

 private:
  static inline const char tag_ = 0;
};

// The second ("external") count that DOM nodes carry beside the resource
// count; the owning class decides what happens when it reaches zero.
class ext_resource {
 public:
  ext_resource() = default;
  ext_resource(const ext_resource&) : ext_count_(0) {}
  ext_resource& operator=(const ext_resource&) { return *this; }

  virtual int32_t ext_release() {
    if (ext_count_.load(std::memory_order_acquire) == 1) {
      ext_count_.store(0, std::memory_order_relaxed);
      ext_final_release();
      return 0;
    }
    int32_t prev = ext_count_.fetch_sub(1, std::memory_order_acq_rel);
    if (prev == 1) ext_final_release();
    return prev - 1;
  }
  virtual void ext_add_ref() { ext_count_.fetch_add(1, std::memory_order_relaxed); }
  virtual void ext_final_release() = 0;

  int32_t ext_ref_count() const { return ext_count_.load(std::memory_order_relaxed); }

 protected:
  virtual ~ext_resource() = default;

 private:
  std::atomic<int32_t> ext_count_{0};
};

// Owning pointer: holds one reference to a T (anything with add_ref() and
// release(), usually a tool::resource; virtual resource bases work the same).
template <typename T>
class handle {
 public:
  handle() = default;
  handle(std::nullptr_t) {}
  handle(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  handle(const handle& other) : handle(other.p_) {}
  handle(handle&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  handle(const handle<U>& other) : handle(static_cast<T*>(other.ptr())) {}
  ~handle() { release(); }

  // Takes the new reference before dropping the old one, so setting a
  // handle to an object that only its old object keeps alive is safe.
  handle& set(T* p) {
    if (p == p_) return *this;
    if (p) p->add_ref();
    T* old = p_;
    p_ = p;
    if (old) old->release();
    return *this;
  }
  handle& operator=(T* p) { return set(p); }
  handle& operator=(std::nullptr_t) {
    release();
    return *this;
  }
  handle& operator=(const handle& other) { return set(other.p_); }
  handle& operator=(handle&& other) noexcept {
    move_assign(other);
    return *this;
  }
  void move_assign(handle& other) {
    if (&other == this) return;
    T* old = p_;
    p_ = other.p_;
    other.p_ = nullptr;
    if (old) old->release();
  }

  void release() {
    if (p_) {
      T* old = p_;
      p_ = nullptr;
      old->release();
    }
  }
  void swap(handle& other) { std::swap(p_, other.p_); }

  T* ptr() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool is_null() const { return p_ == nullptr; }
  bool operator==(const handle& other) const { return p_ == other.p_; }
  bool operator==(const T* p) const { return p_ == p; }

  // Gives up the pointer without releasing it (the caller takes the
  // reference over).
  [[nodiscard]] T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

  template <typename W>
  static handle from_weak(const W& weak) {
    return handle(weak.ptr());
  }

 private:
  T* p_ = nullptr;
};

template <typename T>
struct is_relocatable<handle<T>> : std::true_type {};

class weakable;

namespace weak {

// The weak-reference cell shared by an object and its weak handles. Its
// target goes null when the object dies; the cell lives on while weak
// handles hold it.
class proxy {
 public:
  explicit proxy(weakable* target) : target_(target) {}

  // Cells come from the small-block pools: every element with children
  // has one.
  static void* operator new(size_t size) {
    void* p = pool_allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void operator delete(void* p, size_t size) { pool_free(p, size); }

  // Deletes the proxy; nothing for a null proxy.
  static void destroy(proxy* p) { delete p; }
  int32_t release() {
    if (count_.load(std::memory_order_acquire) == 1) {
      count_.store(0, std::memory_order_relaxed);
      destroy(this);
      return 0;
    }
    int32_t prev = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (prev == 1) destroy(this);
    return prev - 1;
  }
  int32_t add_ref() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  weakable* target() const { return target_; }
  int32_t ref_count() const { return count_.load(std::memory_order_relaxed); }

 private:
  friend class tool::weakable;
  virtual ~proxy() = default;

  std::atomic<int32_t> count_{0};
  weakable* target_ = nullptr;
};

}  // namespace weak

// Embedded by classes that can be weakly referenced. Costs one null pointer
// until the first weak reference is asked for.
class weakable {
 public:
  weakable() = default;
  weakable(const weakable&) {}
  weakable& operator=(const weakable&) { return *this; }
  ~weakable() {
    if (proxy_) {
      proxy_->target_ = nullptr;
      weak::proxy* p = proxy_;
      proxy_ = nullptr;
      p->release();
    }
  }

  // The object's proxy with one further reference for the caller; created
  // on first use (then its count is 2: the object's and the caller's).
  handle<weak::proxy> get_proxy() {
    if (!proxy_) {
      proxy_ = new weak::proxy(this);
      proxy_->add_ref();
    }
    return handle<weak::proxy>(proxy_);
  }

 private:
  weak::proxy* proxy_ = nullptr;
};

// Returns obj's proxy with a reference for the caller; empty for null.
template <typename T>
handle<weak::proxy> get_proxy(T* obj) {
  if (!obj) return handle<weak::proxy>();
  return static_cast<weakable*>(obj)->get_proxy();
}

// Non-owning reference to a T that derives from weakable; ptr() is null once
// the object is gone, so every use must test it.
template <typename T>
class weak_handle {
 public:
  weak_handle() = default;
  weak_handle(T* p) { assign(p); }
  weak_handle(const handle<T>& h) { assign(h.ptr()); }

  void assign(T* p) {
    handle<weak::proxy> px = get_proxy(p);
    proxy_.move_assign(px);
  }
  weak_handle& operator=(T* p) {
    assign(p);
    return *this;
  }
  weak_handle& operator=(const handle<T>& h) {
    assign(h.ptr());
    return *this;
  }

  T* ptr() const {
    if (!proxy_) return nullptr;
    weakable* w = proxy_->target();
    return w ? static_cast<T*>(w) : nullptr;
  }
  T* operator->() const { return ptr(); }
  explicit operator bool() const { return ptr() != nullptr; }
  void release() { proxy_.release(); }

 private:
  handle<weak::proxy> proxy_;
};

template <typename T>
struct is_relocatable<weak_handle<T>> : std::true_type {};

}  // namespace tool
