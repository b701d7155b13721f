// The rule side of a selector: its place in the cascade order and its
// declarations as a style_prop_bag.

#include "html/css/style_def.h"

#include "html/css/style_prop_list.h"
#include "html/dom/names.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Signed byte order with a prefix first.
int compare_keys(const tool::string& a, const tool::string& b) {
  // Only the shared length is walked; if it matches, the shorter key sorts first. For "ab" and
  // "abc", n is 2, both bytes agree and the result is -1.
  int32_t n = a.length() < b.length() ? a.length() : b.length();
  const char* pa = a.c_str();
  const char* pb = b.c_str();
  for (int32_t i = 0; i < n; ++i) {
    // Bytes from 0x80 up turn negative here and sort before ASCII: 0xC3 is -61, below 'a' at 97.
    // Comparing them as unsigned would change the cascade order of such keys.
    auto ca = static_cast<signed char>(pa[i]);
    auto cb = static_cast<signed char>(pb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.length() == b.length() ? 0 : (a.length() < b.length() ? -1 : 1);
}

}  // namespace

bool style_def::order_before(const style_def& other) const {
  // A later key is consulted only when the ones before it tie, so the order of these tests is the
  // cascade order. Rules that tie on all five give false both ways, as a sort's strict ordering
  // requires.
  specificity a = rule_specificity(), b = other.rule_specificity();
  if (!(a == b)) return a < b;
  if (level != other.level) return level < other.level;
  int k = compare_keys(order_key, other.order_key);
  if (k) return k < 0;
  if (sequence != other.sequence) return sequence < other.sequence;
  return source_order < other.source_order;
}

// ---- the rule as a style_prop_bag ----

bool style_def::apply(style_value_context* ctx, style& target, uint32_t part_flags, int32_t pass) {
  return declarations ? declarations->apply(ctx, target, part_flags, pass) : false;
}
void style_def::apply_variables(const style* source, style& target) {
  if (declarations) declarations->apply_variables(source, target);
}
bool style_def::apply_rule(style_value_context* ctx, style& target, const mark_set& run_marks) {
  // Each mark is one byte of the packed bits, and a zero byte is an empty slot. With 0x0503, i = 0
  // yields 3, i = 1 yields 5 and the rest are skipped; both marks must be in run_marks.
  mark_set needed = rare().marks;
  for (int i = 0; i < mark_set::capacity; ++i) {
    auto id = uint8_t(needed.bits() >> (8 * i));
    if (id && !run_marks.contains(id)) return false;
  }
  // Applied: the answer tells the caller a marked style differs.
  if (declarations) (void)declarations->apply(ctx, target, part_all, 0);
  // True means the marks matched, even if the rule has no declarations or apply returned false.
  return true;
}
bool style_def::style_set_name(tool::string& out) const { return declarations && declarations->style_set_name(out); }
bool style_def::style_set_base_name(tool::string& out) const {
  return declarations && declarations->style_set_base_name(out);
}
void style_def::appearance(int32_t& out) const {
  if (declarations) declarations->appearance(out);
}
void style_def::content_isolate(int32_t& out) const {
  if (declarations) declarations->content_isolate(out);
}
bool style_def::has_important() const { return declarations && declarations->has_important(); }

void style_def::to_value(tool::value& out) const {
  tool::value properties = tool::value::from_map();
  if (declarations) {
    for (const declared_property& d : declarations->normal)
      properties.set_item_by_name(css_property_name(d.id).chars(), d.value);
    for (const declared_property& d : declarations->important) {
      // Wrapping the value as the single parameter of a function named !important keeps the
      // priority visible in the map, where a bare value would look like a normal declaration.
      tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(u"!important")));
      f->params.push(d.value);
      properties.set_item_by_name(css_property_name(d.id).chars(), tool::value::from_function(f.ptr()));
    }
  }
  out = tool::value::from_map();
  out.set_item_by_name(tool::chars("type"), tool::value::from_string(tool::ustring(u"style-rule")));
  out.set_item_by_name(tool::chars("selector"), tool::value::from_chars(selector_text.chars().trim()));
  out.set_item_by_name(tool::chars("file"), tool::value::from_string(tool::from_utf8(source_url.chars())));
  out.set_item_by_name(tool::chars("lineNo"), tool::value::from_int(line));
  out.set_item_by_name(tool::chars("properties"), properties);
}

}  // namespace html
