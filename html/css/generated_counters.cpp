#include "html/css/generated_counters.h"

#include <algorithm>
#include <limits>

#include "html/css/property_readers.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/counter_styles.h"
#include "html/values/keyword_sets.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

// Walks nested inside walks (resolving an earlier element's style on the
// way makes its own generated content) stop past this depth; counters then
// read as they stand.
constexpr int32_t max_nested_walks = 32;
thread_local int32_t nested_walks = 0;

enum class quote_kind { none, open, close, no_open, no_close };

quote_kind quote_of(const tool::value& item) {
  if (!item.is_symbol()) return quote_kind::none;
  switch (value::which_of(item, "open-quote", "close-quote", "no-open-quote", "no-close-quote")) {
    case 1: return quote_kind::open;
    case 2: return quote_kind::close;
    case 3: return quote_kind::no_open;
    case 4: return quote_kind::no_close;
    default: return quote_kind::none;
  }
}

bool is_counter_function(const tool::value& item, bool& plural) {
  if (item.is_function_named(tool::chars("counter", 7))) {
    plural = false;
    return true;
  }
  if (item.is_function_named(tool::chars("counters", 8))) {
    plural = true;
    return true;
  }
  return false;
}

// The arguments of counter(name, style) or counters(name, separator,
// style), comma groups flattened.
tool::array<tool::value> arguments_of(const tool::value& function) {
  tool::array<tool::value> args;
  const int32_t n = argument_count(function);
  for (int32_t i = 0; i < n; ++i) {
    const tool::value& a = argument(function, i);
    if (a.is_array())
      for (const tool::value& item : a.elements()) args.push(item);
    else
      args.push(a);
  }
  return args;
}

// A list-style-type keyword of counter() or counters(); decimal when none is
// given or the word is not one.
int32_t counter_style_of(const tool::value& v) {
  int32_t code = counter_decimal;
  if (is_none_value(v)) return counter_none;
  if (!v.is_symbol() || !find_keyword(list_style_type_keywords(), v.get_string().chars(), code)) return counter_decimal;
  return code;
}

// Calls `f` with every item of a content value, lists flattened.
template <typename F>
void for_each_item(const tool::value& content, F&& f) {
  if (content.is_array()) {
    for (const tool::value& item : content.elements()) for_each_item(item, f);
    return;
  }
  f(content);
}

int32_t saturating_add(int32_t a, int32_t b) {
  const int64_t sum = int64_t(a) + int64_t(b);
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(sum);
}

// The quote pairs in force: the style's, else the curly double then single
// pair; an empty list for none.
tool::array<tool::ustring> quote_strings(const style& s) {
  tool::array<tool::ustring> out;
  const tool::value& q = s.paragraph.quotes;
  if (q.is_array()) {
    for (const tool::value& item : q.elements()) out.push(item.get_string());
    return out;
  }
  if (q.is_null() && q.units() == tool::value::null_none) return out;
  for (const char16_t* text : {u"\u201C", u"\u201D", u"\u2018", u"\u2019"}) out.push(tool::ustring(text));
  return out;
}

bool is_displayed(const style* s) { return s && !s->is_null() && !s->box.is_display_none(); }

// A ::before or ::after makes a box only with a content other than none
// or normal.
bool makes_box(const style& s) {
  const tool::value& c = s.box.content;
  if (c.is_undefined() || c.is_null()) return false;
  return !c.is_symbol() || !value::which_of(c, "none", "normal");
}

}  // namespace

bool content_uses_counters(const tool::value& content) {
  bool uses = false;
  for_each_item(content, [&](const tool::value& item) {
    bool plural = false;
    if (quote_of(item) != quote_kind::none || is_counter_function(item, plural)) uses = true;
  });
  return uses;
}

counter_context::counter_context(view* v, element& target, const style& own)
    : view_(v), target_(&target), owner_(nullptr), own_(own) {
  const int32_t tag = target.tag_id();
  if ((tag == TAG_BEFORE || tag == TAG_AFTER) && target.parent_element()) {
    owner_ = target.parent_element();
    target_tag_ = tag;
  }
  if (nested_walks >= max_nested_walks) return;
  ++nested_walks;
  walk();
  --nested_walks;
}

const counter_context::instance* counter_context::innermost(tool::wchars name) const {
  for (int32_t i = counters_.length() - 1; i >= 0; --i)
    if (counters_[i].name.chars() == name) return &counters_[i];
  return nullptr;
}

counter_context::instance& counter_context::ensure(tool::wchars name, const element* scope) {
  for (int32_t i = counters_.length() - 1; i >= 0; --i)
    if (counters_[i].name.chars() == name) return counters_[i];
  // A counter used outside every scope is reset to 0 where it is used.
  counters_.push(instance{tool::ustring(name), 0, scope});
  return counters_[counters_.length() - 1];
}

void counter_context::reset(tool::wchars name, int32_t value, const element* scope) {
  // A later reset by a sibling (or by the same element) takes over the
  // earlier one's scope rather than nesting inside it.
  for (int32_t i = counters_.length() - 1; i >= 0; --i) {
    if (counters_[i].name.chars() != name) continue;
    if (counters_[i].scope == scope) {
      counters_[i].value = value;
      return;
    }
    break;
  }
  counters_.push(instance{tool::ustring(name), value, scope});
}

// CSS 2.1 12.4: resets apply before increments on the same element.
void counter_context::apply_counter_properties(const style& s, const element* scope) {
  auto pairs = [](const tool::value& list, auto&& f) {
    if (!list.is_array()) return;
    const tool::slice<tool::value> items = list.elements();
    for (int32_t i = 0; i + 1 < items.size(); i += 2) f(items[i].get_string(), items[i + 1].get_int(0));
  };
  pairs(s.box.counter_reset, [&](const tool::ustring& name, int32_t n) { reset(name.chars(), n, scope); });
  pairs(s.box.counter_increment, [&](const tool::ustring& name, int32_t n) {
    instance& c = ensure(name.chars(), scope);
    c.value = saturating_add(c.value, n);
  });
}

// What a pseudo-element's content does to the state it leaves behind: quote
// keywords move the depth, a counter used out of every scope is made.
void counter_context::apply_content_effects(const style& s, const element* scope) {
  for_each_item(s.box.content, [&](const tool::value& item) {
    bool plural = false;
    switch (quote_of(item)) {
      case quote_kind::open:
      case quote_kind::no_open: ++quote_depth_; return;
      case quote_kind::close:
      case quote_kind::no_close:
        if (quote_depth_ > 0) --quote_depth_;
        return;
      case quote_kind::none: break;
    }
    if (!is_counter_function(item, plural)) return;
    tool::array<tool::value> args = arguments_of(item);
    if (!args.is_empty() && args[0].is_symbol()) (void)ensure(args[0].get_string().chars(), scope);
  });
}

void counter_context::close_scope(const element* scope) {
  while (!counters_.is_empty() && counters_.last().scope == scope) counters_.pop();
}

// Visits the ::before or ::after of `owner`; true when it is the target.
// Pseudo-elements are made while their owners' styles are resolved, in no
// document order: one a rule names but that is not made yet is probed for
// its style, with no walk of its own.
bool counter_context::visit_pseudo(element& owner, int32_t tag) {
  if (owner_ == &owner && target_tag_ == tag) {
    apply_counter_properties(own_, &owner);
    return true;
  }
  element* made = owner.content ? (tag == TAG_BEFORE ? owner.content->before : owner.content->after).ptr() : nullptr;
  tool::handle<style> held;
  if (made && made->tag_id() == tag) {
    held = made->used_style_of(view_);
  } else {
    const style* owner_style = owner.used_style_of(view_);
    const uint32_t bit = tag == TAG_BEFORE ? 0x1000000u : 0x2000000u;
    if (!owner_style || !(owner_style->pseudo_element_mask & bit)) return false;
    tool::handle<element> probe = element::create(tag);
    probe->set_parent(&owner, -1);
    const int32_t saved = nested_walks;
    nested_walks = max_nested_walks;
    held = probe->used_style_of(view_);
    nested_walks = saved;
    probe->reset_parent();
    probe->unload(view_);
  }
  const style* s = held.ptr();
  if (!is_displayed(s) || !makes_box(*s)) return false;
  apply_counter_properties(*s, &owner);
  apply_content_effects(*s, &owner);
  return false;
}

void counter_context::walk() {
  element* root = target_->get_document();
  if (!root) return;
  struct frame {
    tool::handle<element> el;
    int32_t next;  // -1 before the ::before; then the next child's index
  };
  tool::array<frame> stack;
  stack.push(frame{tool::handle<element>(root), 0});
  while (!stack.is_empty()) {
    const int32_t top = stack.length() - 1;
    element& el = *stack[top].el;
    if (stack[top].next < 0) {
      stack[top].next = 0;
      if (visit_pseudo(el, TAG_BEFORE)) break;
      continue;
    }
    if (stack[top].next < el.children.length()) {
      node* n = el.children[stack[top].next++].ptr();
      if (!n || !n->is_element()) continue;
      element& child = static_cast<element&>(*n);
      if (&child == target_) {
        apply_counter_properties(own_, &el);
        break;
      }
      const style* s = child.used_style_of(view_);
      if (!is_displayed(s)) continue;
      apply_counter_properties(*s, &el);
      stack.push(frame{tool::handle<element>(&child), -1});
      continue;
    }
    if (visit_pseudo(el, TAG_AFTER)) break;
    close_scope(&el);
    stack.pop();
  }
}

bool counter_context::item_text(const tool::value& item, tool::ustring& out) {
  const quote_kind quote = quote_of(item);
  if (quote != quote_kind::none) {
    out = tool::ustring();
    const tool::array<tool::ustring> strings = quote_strings(own_);
    const int32_t pairs = strings.length() / 2;
    auto pick = [&](int32_t depth, int32_t side) {
      if (pairs > 0) out = strings[std::min(depth, pairs - 1) * 2 + side];
    };
    switch (quote) {
      case quote_kind::open: pick(quote_depth_++, 0); break;
      case quote_kind::no_open: ++quote_depth_; break;
      case quote_kind::close:
        if (quote_depth_ > 0) pick(--quote_depth_, 1);
        break;
      case quote_kind::no_close:
        if (quote_depth_ > 0) --quote_depth_;
        break;
      case quote_kind::none: break;
    }
    return true;
  }
  bool plural = false;
  if (!is_counter_function(item, plural)) return false;
  out = tool::ustring();
  tool::array<tool::value> args = arguments_of(item);
  if (args.is_empty() || !args[0].is_symbol()) return true;
  const tool::ustring name = args[0].get_string();
  if (!plural) {
    const instance* c = innermost(name.chars());
    out = counter_text(args.length() > 1 ? counter_style_of(args[1]) : counter_decimal, c ? c->value : 0);
    return true;
  }
  if (args.length() < 2 || !args[1].is_string() || args[1].is_symbol()) return true;
  const tool::ustring separator = args[1].get_string();
  const int32_t type = args.length() > 2 ? counter_style_of(args[2]) : counter_decimal;
  bool first = true;
  for (const instance& c : counters_) {
    if (c.name != name) continue;
    if (!first) (void)out.append(separator.chars());
    (void)out.append(counter_text(type, c.value).chars());
    first = false;
  }
  // A counter out of every scope reads as one reset to 0 here.
  if (first) out = counter_text(type, 0);
  return true;
}

}  // namespace html
