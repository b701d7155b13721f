#include "html/css/cascade_list.h"

namespace html {

void cascade_list::read_names(const style_prop_bag* bag) {
  (void)bag->style_set_name(style_set_name);
  (void)bag->style_set_base_name(style_set_base_name);
  bag->appearance(appearance);
  bag->content_isolate(style_set_mode);
}

void cascade_list::add_style(style* s) {
  if (!s) return;
  if (s->private_flag) private_flag = true;
  read_names(s);
  entries.push(cascade_entry{part_character | part_paragraph, tool::handle<style_prop_bag>(s), nullptr});
}

void cascade_list::add_rule(style_prop_bag* bag) {
  if (!bag) return;
  read_names(bag);
  if (bag->has_important()) ++important_count;
  entries.push(cascade_entry{part_all, tool::handle<style_prop_bag>(bag), nullptr});
}

void cascade_list::append(const cascade_list& other) {
  for (const cascade_entry& e : other.entries) entries.push(e);
  for (const cascade_entry& e : other.mark_entries) mark_entries.push(e);
  private_flag = private_flag || other.private_flag;
  if (!other.style_set_name.is_empty()) style_set_name = other.style_set_name;
  important_count += other.important_count;
  pseudo_element_mask |= other.pseudo_element_mask;
}

bool cascade_list::apply(style_value_context* ctx, style& target, int32_t pass) {
  bool second = false;
  for (cascade_entry& e : entries)
    if (e.bag->apply(ctx, target, e.part_flags, pass)) second = true;
  target.pseudo_element_mask = pseudo_element_mask;
  return second;
}

void cascade_list::apply_variables(style& target) {
  for (cascade_entry& e : entries) e.bag->apply_variables(nullptr, target);
}

void cascade_list::apply_variant(style_value_context* ctx, style& target, uint32_t part_mask, int32_t pass) {
  for (int32_t p : {0, 1}) {
    if (pass != 2 && pass != p) continue;
    for (cascade_entry& e : entries)
      if (const uint32_t flags = e.part_flags & part_mask) (void)e.bag->apply(ctx, target, flags, p);
  }
}

}  // namespace html
