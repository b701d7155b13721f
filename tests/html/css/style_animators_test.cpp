// The style animators: per-kind blends of one property record, the change
// test of transitions, keyframe segments and the drawing of content
// effects.
#include "html/css/style_animators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/morphing_image.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/transition_def.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/values/shadow_def.h"
#include "html/values/transform_functions.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_graphics.h"
#include "tool/utf8.h"

using tool::handle;
using tool::value;

namespace {

// A linear curve makes progress equal to the elapsed share of the duration, so the expected values
// in these tests can be worked out by hand.
html::ease::easing linear() {
  html::ease::easing e;
  e.fn = html::ease::find(tool::chars::from_cstr("linear"));
  return e;
}

// Builds a record as it stands before its first step, with current equal to from. The start time
// is left at its default, so callers pass elapsed milliseconds as the clock.
html::property_ctx record(int32_t property, value from, value to, uint32_t duration = 1000) {
  html::property_ctx r;
  r.property = property;
  r.duration = duration;
  r.easing = linear();
  r.from = from;
  r.to = to;
  r.current = from;
  return r;
}

struct step_case {
  const char* name;
  int32_t property;
  value from, to;
  int32_t at;        // elapsed ms of a 1000 ms run
  value expected;
};

// Covers the blending rules by kind. Flex against px treats the px side as 0 flex, so 2 flex to
// 100 px gives 1 flex half way. A frame number is cut, not rounded: 3.9 gives 3. Display switches
// once progress is past one half, while integers and strings switch as soon as it is above 0.
// Lengths in ex keep the start value until the run ends.
TEST(property_ctx, blends_each_kind_of_value) {
  const value px = value::from_length(100, html::LU_PX);
  const step_case cases[] = {
      {"length half way", 44, value::from_length(0, html::LU_PX), px, 500, value::from_length(50, html::LU_PX)},
      {"flex against px: px end reads 0 flex", 44, value::from_length(2, html::LU_FLEX), px, 500,
       value::from_length(1, html::LU_FLEX)},
      {"px against flex: px start reads 0 flex", 44, px, value::from_length(3, html::LU_FLEX), 500,
       value::from_length(1.5, html::LU_FLEX)},
      {"ex lengths hold before the end", 44, value::from_length(1, html::LU_EX), value::from_length(3, html::LU_EX),
       999, value::from_length(1, html::LU_EX)},
      {"image frame truncates", 71, value::from_int(0), value::from_int(10), 390, value::from_int(3)},
      {"display holds until half way", 1, value::from_int(3), value::from_int(0), 500, value::from_int(3)},
      {"display switches past half way", 1, value::from_int(3), value::from_int(0), 501, value::from_int(0)},
      {"integer switches at once", 124, value::from_int(1), value::from_int(5), 1, value::from_int(5)},
      {"integer holds at 0", 124, value::from_int(1), value::from_int(5), 0, value::from_int(1)},
      {"undefined integer start takes the end", 124, value(), value::from_int(5), 0, value::from_int(5)},
      {"string switches after 0", 130, value::from_string(tool::ustring(u"a")),
       value::from_string(tool::ustring(u"b")), 1, value::from_string(tool::ustring(u"b"))},
      {"numbers blend as floats", 134, value::from_float(1.0), value::from_float(0.0), 250, value::from_float(0.75)},
      {"the end gives the end value", 44, value::from_length(0, html::LU_EX), px, 1000, px},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    html::property_ctx r = record(c.property, c.from, c.to);
    // These kinds of value blend without a view or an element, so both are null.
    r.step(nullptr, nullptr, c.at);
    EXPECT_TRUE(r.current.equals(c.expected)) << tool::to_utf8(r.current.to_string().c_str(), r.current.to_string().length()).c_str();
    EXPECT_EQ(r.done, c.at >= 1000);
  }
}

TEST(property_ctx, delay_reverse_and_colours) {
  html::property_ctx r = record(54, html::color_value::literal(0x000000).to_value(),
                                html::color_value::literal(0x0000FF).to_value());
  r.start = 200;  // the delay
  // Progress counts from start, so at 200 nothing has run yet and at 700 the record is half way:
  // 500 of 1000 ms.
  r.step(nullptr, nullptr, 200);
  EXPECT_TRUE(r.current.equals(r.from));
  r.step(nullptr, nullptr, 700);
  // The literal keeps red in its low byte, so 0x0000FF is full red; half of 255 is 127.5, cut to
  // 127.
  EXPECT_EQ(html::color_value::from_value(r.current).to_argb().r, 127);
  // A mirrored curve: 1 - f(1 - g), the same for a linear one.
  html::property_ctx m = record(134, value::from_float(0), value::from_float(1));
  m.easing.fn = html::ease::find(tool::chars::from_cstr("ease-in"));
  m.reverse = 1;
  m.step(nullptr, nullptr, 250);
  // At 250 of 1000 ms the mirrored run reads the curve at 0.75 and takes one minus the result. A
  // curve that is not linear is needed here, since with a linear one both directions give 0.25.
  const float f = m.easing.fn(m.easing.params, 0.75f, 0, 1, 1);
  EXPECT_NEAR(m.current.get_double(), 1.0 - f, 1e-6);
}

// The two opacities add up to the given total, so rounding loses nothing: 255 at one half splits
// into 128 and 127. A ratio above 1 counts as 1, which gives the second picture all of 100.
TEST(morphing_image, splits_the_opacity_by_the_ratio) {
  uint8_t a = 0, b = 0;
  gool::morphing_image::split_opacity(0.5f, 255, a, b);
  EXPECT_EQ(a, 128);
  EXPECT_EQ(b, 127);
  gool::morphing_image::split_opacity(2.0f, 100, a, b);  // clamped
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 100);
  handle<gool::bitmap> wide(new gool::bitmap(30, 5, true));
  handle<gool::bitmap> tall(new gool::bitmap(4, 20, true));
  handle<gool::morphing_image> m(new gool::morphing_image(wide.ptr(), tall.ptr()));
  // The size takes the larger width and the larger height, here from different pictures: 30 from
  // the wide one and 20 from the tall one.
  EXPECT_EQ(m->pixel_size(), gool::size(30, 20));
  EXPECT_TRUE(m->is_of_type(gool::image::type_tag()));
  EXPECT_TRUE(m->is_of_type(gool::morphing_image::type_tag()));
}

// Builds a linked list with one shadow per inset value, in the given order. All have the same
// offset and colour, so lists differ only in inset and length. An empty list gives a null handle.
handle<html::shadow_def> shadows(std::initializer_list<int32_t> insets) {
  handle<html::shadow_def> head, tail;
  for (int32_t inset : insets) {
    handle<html::shadow_def> s(new html::shadow_def());
    s->inset = inset;
    s->x = html::length_spec(html::LU_PX, 4000);
    s->color = html::color_value::literal(0x102030);
    if (tail) tail->next = s;
    else head = s;
    tail = s;
  }
  return head;
}

TEST(shadow_def, lists_blend_when_of_one_shape) {
  // Lists pair up node by node and need equal lengths. An inset of 255 pairs with -1 and with 0
  // here, while 1 against 0 does not. Two null lists do not count as a pair. The temporary lists
  // live until the end of each statement, long enough for the raw pointers.
  EXPECT_TRUE(html::shadow_def::compatible(shadows({255, 0}).ptr(), shadows({-1, 255}).ptr()));
  EXPECT_FALSE(html::shadow_def::compatible(shadows({255, 255}).ptr(), shadows({255}).ptr()));
  EXPECT_FALSE(html::shadow_def::compatible(shadows({1}).ptr(), shadows({0}).ptr()));
  EXPECT_FALSE(html::shadow_def::compatible(nullptr, nullptr));
  // The clone changes the colour but keeps the geometry. The second node is the one checked, which
  // shows that the whole list was cloned and not only its head.
  handle<html::shadow_def> clear = html::shadow_def::clone_list_transparent(shadows({255, 1}).ptr());
  ASSERT_TRUE(clear && clear->next);
  EXPECT_EQ(clear->next->color.word, 0xFFFFFFFFu);
  EXPECT_EQ(clear->next->x, html::length_spec(html::LU_PX, 4000));
  handle<html::shadow_def> to = shadows({255});
  to->x = html::length_spec(html::LU_PX, 8000);
  handle<html::shadow_def> from = shadows({255});
  // The result needs a list of its own with the same shape, since the blend is written into it
  // while from and to are read. Lengths are stored in thousandths: 4 px to 8 px at one half gives
  // 6000.
  handle<html::shadow_def> blended = html::shadow_def::clone_list(from.ptr());
  html::shadow_def::interpolate(*blended, nullptr, nullptr, *from, *to, 0.5);
  EXPECT_EQ(blended->x, html::length_spec(html::LU_PX, 6000));
}

// A test view with one element under a document.
struct animated_page : ::testing::Test {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:animate"));
  handle<html::element> box = html::element::create(html::TAG_DIV);
  // The document is given to the view first, so the box is appended to a tree that already has a
  // view. The clock starts at 1000, which is why step times in the tests below are 1000 plus the
  // elapsed time.
  animated_page() {
    v->set_document(doc.ptr());
    doc->append_child(box.ptr(), v.ptr());
    v->clock_ms = 1000;
  }
  // Takes the document out of the view before the members are destroyed.
  ~animated_page() override { v->set_document(nullptr); }
  // Makes a new private style and lets the callback fill it in place, so no edit reaches a style
  // used elsewhere.
  handle<html::style> styled(const std::function<void(html::style&)>& edit) {
    handle<html::style> s = html::style::make_private();
    edit(*s);
    return s;
  }
};

// Builds a transition list whose items are keyed by property code, all with a linear curve and one
// shared duration.
handle<html::transition_def> listing(std::initializer_list<int32_t> properties, int32_t duration = 400) {
  handle<html::transition_def> def(new html::transition_def());
  for (int32_t p : properties) {
    html::transition_item item;
    item.property = p;
    item.duration = duration;
    item.easing = linear();
    def->items.set(uint32_t(p), item);
  }
  return def;
}

TEST_F(animated_page, currentcolor_blends_as_the_element_colour) {
  handle<html::style> blue = styled([](html::style& s) { s.character.color = html::color_value::literal(0xFF0000); });
  box->used_style = blue.ptr();
  // The start is the code for currentcolor and not a colour, so this step needs the element: its
  // own blue of 255 stands in for the start, and half way to black gives 127.
  html::property_ctx r = record(54, html::color_value::system(html::color_value::current_color_code).to_value(),
                                html::color_value::literal(0x000000).to_value());
  r.step(v.ptr(), box.ptr(), 500);
  const gool::argb half = html::color_value::from_value(r.current).to_argb();
  EXPECT_EQ(half.b, 127);  // blue (colorref 0xFF0000) half way to black
  EXPECT_EQ(half.r, 0);
}

// A pair of styles is worth a transition only if a listed property changed in a way that can be
// blended. Display alone never is. A missing transform counts as neutral, so none to rotate can
// run, while lists holding different kinds of transform cannot. An unset width becoming 9 px can.
TEST_F(animated_page, the_change_test_skips_what_never_transitions) {
  handle<html::x_rotation> turn(new html::x_rotation());
  turn->angle = 1.0f;
  handle<html::transforms> rotated(new html::transforms());
  rotated->items.push(handle<html::transform_t>(turn.ptr()));
  handle<html::transforms> moved(new html::transforms());
  // An x_scaling is a different kind from the x_rotation above, and that difference is what the
  // third case relies on.
  moved->items.push(handle<html::transform_t>(new html::x_scaling()));
  struct change_case {
    const char* name;
    std::initializer_list<int32_t> listed;
    std::function<void(html::style&)> before, after;
    bool expected;
  };
  const change_case cases[] = {
      {"display only", {1, 2}, [](html::style& s) { s.box.display = 3; }, [](html::style& s) { s.box.display = 0; },
       false},
      {"none to rotate", {157}, [](html::style&) {}, [&](html::style& s) { s.transform = rotated; }, true},
      {"rotate to translate", {157}, [&](html::style& s) { s.transform = rotated; },
       [&](html::style& s) { s.transform = moved; }, false},
      {"filter is not read", {152}, [](html::style&) {}, [](html::style&) {}, false},
      {"width", {44}, [](html::style&) {},
       [](html::style& s) { s.box.width = html::length_spec(html::LU_PX, 9000); }, true},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::transition_def> def = listing(c.listed);
    // Both styles are temporaries that last until the call has returned, so the raw pointers are
    // good for the comparison.
    EXPECT_EQ(html::transitions_apply(def.ptr(), styled(c.before).ptr(), styled(c.after).ptr()), c.expected);
  }
}

TEST_F(animated_page, a_transition_runs_from_neutral_and_ends_at_the_new_values) {
  handle<html::x_rotation> turn(new html::x_rotation());
  turn->angle = 1.0f;
  handle<html::transforms> rotated(new html::transforms());
  rotated->items.push(handle<html::transform_t>(turn.ptr()));
  handle<html::style> before = styled([](html::style&) {});
  handle<html::style> after = styled([&](html::style& s) {
    s.transform = rotated;
    s.box.left = html::length_spec(html::LU_PX, 100000);
    // The list sits on the new style; the old one names no transitions, and the run starts all the
    // same.
    s.transitions = listing({157, 126, 134});
  });
  after->box.opacity = 128;
  box->current_style = after.ptr();
  box->used_style = after.ptr();
  handle<html::css_std_property_animator> a(new html::css_std_property_animator(before.ptr(), after.ptr()));
  // Starting fills the records, one for each listed property that differs. The new style comes
  // before the old one in this call, the reverse of the animator's constructor.
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), after.ptr(), before.ptr()));
  html::property_ctx* rotation = a->records.find(157);
  html::property_ctx* left = a->records.find(126);
  html::property_ctx* opacity = a->records.find(134);
  ASSERT_TRUE(rotation && left && opacity);
  EXPECT_TRUE(rotation->from_transforms->equals(static_cast<const html::transforms*>(nullptr)));  // neutral
  EXPECT_TRUE(left->from.equals(value::from_length(0, html::LU_DIP)));                       // auto as 0
  EXPECT_TRUE(opacity->from.equals(value::from_float(1.0)));                                 // undefined as 1
  // Stepped by hand: a tick would resolve the hand-made styles again.
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1200), 16);
  EXPECT_TRUE(box->used_style->animated_flag);
  // The unset start reads as 255, so half way to 128 is 191.5; the tolerance allows either
  // rounding.
  EXPECT_NEAR(box->used_style->box.opacity, 191, 1);
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1400), 0);
  // The test drives the steps itself, so it must also take the finished run off the element. Only
  // then is used_style the computed style again and no longer the animated one.
  v->remove_animation_of(box.ptr(), a.ptr());
  EXPECT_EQ(box->used_style.ptr(), after.ptr());  // the computed style again
}

TEST_F(animated_page, retargeting_runs_from_the_shown_value_to_the_new_end) {
  handle<html::style> before = styled([](html::style& s) { s.box.width = html::length_spec(html::LU_PX, 0); });
  handle<html::style> after = styled([](html::style& s) {
    s.box.width = html::length_spec(html::LU_PX, 100000);
    s.transitions = listing({44}, 400);
  });
  box->current_style = after.ptr();
  box->used_style = after.ptr();
  handle<html::css_std_property_animator> a(new html::css_std_property_animator(before.ptr(), after.ptr()));
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), after.ptr(), before.ptr()));
  // Half way from 0 to 100 px, so 50 px is on show when the new target arrives.
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1200), 16);
  handle<html::style> further = styled([&](html::style& s) {
    s.box.width = html::length_spec(html::LU_PX, 300000);
    s.transitions = after->transitions;
  });
  // Retargeting starts the new run at the view's clock, which calling step by hand does not move.
  // Left at 1000, the clock would put the new start 200 ms too early.
  v->clock_ms = 1200;
  EXPECT_EQ(a->retarget(v.ptr(), box.ptr(), further.ptr(), after.ptr()), 400);
  html::property_ctx* width = a->records.find(44);
  ASSERT_TRUE(width);
  EXPECT_TRUE(width->from.equals(value::from_length(50, html::LU_PX)));
  EXPECT_TRUE(width->to.equals(value::from_length(300, html::LU_PX)));
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1400), 16);
  // 200 ms into the new run of 400 ms, half way from 50 to 300 px: 50 + 125 = 175 px.
  EXPECT_EQ(box->used_style->box.width, html::length_spec(html::LU_PX, 175000));
}

// The widths and all other properties are equal and the list is empty, so there is nothing to run
// and the start is refused.
TEST_F(animated_page, a_transition_with_no_items_does_not_start) {
  handle<html::style> before = styled([](html::style&) {});
  handle<html::style> after = styled([](html::style& s) { s.transitions = new html::transition_def(); });
  box->current_style = after.ptr();
  handle<html::css_std_property_animator> a(new html::css_std_property_animator(before.ptr(), after.ptr()));
  EXPECT_FALSE(v->start_animation(box.ptr(), a.ptr(), after.ptr(), before.ptr()));
}

// A keyframes rule of `name` in the document's bag at the given positions,
// each frame setting width to 10 x its index px.
void add_keyframes(html::document* doc, const char16_t* name, std::initializer_list<float> positions) {
  handle<html::keyframes> k(new html::keyframes());
  k->name = tool::ustring(name);
  int32_t i = 0;
  for (float p : positions) {
    html::keyframes::frame f;
    f.position = p;
    html::keyframes::declaration d;
    d.id = 44;
    // The counter goes up before it is used, so the first frame gets 10 px, the second 20 px and
    // so on.
    d.values.push(value::from_length(10.0 * ++i, html::LU_PX));
    f.declarations.push(d);
    k->frames.push(f);
  }
  html::document_style_bag(doc)->add_keyframes(k.ptr());
}

TEST_F(animated_page, hostile_timings_stay_bounded_and_removed_elements_end) {
  handle<html::style> before = styled([](html::style& s) { s.box.width = html::length_spec(html::LU_PX, 10000); });
  handle<html::style> after = styled([](html::style& s) { s.box.width = html::length_spec(html::LU_PX, 90000); });
  after->transitions = listing({44}, -500);
  box->current_style = after.ptr();
  handle<html::css_std_property_animator> negative(new html::css_std_property_animator(before.ptr(), after.ptr()));
  EXPECT_FALSE(v->start_animation(box.ptr(), negative.ptr(), after.ptr(), before.ptr()));  // 0 ms: over at once

  after->transitions = listing({44}, 400);
  handle<html::css_std_property_animator> a(new html::css_std_property_animator(before.ptr(), after.ptr()));
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), after.ptr(), before.ptr()));
  // The box leaves the tree while its run is still active. The first tick falls inside the run and
  // the second after its end at 1400, and by then the element must have no animation left in its
  // chain.
  ASSERT_TRUE(box->remove(true, v.ptr()));
  v->clock_ms = 1100;
  v->animation_tick();
  v->clock_ms = 1600;
  v->animation_tick();
  EXPECT_EQ(html::animation::chain_of(box.ptr()), nullptr);
}

TEST_F(animated_page, iteration_counts_near_the_limit_saturate) {
  add_keyframes(doc.ptr(), u"many", {0.0f, 0.3f, 0.6f, 1.0f});
  handle<html::style> s = styled([](html::style& st) {
    st.box.animation_name = tool::string("many");
    st.box.animation_duration = 1000;
    // Four frames make three segments for each pass, so even these would come to 0x17FFFFFFD in
    // all, which does not fit 32 bits. The limit must stop at the largest value, as wrapping would
    // end the run early.
    st.box.animation_iteration_count = 0x7FFFFFFF;
  });
  box->current_style = s.ptr();
  handle<html::css_std_animate_animator> a(new html::css_std_animate_animator(s.ptr()));
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), s.ptr()));
  EXPECT_EQ(a->segment_limit, 0xFFFFFFFFu);
}

TEST_F(animated_page, keyframe_segments_follow_the_positions) {
  // With widths of 10, 20 and 30 px and a duration of 1000 ms, the first segment takes 250 ms and
  // the second 750 ms.
  add_keyframes(doc.ptr(), u"grow", {0.0f, 0.25f, 1.0f});
  handle<html::style> s = styled([](html::style& st) {
    st.box.animation_name = tool::string("grow");
    st.box.animation_duration = 1000;
    st.box.animation_timing_function = linear();
  });
  box->current_style = s.ptr();
  box->used_style = s.ptr();
  handle<html::css_std_animate_animator> a(new html::css_std_animate_animator(s.ptr()));
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), s.ptr()));
  EXPECT_EQ(a->segment_end - a->segment_start, 250);
  EXPECT_EQ(a->segment_limit, 3u);
  // The step that lands exactly on the end of a segment already moves to the next one, so the
  // length read below is that of the second segment.
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1250), 16);
  EXPECT_EQ(a->segment_end - a->segment_start, 750);
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1625), 16);  // a half of the second segment
  // 375 of 750 ms from 20 to 30 px gives 25 px.
  EXPECT_EQ(box->used_style->box.width, html::length_spec(html::LU_PX, 25000));
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 2000), 0);
}

TEST_F(animated_page, keyframes_that_cannot_play_start_nothing) {
  // Keeps only messages of one subsystem and severity, so other output during the test cannot
  // change the expected list.
  struct keep : html::view_debug_output {
    std::vector<std::u16string> got;
    void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
      if (subsystem == 2 && severity == 1) got.emplace_back(text, size_t(length));
    }
  };
  handle<keep> sink(new keep);
  v->set_debug_sink(sink.ptr());
  add_keyframes(doc.ptr(), u"empty", {});
  add_keyframes(doc.ptr(), u"single", {0.0f});
  for (const char* name : {"missing", "empty", "single"}) {
    SCOPED_TRACE(name);
    handle<html::style> s = styled([&](html::style& st) {
      st.box.animation_name = tool::string(name);
      st.box.animation_duration = 1000;
      // More than one pass is asked for, so the single frame is refused even with repeats.
      st.box.animation_iteration_count = 2;
    });
    box->current_style = s.ptr();
    handle<html::css_std_animate_animator> a(new html::css_std_animate_animator(s.ptr()));
    EXPECT_FALSE(v->start_animation(box.ptr(), a.ptr(), s.ptr()));
  }
  // A rule that is missing is reported once, while rules with no frame or a single frame are
  // refused in silence.
  EXPECT_EQ(sink->got, (std::vector<std::u16string>{u"keyframes: missing not found\n"}));
  // The sink is taken off before its handle goes out of scope.
  v->set_debug_sink(nullptr);
}

TEST_F(animated_page, infinite_and_paused_keyframes_keep_running) {
  add_keyframes(doc.ptr(), u"pulse", {0.0f, 1.0f});
  handle<html::style> s = styled([](html::style& st) {
    st.box.animation_name = tool::string("pulse");
    st.box.animation_duration = 100;
    st.box.animation_iteration_count = html::iterations_infinite;
  });
  box->current_style = s.ptr();
  handle<html::css_std_animate_animator> a(new html::css_std_animate_animator(s.ptr()));
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr(), s.ptr()));
  // 40 steps of 50 ms cover 20 passes of 100 ms, and the run must still ask for the next step
  // after each.
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(a->step(v.ptr(), box.ptr(), uint32_t(1000 + i * 50)), 16);
  // Changing the style the run was started with is enough to pause it. A paused run keeps asking
  // for steps, so that it can notice when it is resumed, but its segment counter stays put.
  s->box.animation_play_state = 1;
  const uint32_t counter = a->segment_counter;
  v->clock_ms += 1000;
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), uint32_t(v->clock_ms)), 16);
  EXPECT_EQ(a->segment_counter, counter);
}

// An effect with two pictures taken by hand, drawn into a recording.
struct effect_drawing : animated_page {
  handle<html::effect_animator> fx;
  handle<html::style> after = styled([](html::style&) {});
  // Sets up a running effect by hand, without start_animation and so without taking pictures from
  // a window. The run lasts from 0 to 100, which makes now the progress in percent. Effects up to
  // 2 are drawn by the lower hook on layer 0, the others by the upper hook on layer 1.
  std::vector<std::string> draw(int32_t effect, int32_t mode, int32_t now) {
    fx = new html::effect_animator(mode);
    fx->effect = new html::animated_effect(html::transition_item(), effect);
    fx->easing = linear();
    fx->before_image = new gool::bitmap(40, 20, true);
    fx->after_image = new gool::bitmap(40, 20, true);
    fx->capture_width = 40;
    fx->capture_height = 20;
    fx->snapshot_layer = effect <= 2 ? 0 : 1;
    fx->start_time_ms = 0;
    fx->end_time = 100;
    fx->now = now;
    // The hooks draw only while the element's used style is the one the run shows, so box gets
    // this same style below.
    fx->after_style = after.ptr();
    fx->before_style = after.ptr();
    box->used_style = after.ptr();
    handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
    const bool drew = effect <= 2 ? fx->paint_hook(v.ptr(), g.ptr(), box.ptr(), 0, 0)
                                  : fx->paint_hook_upper(v.ptr(), g.ptr(), box.ptr(), 0, 0);
    // A refusal to draw becomes a list of its own, so it can be compared like recorded calls.
    if (!drew) return {"nothing"};
    return g->calls;
  }
};

TEST_F(effect_drawing, each_effect_composes_its_pictures) {
  using calls = std::vector<std::string>;
  // Rectangles are given as left, top, right and bottom. Blending at one half draws the two
  // pictures at 128 and 127, the split of morphing_image.
  EXPECT_EQ(draw(html::effect_animator::effect_by_name(tool::chars("blend")), 0, 50),
            (calls{"bitmap 0,0,40,20 from 0,0,40,20 @128", "bitmap 0,0,40,20 from 0,0,40,20 @127"}));
  // slide-left at the start: the after picture a width to the right.
  EXPECT_EQ(draw(5, 0, 0), (calls{"clip 0,0,40,20", "bitmap 0,0,40,20 from 0,0,40,20 @255",
                                  "bitmap 40,0,80,20 from 0,0,40,20 @255", "pop-clip"}));
  // A backward run of slide-top draws as slide-bottom.
  EXPECT_EQ(draw(3, 2, 50), (calls{"clip 0,0,40,20", "bitmap 0,0,40,20 from 0,0,40,20 @127",
                                   "bitmap 0,-10,40,10 from 0,0,40,20 @255", "pop-clip"}));
  // remove-left: the after picture first, the before one moving left over it.
  EXPECT_EQ(draw(13, 0, 50), (calls{"clip 0,0,40,20", "bitmap 0,0,40,20 from 0,0,40,20 @255",
                                    "bitmap -20,0,20,20 from 0,0,40,20 @255", "pop-clip"}));
  // A style other than the one the run shows: the element paints itself.
  after = styled([](html::style& s) { s.box.display = 3; });
  // Differs from after in display, so the hook must give way and return false.
  handle<html::style> other = styled([](html::style& s) { s.box.display = 1; });
  fx->after_style = after.ptr();
  box->used_style = other.ptr();
  handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
  EXPECT_FALSE(fx->paint_hook(v.ptr(), g.ptr(), box.ptr(), 0, 0));
  EXPECT_EQ(draw(0, 0, 50), (calls{"nothing"}));
  // An unknown name such as fade gives 0, and effect 0 draws nothing, as the line before shows.
  EXPECT_EQ(html::effect_animator::effect_by_name(tool::chars("scroll-right")), 18);
  EXPECT_EQ(html::effect_animator::effect_by_name(tool::chars("fade")), 0);
}

TEST_F(effect_drawing, reversing_keeps_the_progress_and_runs_back) {
  draw(3, 0, 30);
  handle<html::style> before = styled([](html::style& s) { s.box.display = 1; });
  fx->before_style = before.ptr();
  // A style other than the one the effect came from is refused. This call comes first because it
  // must leave the times untouched: the values below are worked out from the original 0 and 100.
  EXPECT_FALSE(fx->reverse(v.ptr(), box.ptr(), styled([](html::style& s) { s.box.display = 5; }).ptr()));
  EXPECT_TRUE(fx->reverse(v.ptr(), box.ptr(), before.ptr()));
  EXPECT_EQ(fx->mode, html::effect_forward_back);
  // Mirrored around now, the run stands at 70 of 100 and has 30 ms left, exactly the time it has
  // already run forward.
  EXPECT_EQ(fx->start_time_ms, -40);  // 2 x 30 - 100
  EXPECT_EQ(fx->end_time, 60);        // 2 x 30 - 0
}

TEST_F(animated_page, an_effect_without_a_window_does_not_start) {
  v->fake_handle = 0;
  handle<html::style> before = styled([](html::style&) {});
  handle<html::style> after = styled([](html::style& s) {
    s.content_transition = new html::animated_effect(html::transition_item(), 1);
  });
  // A real duration rules out a refusal for a run of no length, so the result depends on the
  // missing window.
  after->content_transition->item.duration = 100;
  after->content_transition->item.easing = linear();
  box->current_style = after.ptr();
  handle<html::effect_animator> fx(new html::effect_animator(html::effect_forward));
  EXPECT_FALSE(v->start_animation(box.ptr(), fx.ptr(), after.ptr(), before.ptr()));
}

}  // namespace

