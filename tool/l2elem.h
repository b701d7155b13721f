#pragma once

namespace tool {

// Links of an intrusive doubly linked ring. An element that is in no ring
// links to itself, so unlinking twice is harmless. T is the class that
// derives from the links; `element()` steps back from the links to it.
template <typename T>
class l2elem {
 public:
  l2elem() = default;
  l2elem(const l2elem&) = delete;
  l2elem& operator=(const l2elem&) = delete;
  ~l2elem() { unlink(); }

  bool is_linked() const { return next_link_ != this; }

  // Puts this element just before `head`, that is at the end of head's ring.
  void link_before(l2elem* head) {
    unlink();
    next_link_ = head;
    prev_link_ = head->prev_link_;
    head->prev_link_->next_link_ = this;
    head->prev_link_ = this;
  }

  void unlink() {
    prev_link_->next_link_ = next_link_;
    next_link_->prev_link_ = prev_link_;
    next_link_ = prev_link_ = this;
  }

  l2elem* next_link() const { return next_link_; }
  T* element() { return static_cast<T*>(this); }

 private:
  l2elem* next_link_ = this;
  l2elem* prev_link_ = this;
};

}  // namespace tool
