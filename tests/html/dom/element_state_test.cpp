/*
 * Checks how an element's state bits arise and what is decided from them: disabled, checked, link
 * and expanded marks, tab index, focus, editability and emptiness. sync_state_from_attributes
 * writes marks from the attributes into the stored state, while effective_state returns a state
 * that adds what is inherited or derived from the tree and leaves the stored one alone. Small
 * tables drive the cases with many inputs. Further tests cover the bit pairs of ui_state, the
 * scroll animation setting of a style, the default answers of a behavior and the lookup of state
 * names.
 */
#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "html/dom/ctl.h"
#include "html/dom/disabled_state.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"

namespace {

tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

tool::handle<html::element> make(int32_t tag) { return html::element::create(tag); }

// expect is compared after masking to the expanded and collapsed bits, so 0 means neither mark is
// set.
struct option_case {
  const char* name;
  bool option_child;
  const char16_t* expanded;  // null: absent
  uint32_t expect;
};
// An empty value counts as expanded and the word false as collapsed. Without the attribute it is
// an option child that makes the item collapsed; a leaf gets no mark.
const option_case option_cases[] = {
    {"option child, no attribute", true, nullptr, html::STATE_COLLAPSED},
    {"expanded true", true, u"", html::STATE_EXPANDED},
    {"expanded false", false, u"false", html::STATE_COLLAPSED},
    {"no children, no attribute", false, nullptr, 0},
};

TEST(element_state, option_starts_from_its_attributes) {
  for (const auto& c : option_cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> opt = make(html::TAG_OPTION);
    if (c.option_child) opt->append_child(make(html::TAG_OPTION).ptr(), nullptr);
    if (c.expanded) opt->attributes.set(html::ATTR_EXPANDED, w(c.expanded));
    opt->sync_state_from_attributes();
    EXPECT_EQ(opt->state.low & (html::STATE_EXPANDED | html::STATE_COLLAPSED), c.expect);
  }
}

struct bool_attribute_case {
  const char16_t* text;
  bool on;
};
TEST(element_state, boolean_attributes) {
  // An empty text or the attribute's own name turns the mark on, while no, off and false turn it
  // off; 0 is not among these words, so it still means on.
  const bool_attribute_case cases[] = {{u"", true}, {u"disabled", true}, {u"no", false},
                                       {u"off", false}, {u"false", false}, {u"0", true}};
  for (const auto& c : cases) {
    tool::handle<html::element> input = make(html::TAG_INPUT);
    input->attributes.set(html::ATTR_DISABLED, w(c.text));
    input->attributes.set(html::ATTR_CHECKED, w(c.text));
    // Preset so that the test sees it cleared by a true checked attribute and still present after
    // a false one.
    input->state.low |= html::STATE_UNCHECKED;
    input->sync_state_from_attributes();
    EXPECT_EQ((input->state.low & html::STATE_DISABLED) != 0, c.on);
    EXPECT_EQ((input->state.low & html::STATE_CHECKED) != 0, c.on);
    EXPECT_EQ((input->state.low & html::STATE_UNCHECKED) != 0, !c.on);
  }
}

TEST(element_state, links_only_for_rendered_tags) {
  tool::handle<html::element> a = make(html::TAG_A);
  a->attributes.set(html::ATTR_HREF, w(u"x.htm"));
  a->sync_state_from_attributes();
  EXPECT_TRUE(a->state.low & html::STATE_LINK);
  tool::handle<html::element> link = make(84);  // LINK: not rendered
  link->attributes.set(html::ATTR_HREF, w(u"x.css"));
  link->sync_state_from_attributes();
  EXPECT_FALSE(link->state.low & html::STATE_LINK);
}

// Without attributes nothing is looked up; the state ends as with an
// attribute that sets no mark (marks set before cleared, others kept).
TEST(element_state, no_attributes_clear_what_attributes_would_set) {
  const uint32_t preset = html::STATE_DISABLED | html::STATE_READONLY | html::STATE_CHECKED | html::STATE_LINK |
                          html::STATE_EXPANDED | html::STATE_UNCHECKED;
  for (int32_t tag : {int32_t(html::TAG_A), int32_t(html::TAG_INPUT), int32_t(html::TAG_DIV), int32_t(84)}) {
    SCOPED_TRACE(tag);
    tool::handle<html::element> bare = make(tag), other = make(tag);
    // An attribute that sets no mark, so other goes through the attribute path and gives bare
    // something to be measured against.
    other->attributes.set(html::ATTR_ALIGN, w(u"left"));
    for (html::element* el : {bare.ptr(), other.ptr()}) {
      el->state.low |= preset;
      el->sync_state_from_attributes();
    }
    EXPECT_EQ(bare->state.low, other->state.low);
    EXPECT_EQ(bare->state.high, other->state.high);
    // Equal results alone would also hold if both lost everything; this pins that the expanded
    // mark survives.
    EXPECT_TRUE(bare->state.low & html::STATE_EXPANDED);
  }
}

TEST(element_state, effective_state_inherits_and_derives) {
  tool::handle<html::element> form = make(50);
  tool::handle<html::element> input = make(html::TAG_INPUT);
  form->append_child(input.ptr(), nullptr);
  form->state.low |= html::STATE_DISABLED;
  html::ui_state s = input->effective_state();
  EXPECT_TRUE(s.low & html::STATE_DISABLED);
  EXPECT_FALSE(input->state.low & html::STATE_DISABLED);  // not stored
  EXPECT_TRUE(s.low & html::STATE_EMPTY);
  EXPECT_FALSE(s.low & html::STATE_FOCUSABLE);
  html::ui_state fs = form->effective_state();
  EXPECT_TRUE(fs.high & html::STATE2_HAS_CHILD);
  EXPECT_TRUE(fs.high & html::STATE2_HAS_CHILDREN);
  EXPECT_FALSE(fs.low & html::STATE_EMPTY);
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  EXPECT_EQ(doc->effective_state().high & (html::STATE2_DOCUMENT | html::STATE2_WINDOW_ROOT),
            html::STATE2_DOCUMENT | html::STATE2_WINDOW_ROOT);
}

// The event paths' disabled test answers what the effective state does,
// before and after the inherited bits are cached.
TEST(element_state, disabled_in_chain_matches_the_effective_state) {
  tool::handle<html::element> outer = make(50);
  tool::handle<html::element> middle = make(50);
  tool::handle<html::element> inner = make(html::TAG_INPUT);
  outer->append_child(middle.ptr(), nullptr);
  middle->append_child(inner.ptr(), nullptr);
  outer->state.low |= html::STATE_DISABLED;
  // The disabled mark sits two levels up, so the answer must come through middle, which has no
  // mark of its own.
  EXPECT_TRUE(html::is_disabled_in_chain(inner.ptr()));  // uncached: asks the full state
  EXPECT_TRUE(html::is_disabled_in_chain(inner.ptr()));  // cached
  EXPECT_TRUE(html::is_disabled_in_chain(outer.ptr()));
  tool::handle<html::element> lone = make(50);
  EXPECT_FALSE(html::is_disabled_in_chain(lone.ptr()));
  // Set after a query has already been answered false, so a cached inherited result must not hide
  // the element's own mark.
  lone->state.low |= html::STATE_DISABLED;
  EXPECT_TRUE(html::is_disabled_in_chain(lone.ptr()));
  for (html::element* e : {outer.ptr(), middle.ptr(), inner.ptr(), lone.ptr()})
    EXPECT_EQ(html::is_disabled_in_chain(e), e->effective_state().has_low(html::STATE_DISABLED));
}

struct tab_case {
  const char* name;
  const char16_t* tabindex;  // null: absent
  uint32_t high;
  int32_t expect;
};
// The int32 minimum stands for no tab index, which keeps it apart from -1, a real value. Text that
// is empty or not a number gives 0, and the two blocking high bits win even over a valid 3.
const tab_case tab_cases[] = {
    {"absent", nullptr, 0, int32_t(0x80000000)},
    {"number", u"3", 0, 3},
    {"negative", u"-1", 0, -1},
    {"empty", u"", 0, 0},
    {"junk", u"x", 0, 0},
    {"high 2 without attribute", nullptr, html::STATE2_TAB_INDEX_ZERO, 0},
    {"high 4", u"3", html::STATE2_NO_TAB_INDEX, int32_t(0x80000000)},
    {"high 0x10000000", u"3", html::STATE2_NOT_TABBABLE, int32_t(0x80000000)},
};

TEST(element_state, tab_index) {
  for (const auto& c : tab_cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> el = make(html::TAG_DIV);
    if (c.tabindex) el->attributes.set(html::ATTR_TABINDEX, w(c.tabindex));
    el->state.high = c.high;
    EXPECT_EQ(el->tab_index(), c.expect);
  }
  tool::handle<html::element> el = make(html::TAG_DIV);
  el->attributes.set(html::ATTR_TABINDEX, w(u"0"));
  EXPECT_TRUE(el->focus_tab_index(nullptr));
  EXPECT_TRUE(el->effective_state().low & html::STATE_FOCUSABLE);
  el->state.low |= html::STATE_DISABLED;
  EXPECT_FALSE(el->focus_tab_index(nullptr));
}

TEST(element_state, focus_needs_a_visible_chain_or_scrolling) {
  // Gives the element a style of its own, since visibility and overflow vary per element. The
  // local handle ends on return, so the element has to hold its own reference.
  auto styled = [](html::element* el, int32_t visibility, int32_t overflow) {
    tool::handle<html::style> s(new html::style());
    s->box.display = 3;
    s->box.visibility = visibility;
    s->box.overflow_y = overflow;
    el->set_used_style(s.ptr());
  };
  tool::handle<html::element> parent = make(html::TAG_DIV);
  tool::handle<html::element> child = make(html::TAG_DIV);
  parent->append_child(child.ptr(), nullptr);
  styled(parent.ptr(), html::style_unset, html::style_unset);
  styled(child.ptr(), html::style_unset, html::style_unset);
  EXPECT_FALSE(child->focus_tab_index(nullptr));  // no tab index, does not scroll
  // Still no tab index: overflow 2 alone makes the element focusable, while 1 below does not.
  styled(child.ptr(), html::style_unset, 2);
  EXPECT_TRUE(child->focus_tab_index(nullptr));  // scrolls
  styled(child.ptr(), html::style_unset, 1);
  EXPECT_FALSE(child->focus_tab_index(nullptr));  // clips only
  child->attributes.set(html::ATTR_TABINDEX, w(u"0"));
  EXPECT_TRUE(child->focus_tab_index(nullptr));
  // The child's style and tab index stay as they were; only the parent changes, which shows that
  // the focus check climbs the ancestors.
  styled(parent.ptr(), 1, html::style_unset);  // visibility: hidden
  EXPECT_FALSE(child->focus_tab_index(nullptr));  // a hidden ancestor hides it
}

// A behavior reporting a control type.
struct typed_ctl : html::ctl {
  explicit typed_ctl(int32_t t) : type(t) {}
  int32_t control_type() const override { return type; }
  int32_t type;
};

TEST(element_state, is_editable_answers_as_specified) {
  tool::handle<html::element> parent = make(html::TAG_DIV);
  tool::handle<html::element> child = make(html::TAG_INPUT);
  parent->append_child(child.ptr(), nullptr);
  EXPECT_FALSE(child->is_editable());
  child->state.low |= html::STATE_DISABLED;
  EXPECT_TRUE(child->is_editable());  // disabled answers true
  child->state.low &= ~html::STATE_DISABLED;
  // Set on the parent, so the child must inherit it; the disabled bit was cleared first because it
  // alone makes the answer true.
  parent->state.high |= html::STATE2_CONTENT_EDITABLE;
  // Picked around the limits: 1 and 26 lie just outside 2 to 25, and 4 is an exception inside it.
  for (int32_t type : {1, 2, 4, 25, 26}) {
    child->behaviors = new typed_ctl(type);
    EXPECT_EQ(child->is_editable(), type >= 2 && type <= 25 && type != 4) << type;
  }
}

TEST(element_state, pseudo_element_flags) {
  EXPECT_EQ(html::element::pseudo_element_flag(html::TAG_BEFORE), 0x1000000u);
  EXPECT_EQ(html::element::pseudo_element_flag(html::TAG_SHADE), 0x8000000u);
  EXPECT_EQ(html::element::pseudo_element_flag(html::TAG_DIV), 0u);
  EXPECT_EQ(make(html::TAG_MARKER)->pseudo_element_tag(), html::TAG_MARKER);
  EXPECT_EQ(make(html::TAG_P)->pseudo_element_tag(), 0);
}

TEST(element_state, is_empty_ignores_blank_text) {
  tool::handle<html::element> p = make(html::TAG_P);
  p->append_child(html::text::create(w(u"  ")).ptr(), nullptr);
  // Blank text and a comment together still leave p empty; the BR below, an element without text,
  // ends that.
  p->append_child(html::comment::create(w(u"c")).ptr(), nullptr);
  EXPECT_TRUE(p->is_empty());
  p->append_child(make(html::TAG_BR).ptr(), nullptr);
  EXPECT_FALSE(p->is_empty());
}

TEST(element_state, direction_checked_and_extended_pairs) {
  // Starts with one bit of each pair set, so the first call on each pair has an opposite bit to
  // clear.
  html::ui_state s(html::STATE_IS_LTR | 0x80000000u, 0x4000000u);
  s.set_rtl(true);
  EXPECT_EQ(s.low & (html::STATE_IS_LTR | html::STATE_IS_RTL), uint32_t(html::STATE_IS_RTL));
  // False does not bring LTR back: both bits end clear, which leaves no direction set.
  s.set_rtl(false);
  EXPECT_FALSE(s.has_low(html::STATE_IS_RTL | html::STATE_IS_LTR));
  // Sets 0x40 and clears 0x80000000 in one step, so the masked result is 0x40.
  s.set_flag_40(true);
  EXPECT_EQ(s.low & 0x80000040u, 0x40u);
  s.set_flag_40(false);
  EXPECT_FALSE(s.has_low(0x40));
  // Turns 0x4000000 into 0x2000000 and answers whether there was anything to turn, so a second
  // call answers false.
  EXPECT_TRUE(s.swap_extended_flags());
  EXPECT_EQ(s.high, 0x2000000u);
  EXPECT_FALSE(s.swap_extended_flags());
}

TEST(style_queries, scroll_animation_follows_the_scroll_manner) {
  struct manner_case {
    const char* name;
    tool::value manner;
    bool animates;
  };
  // The setting is a function value whose named parameter animation is looked up; a manner without
  // it, as in other, counts as animated.
  tool::value off = tool::value::from_function(new tool::function_value(tool::ustring(u"scroll-manner")));
  off.set_item_by_name("animation", tool::value::from_bool(false));
  tool::value on = tool::value::from_function(new tool::function_value(tool::ustring(u"scroll-manner")));
  on.set_item_by_name("animation", tool::value::from_bool(true));
  tool::value other = tool::value::from_function(new tool::function_value(tool::ustring(u"scroll-manner")));
  other.set_item_by_name("step", tool::value::from_length(20, tool::value::unit_px));
  const manner_case cases[] = {
      {"no setting", tool::value(), true},
      {"none", tool::value::make_null(tool::value::null_none), true},
      {"animation false", off, false},
      {"animation true", on, true},
      {"without an animation parameter", other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::style> st = html::style::make_private();
    st->character.scroll_manner_y = c.manner;
    // Axis 1 reads scroll_manner_y. Axis 0 is asked too, because its manner is left unset and must
    // answer true whatever y says.
    EXPECT_EQ(st->scroll_animation_enabled(1), c.animates);
    EXPECT_TRUE(st->scroll_animation_enabled(0));
  }
}

TEST(ctl, defaults) {
  struct plain : html::ctl {};
  tool::handle<plain> c(new plain());
  EXPECT_EQ(c->subscription & 0x20, 0u);
  EXPECT_EQ(c->subscription | 0x20, 0xFFFFFFFFu);
  struct script_calls : html::ctl {
    int script = 0, native = 0;
    // The comma counts the call and then declines it, which lets dispatch_method go on to the
    // native handler.
    bool on_script_call(html::view*, html::element*, html::method_params&) override { return ++script, false; }
    bool on_method_call(html::view*, html::element*, html::method_params&) override { return ++native, true; }
  };
  tool::handle<script_calls> s(new script_calls());
  html::method_params call;
  call.id = html::method_params::script_call;
  EXPECT_TRUE(s->dispatch_method(nullptr, nullptr, call));
  EXPECT_EQ(s->script, 1);
  EXPECT_EQ(s->native, 1);
  // With id 3 the script handler is passed over, so its count stays 1 while native rises to 2.
  call.id = 3;
  s->dispatch_method(nullptr, nullptr, call);
  EXPECT_EQ(s->script, 1);
  EXPECT_EQ(s->native, 2);
  tool::ustring text;
  EXPECT_FALSE(c->value_as_text(nullptr, nullptr, text));
  EXPECT_TRUE(c->is_editable(nullptr, nullptr));
}

}  // namespace

#include <cstring>

#include "html/dom/state_names.h"

namespace {

// A name can be known in one of the two vocabularies and unknown in the other, so each case says
// which lookup it uses.
struct state_name_case {
  const char* name;
  bool selector;  // else a script name
  bool known;
  uint32_t low;
  uint32_t high;
};
// read-only and ltr are the selector spellings of what scripts call readonly and isltr; pressed is
// found for scripts but not for selectors. Hover with a capital is not found.
const state_name_case state_name_cases[] = {
    {"read-only", true, true, html::STATE_READONLY, 0},
    {"readonly", false, true, html::STATE_READONLY, 0},
    {"read-only", false, false, 0, 0},
    {"ltr", true, true, html::STATE_IS_LTR, 0},
    {"isltr", false, true, html::STATE_IS_LTR, 0},
    {"pressed", true, false, 0, 0},
    {"pressed", false, true, html::STATE_PRESSED, 0},
    {"content-editable", true, true, 0, html::STATE2_CONTENT_EDITABLE},
    {"has-child", true, true, 0, html::STATE2_HAS_CHILD},
    {"Hover", true, false, 0, 0},
};

TEST(state_names, selector_and_script_names) {
  for (const auto& c : state_name_cases) {
    SCOPED_TRACE(c.name);
    html::ui_state s;
    tool::chars name(c.name, int32_t(std::strlen(c.name)));
    bool found = c.selector ? html::state_flag_by_name(name, s) : html::state_flag_by_script_name(name, s);
    EXPECT_EQ(found, c.known);
    if (c.known) {
      // The whole state is compared, so a lookup that sets an extra bit fails too.
      EXPECT_TRUE(s == html::ui_state(c.low, c.high));
    }
  }
}

}  // namespace

TEST(element_state, a_vertically_scrolling_ancestor_keeps_the_keys) {
  tool::handle<html::document> doc = test::make_document();
  html::element* list = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 100);
  // The slider lies inside list, so it is the scroll record of an ancestor that decides its answer
  // below.
  html::element* slider = test::block(list, html::TAG_DIV, 0, 0, 100, 20);
  EXPECT_TRUE(slider->can_take_focus(nullptr));
  // A reference to the live record: a flag set through it is seen by the next can_take_focus call
  // without a layout run.
  html::layout_data::scroll_state& sc = list->layout_record()->scroll;
  sc.exists = true;
  sc.has_hscrollbar = true;
  EXPECT_TRUE(slider->can_take_focus(nullptr));  // a horizontal bar does not count
  sc.has_vscrollbar = true;
  EXPECT_FALSE(slider->can_take_focus(nullptr));
  EXPECT_TRUE(list->can_take_focus(nullptr));  // its own bar is not an ancestor's
}
