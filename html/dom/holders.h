#pragma once
// Small counted records for rarely used per-element values (source line,
// held value, sequential id, held resource) and the element's style set.
// An element keeps the first four in one list and finds them by type.

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class element;

// The source line of an element's start tag (and, for a STYLE or LINK
// element, the key and sequential id of its sheet).
class line_no_holder : public tool::resource {
 public:
  explicit line_no_holder(int32_t l) : line(l) {}
  static line_no_holder* of(const element* el);
  static int32_t line_of(const element* el);  // 0 when none is held
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  int32_t line;
  char16_t id_char = 0;
  tool::ustring sheet_id;  // the sequential id of a style source
  tool::chars class_name() const override { return tool::chars("html::line_no_holder"); }

 private:
  static inline const char tag_ = 0;
};

class value_holder final : public tool::resource {
 public:
  explicit value_holder(const tool::value& v) : held(v) {}
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::value held;

 private:
  static inline const char tag_ = 0;
};

class sequential_id_holder final : public tool::resource {
 public:
  explicit sequential_id_holder(tool::chars id) : text(id) {}
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::string text;

 private:
  static inline const char tag_ = 0;
};

class html_holder final : public tool::resource {
 public:
  explicit html_holder(tool::resource* r) : held(r) {}
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::handle<tool::resource> held;

 private:
  static inline const char tag_ = 0;
};

// The style set an element and its descendants use. Descendants cache the
// holder past its owner's life, so the owner is a weak link: a new element
// at a dead owner's address never passes for it.
class style_set_holder final : public tool::resource {
 public:
  style_set_holder() = default;
  style_set_holder(tool::chars set_name, tool::chars source_url, int32_t v)
      : name(set_name), url(source_url), value(v) {}
  // The process-wide holder that marks "no style set" in an element's field.
  static style_set_holder* empty_instance();
  bool is_empty_instance() const { return this == empty_instance(); }
  bool belongs_to(const element* el) const;

  tool::string name;
  tool::string url;
  int32_t value = 0;
  tool::handle<tool::resource> released_with;
  tool::weak_handle<element> owner;
  // Whether the set applies after the document's rules (important).
  bool important = false;
};

}  // namespace html
