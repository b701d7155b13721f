/*
 * Checks the style record, from reading properties by id or name through comparing, hashing,
 * copying, merging and inheriting to loading images, along with the keyword converters and change
 * classes that work beside it. Most tests take fresh records, set a few fields directly, make one
 * call and compare the result. Writing a field directly bypasses the record's bookkeeping: the
 * cached hash, edit stamp and measures key are renewed or dropped by calls such as note_edit,
 * merge and inherit_from, not by the write itself.
 */
#include "html/dom/style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "html/css/keyword_converters.h"
#include "html/css/style_bag.h"
#include "html/css/style_fields.h"
#include "html/css/style_objects.h"
#include "html/dom/names.h"
#include "html/values/keyword_sets.h"
#include "gool/image.h"
#include "tool/data_loader.h"

namespace {

// A bag that lives for the test program, for records that point at it.
html::style_bag* keyframes_bag() {
  // Made on the first call and shared after that; the static handle holds the reference that the
  // raw pointer lacks.
  static tool::handle<html::style_bag> bag = html::style_bag::create();
  return bag.ptr();
}

using html::style;
using tool::handle;
using tool::value;

handle<style> fresh() { return handle<style>(new style()); }

// Lengths hold thousandths of their unit, so 12 px is stored as 12000. The em, number and percent
// lengths below use the same scale: 1500 is 1.5em.
html::length_spec px(int n) { return html::length_spec(html::LU_PX, n * 1000); }

// A shadow list with one number, compared by it.
class test_shadow : public html::shadow_def {
 public:
  explicit test_shadow(int n) : n_(n) {}
  // An object of another type fails the cast and counts as different. hash is built from the same
  // number as equals, so equal shadows hash alike.
  bool equals(const html::style_object& o) const override {
    auto* t = dynamic_cast<const test_shadow*>(&o);
    return t && t->n_ == n_;
  }
  uint32_t hash() const override { return uint32_t(n_); }

 private:
  int n_;
};

TEST(style_record, fresh_record_reads_undefined_except_font_family) {
  handle<style> s = fresh();
  for (int32_t id = 0; id <= html::last_css_property_id; ++id) {
    SCOPED_TRACE(id);
    value v;
    s->get_property_value(v, id);
    // Property 8 is the exception: on an untouched record it reads as an empty string, so a caller
    // can't test it for undefined to learn whether it was set.
    if (id == 8) {
      EXPECT_TRUE(v.is_string());
      EXPECT_EQ(v.get_string().length(), 0);
    } else {
      EXPECT_TRUE(v.is_undefined());
    }
  }
  value v;
  EXPECT_TRUE(s->get_property_value(v, 246).is_undefined());
  EXPECT_TRUE(s->get_property_value(v, -1).is_undefined());
}

TEST(style_record, shared_fields_and_read_forms) {
  handle<style> s = fresh();
  s->character.stroke = html::color_value::literal(0x000000FF);
  s->character.stroke_opacity = 128;
  s->box.horizontal_align = html::text_align_center;
  s->box.opacity = html::opacity_inherit;
  s->box.animation_delay = html::duration_inherit;
  value stroke, stop, stop_opacity, horizontal, content_horizontal, opacity, delay;
  // Ids 165 and 173 both read character.stroke, so setting the field once answers both. Ids 50 and
  // 51 share box.horizontal_align in the same way.
  s->get_property_value(stroke, 165);
  s->get_property_value(stop, 173);
  EXPECT_TRUE(stroke == stop);
  EXPECT_TRUE(stop.is_color());
  s->get_property_value(stop_opacity, 174);
  // The field counts up to 255 and the reader gives a fraction: 128 comes out as 128/255, about
  // 0.502.
  EXPECT_DOUBLE_EQ(stop_opacity.payload_double(), 128 / 255.0);
  s->get_property_value(horizontal, 50);
  s->get_property_value(content_horizontal, 51);
  EXPECT_TRUE(horizontal == content_horizontal);
  EXPECT_EQ(horizontal.units(), html::text_align_center);
  s->get_property_value(opacity, 134);
  // Inherit has more than one read form: opacity gives a null whose units say inherit, while the
  // animation delay below gives the plain integer -2.
  EXPECT_TRUE(opacity.is_null());
  EXPECT_EQ(opacity.units(), tool::value::null_inherit);
  s->get_property_value(delay, 212);
  EXPECT_TRUE(delay.is_int());
  EXPECT_EQ(delay.payload_int64(), -2);
  // Keyword fields on the no-read list stay unread.
  s->character.font_variant_caps = 1;
  value caps;
  EXPECT_TRUE(s->get_property_value(caps, 13).is_undefined());
  // popup-position needs its first point.
  s->box.popup_point_second = 5;
  value popup;
  EXPECT_TRUE(s->get_property_value(popup, 236).is_undefined());
  s->box.popup_point_first = 7;
  s->get_property_value(popup, 236);
  ASSERT_TRUE(popup.is_array());
  EXPECT_EQ(popup.elements()[0].payload_int64(), 7);
  EXPECT_EQ(popup.elements()[1].payload_int64(), 5);
}

TEST(style_record, dashed_names_read_attribute_assignments) {
  handle<style> s = fresh();
  int32_t id = html::attribute_id("-my-value");
  // A name with a leading dash is looked up in the record's attribute assignments, keyed by the
  // attribute id of that name. z-index, without the dash, reads box.z_index instead.
  s->attribute_assignments.set(id, value::from_int(3));
  value v;
  s->get_property_value_by_name(v, tool::chars("-my-value"));
  EXPECT_EQ(v.payload_int64(), 3);
  // A dashed name with no assignment, an empty name and an unknown name all end the same way, as
  // undefined.
  EXPECT_TRUE(s->get_property_value_by_name(v, tool::chars("-never-set")).is_undefined());
  EXPECT_TRUE(s->get_property_value_by_name(v, tool::chars("")).is_undefined());
  EXPECT_TRUE(s->get_property_value_by_name(v, tool::chars("no-such-property")).is_undefined());
  s->box.z_index = 4;
  EXPECT_EQ(s->get_property_value_by_name(v, tool::chars("z-index")).payload_int64(), 4);
}

// Comparison and hashing

struct compare_case {
  const char* name;
  // Plain function pointers are enough, because the lambdas in the table capture nothing and
  // change only the record they are given.
  void (*change_a)(style&);
  void (*change_b)(style&);
  bool equal;
};

// An unset keyword equals an inherited one, and unset opacity equals 255, so spelling out such a
// value makes no difference. Shadows are compared by content: two separate objects holding 2 are
// equal. Keyframes and text take no part, so a change in those alone leaves equals true, and code
// that relies on equals won't notice it.
const compare_case compare_cases[] = {
    {"keyword unset vs inherit", [](style&) {}, [](style& s) { s.character.font_weight = html::style_inherit; },
     true},
    {"opacity unset vs 255", [](style&) {}, [](style& s) { s.box.opacity = 255; }, true},
    {"background clip", [](style& s) { s.box.background.clip = 1; }, [](style& s) { s.box.background.clip = 2; },
     false},
    {"equal shadows", [](style& s) { s.box.box_shadow = new test_shadow(2); },
     [](style& s) { s.box.box_shadow = new test_shadow(2); }, true},
    {"different shadows", [](style& s) { s.box.box_shadow = new test_shadow(2); },
     [](style& s) { s.box.box_shadow = new test_shadow(3); }, false},
    {"border colour", [](style& s) { s.box.border_color[0] = html::color_value::literal(1); }, [](style&) {}, false},
    {"keyframes ignored", [](style& s) { s.box.animation_keyframes = keyframes_bag(); }, [](style&) {}, true},
    {"attribute assignment", [](style& s) { s.attribute_assignments.set(5, value::from_int(1)); }, [](style&) {},
     false},
    {"text not compared", [](style& s) { s.text = tool::string("a"); }, [](style&) {}, true},
};

TEST(style_record, equality_and_hash) {
  for (const auto& c : compare_cases) {
    SCOPED_TRACE(c.name);
    handle<style> a = fresh(), b = fresh();
    c.change_a(*a);
    c.change_b(*b);
    EXPECT_EQ(a->equals(*b), c.equal);
    EXPECT_EQ(a->differs(*b), !c.equal);
  }
  handle<style> a = fresh(), b = fresh();
  a->box.width = px(10);
  b->box.width = px(10);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_EQ(a->hash(), a->cached_hash);
  b->box.width = px(11);
  // Writing a field leaves the cached hash in place, and b was hashed above. Without this reset,
  // hash could return the value taken at 10 px; zero means that none is cached.
  b->cached_hash = 0;
  EXPECT_NE(a->hash(), b->hash());
}

TEST(style_record, copy_and_assignment_take_different_tail_items) {
  handle<style> s = fresh();
  s->private_flag = 1;
  s->box.width = px(4);
  s->attribute_assignments.set(7, value::from_int(1));
  s->css_variables.set(8, value::from_int(2));
  s->content_transition = new html::animated_effect(html::transition_item{}, 1);
  (void)s->hash();
  // The copy constructor drops the private flag, the cached hash and the attribute assignments,
  // but brings along the CSS variables and the content transition.
  handle<style> copy(new style(*s));
  EXPECT_EQ(copy->private_flag, 0);
  EXPECT_EQ(copy->cached_hash, 0u);
  EXPECT_EQ(copy->attribute_assignments.size(), 0);
  EXPECT_EQ(copy->css_variables.size(), 1);
  EXPECT_EQ(copy->content_transition, s->content_transition);
  // Assignment chooses the other way round: it takes the attribute assignments and the cached hash
  // and leaves out the content transition. Swapping one form for the other in code therefore
  // changes which fields survive.
  handle<style> assigned = fresh();
  *assigned = *s;
  EXPECT_EQ(assigned->attribute_assignments.size(), 1);
  EXPECT_EQ(assigned->cached_hash, s->cached_hash);
  EXPECT_FALSE(assigned->content_transition);
  // The private copy keeps the content effect that assignment leaves out.
  handle<style> mine = html::make_private_copy(*s);
  // A plain copy resets private_flag to 0; make_private_copy is the call that ends with it set.
  EXPECT_EQ(mine->private_flag, 1);
  EXPECT_EQ(mine->content_transition, s->content_transition);
}

// Every record, copy and assignment takes a stamp no other record has had,
// and every edit that drops the hash takes a new one: a stamp seen once
// stands for the fields then seen.
TEST(style_record, edits_renew_the_stamp) {
  handle<style> a = fresh(), b = fresh();
  EXPECT_NE(a->edit_stamp, b->edit_stamp);
  uint64_t seen = a->edit_stamp;
  // Compares with the last stamp seen and then remembers the new one, so each call tests just the
  // edit made before it. It also wants the cached hash gone, because an edit makes both out of
  // date together.
  const auto renewed = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NE(a->edit_stamp, seen);
    EXPECT_EQ(a->cached_hash, 0u);
    seen = a->edit_stamp;
  };
  (void)a->hash();
  EXPECT_EQ(a->edit_stamp, seen);  // hashing is no edit
  a->note_edit();
  renewed("note_edit");
  // b is a fresh record, so this shows that merge renews the stamp even when the source has
  // nothing to bring in.
  a->merge(b.ptr(), html::part_all);
  renewed("merge");
  a->inherit_from(nullptr, *b, nullptr);
  renewed("inherit_from");
  *a = *b;
  // Assignment copies fields but not the stamp, so records with equal fields still carry different
  // stamps.
  EXPECT_NE(a->edit_stamp, b->edit_stamp);
  handle<style> copy(new style(*a));
  EXPECT_NE(copy->edit_stamp, a->edit_stamp);
  EXPECT_NE(copy->edit_stamp, b->edit_stamp);
}

// The measures key stands for the record's fields only while the record is
// unchanged: a copy, an assignment or an edit has none until taken again.
TEST(style_record, measures_key_holds_until_an_edit_or_copy) {
  handle<style> a = fresh();
  a->box.width = px(10);
  EXPECT_FALSE(a->has_measures_key());
  a->take_measures_key();
  EXPECT_TRUE(a->has_measures_key());
  handle<style> copy(new style(*a));
  EXPECT_FALSE(copy->has_measures_key());
  handle<style> assigned = fresh();
  // Both records have a key before the assignment, yet assigned has none after it: its old key
  // describes fields that are gone, and the source's key is not taken over.
  assigned->take_measures_key();
  *assigned = *a;
  EXPECT_FALSE(assigned->has_measures_key());
  a->note_edit();
  EXPECT_FALSE(a->has_measures_key());
  a->take_measures_key();
  a->merge(copy.ptr(), html::part_all);
  EXPECT_FALSE(a->has_measures_key());
  // Insets are left out; every length the measures read is in.
  const auto key_of = [](const std::function<void(style&)>& change) {
    // Each key comes from a new record with the same 10 px width, so two keys can differ only
    // through the change passed in.
    handle<style> s = fresh();
    s->box.width = px(10);
    change(*s);
    s->take_measures_key();
    return s->measures_key;
  };
  // Compares member by member, with memcmp for the heads array alone, so bytes between the
  // members, if there are any, don't count. A member added to measure_key has to be added here as
  // well.
  const auto same = [](const style::measure_key& x, const style::measure_key& y) {
    return std::memcmp(x.heads, y.heads, sizeof x.heads) == 0 && x.display == y.display &&
           x.position == y.position && x.float_code == y.float_code;
  };
  const style::measure_key plain = key_of([](style&) {});
  EXPECT_TRUE(same(plain, key_of([](style& s) { s.box.left = px(3); s.box.top = px(4); })));
  EXPECT_FALSE(same(plain, key_of([](style& s) { s.box.margin[html::side_left] = px(1); })));
  EXPECT_FALSE(same(plain, key_of([](style& s) { s.box.max_height = px(1); })));
  EXPECT_FALSE(same(plain, key_of([](style& s) { s.box.width = px(11); })));
}

TEST(style_record, merge_by_part_flags) {
  handle<style> target = fresh(), source = fresh();
  target->character.text_decoration_line = 1;
  source->character.text_decoration_line = 0;
  source->box.background_color = html::color_value::literal(0xFF);
  source->box.opacity = 10;
  source->box.width = px(5);
  source->character.color = html::color_value::literal(2);
  // part_box brings the width but not the background colour or the opacity, and leaves the
  // character fields alone; the opacity arrives with part_all. merged_flag is set even by such a
  // partial merge.
  target->merge(source.ptr(), html::part_box);
  EXPECT_TRUE(target->box.background_color.is_undefined());
  EXPECT_EQ(target->box.opacity, html::opacity_unset);
  EXPECT_EQ(target->box.width, px(5));
  EXPECT_TRUE(target->character.color.is_undefined());
  EXPECT_EQ(target->merged_flag, 1);
  target->merge(source.ptr(), html::part_all);
  EXPECT_EQ(target->box.opacity, 10);
  EXPECT_EQ(target->character.text_decoration_line, 0);  // none clears
  source->character.text_decoration_line = 1;  // underline over overline
  target->character.text_decoration_line = 2;
  // Decoration lines are flags that add up: 2 in the target and 1 in the source give 3. A source
  // of 0 is a value and not an absence, which is why it cleared the line above.
  target->merge(source.ptr(), html::part_character);
  EXPECT_EQ(target->character.text_decoration_line, 3);
}

// Inheritance

TEST(style_record, inherit_from_parent) {
  handle<style> parent = fresh();
  parent->character.font_size = px(10);
  parent->character.font_family = tool::ustring(u"Serif");
  parent->character.color = html::color_value::literal(0x123456);
  parent->box.margin[0] = px(7);
  parent->box.margin[1] = px(8);
  parent->character.text_decoration_line = 1;
  // The parent's size is put in its resolved form before the child inherits. The child's 1.5em is
  // then taken from it: 1.5 times 10 px is 15 px.
  parent->character.font_size.resolve_font_size(nullptr, px(16));

  handle<style> child = fresh();
  child->character.font_size = html::length_spec(html::LU_EM, 1500);
  child->character.line_height = html::length_spec(html::LU_NUMBER, 2000);
  // As a family name, the word inherit is a request and not a font: the child ends up with the
  // parent's Serif.
  child->character.font_family = tool::ustring(u"inherit");
  child->box.margin[0] = html::inherit_length();
  child->inherit_from(nullptr, *parent);

  // Resolved with the same base as the parent's size, so that the comparison below sees two
  // lengths in the same form.
  html::length_spec fifteen = px(15);
  fifteen.resolve_font_size(nullptr, px(16));
  EXPECT_EQ(child->character.font_size, fifteen);
  // A bare number multiplies the child's own size, 2 times 15 is 30, and not the parent's 10. The
  // child's font size therefore has to be settled before its line height.
  EXPECT_EQ(child->character.line_height.absolute_pixels(), 30);
  EXPECT_EQ(child->character.font_family, tool::ustring(u"Serif"));
  EXPECT_EQ(child->character.color, parent->character.color);
  // Margins don't pass down by themselves. Side 0 asked for inherit and gets 7 px; side 1 asked
  // for nothing and stays empty, although the parent has 8 px there.
  EXPECT_EQ(child->box.margin[0], px(7));
  EXPECT_TRUE(child->box.margin[1].is_empty());
  EXPECT_EQ(child->character.text_decoration_line, 1);

  // With no size of its own, the child takes the parent's length, already resolved.
  handle<style> unsized = fresh();
  unsized->inherit_from(nullptr, *parent);
  EXPECT_EQ(unsized->character.font_size, parent->character.font_size);
}

TEST(style_record, inherit_vertical_align_and_shadow_marker) {
  struct va_case {
    const char* name;
    int32_t child_display, parent_display, parent_align, expected;
  };
  // For an inline child in an inline parent the parent's alignment passes down, with auto turned
  // into baseline on the way. The child with display 3 keeps its alignment unset, even though the
  // parent has top.
  const va_case cases[] = {
      {"inline in inline top", html::display_inline, html::display_inline, html::vertical_align_top,
       html::vertical_align_top},
      {"inline in inline auto", html::display_inline, html::display_inline, html::vertical_align_auto,
       html::vertical_align_baseline},
      {"block child", 3, html::display_inline, html::vertical_align_top, html::style_unset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<style> parent = fresh(), child = fresh();
    parent->box.display = c.parent_display;
    parent->box.vertical_align = c.parent_align;
    child->box.display = c.child_display;
    child->inherit_from(nullptr, *parent);
    EXPECT_EQ(child->box.vertical_align, c.expected);
  }
  handle<style> parent = fresh(), child = fresh();
  parent->box.box_shadow = new test_shadow(4);
  // The marker asks for the parent's shadow, so it must be gone from the field once inherit_from
  // has run.
  child->box.box_shadow = html::shadow_inherit_marker();
  child->inherit_from(nullptr, *parent);
  EXPECT_EQ(child->box.box_shadow, parent->box.box_shadow);
}

TEST(style_record, system_colour_desktopbackground_is_not_inherit) {
  handle<style> parent = fresh(), child = fresh();
  parent->character.color = html::color_value::literal(0x00FF00);
  // System colour 1 has to stay distinct from the inherit value: it survives inherit_from, while
  // the real inherit set below is replaced by the parent's colour.
  child->character.color = html::color_value::system(1);  // desktopbackground
  child->inherit_from(nullptr, *parent);
  EXPECT_EQ(child->character.color, html::color_value::system(1));
  child->character.color = html::color_value::inherit();
  child->inherit_from(nullptr, *parent);
  EXPECT_EQ(child->character.color, parent->character.color);
}

// Style queries

TEST(style_queries, box_sizing_overflow_and_scrollbars) {
  // With box_sizing unset, each axis follows its own overflow: auto gives the padding box and
  // visible the content box, so x and y can differ. Once box_sizing is set, even to inherit, that
  // value is returned as it is.
  html::rect_style r;
  r.overflow_x = html::overflow_auto;
  EXPECT_EQ(r.box_sizing_x(), html::box_sizing_padding);
  r.overflow_x = html::overflow_visible;
  r.overflow_y = html::overflow_auto;
  EXPECT_EQ(r.box_sizing_x(), html::box_sizing_content);
  EXPECT_EQ(r.box_sizing_y(), html::box_sizing_padding);
  r.box_sizing = html::style_inherit;
  EXPECT_EQ(r.box_sizing_x(), html::style_inherit);

  html::rect_style o;
  o.overflow_x = html::overflow_none;
  // The same number goes through both calls: overflow none turns 7 into 0, and a record with no
  // overflow set turns that 0 into unset.
  int32_t max = 7;
  o.overflow_max(max);
  EXPECT_EQ(max, 0);
  html::rect_style none;
  none.overflow_max(max);
  EXPECT_EQ(max, html::style_unset);

  html::rect_style h;
  h.overflow_x = h.overflow_y = html::overflow_hidden_scroll;
  // Hidden-scroll content can be scrolled but shows no bars, so the two queries can't replace one
  // another.
  EXPECT_FALSE(h.has_scrollbars());
  EXPECT_TRUE(h.is_scrollable_x());
}

TEST(style_queries, borders_display_and_alignment) {
  html::rect_style r;
  r.border_style[0] = html::border_style_solid;
  html::length_spec l;
  // A side with a style but no width gets the medium keyword, not an empty length.
  r.outer_border_width(l, 0);
  EXPECT_TRUE(l.is_keyword(html::LK_MEDIUM));
  // With border-box sizing the border already lies inside the box, so no outer width is left to
  // report.
  r.box_sizing = html::box_sizing_border;
  r.outer_border_width(l, 0);
  EXPECT_TRUE(l.is_empty());
  r.outer_border_width(l, 1);  // style unset
  EXPECT_TRUE(l.is_empty());

  // Only an opaque solid border hides the background under it; the keyword
  // table decides which value "solid" is.
  struct {
    const char* style;
    bool shows;
  } cases[] = {{"solid", false}, {"double", true}, {"dashed", true}};
  for (auto& c : cases) {
    html::rect_style b;
    int32_t v = 0;
    ASSERT_TRUE(html::find_keyword(html::border_style_keywords(), tool::wchars(tool::ustring(c.style)), v));
    b.border_style[0] = v;
    // Width and colour are the same in each row, so the style alone decides the answer.
    b.border_width[0] = html::length_spec(html::LU_PX, 2000);
    b.border_color[0] = html::color_value(gool::argb(255, 0, 0));
    EXPECT_EQ(b.border_shows_background(0), c.shows) << c.style;
  }

  html::rect_style d;
  EXPECT_TRUE(d.is_display_none());  // unset display counts as none
  d.display = html::display_inline;
  EXPECT_TRUE(d.is_visible());
  d.visibility = html::visibility_collapse;
  // Collapsing leaves display as it was: the combined query says yes while the display query still
  // says no.
  EXPECT_TRUE(d.is_none_or_collapsed());
  EXPECT_FALSE(d.is_display_none());

  handle<style> s = fresh();
  // start depends on the direction, so in right-to-left text it resolves to right.
  s->paragraph.text_align = html::text_align_start;
  s->character.direction = html::direction_rtl;
  EXPECT_EQ(s->text_align_resolved(), html::text_align_right);
  s->character.direction = html::style_unset;
  s->paragraph.text_align = html::text_align_left;
  // Bits 27 and 28 of the mapping can turn the side round as well: with no direction set, a plain
  // left resolves to right.
  s->character.mapping = 3u << 27;
  EXPECT_EQ(s->text_align_resolved(), html::text_align_right);

  handle<style> rounded = fresh();
  // Radii come in pairs, x then y, so the top-right corner has indexes 2 and 3. While only x is
  // set the call returns false, though radii[2] is still filled in; the result turns true once y
  // is set too.
  rounded->box.border_radius[2] = px(10);  // top-right x only
  int32_t radii[8];
  EXPECT_FALSE(rounded->border_radii(nullptr, 100, 50, radii));
  EXPECT_EQ(radii[2], 10);
  rounded->box.border_radius[3] = html::length_spec(html::LU_PERCENT, 10000);  // 10% of the height
  EXPECT_TRUE(rounded->border_radii(nullptr, 100, 50, radii));
  EXPECT_EQ(radii[3], 5);
  // Radii larger than the box shrink by one factor: 80 + 80 along a top
  // of 100 scale everything by 100/160.
  rounded->box.border_radius[0] = px(80);
  rounded->box.border_radius[1] = px(40);
  rounded->box.border_radius[2] = px(80);
  EXPECT_TRUE(rounded->border_radii(nullptr, 100, 50, radii));
  EXPECT_EQ(radii[0], 50);
  EXPECT_EQ(radii[1], 25);
  EXPECT_EQ(radii[2], 50);
  // The y radius that came from the percentage shrinks with the rest: 5 times 100/160 is 3.125,
  // which is stored as 3.
  EXPECT_EQ(radii[3], 3);

  handle<style> opaque = fresh();
  // Literal 0 is an opaque colour here, not a missing one. Opacity left unset counts as full, and
  // a drop to 254 is enough to lose the opaque answer.
  opaque->box.background_color = html::color_value::literal(0x00000000);
  EXPECT_TRUE(opaque->is_background_opaque());
  opaque->box.opacity = 254;
  EXPECT_FALSE(opaque->is_background_opaque());
}

// Change classes

TEST(style_change, classes_of_single_changes) {
  struct change_case {
    const char* name;
    void (*change)(style&);
    int32_t expected;
  };
  // One field changes per row. The class is 0 for no change, 2 for a colour, 3 for the z-index, 4
  // for the width and 5 for display.
  const change_case cases[] = {
      {"nothing", [](style&) {}, 0},
      {"colour", [](style& s) { s.character.color = html::color_value::literal(0xFF); }, 2},
      {"width", [](style& s) { s.box.width = px(20); }, 4},
      {"positioned z-index", [](style& s) { s.box.z_index = 3; }, 3},
      {"display", [](style& s) { s.box.display = 3; }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<style> before = fresh(), after = fresh();
    // Both records get the same position and display, so the row's own change is the only
    // difference. The z-index row relies on the box being positioned.
    before->box.position = after->box.position = html::position_absolute;
    before->box.display = after->box.display = 2;
    c.change(*after);
    EXPECT_EQ(html::style_change_class(after.ptr(), before.ptr()), c.expected);
  }
  handle<style> a = fresh(), b = fresh();
  b->box.left = px(3);  // static boxes ignore offsets
  EXPECT_FALSE(b->positioning_differs(*a));
  EXPECT_EQ(html::style_change_class(a.ptr(), a.ptr()), 0);
}

// Keyword converters

TEST(keyword_converters, write_steps) {
  const html::keyword_set& overflow = html::overflow_keywords();
  struct write_case {
    const char* name;
    const html::keyword_set* set;
    value v;
    bool ok;
    int32_t field;
  };
  // The field starts at 99, so a refused write shows as an untouched 99. A null for none is taken
  // only if the set has that word, and an enum value must belong to the same set. Words match in
  // any case. Integers are stored with no range check, 42 included, so limiting them is up to the
  // caller.
  const write_case cases[] = {
      {"undefined refused", &overflow, value(), false, 99},
      {"inherit null", &overflow, value::make_null(value::null_inherit), true, html::style_inherit},
      {"none where the set has none", &overflow, value::make_null(value::null_none), true, html::overflow_none},
      {"none without it", &html::box_sizing_keywords(), value::make_null(value::null_none), false, 99},
      {"other null", &overflow, value::make_null(0), false, 99},
      {"own enum", &overflow, value::from_enum(&overflow, 3), true, 3},
      {"other enum", &html::visibility_keywords(), value::from_enum(&html::display_keywords(), 1), false, 99},
      {"capital word", &overflow, value::from_chars(tool::wchars(u"Hidden", 6)), true, 1},
      {"INHERIT text", &overflow, value::from_chars(tool::wchars(u"INHERIT", 7)), true, html::style_inherit},
      {"integer unchecked", &overflow, value::from_int(42), true, 42},
      {"float refused", &overflow, value::from_float(1.5), false, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t field = 99;
    EXPECT_EQ(html::write_keyword(field, c.v, *c.set), c.ok);
    EXPECT_EQ(field, c.field);
  }
  // make_keyword returns the keyword itself and has no separate success flag, so a refused value
  // shows as unset.
  EXPECT_EQ(html::make_keyword(value::from_float(1.0), overflow), html::style_unset);
  // Reading inherit gives a value that writing accepts again.
  int32_t field = 0;
  EXPECT_TRUE(html::write_keyword(field, html::read_keyword(html::style_inherit, overflow), overflow));
  EXPECT_EQ(field, html::style_inherit);
}

TEST(keyword_converters, flag_lists) {
  auto words = [](std::initializer_list<const char16_t*> list) {
    std::vector<value> out;
    for (const char16_t* w : list) out.push_back(value::from_chars(tool::wchars::from_cstr(w)));
    return out;
  };
  struct flag_case {
    const char* name;
    const html::keyword_set* set;
    std::vector<value> values;
    int32_t field;
  };
  // Words are applied from left to right: underline is 1 and line-through adds 4, which makes 5.
  // none clears what came before it, so "none, underline" gives 1 and "underline, none" gives 0.
  // For ligatures none is not 0 but 255, with all eight low bits set.
  const flag_case cases[] = {
      {"underline, line-through", &html::text_decoration_keywords(), words({u"underline", u"line-through"}), 5},
      {"none, underline", &html::text_decoration_keywords(), words({u"none", u"underline"}), 1},
      {"underline, none", &html::text_decoration_keywords(), words({u"underline", u"none"}), 0},
      {"no-common, no-contextual", &html::font_variant_ligatures_keywords(),
       words({u"no-common-ligatures", u"no-contextual"}), 9},
      {"ligatures none", &html::font_variant_ligatures_keywords(), words({u"none"}), 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The field starts unset and the expected numbers hold no trace of that, so the list builds a
    // new value instead of adding bits to the old one.
    int32_t field = html::style_unset;
    EXPECT_TRUE(html::write_flags(field, c.values.data(), int32_t(c.values.size()), *c.set));
    EXPECT_EQ(field, c.field);
  }
}

TEST(keyword_converters, popup_positions) {
  int32_t out = 0;
  EXPECT_TRUE(html::parse_inherit_or_keyword(out, tool::wchars(u"Top-Left", 8), html::popup_position_keywords()));
  EXPECT_EQ(out, 7);
  // An unknown word overwrites the output with unset, so the 7 from the call above is lost.
  // write_keyword differs here: it leaves its field alone when it refuses.
  EXPECT_FALSE(html::parse_inherit_or_keyword(out, tool::wchars(u"x", 1), html::popup_position_keywords()));
  EXPECT_EQ(out, html::style_unset);
}

// Images

// One 1x1 raw BGRA image under "this://app/dot.bgra"; nothing else.
void serve_dot(const char16_t* url, const unsigned char** data, uint32_t* length) {
  // The array is static because the caller gets only a pointer to it and reads the bytes after
  // this function has returned. For any other url the outputs stay untouched.
  static const unsigned char dot[] = {'B', 'G', 'R', 'A', 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 255};
  if (std::u16string_view(url) != u"this://app/dot.bgra") return;
  *data = dot;
  *length = sizeof dot;
}

// Fills in nothing but the url, which leaves the record as one whose image has not been requested
// yet.
handle<html::image_rec> record(const char* url) {
  handle<html::image_rec> r(new html::image_rec());
  r->url = tool::string(url);
  return r;
}

TEST(style, load_images_fills_requested_records_once) {
  // The loader is global to the program, so the old one is kept and put back at the end. The
  // checks in between are EXPECTs, which carry on after a failure; a failed ASSERT would return
  // early and leave serve_dot installed.
  api::data_loader_function saved = api::data_loader;
  (void)api::set_data_loader(&serve_dot);
  handle<style> s = fresh();
  s->box.background.image.record = record("this://app/dot.bgra");
  s->paragraph.list_style_image.record = record("this://app/missing.png");
  // serve_dot knows the url without the fragment only, so the image for this record can come only
  // through its base.
  s->box.foreground.image.record = record("this://app/dot.bgra#part");
  s->box.foreground.image.base = record("this://app/dot.bgra");
  s->load_images(nullptr, nullptr);

  const html::image_rec& background = *s->box.background.image.record;
  EXPECT_TRUE(background.image);
  // State 1 says that the image was requested, not that it arrived: the missing one gets it too.
  EXPECT_EQ(background.state, 1);
  const html::image_rec& missing = *s->paragraph.list_style_image.record;
  EXPECT_FALSE(missing.image);
  EXPECT_EQ(missing.state, 1);  // requested: not asked for again
  EXPECT_FALSE(s->paragraph.list_style_image.load(nullptr, nullptr));
  EXPECT_TRUE(s->box.foreground.image.base->image);  // the whole image arrives in the base
  EXPECT_EQ(s->box.foreground.image.record->state, 1);
  // load reports whether there is an image: true here, where it has already arrived, and false for
  // the missing one above.
  EXPECT_TRUE(s->box.background.image.load(nullptr, nullptr));
  api::data_loader = saved;
}

// The record hashes fields through shortcuts that must give the fields'
// own hashes.
TEST(style, field_hash_shortcuts_match_the_values_own_hashes) {
  namespace sf = html::style_fields;
  const html::length_spec lengths[] = {html::length_spec(), px(12), html::length_spec(html::LU_PERCENT, 50000),
                                       html::inherit_length(), html::length_spec(html::LU_PX, 0)};
  // The empty, inherit and zero lengths take the same path as ordinary ones: each must hash
  // exactly as the length itself does.
  for (const html::length_spec& l : lengths) EXPECT_EQ(sf::length::hash(l), l.hash());
  // Unset and inherit get no special treatment: the stored number is hashed like any other.
  for (int32_t v : {html::style_unset, html::style_inherit, 0, 7})
    EXPECT_EQ(sf::keyword::hash(v), tool::hash_uint32(uint32_t(v)));
  for (int32_t v : {html::opacity_unset, 0, 255}) EXPECT_EQ(sf::opacity::hash(v), tool::hash_uint32(uint32_t(v)));
  for (int32_t v : {0, 3}) EXPECT_EQ(sf::raw::hash(v), tool::hash_uint32(uint32_t(v)));
  // The unset number must hash as the 32-bit word 0x7F800000, so number_unset can't change without
  // changing this line.
  EXPECT_EQ(sf::number::hash(html::number_unset), tool::hash_uint32(0x7F800000u));
}

}  // namespace
