#pragma once
// What one style computation applies, in cascade order: matched rules and
// declared-property bags (all parts) and computed records (character and
// paragraph parts), with the style-set names and appearance they declare.

#include <cstdint>

#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class style_value_context;

struct cascade_entry {
  uint32_t part_flags = 0;
  tool::handle<style_prop_bag> bag;
  tool::handle<style_prop_bag> second;
};

class cascade_list {
 public:
  // Records enter with the inherited parts only.
  void add_style(style* s);
  // Rules and declared-property lists enter with all parts.
  void add_rule(style_prop_bag* bag);
  void append(const cascade_list& other);
  // Applies every entry in order (pass 0 normal, 1 important) and gives the
  // target the list's pseudo-element mask. True when some entry has a
  // second layer to apply.
  bool apply(style_value_context* ctx, style& target, int32_t pass);
  // Copies the variables every entry declares into `target`, in cascade
  // order (a later rule's value wins).
  void apply_variables(style& target);
  // The variant: every entry applies only the parts in `part_mask` (style
  // part flags, within the entry's own), in pass `pass` (0 normal, 1
  // important, 2 both in turn). The target's pseudo-element mask stays.
  void apply_variant(style_value_context* ctx, style& target, uint32_t part_mask, int32_t pass);

  bool private_flag = false;
  tool::string style_set_name;
  tool::string style_set_base_name;
  int32_t appearance = style_unset;
  // The style-set mode: the declared content-isolate code, or the parent's
  // mode when the list names no set; 1 isolates the set's subtree.
  int32_t style_set_mode = style_unset;
  // Set for an isolating set the element names: its content-isolate
  // declaration is spent on the mode and does not pass down as a value.
  bool set_mode_mark = false;
  int32_t important_count = 0;
  uint32_t pseudo_element_mask = 0;
  tool::array<cascade_entry> entries;
  tool::array<cascade_entry> mark_entries;  // mark rules set aside by the rule collection

 private:
  void read_names(const style_prop_bag* bag);
};

}  // namespace html
