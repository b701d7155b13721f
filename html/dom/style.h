#pragma once
// The computed style as the document model sees it: an opaque counted
// record, with one shared instance standing for "no style".
//
// FIXME: the full computed-style record arrives with the cascade; the tree
// code only reads the display code (4 "contents" flattens layout children).

#include <cstdint>

#include "tool/resource.h"

namespace html {

class style : public tool::resource {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  enum : int32_t { display_none = 0, display_contents = 4 };

  style() = default;

  // The process-wide instance that marks an element without a style.
  static style* null_style();
  bool is_null() const { return this == null_style(); }

  int32_t display = unset;

  tool::chars class_name() const override { return tool::chars("html::style"); }

 protected:
  ~style() override = default;
};

// A style link that reads as the null style while empty, so that elements
// without a style keep no count on the shared instance.
class style_ref {
 public:
  style_ref() = default;
  style_ref(style* s) { *this = s; }

  style* ptr() const { return link_ ? link_.ptr() : style::null_style(); }
  style* operator->() const { return ptr(); }
  style& operator*() const { return *ptr(); }
  style_ref& operator=(style* s) {
    if (s == style::null_style())
      link_ = nullptr;
    else
      link_ = s;
    return *this;
  }
  bool is_null() const { return !link_; }
  bool operator==(const style* s) const { return ptr() == s; }

 private:
  tool::handle<style> link_;
};

}  // namespace html
