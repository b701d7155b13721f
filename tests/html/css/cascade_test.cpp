/*
 * Follows declarations from property lists through the cascade into shared style records. Lists
 * hold normal and important declarations, which a cascade applies to a target style in two passes,
 * 0 and then 1. The finished record goes to a style bag, which hands back one shared record for
 * equal contents. The pools behind names, content values and effects are tested separately, and
 * the last test runs the whole path and then classifies changes to the result.
 */
#include "html/css/cascade_list.h"

#include <gtest/gtest.h>

#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_pools.h"
#include "html/css/style_prop_list.h"
#include "html/dom/mark_set.h"
#include "html/dom/names.h"
#include "html/values/keyword_sets.h"

namespace {

using html::style;
using tool::handle;
using tool::value;

// Numbers of entries in the property table, written out by hand. They have to agree with that
// table, or the tests would set other properties than their names say.
constexpr int32_t id_display = 1;
constexpr int32_t id_position = 125;
constexpr int32_t id_white_space = 29;
constexpr int32_t id_color = 6;
constexpr int32_t id_width = 44;

value word(const char16_t* w) { return value::from_chars(tool::wchars::from_cstr(w)); }

handle<html::style_prop_list> list() { return handle<html::style_prop_list>(new html::style_prop_list()); }

TEST(style_prop_list, later_declaration_wins_and_passes_split) {
  handle<html::style_prop_list> l = list();
  l->set_value(id_position, word(u"relative"), false);
  l->set_value(id_position, word(u"absolute"), false);
  // Both declarations stay in the list; the later one wins because it is applied after the earlier
  // one.
  EXPECT_EQ(l->normal.length(), 2);
  handle<style> s(new style());
  EXPECT_FALSE(l->apply(nullptr, *s, html::part_all, 0));
  EXPECT_EQ(s->box.position, html::position_absolute);

  handle<html::style_prop_list> important = list();
  important->set_value(id_display, word(u"none"), true);
  // Given without an important mark, so this assignment reaches the style in pass 0, while the
  // important display is still unset.
  important->set_attribute(tool::string("-shade"), value::from_int(2));
  EXPECT_TRUE(important->has_important());
  handle<style> t(new style());
  EXPECT_FALSE(important->apply(nullptr, *t, html::part_all, 0));
  EXPECT_EQ(t->box.display, html::style_unset);
  EXPECT_EQ(t->attribute_assignments.size(), 1);
  EXPECT_TRUE(important->apply(nullptr, *t, html::part_all, 1));
  EXPECT_EQ(t->box.display, html::display_none);

  // Only rules apply per text run: lists and records leave the target.
  handle<style> run(new style());
  EXPECT_FALSE(l->apply_rule(nullptr, *run, html::mark_set(1)));
  EXPECT_FALSE(t->apply_rule(nullptr, *run, html::mark_set(1)));
  // The run must equal the null style although both sources hold values that a normal apply would
  // have written.
  EXPECT_TRUE(run->equals(*style::null_style()));
}

TEST(style_prop_list, set_names_appearance_and_variables) {
  handle<html::style_prop_list> l = list();
  // Property 225 supplies the name read by style_set_name, and 227 the word that appearance tries
  // to convert.
  l->set_value(225, word(u"menu-items"), false);
  l->set_value(227, word(u"bogus-appearance"), false);
  tool::string name;
  EXPECT_TRUE(l->style_set_name(name));
  EXPECT_EQ(name, tool::string("menu-items"));
  // An arbitrary starting value: a word that can't be converted must leave the caller's variable
  // alone.
  int32_t appearance = 5;
  l->appearance(appearance);
  EXPECT_EQ(appearance, 5);  // the word did not convert

  EXPECT_TRUE(l->set_variable(tool::string("gap"), value::from_int(1)));
  // Setting an equal value again reports false, meaning nothing changed.
  EXPECT_FALSE(l->set_variable(tool::string("gap"), value::from_int(1)));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(l->set_variable(tool::string(("v" + std::to_string(i)).c_str()), value::from_int(i)));
  // "gap" and v0 to v3 make five variables, which are still searched without an index. The sixth
  // switches the map over.
  EXPECT_FALSE(l->variables.is_indexed());
  const value* before = l->variables.find(tool::string("v2"));
  ASSERT_TRUE(before);
  EXPECT_TRUE(l->set_variable(tool::string("sixth"), value::from_int(6)));
  EXPECT_TRUE(l->variables.is_indexed());
  // The switch has to carry over the entries that were already there, so each is looked up again
  // with its value.
  for (int i = 0; i < 4; ++i) {
    const value* v = l->variables.find(tool::string(("v" + std::to_string(i)).c_str()));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->payload_int64(), i);
  }
  EXPECT_EQ(l->variables.find(tool::string("sixth"))->payload_int64(), 6);
  EXPECT_FALSE(l->variables.find(tool::string("seventh")));
}

TEST(style_prop_map, categories_and_unchanged_values) {
  handle<html::style_prop_map> m(new html::style_prop_map());
  EXPECT_TRUE(m->set_value(id_color, value::from_color(0xFF)));
  // The update kind is looked up with one more than the number given to set_value.
  EXPECT_EQ(m->max_category, html::css_property_update_kind(id_color + 1));
  EXPECT_FALSE(m->set_value(id_color, value::from_color(0xFF)));
  EXPECT_TRUE(m->set_value(id_width, value::from_int(10)));
  int32_t after_width = m->max_category;
  EXPECT_EQ(after_width, 5);
  // An empty value removes the declaration. It counts as a change the first time and not the
  // second, when there is nothing left to remove.
  EXPECT_TRUE(m->set_value(id_width, value()));  // cleared
  // Clearing doesn't lower the category: the element still has to be updated for the width it had.
  EXPECT_EQ(m->max_category, after_width);
  EXPECT_FALSE(m->set_value(id_width, value()));
  EXPECT_EQ(m->normal.length(), 1);
  value description;
  m->to_value(description);
  EXPECT_EQ(description.get_item(tool::chars("type")).get_string(), tool::ustring(u"runtime-style"));
}

// Mixes a style record, a rule and a second cascade, then applies both passes to one target to see
// what each source contributes.
TEST(cascade_list, entries_passes_and_masks) {
  html::cascade_list cascade;
  handle<style> inherited = style::make_private();
  inherited->paragraph.style_set = tool::string("base");
  inherited->box.width = html::length_spec(html::LU_PX, 9000);
  cascade.add_style(inherited.ptr());
  handle<html::style_prop_list> rule = list();
  rule->set_value(id_white_space, word(u"nowrap"), false);
  rule->set_value(id_display, word(u"inline"), true);
  cascade.add_rule(rule.ptr());
  EXPECT_TRUE(cascade.private_flag);
  // A record enters with the two lowest part bits, a rule with all seven bits of 127. That is why
  // the record's style set name reaches the target below while its width does not.
  EXPECT_EQ(cascade.entries[0].part_flags, 3u);
  EXPECT_EQ(cascade.entries[1].part_flags, 127u);
  EXPECT_EQ(cascade.important_count, 1);
  EXPECT_EQ(cascade.style_set_name, tool::string("base"));

  html::cascade_list other;
  other.pseudo_element_mask = 2;
  cascade.pseudo_element_mask = 1;
  // Appending merges the masks, 1 | 2 = 3, and applying the cascade hands the result to the
  // target.
  cascade.append(other);
  handle<style> target(new style());
  cascade.apply(nullptr, *target, 0);
  EXPECT_EQ(target->paragraph.style_set, tool::string("base"));
  EXPECT_TRUE(target->box.width.is_empty());  // records bring the inherited parts only
  // The rule's display is important, so pass 0 must skip it; pass 1 sets it.
  EXPECT_EQ(target->box.display, html::style_unset);
  cascade.apply(nullptr, *target, 1);
  EXPECT_EQ(target->box.display, html::display_inline);
  EXPECT_EQ(target->pseudo_element_mask, 3u);
}

TEST(style_bag, share_style_pools_equal_records) {
  handle<html::style_bag> bag = html::style_bag::create();
  handle<style> a(new style()), b(new style());
  a->box.z_index = 4;
  b->box.z_index = 4;
  handle<style> shared_a = bag->share_style(nullptr, a.ptr());
  handle<style> shared_b = bag->share_style(nullptr, b.ptr());
  EXPECT_EQ(shared_a, shared_b);
  EXPECT_NE(shared_a.ptr(), a.ptr());  // a copy joins the pool

  handle<style> keyed(new style());
  // The record differs from the pooled one in its keyframes reference, and that must not keep it
  // from sharing.
  keyed->box.animation_keyframes = bag.ptr();
  keyed->box.z_index = 4;
  EXPECT_EQ(bag->share_style(nullptr, keyed.ptr()), shared_a);

  handle<style> assigned(new style());
  // Attribute assignments keep a record out of the pool: the result is marked private, and looking
  // up its contents finds nothing.
  assigned->attribute_assignments.set(3, value::from_int(1));
  handle<style> own = bag->share_style(nullptr, assigned.ptr());
  EXPECT_EQ(own->private_flag, 1);
  EXPECT_EQ(bag->styles.find_index(*assigned), -1);

  // A record with transitions stays private and keeps its content effect.
  handle<style> blended(new style());
  blended->transitions = new html::transition_def();
  html::transition_item slow;
  slow.duration = 2000;
  blended->content_transition = html::intern_content_effect(slow, 1);
  handle<style> kept = bag->share_style(nullptr, blended.ptr());
  EXPECT_EQ(kept->content_transition, blended->content_transition);
  EXPECT_EQ(kept->transitions, blended->transitions);
}

TEST(style_pools, names_values_and_effects) {
  html::wide_name_pool_nocase nocase;
  html::wide_name_pool exact;
  int32_t first_nocase = nocase.intern_index(tool::ustring(u"Arial"));
  EXPECT_EQ(nocase.intern_index(tool::ustring(u"ARIAL")), first_nocase);
  int32_t first_exact = exact.intern_index(tool::ustring(u"Arial"));
  EXPECT_NE(exact.intern_index(tool::ustring(u"ARIAL")), first_exact);
  EXPECT_EQ(exact.find_index(tool::ustring(u"absent")), -1);
  // The pool that ignores case keeps the spelling it saw first, so looking up "arial" gives back
  // "Arial".
  EXPECT_EQ(nocase.at(nocase.find_index(tool::ustring(u"arial"))), tool::ustring(u"Arial"));

  value content = word(u"\u2022 ");
  value first = html::intern_content_value(content);
  value second = html::intern_content_value(word(u"\u2022 "));
  // Two separately built but equal strings end up with the same payload, so interned values can be
  // compared by pointer.
  EXPECT_EQ(first.payload_pointer(), second.payload_pointer());

  tool::handle_pool<html::animated_effect> effects;
  html::transition_item item;
  tool::array<handle<html::animated_effect>> held;
  for (int32_t i = 0; i < 100; ++i) {
    // The local handle ends with each pass of the loop, so effects with an even number are left
    // with no holder outside the pool. The 50 odd ones survive through held.
    handle<html::animated_effect> e(effects.intern(new html::animated_effect(item, i)));
    if (i % 2) held.push(e);
  }
  EXPECT_EQ(effects.size(), 100);
  // Number 1 is the first effect held. Finding it must not trigger a purge, even with the pool at
  // 100.
  EXPECT_EQ(effects.intern(new html::animated_effect(item, 1)), held[0]);  // a hit adds nothing
  handle<html::animated_effect> next = effects.intern(new html::animated_effect(item, 100));
  // 100 entries less the 50 unheld leave 50, and the new one makes 51. It is also the one
  // insertion counted since the purge.
  EXPECT_EQ(effects.size(), 51);  // the 101st new effect purged the 50 unheld ones first
  EXPECT_EQ(effects.insertions_since_purge(), 1);
  // held[1] is the effect numbered 3, as held has the odd numbers from 1 up.
  EXPECT_EQ(effects.intern(new html::animated_effect(item, 3)), held[1]);  // rehashed survivors still found
}

// A parent styled by a rule, a child styled by a list and the parent's
// inherited parts, then resolved, shared and compared with its next
// states.
TEST(cascade_demonstration, cascade_inherit_pool_and_classify) {
  handle<style> parent(new style());
  parent->character.color = html::color_value::literal(0x0000FF);
  parent->character.font_size = html::length_spec(html::LU_PT, 12000);
  parent->paragraph.text_align = html::text_align_center;
  // Display isn't inherited; a value unlike the child's makes it visible if it ever leaked
  // through.
  parent->box.display = 3;

  handle<html::style_prop_list> rule = list();
  rule->set_value(id_display, word(u"inline-block"), false);
  rule->set_value(id_position, word(u"absolute"), false);
  html::cascade_list cascade;
  cascade.add_style(parent.ptr());
  cascade.add_rule(rule.ptr());
  handle<style> child(new style());
  cascade.apply(nullptr, *child, 0);
  // Runs after the cascade and fills in what the parent passes down. The inline-block from the
  // child's own rule has to survive it.
  child->inherit_from(nullptr, *parent);
  EXPECT_EQ(child->character.color, parent->character.color);
  EXPECT_EQ(child->paragraph.text_align, html::text_align_center);
  EXPECT_EQ(child->box.display, html::display_inline_block);

  handle<html::style_bag> bag = html::style_bag::create();
  handle<style> shared = bag->share_style(&cascade, child.ptr());
  // A separate copy with equal contents, so getting the same shared record back shows that
  // contents are compared and not addresses.
  handle<style> again(new style(*child));
  EXPECT_EQ(bag->share_style(&cascade, again.ptr()), shared);

  // One edit to a style and the change class it should lead to. The classes rise from colour (2)
  // through z-index (3) and width (4) to display (5).
  struct change_case {
    const char* name;
    void (*change)(style&);
    int32_t expected;
  };
  const change_case cases[] = {
      {"colour", [](style& s) { s.character.color = html::color_value::literal(0x00FF00); }, 2},
      {"width", [](style& s) { s.box.width = html::length_spec(html::LU_PX, 50000); }, 4},
      {"z-index", [](style& s) { s.box.z_index = 2; }, 3},
      {"display", [](style& s) { s.box.display = html::display_inline; }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit is made on a copy, because shared is the pooled record and must stay as it is for
    // the comparison and for the next case.
    handle<style> next(new style(*shared));
    c.change(*next);
    EXPECT_EQ(html::style_change_class(next.ptr(), shared.ptr()), c.expected);
  }
}

}  // namespace
