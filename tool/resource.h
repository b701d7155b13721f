#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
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

  // Gives a new object (count 0, seen by no other thread yet) its first
  // reference without a locked add; hand it on with handle<T>::adopt.
  // Only for classes that keep resource's own add_ref().
  void take_first_reference() { count_.store(1, std::memory_order_relaxed); }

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
  // Takes the other handle's reference over: no count operation.
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  handle(handle<U>&& other) noexcept : p_(static_cast<T*>(other.detach())) {}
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

  // A handle that takes over a reference the caller already holds.
  [[nodiscard]] static handle adopt(T* p) {
    handle h;
    h.p_ = p;
    return h;
  }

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

// The counted cell that weak handles hold: either a proxy (a pool block of
// its own, for weakable objects) or a front cell (the 8 bytes in front of an
// object of a class that allocates it so). Both free their storage with the
// last reference; a weak handle releases either without knowing which.
class cell {
 public:
  int32_t add_ref() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the new count; at zero the cell's storage is freed.
  int32_t release();
  int32_t ref_count() const { return count_.load(std::memory_order_relaxed); }
  // `n` references added or dropped in one step (batched weak copies).
  void add_refs(int32_t n) {
    if (n > 0) count_.fetch_add(n, std::memory_order_relaxed);
  }
  void release_refs(int32_t n) {
    if (n <= 0) return;
    // The holder keeps one of its n until the last release, which frees.
    if (n > 1) count_.fetch_sub(n - 1, std::memory_order_acq_rel);
    (void)release();
  }

 protected:
  cell(int32_t count, uint32_t state) : count_(count), state_(state) {}
  ~cell() = default;

  static constexpr uint32_t alive_bit = 0x80000000u;
  std::atomic<int32_t> count_;
  // 0 for a proxy; for a front cell the object's size, with alive_bit
  // while the object lives (never 0: objects have a size).
  std::atomic<uint32_t> state_;
};

// The weak-reference cell shared by a weakable object and its weak handles.
// Its target goes null when the object dies; the cell lives on while weak
// handles hold it.
class proxy : public cell {
 public:
  explicit proxy(weakable* target) : cell(0, 0), target_(target) {}

  // Cells come from the small-block pools.
  static void* operator new(size_t size) {
    void* p = pool_allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void operator delete(void* p, size_t size) { pool_free(p, size); }

  weakable* target() const { return target_; }

 private:
  friend class tool::weakable;
  friend class cell;
  ~proxy() = default;

  weakable* target_ = nullptr;
};

// The weak cell of an object whose class allocates it in the 8 bytes in
// front of the object, in the same pool block (`allocate` from the class's
// operator new, `free` from its operator delete). It counts the object's own
// reference and one per weak handle. The object's destructor marks it gone;
// the block returns to the pools with the last reference, so a weak handle
// that outlives the object reads a live cell, never freed memory.
class front_cell : public cell {
 public:
  // Storage for an object of `size` bytes behind a new cell; null when no
  // memory is left. The storage is aligned to 8 bytes.
  static void* allocate(size_t size) {
    if (size == 0 || size >= alive_bit) return nullptr;
    void* block = pool_allocate(size + sizeof(front_cell));
    if (!block) return nullptr;
    return new (block) front_cell(uint32_t(size)) + 1;
  }
  // Drops the object's reference; the storage goes with the last one.
  static void free(void* object) {
    if (object) of(object)->release();
  }
  // The cell of an object allocated by allocate() (the most-derived
  // object's address).
  static front_cell* of(const void* object) {
    return const_cast<front_cell*>(static_cast<const front_cell*>(object)) - 1;
  }

  void* object() { return this + 1; }
  bool is_alive() const { return (state_.load(std::memory_order_acquire) & alive_bit) != 0; }
  // Called by the object's destructor: weak handles answer null from now.
  // Only this call writes the state after construction, so a plain store
  // clears the bit (no locked operation).
  void mark_gone() {
    state_.store(state_.load(std::memory_order_relaxed) & ~alive_bit, std::memory_order_release);
  }

 private:
  friend class cell;
  explicit front_cell(uint32_t size) : cell(1, size | alive_bit) {}
};
static_assert(sizeof(front_cell) == 8, "the front cell is 8 bytes");

inline int32_t cell::release() {
  // The last reference skips the locked decrement: no other holder is left
  // to take one.
  if (count_.load(std::memory_order_acquire) != 1) {
    const int32_t prev = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (prev != 1) return prev - 1;
  }
  const uint32_t state = state_.load(std::memory_order_relaxed);
  if (state == 0)
    delete static_cast<proxy*>(this);
  else
    pool_free(this, (state & ~alive_bit) + sizeof(front_cell));
  return 0;
}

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

// Non-owning reference to a T; ptr() is null once the object is gone, so
// every use must test it. T either derives from weakable (its cell is a
// block of its own, made on first use) or allocates a weak::front_cell in
// front of itself (then T is the most-derived object's address). Either
// way the handle is one pointer to a counted cell.
template <typename T>
class weak_handle {
 public:
  weak_handle() = default;
  weak_handle(T* p) { assign(p); }
  weak_handle(const handle<T>& h) { assign(h.ptr()); }
  weak_handle(const weak_handle& other) : cell_(other.cell_) {
    if (cell_) cell_->add_ref();
  }
  weak_handle(weak_handle&& other) noexcept : cell_(other.cell_) { other.cell_ = nullptr; }
  ~weak_handle() { release(); }

  weak_handle& operator=(const weak_handle& other) {
    if (other.cell_ != cell_) {
      weak::cell* old = cell_;
      cell_ = other.cell_;
      if (cell_) cell_->add_ref();
      if (old) old->release();
    }
    return *this;
  }
  weak_handle& operator=(weak_handle&& other) noexcept {
    if (&other != this) {
      weak::cell* old = cell_;
      cell_ = other.cell_;
      other.cell_ = nullptr;
      if (old) old->release();
    }
    return *this;
  }

  void assign(T* p) {
    weak::cell* old = cell_;
    cell_ = nullptr;
    if (p) {
      if constexpr (std::is_base_of_v<weakable, T>) {
        cell_ = get_proxy(p).detach();
      } else {
        weak::front_cell* c = weak::front_cell::of(p);
        c->add_ref();
        cell_ = c;
      }
    }
    if (old) old->release();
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
    if (!cell_) return nullptr;
    if constexpr (std::is_base_of_v<weakable, T>) {
      weakable* w = static_cast<weak::proxy*>(cell_)->target();
      return w ? static_cast<T*>(w) : nullptr;
    } else {
      weak::front_cell* c = static_cast<weak::front_cell*>(cell_);
      return c->is_alive() ? static_cast<T*>(c->object()) : nullptr;
    }
  }
  T* operator->() const { return ptr(); }
  explicit operator bool() const { return ptr() != nullptr; }
  void release() {
    if (cell_) {
      weak::cell* old = cell_;
      cell_ = nullptr;
      old->release();
    }
  }

  // The interface of tool::batched_copies: the cell, references taken and
  // given back in batches, and a handle that adopts one of them.
  using block = weak::cell;
  block* data_block() const { return cell_; }
  static void add_refs(block* c, int32_t n) {
    if (c) c->add_refs(n);
  }
  static void release_refs(block* c, int32_t n) {
    if (c) c->release_refs(n);
  }
  [[nodiscard]] static weak_handle adopt(block* c) {
    weak_handle h;
    h.cell_ = c;
    return h;
  }
  // Gives up the cell without releasing it (the caller takes the reference
  // over); with empty_block(), the interface of batched releases.
  [[nodiscard]] block* take_block() {
    block* c = cell_;
    cell_ = nullptr;
    return c;
  }
  static block* empty_block() { return nullptr; }

 private:
  weak::cell* cell_ = nullptr;  // a weak::proxy or a weak::front_cell
};

template <typename T>
struct is_relocatable<weak_handle<T>> : std::true_type {};

}  // namespace tool
