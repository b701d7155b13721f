/*
 * Checks what transition and animation declarations leave behind in a style. Some tests add items
 * straight through transition_def::add_item, others parse CSS text through apply, and both then
 * read the definition, the pooled content effect or the animation fields back from the style.
 * Definitions may be shared between styles, so several checks are about which style sees a write.
 * Times are compared in milliseconds.
 */
#include "html/css/transition_properties.h"

#include <gtest/gtest.h>

#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_pools.h"
#include "html/css/transition_def.h"
#include "tests/html/css/property_test_support.h"

namespace {

using html::style;
using html::transition_def;
using html::transition_item;
using namespace property_test;

int32_t id_of(const char* name) { return html::css_property_find(tool::chars::from_cstr(name)); }

// The easing has to be set, since add_item refuses an item whose easings are both all zero. The
// delay and the back times keep their defaults.
transition_item timed(const char* property) {
  transition_item item;
  item.property = id_of(property);
  item.easing.fn = html::ease::ease_default();
  item.duration = 100;
  return item;
}

TEST(transition_def, items_are_stored_by_longhand) {
  tool::handle<style> s(new style());
  // A refused item must not leave an empty definition behind, which the next line checks.
  EXPECT_FALSE(transition_def::add_item(*s, transition_item{}));  // both easings all zero
  EXPECT_FALSE(s->transitions);

  ASSERT_TRUE(transition_def::add_item(*s, timed("border")));
  // This reference is read again after the next add_item. It can show the new duration only if an
  // unshared definition is written in place.
  const transition_def& d = *s->transitions;
  ASSERT_EQ(d.items.size(), 8);
  EXPECT_EQ(int32_t(d.items.item_at(0).key), id_of("border-bottom-color"));  // the table's order
  EXPECT_EQ(int32_t(d.items.item_at(7).key), id_of("border-top-width"));
  EXPECT_EQ(d.find(id_of("border-left-width"))->property, id_of("border-left-width"));

  // Overwrites one of the eight entries made by border: the count stays 8, border-top-color goes
  // to 900 and its neighbour border-top-width keeps 100.
  transition_item later = timed("border-top-color");
  later.duration = 900;
  ASSERT_TRUE(transition_def::add_item(*s, later));
  EXPECT_EQ(d.items.size(), 8);
  EXPECT_EQ(d.find(id_of("border-top-color"))->duration, 900);
  EXPECT_EQ(d.find(id_of("border-top-width"))->duration, 100);

  ASSERT_TRUE(transition_def::add_item(*s, timed("color")));
  EXPECT_EQ(s->transitions->items.size(), 9);
  ASSERT_TRUE(transition_def::add_item(*s, timed("font")));
  EXPECT_TRUE(s->transitions->find(id_of("line-height")));
}

TEST(transition_def, shared_definitions_are_copied_before_writing) {
  tool::handle<style> a(new style());
  ASSERT_TRUE(transition_def::add_item(*a, timed("opacity")));
  tool::handle<style> b(new style(*a));  // shares the definition
  // The write has to give b a definition of its own; otherwise a would also report two items.
  ASSERT_TRUE(transition_def::add_item(*b, timed("color")));
  EXPECT_EQ(a->transitions->items.size(), 1);
  EXPECT_EQ(b->transitions->items.size(), 2);

  tool::handle<style> c(new style());
  ASSERT_TRUE(apply(*c, "transition", u"none"));
  // The keyword points the style at one common empty definition, so the next write must copy it or
  // other styles set to none would gain these durations.
  EXPECT_EQ(c->transitions.ptr(), transition_def::none());
  ASSERT_TRUE(apply(*c, "transition-duration", u"1s 2s"));
  EXPECT_EQ(transition_def::none()->duration.is_undefined(), true);  // the shared one stays empty
  EXPECT_EQ(c->transitions->duration.size(), 2);
  ASSERT_TRUE(apply(*c, "transition-property", u"opacity"));
  EXPECT_TRUE(c->transitions->property.is_string());  // one value as declared
  EXPECT_EQ(c->transitions->duration.size(), 2);       // the other longhands stay
}

TEST(transition_item, equality_treats_unset_times_as_zero) {
  transition_item a = timed("opacity"), b = a;
  // Negative and zero back times both compare equal to the defaults left in a. Equal items must
  // also hash alike, or a hashed lookup would miss them.
  b.back_duration = -2;
  b.back_delay = 0;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.delay = 5;
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
}

TEST(transition_properties, shorthand) {
  tool::handle<style> s(new style());
  // The first time is the duration and the second the delay: 0.3s becomes 300 and 0.1s becomes
  // 100. The back duration stays at -1, unset.
  ASSERT_TRUE(apply(*s, "transition", u"opacity 0.3s ease-in 0.1s"));
  ASSERT_TRUE(s->transitions);
  const transition_item* item = s->transitions->find(id_of("opacity"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->duration, 300);
  EXPECT_EQ(item->delay, 100);
  EXPECT_EQ(item->easing.fn, html::ease::find(tool::chars::from_cstr("ease-in")));
  EXPECT_EQ(item->back_duration, -1);

  struct shorthand_case {
    const char16_t* text;
    int32_t items;
    int32_t effect;
  };
  // Unknown words yield nothing, even after a valid property and time as in the wobble case.
  // margin counts 4 because it is stored by longhand.
  const shorthand_case cases[] = {
      {u"opacity 1s, color 2s", 2, 0},
      {u"blend 0.5s", 0, 1},
      {u"blend 1s, opacity 1s", 1, 0},  // effect words are refused in lists
      {u"bogus 1s", 0, 0},
      {u"transition 1s", 0, 0},
      {u"opacity 1s wobble", 0, 0},
      {u"margin 1s", 4, 0},
  };
  for (const shorthand_case& c : cases) {
    SCOPED_TRACE(narrow(tool::ustring(c.text)));
    tool::handle<style> t(new style());
    // Each case starts with a definition and an effect in place, so a zero afterwards proves they
    // were removed and not merely never set.
    ASSERT_TRUE(apply(*t, "transition", u"color 5s"));
    t->content_transition = html::intern_content_effect(transition_item{}, 9);
    ASSERT_TRUE(apply(*t, "transition", c.text));  // drops the old definition and effect
    EXPECT_EQ(t->transitions ? t->transitions->items.size() : 0, c.items);
    EXPECT_EQ(t->content_transition ? t->content_transition->effect : 0, c.effect);
  }
  tool::handle<style> blend(new style());
  ASSERT_TRUE(apply(*blend, "transition", u"blend 0.5s"));
  EXPECT_EQ(blend->content_transition->item.duration, 500);
  tool::handle<style> again(new style());
  ASSERT_TRUE(apply(*again, "transition", u"blend 0.5s"));
  EXPECT_EQ(again->content_transition, blend->content_transition);  // one pooled effect

  // Effect names are matched by case: blend works in the table above, while Blend is refused here.
  int32_t code = 0;
  EXPECT_TRUE(html::parse_transition_effect_name(tool::chars::from_cstr("scroll-right"), code));
  EXPECT_EQ(code, 18);
  EXPECT_FALSE(html::parse_transition_effect_name(tool::chars::from_cstr("Blend"), code));
}

TEST(transition_properties, animation) {
  tool::handle<html::style_bag> bag = html::style_bag::create();
  tool::handle<style> s(new style());
  ASSERT_TRUE(apply(*s, "animation", u"spin 2s infinite alternate", bag.ptr()));
  EXPECT_STREQ(s->box.animation_name.c_str(), "spin");
  EXPECT_EQ(s->box.animation_duration, 2000);
  EXPECT_EQ(s->box.animation_iteration_count, html::iterations_infinite);
  EXPECT_EQ(s->box.animation_direction, 2);
  EXPECT_EQ(s->box.animation_keyframes.ptr(), bag.ptr());

  // With three times, the first two become duration and delay, and the third overwrites neither.
  ASSERT_TRUE(apply(*s, "animation", u"1s 2s 3s"));
  EXPECT_EQ(s->box.animation_duration, 1000);
  EXPECT_EQ(s->box.animation_delay, 2000);
  EXPECT_EQ(s->box.animation_iteration_count, html::iterations_unset);  // reset by the shorthand

  ASSERT_TRUE(apply(*s, "animation-timing-function", u"bounce-out"));
  EXPECT_EQ(s->box.animation_timing_function.fn, html::ease::find(tool::chars::from_cstr("bounce-out")));
  // A bad value is still accepted by apply, but it resets the duration instead of keeping the
  // earlier 1000.
  ASSERT_TRUE(apply(*s, "animation-duration", u"bogus"));
  EXPECT_EQ(s->box.animation_duration, html::duration_unset);
  bag = nullptr;
  EXPECT_FALSE(s->box.animation_keyframes.ptr());  // a weak link to the bag
}

}  // namespace
