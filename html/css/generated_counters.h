#pragma once
// Counters and quotes of generated content: the counters in scope and the
// quote depth where an element's content stands, found by walking the
// document in order up to it, and the text each counter(), counters() and
// quote keyword of its content gives there.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class element;
class style;
class view;

// Whether a content value holds counter(), counters() or a quote keyword
// (open-quote, close-quote, no-open-quote, no-close-quote).
bool content_uses_counters(const tool::value& content);

// The counters and the quote depth in force at one element's content. The
// target is a ::before or ::after element (its place is its owner's first
// or last child) or an element whose own content is generated; `own` is
// the target's style, whose counter-reset and counter-increment apply
// before its content is read. Elements of display none, and pseudo-elements
// that make no box, neither reset nor increment nor nest quotes.
// FIXME: the text is made when the target's style is resolved; a change
// elsewhere (an element inserted before the target) does not remake it
// until the target is resolved again. Each target walks from the root, so
// a page of n counted pseudo-elements costs n walks (3,000 numbered items:
// about 3 s against 0.2 s uncounted); a state kept per document and
// resumed in order would make it linear.
class counter_context {
 public:
  counter_context(view* v, element& target, const style& own);

  // The text of a content item that is a counter(), counters() or a quote
  // keyword; false for any other item. Quote keywords move the depth, so
  // items are read in their order.
  bool item_text(const tool::value& item, tool::ustring& out);

  // One counter instance: its name, value, and the element whose end closes
  // its scope (the parent of the element that reset it).
  struct instance {
    tool::ustring name;
    int32_t value = 0;
    const element* scope = nullptr;
  };

 private:
  const instance* innermost(tool::wchars name) const;
  instance& ensure(tool::wchars name, const element* scope);
  void reset(tool::wchars name, int32_t value, const element* scope);
  void apply_counter_properties(const style& s, const element* scope);
  void apply_content_effects(const style& s, const element* scope);
  void close_scope(const element* scope);
  bool visit_pseudo(element& owner, int32_t tag);
  void walk();

  view* view_;
  element* target_;
  element* owner_;  // a pseudo target's owner; else null
  int32_t target_tag_ = 0;
  const style& own_;
  tool::array<instance> counters_;
  int32_t quote_depth_ = 0;
};

}  // namespace html
