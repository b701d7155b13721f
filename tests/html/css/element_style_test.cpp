/*
 * Exercises how an element gets its computed style and what follows when that style changes. Tag
 * defaults, sheet rules, runtime styles and variables go in; shared or private style records, view
 * requests and animations come out. Most tests use a document whose view records calls as strings,
 * and fixtures that build on one another: page supplies view, document and body, sheets adds style
 * elements, restyle_words a prepared list. The usual path is to add elements, apply a sheet,
 * resolve, then compare field values, or record pointers where sharing matters. Styles are dropped
 * before they are resolved anew, and recorded calls cleared before a new count.
 */
#include "html/css/element_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "html/css/computed_style_memo.h"
#include "html/css/document_sheets.h"
#include "html/css/style_animators.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_prop_list.h"
#include "html/css/tag_default_styles.h"
#include "html/dom/document.h"
#include "html/dom/mark_set.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style_resolution.h"
#include "html/values/color_value.h"
#include "html/values/keyword_sets.h"
#include "html/view/test_view.h"
#include "tests/html/dom/fake_view.h"

namespace {

using tool::handle;
using tool::value;

// Keeps the low byte of each UTF-16 unit, so the result is right only for text that fits one byte
// per character. u"9px" gives "9px", while a unit such as 0x20AC would be cut to 0xAC.
std::string narrow(tool::wchars w) {
  std::string s;
  for (char16_t c : w) s += char(c);
  return s;
}

// Records what style change asks of the view beyond the tree's calls:
// behaviors, animations, held values and diagnostics.
class style_view : public test::recording_view {
 public:
  // Calls in the order they arrived. Tests compare the whole vector, so an extra or reordered call
  // fails them. The inherited clear() does not know this list, which is why tests empty it
  // separately.
  std::vector<std::string> events;
  // Records the request and hands back a null handle, so no element gets a behavior from this
  // view.
  tool::handle<html::ctl> behavior_for(html::element*, tool::chars name) override {
    events.push_back("behavior_for " + std::string(name.start, size_t(name.size())));
    return nullptr;
  }
  // Both lists are written even when empty. Two empty lists give "behaviors  -> " with two spaces
  // after the first word, the string the tests below expect.
  void behaviors_updated(html::element*, tool::chars old_list, tool::chars new_list) override {
    events.push_back("behaviors " + std::string(old_list.start, size_t(old_list.size())) + " -> " +
                     std::string(new_list.start, size_t(new_list.size())));
  }
  // Reads the value as an integer, so tests pass integer values through here. A call with
  // attribute_only set is told apart by the suffix: 9 gives "set_value 9 notify".
  bool native_set_value(html::element*, const value& v, bool attribute_only) override {
    events.push_back("set_value " + std::to_string(v.payload_int64()) + (attribute_only ? " notify" : ""));
    return true;
  }
  // Puts the animation at the head of the element's chain. Its next link is set before the head is
  // replaced; the other way round chain_of would return the animation itself and the chain would
  // loop.
  bool start_animation(html::element* el, html::animation* anim, tool::resource*, tool::resource*) override {
    events.push_back(std::string("start ") + anim->name().start);
    anim->next = html::animation::chain_of(el);
    html::animation::set_chain(el, anim);
    return true;
  }
  // Unlinks one animation by collecting the others and relinking them, so that a later lookup on
  // the chain, such as find_keyframe_animator, no longer meets it.
  void remove_animation_of(html::element* el, html::animation* anim) override {
    events.push_back(std::string("stop ") + anim->name().start);
    // Rebuild the chain without `anim`.
    tool::array<handle<html::animation>> rest;
    // The survivors are collected as handles, which keep them alive while the chain that held them
    // is emptied below.
    for (html::animation* a = html::animation::chain_of(el); a; a = a->next.ptr())
      if (a != anim) rest.push(handle<html::animation>(a));
    html::animation::set_chain(el, nullptr);
    // Goes backwards because each step inserts at the head, which keeps the old order. With A, B,
    // C and B removed, rest is A, C: C goes in first with an empty next link, then A in front of
    // it.
    for (int32_t i = rest.length() - 1; i >= 0; --i) {
      rest[i]->next = html::animation::chain_of(el);
      html::animation::set_chain(el, rest[i].ptr());
    }
  }
  // The text comes with a length, so it is read by length and not up to a terminator. Subsystem 2
  // and severity 1 give "debug 2:1 " followed by the text.
  void output_debug(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    events.push_back("debug " + std::to_string(subsystem) + ":" + std::to_string(severity) + " " +
                     narrow(tool::wchars(text, length)));
  }
};

// Base fixture: a recording view, a document and a body. The body has no style yet when a test
// starts, so a test that counts calls for another element resolves the body beforehand.
struct page : ::testing::Test {
  handle<style_view> v{new style_view()};
  handle<html::document> doc = html::document::create(tool::wchars(u"test://page.htm"));
  handle<html::element> body = html::element::create(html::TAG_BODY);

  // A fixture that overrides this must call it first, as restyle_words does, since its own set-up
  // adds elements to the body and applies sheets to the document.
  void SetUp() override {
    doc->attach_view(v.ptr());
    doc->append_child(body.ptr(), nullptr);
  }
  // Appends without handing over a view. The tree keeps the new element alive, so a caller may
  // drop the returned handle and go on with the bare pointer, as the deep tree test does for its
  // 100000 elements.
  handle<html::element> add(int32_t tag, html::element* parent = nullptr) {
    handle<html::element> el = html::element::create(tag);
    (parent ? parent : body.ptr())->append_child(el.ptr(), nullptr);
    return el;
  }
  // Returns a bare pointer to the record the element uses. Tests compare such pointers to tell one
  // shared record from two records with equal fields, so the element must keep its style for as
  // long as the pointer is read.
  html::style* resolve(html::element* el) { return html::resolve_style(*el, v.ptr(), doc.ptr(), true, false); }
};

// The last declaration of `property` in the tag's defaults.
value declared(const char* tag, const char* property) {
  // The default styles have to exist before the lookup below asks for one.
  html::ensure_tag_default_styles();
  auto* list = static_cast<html::style_prop_list*>(html::tag_default_style(html::tag_id(tool::string(tag), false)));
  // Stays a default value when the tag has no defaults or does not declare the property, so a
  // caller sees a missing declaration as a failed comparison and not as a crash.
  value out;
  if (!list) return out;
  const int32_t id = html::css_property_find(tool::chars::from_cstr(property));
  // Runs to the end without stopping at the first match, so a later declaration of the same
  // property replaces an earlier one. Only the list of normal declarations is read, not important
  // ones.
  for (const html::declared_property& d : list->normal)
    if (d.id == id) out = d.value;
  return out;
}

// Compares declared values, before any cascade or computation. Each expected length is built with
// from_length from the same number and unit, so 0.83em is compared in its stored form and needs no
// tolerance.
TEST(tag_defaults, declared_values) {
  struct length_case {
    const char* tag;
    const char* property;
    double number;
    int32_t unit;
  };
  const length_case lengths[] = {
      {"small", "font-size", 0.83, html::LU_EM},   {"sub", "font-size", 0.83, html::LU_EM},
      {"output", "height", 1.2, html::LU_EM},      {"icon", "height", 1.2, html::LU_EM},
      {"legend", "margin-right", 1, html::LU_FLEX}, {"fieldset", "margin-top", 0.7, html::LU_EM},
      {"hr", "margin-top", 6, html::LU_DIP},        {"h3", "font-size", 1.17, html::LU_EM},
  };
  for (const length_case& c : lengths) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.property);
    value v = declared(c.tag, c.property);
    // A failed ASSERT leaves the whole test, so the rows after it are not run; the trace above
    // names the tag and property that stopped it.
    ASSERT_TRUE(v.is_length());
    EXPECT_EQ(v, value::from_length(c.number, c.unit));
  }
  // FIELDSET's padding is one list of four lengths, the first negative.
  value padding = declared("fieldset", "padding");
  ASSERT_TRUE(padding.is_array());
  // The size is asserted because the lines below index the elements; with fewer than four, reading
  // element 3 would run past the end.
  ASSERT_EQ(padding.size(), 4);
  EXPECT_EQ(padding.elements()[0], value::from_length(-0.7, html::LU_EM));
  EXPECT_EQ(padding.elements()[3], value::from_length(4, html::LU_DIP));
  // Keyword values carry the keyword table itself.
  value display = declared("tbody", "display");
  ASSERT_TRUE(display.is_enum());
  // Compares addresses: the value must point at the one table that display_keywords() returns, so
  // an equal copy of the table would fail here.
  EXPECT_EQ(display.payload_pointer(), &html::display_keywords());
  // The number is the keyword's position value; the same 8 comes back as box.display for a tbody
  // in the next test.
  EXPECT_EQ(display.units(), 8);
  EXPECT_EQ(html::color_value::from_value(declared("mark", "background-color")), html::color_value::literal(0x0093FCFC));
  EXPECT_EQ(html::color_value::from_value(declared("html", "color")), html::color_value::system(8));
  // An explicit inherit is a null value of its own kind. It differs from a property that is not
  // declared, for which declared() returns a default value.
  EXPECT_EQ(declared("td", "border-collapse"), value::make_null(value::null_inherit));
  EXPECT_EQ(declared("video", "behavior"), value::from_chars(tool::wchars(u"video")));
  // "auto" is stored as a length whose unit is LU_KEYWORD and whose payload names the keyword, not
  // as a keyword table value. The margin fixup test below builds its auto the same way.
  EXPECT_EQ(declared("img", "width"), value::from_length_payload(html::LU_KEYWORD, html::LK_AUTO));
}

// Follows tag defaults through the resolver into the record. The bare display numbers are keyword
// values: 3 is block and 5 is list-item, as the next test shows by setting "block" at runtime and
// reading 3.
TEST_F(page, tag_defaults_reach_the_computed_style) {
  struct display_case {
    int32_t tag;
    int32_t display;
  };
  const int32_t tag_tr = html::tag_id(tool::string("tr"), false);
  const int32_t tag_span = html::tag_id(tool::string("span"), false);
  const int32_t tag_script = html::tag_id(tool::string("script"), false);
  const display_case cases[] = {
      {tag_span, html::display_inline}, {html::TAG_DIV, 3},           {html::TAG_TBODY, 8},
      {tag_tr, 9},                            {html::TAG_TD, 10},           {tag_script, html::display_none},
      {html::TAG_HEAD, html::display_none},   {html::TAG_INPUT, html::display_inline_block},
  };
  for (const display_case& c : cases) {
    SCOPED_TRACE(html::tag_name(c.tag).c_str());
    handle<html::element> el = add(c.tag);
    EXPECT_EQ(resolve(el.ptr())->box.display, c.display);
  }
  handle<html::element> i = add(html::tag_id(tool::string("i"), false));
  EXPECT_EQ(resolve(i.ptr())->character.font_style, 1);  // italic
  // The tag's windowtext gives way to the master sheet's later
  // "color: var(document-text)" (#000, opaque).
  EXPECT_EQ(resolve(doc.ptr())->character.color, html::color_value(gool::argb(0, 0, 0, 255)));
}

// Pointer equality is the point of this test: siblings with equal inputs must end with one record,
// and a change to one of them must not leak into the others through that record.
TEST_F(page, equal_siblings_share_one_record_until_one_gets_a_runtime_style) {
  handle<html::element> list = add(html::TAG_UL);
  handle<html::element> first = add(html::TAG_LI, list.ptr());
  handle<html::element> second = add(html::TAG_LI, list.ptr());
  handle<html::element> third = add(html::TAG_LI, list.ptr());
  // No rule here tests the class, so it changes the element's attributes but not its computed
  // fields.
  third->set_attribute(html::ATTR_CLASS, tool::wchars(u"x"), nullptr);
  html::style* a = resolve(first.ptr());
  EXPECT_EQ(resolve(second.ptr()), a);
  EXPECT_EQ(a->box.display, 5);  // list-item
  // Different attributes: not shared from the sibling, but the pool gives
  // the equal record.
  EXPECT_EQ(resolve(third.ptr()), a);

  // Property number 1 is display: the value "block" set here shows up below as box.display 3 in
  // place of the list item's 5.
  html::runtime_style_pair pair{1, value::from_chars(tool::wchars(u"block"))};
  ASSERT_TRUE(html::set_runtime_style_values(*second, tool::slice<html::runtime_style_pair>(&pair, 1)));
  // The style is dropped so that the next resolve computes it again with the runtime value
  // included.
  second->drop_style();
  html::style* own = resolve(second.ptr());
  EXPECT_NE(own, a);
  // A record that carries runtime values belongs to one element. The flag marks it as private, so
  // it must not be lent to a sibling or changed through another element.
  EXPECT_TRUE(own->private_flag);
  EXPECT_EQ(own->box.display, 3);
  // The next sibling no longer shares with it.
  third->drop_style();
  // The previous sibling of the third item now holds the private record, yet the third must come
  // back to the shared one and not pick up display 3.
  EXPECT_EQ(resolve(third.ptr()), a);
}

TEST_F(page, the_style_attribute_moves_into_the_runtime_map_and_wins) {
  handle<html::element> el = add(html::TAG_DIV);
  el->set_attribute(html::ATTR_STYLE, tool::wchars(u"display: inline; width: 10px"), nullptr);
  html::style* s = resolve(el.ptr());
  // Resolving has moved the declarations out of the attribute map, so code that looks for the
  // style attribute afterwards will not find it there.
  EXPECT_FALSE(el->attributes.contains(html::ATTR_STYLE));
  ASSERT_TRUE(el->rare().runtime_style);
  EXPECT_EQ(s->box.display, html::display_inline);  // over the tag's block
  EXPECT_TRUE(s->private_flag);
  // Resolving again parses nothing more.
  el->drop_style();
  // With the attribute gone, the value can only come from the runtime map. If the move had lost
  // it, the div would fall back to its tag's block.
  EXPECT_EQ(resolve(el.ptr())->box.display, html::display_inline);
}

TEST_F(page, editability_comes_down_from_the_parent) {
  handle<html::element> editor = add(html::TAG_DIV);
  editor->state.set_content_editable(true);
  handle<html::element> inner = add(html::TAG_DIV, editor.ptr());
  handle<html::element> outside = add(html::TAG_DIV);
  // The editor itself is not resolved here. Resolving the inner element has to take the flag from
  // its parent, so the result does not depend on the caller having styled the parent first.
  resolve(inner.ptr());
  resolve(outside.ptr());
  EXPECT_TRUE(inner->state.is_content_editable());
  EXPECT_FALSE(outside->state.is_content_editable());
}

TEST_F(page, an_unloading_element_gets_the_null_style) {
  handle<html::element> el = add(html::TAG_DIV);
  // The flag is set before the first resolve, so the element has no earlier style that could be
  // returned.
  el->flags |= html::EF_UNLOADING;
  // The result is a style object that answers is_null(), not a null pointer, which is why it can
  // be dereferenced here. The element's own used_style stays null as well.
  EXPECT_TRUE(resolve(el.ptr())->is_null());
  EXPECT_TRUE(el->used_style.is_null());
}

TEST_F(page, colour_variables_restyle_and_other_variables_relayout) {
  handle<html::element> el = add(html::TAG_DIV);
  resolve(el.ptr());
  // Drops the calls recorded so far, so that the counts below belong to the variable change.
  v->clear();
  // The return value tells whether the variable changed: true for a new value, false further down
  // when the same colour is set a second time.
  EXPECT_TRUE(html::set_css_variable(*el, v.ptr(), tool::chars::from_cstr("accent"),
                                     html::color_value::literal(0xFF).to_value(), false));
  EXPECT_EQ(v->only("request_relayout").size(), 0u);
  EXPECT_EQ(v->only("queue_restyle").size(), 1u);
  EXPECT_FALSE(html::set_css_variable(*el, v.ptr(), tool::chars::from_cstr("accent"),
                                      html::color_value::literal(0xFF).to_value(), false));  // unchanged
  v->clear();
  EXPECT_TRUE(html::set_css_variable(*el, v.ptr(), tool::chars::from_cstr("gap"), value::from_length(4, html::LU_PX),
                                     false));
  EXPECT_EQ(v->only("request_relayout").size(), 1u);
  // Update 5 goes with the relayout request for a length, while a colour asks for a restyle
  // without relayout. back() looks at the last recorded call, so earlier ones do not matter.
  EXPECT_EQ(v->only("add_to_update").back(), "add_to_update(div,5)");

  // The list form: all colours repaint (update 2), anything else re-measures.
  v->clear();
  html::css_variable_pair colours[] = {{tool::string("a"), html::color_value::literal(1).to_value()},
                                       {tool::string("b"), html::color_value::literal(2).to_value()}};
  EXPECT_TRUE(html::set_css_variables(*el, v.ptr(), tool::slice<html::css_variable_pair>(colours, 2)));
  EXPECT_EQ(v->only("add_to_update").back(), "add_to_update(div,2)");
  // One value that is not a colour decides for the whole list: "a" changes from colour 1 to colour
  // 3, which alone would repaint, but the integer "c" turns the update into 5.
  html::css_variable_pair mixed[] = {{tool::string("a"), html::color_value::literal(3).to_value()},
                                     {tool::string("c"), value::from_int(1)}};
  EXPECT_TRUE(html::set_css_variables(*el, v.ptr(), tool::slice<html::css_variable_pair>(mixed, 2)));
  EXPECT_EQ(v->only("add_to_update").back(), "add_to_update(div,5)");
  value out;
  // "gap" was set by name and is read by attribute id, so both lead to the same variable. It was
  // set before the two list calls and is still there, which shows that a list adds to the
  // variables and does not replace them.
  EXPECT_TRUE(html::get_css_variable(*el, v.ptr(), html::attribute_id("gap"), out, nullptr));
}

// With 100000 levels, a resolver or detach that called itself once per level would exhaust the
// stack, so a change that brings back recursion shows up as a crash here.
TEST_F(page, a_deep_tree_resolves_and_detaches_without_recursion) {
  html::element* leaf = body.ptr();
  for (int i = 0; i < 100000; ++i) leaf = add(html::TAG_DIV, leaf).ptr();
  html::style* s = resolve(leaf);
  EXPECT_EQ(s->box.display, 3);
  // Only the leaf was resolved, yet the body has a style too: resolving an element first gives its
  // unstyled ancestors theirs.
  EXPECT_FALSE(body->used_style.is_null());
  // Detaching at the top must clear the styles down to the last level. Both ends are checked, so a
  // walk that stops early is caught.
  body->detach_subtree_from_view(v.ptr(), false);
  EXPECT_TRUE(leaf->used_style.is_null());
  EXPECT_TRUE(body->used_style.is_null());
  EXPECT_EQ(resolve(leaf)->box.display, 3);
  // One shared record for the whole chain.
  EXPECT_EQ(leaf->used_style.ptr(), leaf->parent_element()->used_style.ptr());
}

TEST_F(page, a_deep_chain_attached_at_once_resolves_in_a_walk_down) {
  // Each element's document is its parent's: asking it per element must not
  // walk up the whole chain again.
  handle<html::element> chain = html::element::create(html::TAG_DIV);
  html::element* leaf = chain.ptr();
  // Counts from 1 because the top of the chain already exists; the total is 20000 elements, the
  // number expected from both counters below.
  for (int i = 1; i < 20000; ++i) {
    handle<html::element> next = html::element::create(html::TAG_DIV);
    leaf->append_child(next.ptr(), nullptr);
    leaf = next.ptr();
  }
  // The chain is built before it is connected, so the elements were appended at a time when they
  // had no document. One append then has to change the answer for all 20000.
  body->append_child(chain.ptr(), nullptr);
  int32_t resolved = 0, in_document = 0;
  // Walks from the top down, so the parent has been asked before its child. used_style_of computes
  // the style on demand, as nothing here called resolve on these elements.
  for (html::element* e = chain.ptr(); e; e = e->first_element_child()) {
    if (e->get_document() == doc.ptr()) ++in_document;
    if (!e->used_style_of(v.ptr())->is_null()) ++resolved;
  }
  EXPECT_EQ(in_document, 20000);
  EXPECT_EQ(resolved, 20000);
  // Moved out, the chain answers no document any more.
  handle<html::element> held = chain;
  body->remove_child(chain.ptr(), true, v.ptr());
  // The leaf answered with the document in the loop above. That answer must not outlive the
  // removal, even 20000 levels below the element that was actually removed.
  EXPECT_EQ(leaf->get_document(), nullptr);
  EXPECT_EQ(leaf->parent_element()->get_document(), nullptr);
}

TEST_F(page, style_change_handling) {
  // The body gets its style first, so that calls made for it are cleared below and do not mix with
  // those for the new div.
  resolve(body.ptr());
  handle<html::element> el = add(html::TAG_DIV);
  v->clear();
  v->events.clear();
  resolve(el.ptr());
  // A first style never repaints.
  EXPECT_TRUE(v->only("refresh_element").empty());
  EXPECT_TRUE(v->only("refresh_element_area").empty());
  EXPECT_TRUE(v->only("add_to_update").empty());
  // The old and new behavior lists are both empty, so the one event comes from the display change
  // and not from a change of the behavior text.
  EXPECT_EQ(v->events, (std::vector<std::string>{"behaviors  -> "}));  // display changed from none

  // A display change with the same behavior text still reconciles.
  v->events.clear();
  html::runtime_style_pair pair{1, value::from_chars(tool::wchars(u"inline"))};
  ASSERT_TRUE(html::set_runtime_style_values(*el, tool::slice<html::runtime_style_pair>(&pair, 1)));
  // Dropped and resolved again so that the runtime "inline" takes effect; display goes from block
  // to inline and the event is repeated.
  el->drop_style();
  resolve(el.ptr());
  EXPECT_EQ(v->events, (std::vector<std::string>{"behaviors  -> "}));

  // A value held before the behaviors existed reaches the view once.
  v->events.clear();
  el->hold_value(value::from_int(9));
  // Called twice on purpose. The held value is handed over by the first call and must be gone for
  // the second, so the list below has one entry and not two.
  html::on_style_changed(*el, v.ptr(), 0);
  html::on_style_changed(*el, v.ptr(), 0);
  EXPECT_EQ(v->events, (std::vector<std::string>{"set_value 9 notify"}));
}

// Marked text takes the ::mark() rules of its ancestors as well as its own
// element's; the nearest element's rules win.
TEST_F(page, marked_text_inherits_the_marks_rules_of_ancestors) {
  handle<html::element> sheet = add(html::tag_id(tool::string("style"), false));
  // "hot" is styled for both div and b, "cold" for div only. That lets one b element show both
  // sides: its own rule for hot, the div's for cold.
  const tool::wchars rules(
      u"div::mark(hot) { color: #ff0000; font-weight: bold } b::mark(hot) { color: #0000ff } "
      u"div::mark(cold) { color: #00ff00 }");
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), rules));
  handle<html::element> outer = add(html::TAG_DIV);
  handle<html::element> inner = add(html::tag_id(tool::string("b"), false), outer.ptr());
  handle<html::element> plain = add(html::tag_id(tool::string("i"), false), outer.ptr());
  // The ordinary styles are computed first, outermost element first, since the marked styles below
  // are asked for on elements that already have one.
  for (html::element* el : {outer.ptr(), inner.ptr(), plain.ptr()}) resolve(el);
  // Three sets with one mark each. "other" is a name that none of the rules use.
  html::mark_set hot, cold, other;
  ASSERT_TRUE(hot.add(html::mark_set::id_of(tool::chars("hot"))));
  ASSERT_TRUE(cold.add(html::mark_set::id_of(tool::chars("cold"))));
  ASSERT_TRUE(other.add(html::mark_set::id_of(tool::chars("other"))));

  handle<html::style> in_b = html::marked_style(*inner, v.ptr(), hot);
  ASSERT_TRUE(in_b);
  EXPECT_EQ(in_b->character.color, html::color_value(gool::argb(0, 0, 255, 255)));  // its own rule wins
  handle<html::style> in_i = html::marked_style(*plain, v.ptr(), hot);
  ASSERT_TRUE(in_i);
  EXPECT_EQ(in_i->character.color, html::color_value(gool::argb(255, 0, 0, 255)));  // the div's
  // The red comes from the div's rule, and so must the weight from the same rule: the i element's
  // marked text has to agree with the div's marked text in both.
  EXPECT_EQ(in_i->character.font_weight, html::marked_style(*outer, v.ptr(), hot)->character.font_weight);
  handle<html::style> cold_b = html::marked_style(*inner, v.ptr(), cold);
  ASSERT_TRUE(cold_b);
  // The b element has no rule for cold, so the div's rule reaches it unopposed.
  EXPECT_EQ(cold_b->character.color, html::color_value(gool::argb(0, 255, 0, 255)));
  // Without a matching rule the result is a null handle and not a copy of the ordinary style, so
  // callers have to test it before use.
  EXPECT_FALSE(html::marked_style(*inner, v.ptr(), other));
}

// Adds nothing to page; it gives the test below a suite name of its own.
struct generated : page {};

TEST_F(generated, content_follows_the_style) {
  // ::before and ::after make boxes only with a `content`.
  handle<html::element> sheet = add(html::tag_id(tool::string("style"), false));
  const tool::wchars rules(u"::before, ::after { content: '' }");
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), rules));
  handle<html::element> el = add(html::TAG_DIV);
  handle<html::style> both(new html::style());
  // The mask holds one bit per generated box: 0x1000000 for ::before and 0x2000000 for ::after,
  // together 0x3000000. The second style below keeps just 0x2000000, and just the after box stays.
  both->pseudo_element_mask = 0x3000000;
  // The style is passed in by hand and the element is not resolved, so the mask alone says which
  // boxes are wanted, while the sheet applied above supplies the content they need.
  html::update_generated_content(*el, v.ptr(), *both);
  ASSERT_TRUE(el->content);
  ASSERT_TRUE(el->content->before);
  ASSERT_TRUE(el->content->after);
  html::element* after = el->content->after.ptr();
  handle<html::style> after_only(new html::style());
  after_only->pseudo_element_mask = 0x2000000;
  html::update_generated_content(*el, v.ptr(), *after_only);
  EXPECT_FALSE(el->content->before);
  // Compares pointers: the box that is still wanted must be the same element as before, not a new
  // one that looks alike.
  EXPECT_EQ(el->content->after.ptr(), after);
  EXPECT_EQ(after->tag_id(), html::TAG_AFTER);
  EXPECT_EQ(after->parent_element(), el.ptr());
}

// Styles are built by hand. start_style_animations takes the old style as an argument and finds
// the new one in the element's current_style, so current_style has to be set before the call.
TEST_F(page, style_animations) {
  handle<html::element> el = add(html::TAG_DIV);
  handle<html::style> plain(new html::style());
  handle<html::style> moving(new html::style());
  moving->transitions = new html::transition_def();
  html::transition_item display_item, width_item;
  // Property 1 is display and 44 is width, the two fields that this style sets below.
  display_item.property = 1;
  display_item.duration = 100;
  display_item.easing = html::ease::or_default(html::ease::easing());
  // Copied after the duration and easing are filled in, so the width item has both; only the
  // property differs.
  width_item = display_item;
  width_item.property = 44;
  // The map key repeats the item's own property number. The two must agree, since a lookup goes by
  // the key.
  moving->transitions->items.set(1u, display_item);
  moving->transitions->items.set(44u, width_item);
  moving->box.display = 3;
  // Lengths in LU_PX are kept in thousandths, so 90000 is 90px, just as 7px is 7000 in the style
  // set test.
  moving->box.width = html::length_spec(html::LU_PX, 90000);

  // A repaint-only change with a content effect starts only the effect.
  handle<html::style> effect(new html::style());
  // This style has a content effect, listed transitions and a keyframe animation at once. With
  // update 2 only the effect may start, so the single "start blend" shows that the other two were
  // held back.
  effect->content_transition = new html::animated_effect(html::transition_item(), 1);
  effect->transitions = moving->transitions;
  effect->box.animation_name = tool::string("spin");
  effect->box.animation_duration = 1000;
  el->current_style = effect.ptr();
  html::start_style_animations(*el, v.ptr(), plain.ptr(), 2);
  EXPECT_EQ(v->events, (std::vector<std::string>{"start blend"}));

  // A listed display change alone starts nothing.
  handle<html::element> other = add(html::TAG_DIV);
  handle<html::style> shown(new html::style());
  // Takes over the new style's width, so the two styles differ in display but not in width. The
  // listed width transition then has nothing to animate.
  shown->box.width = moving->box.width;
  other->current_style = moving.ptr();
  other->used_style = moving.ptr();
  v->events.clear();
  html::start_style_animations(*other, v.ptr(), shown.ptr(), 5);
  EXPECT_TRUE(v->events.empty());

  // A transitioned width change twice: the second replaces the first.
  html::start_style_animations(*other, v.ptr(), plain.ptr(), 4);
  // Old and new style are the same as in the call before, so the width counts as changed again.
  // The running animator is stopped before the new one starts, which leaves one on the element and
  // not two.
  html::start_style_animations(*other, v.ptr(), plain.ptr(), 4);
  EXPECT_EQ(v->events, (std::vector<std::string>{"start style", "stop style", "start style"}));

  // Keyframes: started with the new style, stopped when it drops them.
  handle<html::style> spinning(new html::style());
  spinning->box.animation_name = tool::string("spin");
  spinning->box.animation_duration = 1000;
  handle<html::element> third = add(html::TAG_DIV);
  third->current_style = spinning.ptr();
  v->events.clear();
  // The old style names no animation and the new one names "spin", so an animator is started even
  // though the update value is 0.
  html::start_style_animations(*third, v.ptr(), plain.ptr(), 0);
  ASSERT_NE(html::find_keyframe_animator(*third), nullptr);
  // The roles are exchanged: the style without an animation becomes current and the spinning one
  // is passed as the old style, which is what stops the animator.
  third->current_style = plain.ptr();
  html::start_style_animations(*third, v.ptr(), spinning.ptr(), 0);
  EXPECT_EQ(v->events, (std::vector<std::string>{"start animate", "stop animate"}));
  // The lookup goes through the element's chain, which the view's remove_animation_of has rebuilt
  // without the stopped animator.
  EXPECT_EQ(html::find_keyframe_animator(*third), nullptr);
}

TEST(property_animator, records_are_found_by_property_and_start_fresh) {
  html::property_records records;
  bool added = false;
  html::property_ctx& r = records.find_or_add(44, added);
  EXPECT_TRUE(added);
  // A fresh record keeps -1 in the saved fields, so that "nothing saved" can be told from a saved
  // 0. The running duration does start at 0.
  EXPECT_EQ(r.saved_duration, -1);
  EXPECT_EQ(r.saved_start, -1);
  EXPECT_EQ(r.duration, 0u);
  EXPECT_TRUE(r.from.is_undefined());
  r.duration = 300;
  // The 300 written through the reference above is seen by a second lookup, which shows that the
  // reference leads to the stored record and not to a copy.
  EXPECT_EQ(records.find_or_add(44, added).duration, 300u);  // found, not added again
  // The flag was true from the first call, so the lookup must write it on a hit as well and not
  // only when it adds.
  EXPECT_FALSE(added);
  EXPECT_EQ(records.size(), 1);
}

// Sheet keys are strings compared byte by byte, so their alphabet and length carry the order of
// the sheets. These rules have to survive any change to how keys are made.
TEST(sheet_keys, stay_positive_prefix_free_and_never_z) {
  handle<html::document> doc = html::document::create(tool::wchars(u"test://keys.htm"));
  std::vector<std::string> keys;
  // 200 keys are enough to cover both forms: 61 single characters from "A" on, with one character
  // skipped, and then the longer ones.
  for (int i = 0; i < 200; ++i) keys.push_back(doc->next_sheet_key().c_str());
  EXPECT_EQ(keys[0], "A");
  EXPECT_EQ(keys[2], "C");
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(keys[i], "z");
    EXPECT_FALSE(keys[i].empty());
    // Checked as a signed char, so a byte from 0x80 up would count as negative and fail; a zero
    // byte fails as well.
    for (char c : keys[i]) EXPECT_GT(int(static_cast<signed char>(c)), 0);
    if (i > 0) {
      EXPECT_GT(keys[i], keys[i - 1]);  // later sheets sort later
    }
    // rfind with position 0 can match only at the start. It returns 0 if the earlier key is a
    // prefix of this one and npos otherwise, so anything but 0 passes.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(keys[i].rfind(keys[j], 0), 0u);
  }
  // The first key is "A", character 65, so index 56 is character 121, "y". Character 122 is left
  // out, which moves "{" (123) to index 57 and "~" (126) to index 60.
  EXPECT_EQ(keys[56], "y");
  EXPECT_EQ(keys[57], "{");  // "z" is skipped
  EXPECT_EQ(keys[60], "~");
  // After "~" a key is the character 0x7F followed by a number padded to ten digits. The padding
  // keeps byte order equal to number order. The literal is written in two parts because the digits
  // would otherwise be read as part of the hex escape.
  EXPECT_EQ(keys[61], "\x7F" "0000000127");
}

// Adds style elements to the page. Tests hand the sheet text to apply_style_element themselves, so
// the element's own text child is needed only where a test reads the content back.
struct sheets : page {
  handle<html::element> style_element(const char16_t* text, int32_t line) {
    handle<html::element> el = add(html::tag_id(tool::string("style"), false));
    if (text) el->append_child(html::text::create(tool::wchars::from_cstr(text)).ptr(), nullptr);
    if (line) el->set_line_no(line);
    return el;
  }
  html::style_bag* bag() { return html::document_style_bag(doc.ptr()); }
};

TEST_F(sheets, inline_sheets_apply_once_by_name_and_key) {
  handle<html::element> a = style_element(u"p{}", 3);
  handle<html::element> b = style_element(u"p{}", 5);
  handle<html::element> same_line = style_element(u"p{}", 5);
  EXPECT_TRUE(html::apply_style_element(*doc, a.ptr(), tool::wchars(u"p{}")));
  EXPECT_TRUE(html::apply_style_element(*doc, b.ptr(), tool::wchars(u"p{}")));
  EXPECT_FALSE(html::apply_style_element(*doc, b.ptr(), tool::wchars(u"p{}")));  // already applied
  // Same text and same line as the sheet before, but another element. Its own key makes the name
  // differ ("#5C" against "#5B"), so it is not taken for a repetition.
  EXPECT_TRUE(html::apply_style_element(*doc, same_line.ptr(), tool::wchars(u"p{}")));
  EXPECT_EQ(bag()->loaded_sheets.length(), 3);
  EXPECT_TRUE(bag()->has_sheet(tool::chars::from_cstr("test://page.htm#3A")));
  EXPECT_EQ(html::sheet_key_of(*doc, same_line.ptr()), tool::string("C"));  // the third keyless element

  // Removing the sheet forgets it: activating it again applies it again.
  bag()->remove_sheet(b.ptr());
  EXPECT_FALSE(bag()->has_sheet(tool::chars::from_cstr("test://page.htm#5B")));
  // Returns true where the same call returned false above. The sheet is known by its entry in the
  // bag, and that entry was removed.
  EXPECT_TRUE(html::apply_style_element(*doc, b.ptr(), tool::wchars(u"p{}")));
}

TEST_F(sheets, sources_by_content_src_and_disabled) {
  handle<html::element> with_text = style_element(u"div{}", 2);
  with_text->set_attribute(html::attribute_id("src"), tool::wchars(u"other.css"), nullptr);
  html::style_source(*doc, with_text.ptr());
  EXPECT_TRUE(bag()->has_sheet(tool::chars::from_cstr("test://page.htm#2A")));  // the text, not "src"

  handle<html::element> disabled = style_element(nullptr, 4);
  disabled->set_attribute(html::attribute_id("src"), tool::wchars(u"a.css"), nullptr);
  // The value is empty; the presence of the attribute is enough to disable the element.
  disabled->set_attribute(html::ATTR_DISABLED, tool::wchars(), nullptr);
  html::style_source(*doc, disabled.ptr());
  // The sheet id is filled in when loading is attempted, so an empty one shows that the disabled
  // element was left alone. The linked element below, with no data behind it either, does get an
  // id.
  EXPECT_TRUE(html::line_no_holder::of(disabled.ptr())->sheet_id.is_empty());  // never tried

  handle<html::element> linked = style_element(nullptr, 6);
  linked->set_attribute(html::attribute_id("src"), tool::wchars(u"a.css"), nullptr);
  html::style_source(*doc, linked.ptr());
  EXPECT_FALSE(html::line_no_holder::of(linked.ptr())->sheet_id.is_empty());  // tried to load
  EXPECT_FALSE(bag()->has_sheet(tool::chars::from_cstr("test://a.css")));     // no data: not applied
}

TEST_F(sheets, language_filter) {
  body->set_attribute(html::ATTR_LANG, tool::wchars(u"en"), nullptr);
  handle<html::element> both = style_element(u"p{}", 7);
  // The list may be separated by semicolons or commas, may have blanks, and is compared without
  // regard to case: "EN" matches the body's "en".
  both->set_attribute(html::attribute_id("forlang"), tool::wchars(u"de; EN"), nullptr);
  EXPECT_TRUE(html::apply_style_element(*doc, both.ptr(), tool::wchars(u"p{}")));
  EXPECT_EQ(bag()->loaded_sheets.length(), 1);
  handle<html::element> other = style_element(u"p{}", 8);
  other->set_attribute(html::attribute_id("forlang"), tool::wchars(u"de,fr"), nullptr);
  v->events.clear();
  // True means that the element was dealt with, not that a sheet was added. The count of loaded
  // sheets stays at 1, and the view gets a message instead.
  EXPECT_TRUE(html::apply_style_element(*doc, other.ptr(), tool::wchars(u"p{}")));  // handled: skipped
  EXPECT_EQ(bag()->loaded_sheets.length(), 1);
  EXPECT_EQ(v->events, (std::vector<std::string>{
                           "debug 2:1 style declaration skipped, language en mismatch de,fr at (test://page.htm(8))\n"}));
}

TEST_F(sheets, sheet_variables_reach_the_element_and_its_descendants) {
  // "gap" is declared twice, 7px on body and 9px on div, so the width of a paragraph tells which
  // declaration it read. "missing" is declared nowhere and has to fall back to its default.
  handle<html::element> sheet = style_element(
      u"body { var(accent): #ff0000; var(gap): 7px } div { var(gap): 9px; width: var(gap) } "
      u"p { color: var(accent); width: var(gap); height: var(missing, 3px) }",
      4);
  EXPECT_TRUE(html::apply_style_element(*doc, sheet.ptr(), sheet->text_content().chars()));
  handle<html::element> div = add(html::TAG_DIV);
  handle<html::element> inner = add(html::TAG_P, div.ptr());
  handle<html::element> outer = add(html::TAG_P);
  // Resolved from the outside in, so a paragraph finds the variables of its ancestors already in
  // place.
  resolve(body.ptr());
  html::style* d = resolve(div.ptr());
  html::style* i = resolve(inner.ptr());
  html::style* o = resolve(outer.ptr());
  // The element's own sheet variable, then the nearest ancestor's.
  EXPECT_EQ(narrow(d->box.width.to_css_text().chars()), "9px");
  EXPECT_EQ(narrow(i->box.width.to_css_text().chars()), "9px");
  // This paragraph sits directly in the body, so the nearest "gap" is the body's 7px; the one
  // inside the div gets 9px.
  EXPECT_EQ(narrow(o->box.width.to_css_text().chars()), "7px");
  EXPECT_EQ(o->character.color.to_argb(), gool::argb(255, 0, 0));
  EXPECT_EQ(narrow(o->box.height.to_css_text().chars()), "3px");  // the default argument
  value out;
  // The variable is declared on the body, two levels above this paragraph, so the lookup has to go
  // past the div, which does not declare it.
  EXPECT_TRUE(html::get_css_variable(*inner, v.ptr(), html::attribute_id("accent"), out, nullptr));
}

TEST_F(sheets, named_sets_and_state_table) {
  // An unknown set name gives null, not an empty set.
  EXPECT_EQ(html::find_style_set(doc.ptr(), tool::chars::from_cstr("none")), nullptr);
  bool relayout = true;
  EXPECT_FALSE(bag()->state_used(13, relayout));
  // The state is entered in an included bag only, to show that the document's bag looks there when
  // it has no entry of its own.
  handle<html::style_bag> included = html::style_bag::create();
  included->set_state_used(13, true);
  bag()->included.push(included);
  EXPECT_TRUE(bag()->state_used(13, relayout));
  EXPECT_TRUE(relayout);
  // An entry with the value false still means that the state is used; the value says whether a
  // change needs a relayout. So the next call returns true and sets relayout to false, hiding the
  // included bag's true.
  bag()->set_state_used(13, false);  // the bag's own entry comes first
  EXPECT_TRUE(bag()->state_used(13, relayout));
  EXPECT_FALSE(relayout);
  handle<html::element> el = add(html::TAG_DIV);
  // The element is asked about a state by number and the answer comes from the document's bag:
  // false while 500 is not entered, true once it is, with relayout taken from the entry.
  EXPECT_TRUE(el->match_state_selector(500, relayout) == false);
  bag()->set_state_used(500, true);
  EXPECT_TRUE(el->match_state_selector(500, relayout));
  EXPECT_TRUE(relayout);
}

// Both classes name the same set, and one of them also isolates. Weight 700 comes only from the
// set and red only from the document's rule for p, so the two fields show which rules reached a
// paragraph.
TEST_F(sheets, an_isolating_style_set_keeps_the_documents_rules_from_its_subtree) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"@set inner { p { font-weight: 700 } } .iso { style-set: inner; content-isolate: isolate } "
      u".open { style-set: inner } p { color: red } .iso, .open { width: 7px }")));
  const int32_t tag_p = html::tag_id(tool::string("p"), false);
  const int32_t tag_span = html::tag_id(tool::string("span"), false);
  handle<html::element> plain = add(tag_p);
  // Taken from a paragraph outside any set, so the rows compare with what the document's rule
  // really gives.
  const html::color_value red = resolve(plain.ptr())->character.color;
  struct isolation_case {
    const char* name;
    const char16_t* set_class;
    bool through_span;  // the p sits one level deeper
    int32_t mode;
    bool red;
  };
  const isolation_case cases[] = {
      {"isolated", u"iso", false, 1, false},
      {"isolated, deeper", u"iso", true, 1, false},
      {"open", u"open", false, 0, true},
  };
  for (const isolation_case& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::element> holder = add(html::TAG_DIV);
    holder->set_attribute(html::ATTR_CLASS, tool::wchars::from_cstr(c.set_class), nullptr);
    // The span's handle is dropped at the end of this line; the holder keeps the span alive, so
    // the bare pointer stays valid.
    html::element* parent = c.through_span ? add(tag_span, holder.ptr()).ptr() : holder.ptr();
    handle<html::element> p = add(tag_p, parent);
    html::style* set_style = resolve(holder.ptr());
    // The set's own element still takes the document's rules.
    EXPECT_EQ(set_style->box.width, html::length_spec(html::LU_PX, 7000));
    // The mode is recorded on the holder, 1 for isolated and 0 for open, and is checked again on
    // the paragraph below, which must have it even when a span lies between.
    EXPECT_EQ(set_style->paragraph.style_set_mode, c.mode);
    // The declaration is spent on the mode.
    EXPECT_NE(set_style->paragraph.content_isolate, 1);
    html::style* s = resolve(p.ptr());
    EXPECT_EQ(s->character.font_weight, 700);  // the set's rule
    EXPECT_EQ(s->character.color == red, c.red);
    EXPECT_EQ(s->paragraph.style_set_mode, c.mode);
  }
}

TEST_F(sheets, page_rules_restyle_a_control_over_its_master_set) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"#gone { display: none } .roomy { padding: 60px } button { color: rgb(1, 2, 3) } "
      u".flat { appearance: none }")));
  // Null for id or class leaves that attribute unset. The callers drop the returned handle at
  // once, but the body holds the button and the button its style, so the style pointers below stay
  // valid.
  auto button = [&](const char16_t* id, const char16_t* class_name) {
    handle<html::element> b = add(html::TAG_BUTTON);
    if (id) b->set_attribute(html::ATTR_ID, tool::wchars::from_cstr(id), nullptr);
    if (class_name) b->set_attribute(html::ATTR_CLASS, tool::wchars::from_cstr(class_name), nullptr);
    return b;
  };
  // A default length stands for a side that no rule has set.
  const html::length_spec none;
  html::style* plain = resolve(button(nullptr, nullptr).ptr());
  // The set's look stays for what the page does not set.
  EXPECT_NE(plain->box.padding[html::side_left], none);
  // The behavior comes from the control's own set, since the page's rules do not mention one.
  EXPECT_EQ(plain->box.behavior, tool::string("button"));
  // An element rule wins over the set's :root colour.
  EXPECT_EQ(plain->character.color.to_argb(), gool::argb(1, 2, 3, 255));
  // Display 0 is none. The page's id rule has to win over the display that the control would
  // otherwise have.
  EXPECT_EQ(resolve(button(u"gone", nullptr).ptr())->box.display, 0);
  // The page asks for 60px, stored as 60000.
  EXPECT_EQ(resolve(button(nullptr, u"roomy").ptr())->box.padding[html::side_left],
            html::length_spec(html::LU_PX, 60000));
  // appearance: none keeps the base set's behavior and drops the themed look.
  html::style* flat = resolve(button(nullptr, u"flat").ptr());
  EXPECT_EQ(flat->box.behavior, tool::string("button"));
  // With the themed look dropped the padding is unset, while the plain button above has one. The
  // behavior, checked on the line before, must stay or the control would stop being a button.
  EXPECT_EQ(flat->box.padding[html::side_left], none);
}

TEST_F(sheets, style_variants_apply_the_chosen_parts_and_pass_over_the_current_style) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"div.v { color: red; width: 5px; height: 6px !important }")));
  handle<html::element> el = add(html::TAG_DIV);
  el->set_attribute(html::ATTR_CLASS, tool::wchars(u"v"), nullptr);
  // The colour is read from a normal resolve, before the style is altered, and serves as the mark
  // of "the rule was applied".
  const html::color_value red = resolve(el.ptr())->character.color;
  // A current style that drifted from the rules (as a runtime change would).
  handle<html::style> drifted = html::make_private_copy(*el->current_style.ptr());
  drifted->character.color = html::color_value::literal(0x00FF0000u);
  drifted->box.width = html::length_spec(html::LU_PX, 1000);
  drifted->box.height = html::length_spec(html::LU_PX, 1000);
  // Both pointers are replaced, so the element shows the altered values wherever the variant code
  // starts from. The rules would give red, 5px and 6px; the copy holds another colour and 1px
  // twice.
  el->current_style = drifted.ptr();
  el->used_style = drifted.ptr();

  struct variant_case {
    const char* name;
    uint32_t parts;
    int32_t pass;
    bool color_again, width_again, height_again;
  };
  // Pass 0 applies normal declarations, 1 important ones and 2 both. The height is declared
  // important, so the row with box parts and pass 0 brings back the width alone, and the one with
  // pass 1 the height alone.
  const variant_case cases[] = {
      {"character, normal", html::part_character, 0, true, false, false},
      {"box, normal", html::part_box, 0, false, true, false},
      {"box, important", html::part_box, 1, false, false, true},
      {"everything, both passes", html::part_all, 2, true, true, true},
  };
  for (const variant_case& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> variant = html::compute_style_variant(*el, v.ptr(), int32_t(c.parts), c.pass);
    ASSERT_TRUE(variant);
    // A field comes back to the rule's value only if its part and pass were chosen. Comparing with
    // the expected flag also fails a variant that applies too much.
    EXPECT_EQ(variant->character.color == red, c.color_again);
    EXPECT_EQ(variant->box.width == html::length_spec(html::LU_PX, 5000), c.width_again);
    EXPECT_EQ(variant->box.height == html::length_spec(html::LU_PX, 6000), c.height_again);
    // Interned: asking again gives the same record.
    EXPECT_EQ(html::compute_style_variant(*el, v.ptr(), int32_t(c.parts), c.pass), variant);
  }
  // The element keeps its own styles.
  EXPECT_EQ(el->current_style.ptr(), drifted.ptr());
  // Computing a variant must leave the element untouched; a caller that wants the variant has to
  // use the returned handle.
  EXPECT_EQ(el->used_style.ptr(), drifted.ptr());
}

// A styled element carries the ready mark, a sibling styled for the first
// time not yet: the sibling shares the style unless a rule tested the mark.
TEST_F(sheets, the_ready_mark_keeps_a_sibling_from_sharing_only_when_a_rule_tests_it) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(u"li.r:ready { color: red }")));
  const html::color_value red(gool::argb(255, 0, 0, 255));
  for (const char16_t* cls : {u"r", u"p"}) {
    SCOPED_TRACE(narrow(tool::wchars::from_cstr(cls)));
    handle<html::element> list = add(html::TAG_UL);
    handle<html::element> first = add(html::TAG_LI, list.ptr());
    first->set_attribute(html::ATTR_CLASS, tool::wchars::from_cstr(cls), nullptr);
    resolve(first.ptr());
    // The mark is set by the first resolve itself, after the rules were matched, so that first
    // style was computed without it.
    ASSERT_TRUE(first->state.has_low(html::STATE_READY));
    // Styled again with the mark: the rule now holds for it.
    first->drop_style();
    // Class "r" is the one the rule names. With class "p" the rule never gets as far as the mark,
    // and sharing is allowed.
    const bool tested = *cls == u'r';
    EXPECT_EQ(resolve(first.ptr())->character.color == red, tested);
    handle<html::element> second = add(html::TAG_LI, list.ptr());
    second->set_attribute(html::ATTR_CLASS, tool::wchars::from_cstr(cls), nullptr);
    html::style* s = resolve(second.ptr());
    // The second item is styled for the first time and has no mark yet, so it must not be red in
    // either round, although its equal sibling is red in the first.
    EXPECT_NE(s->character.color, red);
    EXPECT_EQ(s == first->used_style.ptr(), !tested);
  }
}

// A list item whose state flips takes the style an equal sibling got in
// that state, where its previous sibling (in the other state) offers none;
// not across attributes, and not once the list itself was restyled.
TEST_F(sheets, a_flipped_state_finds_a_siblings_style_until_the_parent_is_restyled) {
  handle<html::element> sheet = style_element(nullptr, 1);
  // The colour depends on the list's class as well as on the item's state. The rule for ".x" is
  // important, so an item with that class must end up lime whatever its siblings have.
  ASSERT_TRUE(html::apply_style_element(
      *doc, sheet.ptr(),
      tool::wchars(u"ul.a li:current { color: red } ul.b li:current { color: blue } ul li.x:current { color: lime !important }")));
  const html::color_value red(gool::argb(255, 0, 0, 255)), blue(gool::argb(0, 0, 255, 255)),
      lime(gool::argb(0, 255, 0, 255));
  handle<html::element> list = add(html::TAG_UL);
  list->set_attribute(html::ATTR_CLASS, tool::wchars(u"a"), nullptr);
  handle<html::element> items[4];
  for (auto& item : items) item = add(html::TAG_LI, list.ptr());
  items[3]->set_attribute(html::ATTR_CLASS, tool::wchars(u"x"), nullptr);
  for (auto& item : items) resolve(item.ptr());
  // Changes the state bits directly, without a view, so nothing is restyled on its own; the lambda
  // drops the style and resolves it again.
  auto flip = [&](html::element* item, bool on) {
    if (on) item->state.add(html::STATE_CURRENT, 0);
    else item->state.remove(html::STATE_CURRENT, 0);
    item->drop_style();
    return resolve(item)->character.color;
  };
  EXPECT_EQ(flip(items[1].ptr(), true), red);
  // Switched back, so the item before the next one is no longer in the current state and cannot
  // lend a red style when the next one flips.
  EXPECT_NE(flip(items[1].ptr(), false), red);
  EXPECT_EQ(flip(items[2].ptr(), true), red);
  // The item differs in its class. Taking over the red style computed for its siblings would be
  // wrong, and lime shows that it was matched for itself.
  EXPECT_EQ(flip(items[3].ptr(), true), lime);
  EXPECT_NE(flip(items[2].ptr(), false), red);
  // The list's class changes what its items' rules see.
  list->set_attribute(html::ATTR_CLASS, tool::wchars(u"b"), nullptr);
  // The list needs a new style before its items do, because their rules test its class.
  list->drop_style();
  for (auto& item : items) {
    item->drop_style();
    resolve(item.ptr());
  }
  // The item was red in this same state under the old class. A red result here would mean that a
  // style from before the list's restyle was used again.
  EXPECT_EQ(flip(items[2].ptr(), true), blue);
}

// What the matcher records on elements, and the restyles it narrows.
struct restyle_words : sheets {
  handle<html::element> list, h, plain, n1, n2, s, t, g, mid, u;
  void SetUp() override {
    sheets::SetUp();
    handle<html::element> sheet = style_element(nullptr, 1);
    // Four rules, one for each kind of test: a state, a position, the next sibling and a later
    // sibling. Changing a rule changes the marks the tests expect on the items.
    ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
        u"li.h:hover { color: red } li.n:nth-child(odd) { color: blue } "
        u".s + .t { color: green } .g ~ .u { color: yellow }")));
    list = add(html::TAG_UL);
    // The three arrays run in parallel: entry i of the classes, ids and slots describes one item.
    // An empty string leaves the attribute unset. The order is also the order in the list, which
    // makes the "n" items children 3 and 4, odd and even.
    const char16_t* classes[] = {u"h", u"", u"n", u"n", u"s", u"t", u"g", u"", u"u"};
    // The two "n" items are equal siblings: no id.
    const char16_t* ids[] = {u"h", u"plain", u"", u"", u"s", u"t", u"g", u"mid", u"u"};
    handle<html::element>* slots[] = {&h, &plain, &n1, &n2, &s, &t, &g, &mid, &u};
    for (int i = 0; i < 9; ++i) {
      *slots[i] = add(html::TAG_LI, list.ptr());
      if (*classes[i]) (*slots[i])->set_attribute(html::ATTR_CLASS, tool::wchars::from_cstr(classes[i]), nullptr);
      if (*ids[i]) (*slots[i])->set_attribute(html::ATTR_ID, tool::wchars::from_cstr(ids[i]), nullptr);
    }
    // Styles are computed once the whole list stands with its attributes, so positions and
    // siblings are final when the rules are matched.
    for (auto* slot : slots) resolve(slot->ptr());
  }
};

TEST_F(restyle_words, the_matcher_records_what_rules_tested) {
  struct flag_case {
    const char* name;
    html::element* el;
    uint32_t flags;
    uint32_t state;
  };
  // Flags are compared exactly, so an item marked without need fails as much as one not marked.
  // The "mid" item matches no rule, but a change of it could matter to "u", as the "~" search runs
  // across it.
  const flag_case cases[] = {
      {"state test", h.ptr(), 0, html::STATE_HOVER},
      {"nothing tested", plain.ptr(), 0, 0},
      {"position test", n2.ptr(), html::RF_STRUCTURE_DEPENDENT, 0},
      {"+ left side", s.ptr(), html::RF_NEXT_SIBLING_DEPENDENT, 0},
      {"+ right side", t.ptr(), html::RF_STRUCTURE_DEPENDENT, 0},
      {"~ passes it", mid.ptr(), html::RF_NEXT_SIBLING_DEPENDENT, 0},
      {"~ right side", u.ptr(), html::RF_STRUCTURE_DEPENDENT, 0},
      {"their parent", list.ptr(), html::RF_HAS_STRUCTURE_DEPENDENT_CHILD, 0},
  };
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.el->restyle_flags, c.flags);
    EXPECT_EQ(c.el->state_used_by_styles.low, c.state);
  }
  // Equal siblings with a position rule are told apart, not shared.
  EXPECT_NE(n1->used_style.ptr(), n2->used_style.ptr());
  // Child 3 is odd and takes the blue rule, child 4 does not, although the two have the same tag
  // and class.
  EXPECT_NE(n1->used_style->character.color, n2->used_style->character.color);
}

// Siblings of other tags often take turns: a sibling of the element's tag
// a few places back lends its record, unless a rule tells them apart.
TEST_F(sheets, a_sibling_of_the_same_tag_a_few_places_back_lends_its_record) {
  handle<html::element> sheet = style_element(nullptr, 1);
  // The rules are chosen so that paragraphs without the class can share, while "p.after", list
  // items and b elements each meet a rule that looks at siblings or position.
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"p { color: blue } h1 + p.after { color: red } li:nth-child(3) { width: 5px } i ~ b { height: 3px }")));
  const int32_t tag_p = html::tag_id(tool::string("p"), false), tag_h1 = html::tag_id(tool::string("h1"), false);
  const int32_t tag_i = html::tag_id(tool::string("i"), false), tag_b = html::tag_id(tool::string("b"), false);
  // Paragraphs between lists and tables, none after a heading.
  handle<html::element> p1 = add(tag_p), ul1 = add(html::TAG_UL), t1 = add(html::TAG_TABLE), p2 = add(tag_p);
  handle<html::element> ul2 = add(html::TAG_UL), p3 = add(tag_p);
  // Put between p2 and the later paragraph, this class makes the nearest paragraph differ. The
  // later one then gets no lender, although p2 further back has equal attributes.
  p3->set_attribute(html::ATTR_CLASS, tool::wchars(u"x"), nullptr);
  handle<html::element> far = add(tag_p);
  // Five elements are placed in between, so the nearest equal paragraph is six places back and out
  // of reach of the search.
  for (int32_t tag : {html::TAG_UL, html::TAG_TABLE, html::TAG_UL, html::TAG_TABLE, html::TAG_UL}) add(tag);
  handle<html::element> too_far = add(tag_p);
  // A heading's sibling combinator marks the paragraphs it tested.
  handle<html::element> h = add(tag_h1), q1 = add(tag_p), ol = add(html::TAG_OL), q2 = add(tag_p);
  for (html::element* q : {q1.ptr(), q2.ptr()}) q->set_attribute(html::ATTR_CLASS, tool::wchars(u"after"), nullptr);
  // Position rules on list items, a general sibling rule on b.
  handle<html::element> list = add(html::TAG_UL);
  // In their list the two li elements are children 1 and 3, and the rule for the third child sets
  // a width on the second of them. Likewise b1 stands before the i element and b2 after it, so
  // only b2 gets the height.
  handle<html::element> li1 = add(html::TAG_LI, list.ptr()), s1 = add(html::TAG_DIV, list.ptr());
  handle<html::element> li2 = add(html::TAG_LI, list.ptr());
  handle<html::element> b1 = add(tag_b, list.ptr()), i1 = add(tag_i, list.ptr()), b2 = add(tag_b, list.ptr());
  (void)h, (void)ol, (void)s1, (void)i1, (void)ul1, (void)t1, (void)ul2;
  for (const auto& c : body->children)
    if (c->is_element()) resolve(static_cast<html::element*>(c.ptr()));
  // Resolved after the body's own children, so the list that holds them already has its style.
  for (html::element* e : {li1.ptr(), s1.ptr(), li2.ptr(), b1.ptr(), i1.ptr(), b2.ptr()}) resolve(e);

  struct share_case {
    const char* name;
    html::element* el;
    html::element* lender;  // null: none
  };
  const share_case cases[] = {
      {"two places back", p2.ptr(), p1.ptr()},
      {"other attributes", p3.ptr(), nullptr},
      {"past one that differs", far.ptr(), nullptr},
      {"beyond the steps looked at", too_far.ptr(), nullptr},
      {"sibling combinator tested", q2.ptr(), nullptr},
      {"position tested", li2.ptr(), nullptr},
      {"general sibling tested", b2.ptr(), nullptr},
  };
  for (const share_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The search returns the lender's record itself, not the lender. It is asked once everything
    // is styled, so the marks left by the sibling and position rules are in place.
    EXPECT_EQ(html::find_style_share_sibling(*c.el, v.ptr()), c.lender ? c.lender->used_style.ptr() : nullptr);
  }
  // What the rules tell apart stays apart.
  EXPECT_EQ(q1->used_style->character.color, html::color_value(gool::argb(255, 0, 0, 255)));
  EXPECT_EQ(q2->used_style->character.color, html::color_value(gool::argb(0, 0, 255, 255)));
  EXPECT_NE(li1->used_style->box.width, li2->used_style->box.width);
  EXPECT_NE(b1->used_style->box.height, b2->used_style->box.height);
  // The search above only offers a record; here the paragraph must really have taken it when it
  // was resolved.
  EXPECT_EQ(p2->used_style.ptr(), p1->used_style.ptr());
}

// Cousins (no sibling to lend a record) with equal rules under equal
// parents take the record computed first; whatever else tells them apart
// must still do so.
TEST_F(sheets, equal_rules_under_equal_parents_give_one_record_and_nothing_else_does) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"div.a { color: red } div.b { color: blue } p { margin-left: 2em } p.x { color: lime }")));
  const int32_t tag_p = html::tag_id(tool::string("p"), false);
  const html::color_value red(gool::argb(255, 0, 0, 255)), blue(gool::argb(0, 0, 255, 255)),
      lime(gool::argb(0, 255, 0, 255));
  handle<html::element> divs[4];
  handle<html::element> ps[4];
  // Three divs have class "a" and the fourth "b". Their paragraphs have no siblings, so sharing
  // between them cannot come from the sibling search.
  for (int32_t i = 0; i < 4; ++i) {
    divs[i] = add(html::TAG_DIV);
    divs[i]->set_attribute(html::ATTR_CLASS, tool::wchars(i == 3 ? u"b" : u"a"), nullptr);
    ps[i] = add(tag_p, divs[i].ptr());
  }
  // The attribute itself declares an alignment, so this paragraph differs from its cousins
  // although the same sheet rules match.
  ps[2]->set_attribute(html::ATTR_ALIGN, tool::wchars(u"right"), nullptr);
  // Drops and recomputes an element and its direct element children, the element first because the
  // children inherit from it. It goes one level deep, which is all this tree has.
  auto restyle = [&](html::element* el) {
    el->drop_style();
    for (const auto& c : el->children)
      if (c->is_element()) static_cast<html::element*>(c.ptr())->drop_style();
    resolve(el);
    for (const auto& c : el->children)
      if (c->is_element()) resolve(static_cast<html::element*>(c.ptr()));
  };
  for (auto& d : divs) restyle(d.ptr());
  // Reads the style at the time of the call. Records are replaced from case to case, so a pointer
  // kept from earlier could be out of date.
  auto colour = [&](int32_t i) { return ps[i]->used_style->character.color; };
  auto align = [&](int32_t i) { return ps[i]->used_style->paragraph.text_align; };

  EXPECT_EQ(ps[1]->used_style.ptr(), ps[0]->used_style.ptr());
  EXPECT_EQ(colour(3), blue);  // another parent record
  EXPECT_NE(align(2), align(0));  // the element's own attribute declares
  // The colour is still inherited from the div; the attribute changes the alignment and nothing
  // else.
  EXPECT_EQ(colour(2), red);

  struct change_case {
    const char* name;
    std::function<void()> change;
    html::element* restyled;
    std::function<bool()> holds;
  };
  // The cases run in order and build on one another. The inline style given to the first paragraph
  // stays, for instance, so the later cases compare with the colour of paragraph 2, which is still
  // red.
  const change_case cases[] = {
      {"a class the rules test", [&] { ps[1]->set_attribute(html::ATTR_CLASS, tool::wchars(u"x"), nullptr); },
       ps[1].ptr(), [&] { return colour(1) == lime && colour(0) == red; }},
      {"the class removed", [&] { ps[1]->remove_attribute(html::ATTR_CLASS, nullptr); }, ps[1].ptr(),
       [&] { return colour(1) == red && ps[1]->used_style.ptr() == ps[0]->used_style.ptr(); }},
      {"an attribute declaring as a cousin's does", [&] { ps[1]->set_attribute(html::ATTR_ALIGN, tool::wchars(u"right"), nullptr); },
       ps[1].ptr(), [&] { return align(1) == align(2) && align(1) != align(0); }},
      {"an attribute declaring otherwise", [&] { ps[1]->set_attribute(html::ATTR_ALIGN, tool::wchars(u"center"), nullptr); },
       ps[1].ptr(), [&] { return align(1) != align(2) && align(1) != align(0); }},
      {"the attribute removed", [&] { ps[1]->remove_attribute(html::ATTR_ALIGN, nullptr); }, ps[1].ptr(),
       [&] { return ps[1]->used_style.ptr() == ps[0]->used_style.ptr(); }},
      {"an inline style", [&] { html::set_runtime_style_text(*ps[0], tool::chars("color"), tool::wchars(u"lime")); },
       ps[0].ptr(), [&] { return colour(0) == lime && colour(1) == red; }},
      {"the parent restyled", [&] { divs[1]->set_attribute(html::ATTR_CLASS, tool::wchars(u"b"), nullptr); },
       divs[1].ptr(), [&] { return colour(1) == blue && colour(2) == red; }},
      {"the parent restyled back", [&] { divs[1]->set_attribute(html::ATTR_CLASS, tool::wchars(u"a"), nullptr); },
       divs[1].ptr(), [&] { return colour(1) == red && colour(3) == blue; }},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // Only the named element and its children are restyled, so the others show whether a change
    // leaked into a record they share.
    restyle(c.restyled);
    EXPECT_TRUE(c.holds());
  }

  // A sheet added later changes what the same rules under the same parent
  // give.
  handle<html::element> later = style_element(nullptr, 2);
  ASSERT_TRUE(html::apply_style_element(*doc, later.ptr(), tool::wchars(u"div p { color: lime }")));
  // The new rule "div p" sets the colour on the paragraphs directly. A remembered record from
  // before the sheet would still give the inherited red or blue; both kinds of parent are checked
  // for lime.
  for (auto& d : divs) restyle(d.ptr());
  EXPECT_EQ(colour(3), lime);
  EXPECT_EQ(colour(1), lime);
}

// A rule testing an element's children tells equal siblings apart: the
// second, without the child, does not take the first one's style.
TEST_F(sheets, a_test_of_the_children_keeps_a_sibling_from_sharing) {
  handle<html::element> sheet = style_element(nullptr, 1);
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(u"p:has-child-of-type(i) { color: red }")));
  const int32_t tag_p = html::tag_id(tool::string("p"), false);
  const html::color_value red(gool::argb(255, 0, 0, 255));
  handle<html::element> with = add(tag_p), without = add(tag_p);
  add(html::tag_id(tool::string("i"), false), with.ptr());
  resolve(with.ptr());
  // Resolved after its sibling, which is then red and has the same tag and attributes, so sharing
  // by those alone would make this one red as well.
  resolve(without.ptr());
  EXPECT_EQ(with->used_style->character.color, red);
  EXPECT_NE(without->used_style->character.color, red);
}

// Children of equal sibling parents (a bold word in each paragraph) take
// the record the first one got, unless a rule tells the parents apart by
// position, by sibling or by their children; a parent state the rules
// tested restyles the child that took the record too.
TEST(twin_parents, children_share_only_what_no_rule_tells_apart) {
  const int32_t tag_p = html::tag_id(tool::string("p"), false);
  const int32_t tag_b = html::tag_id(tool::string("b"), false);
  const int32_t tag_i = html::tag_id(tool::string("i"), false);
  const html::color_value red(gool::argb(255, 0, 0, 255));
  struct twin_case {
    const char* name;
    const char16_t* rules;
    bool first_red, second_red, shared;
  };
  // The style element is the body's first child, so the paragraphs are children 2 and 3.
  // nth-child(2) therefore selects the first paragraph, and last-child the second. The state rule
  // matches neither at first, which leaves the words free to share.
  const twin_case cases[] = {
      {"descendant rule", u"p b { color: red }", true, true, true},
      {"nth child", u"p:nth-child(2) b { color: red }", true, false, false},
      {"last child", u"p:last-child b { color: red }", false, true, false},
      {"adjacent sibling", u"p + p b { color: red }", false, true, false},
      {"general sibling", u"p ~ p b { color: red }", false, true, false},
      {"children tested", u"p:has-child-of-type(i) b { color: red }", true, false, false},
      {"parent state", u"p:checked b { color: red }", false, false, true},
  };
  for (const twin_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new view and document for each row, so that neither rules nor remembered records from one
    // row reach the next.
    handle<style_view> v(new style_view());
    handle<html::document> doc = html::document::create(tool::wchars(u"test://twins.htm"));
    handle<html::element> body = html::element::create(html::TAG_BODY);
    doc->attach_view(v.ptr());
    doc->append_child(body.ptr(), nullptr);
    handle<html::element> sheet = html::element::create(html::tag_id(tool::string("style"), false));
    body->append_child(sheet.ptr(), nullptr);
    ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars::from_cstr(c.rules)));
    // The sheet's element is the body's first child, the paragraphs its
    // second and third.
    handle<html::element> ps[2], bs[2];
    for (int32_t i = 0; i < 2; ++i) {
      ps[i] = html::element::create(tag_p);
      body->append_child(ps[i].ptr(), nullptr);
      bs[i] = html::element::create(tag_b);
      ps[i]->append_child(bs[i].ptr(), nullptr);
    }
    // The first paragraph holds an <i> too: rules testing children tell it apart.
    ps[0]->append_child(html::element::create(tag_i).ptr(), nullptr);
    auto resolve = [&](html::element* el) { return html::resolve_style(*el, v.ptr(), doc.ptr(), true, false); };
    // Both paragraphs are styled before either word, so what the rules tested on the parents is
    // known when the second word looks for a record to take.
    for (auto& p : ps) resolve(p.ptr());
    for (auto& b : bs) resolve(b.ptr());
    EXPECT_EQ(bs[0]->used_style->character.color == red, c.first_red);
    EXPECT_EQ(bs[1]->used_style->character.color == red, c.second_red);
    EXPECT_EQ(bs[1]->used_style.ptr() == bs[0]->used_style.ptr(), c.shared);
    // Whatever path styled it, a state a rule tests on the parent restyles it.
    if (std::string(c.name) == "parent state") {
      // The second word may have taken the first one's record without its own rules being matched.
      // The test of the parent's state must still be noted on the second paragraph, or a state
      // change there would restyle nothing.
      EXPECT_TRUE(ps[1]->style_depends_on_state(html::STATE_CHECKED, 0));
      ps[1]->state.low |= html::STATE_CHECKED;
      ps[1]->drop_style();
      bs[1]->drop_style();
      resolve(ps[1].ptr());
      resolve(bs[1].ptr());
      EXPECT_EQ(bs[1]->used_style->character.color, red);
      // The first word's paragraph was not checked. It would turn red too if the shared record had
      // been changed in place and not replaced for the second word.
      EXPECT_NE(bs[0]->used_style->character.color, red);
    }
  }
}

// Inputs whose hashes meet in one set are all kept, up to the set's
// ways; one more replaces the least recently used of them.
TEST(computed_style_memo, inputs_meeting_in_one_set_are_all_kept) {
  html::computed_style_memo memo;
  html::cascade_list list;
  std::vector<handle<html::style>> parents, records;
  // The inputs differ in the parent record alone, so the parent's address decides which set they
  // fall into. The vectors hold handles, and when they grow the records themselves stay where they
  // are.
  auto inputs_for = [&](size_t i) {
    return html::computed_style_memo::inputs{nullptr, parents[i].ptr(), html::TAG_DIV, &list, nullptr, -1};
  };
  // Parent records until ways + 1 of them share the first one's set.
  std::vector<size_t> same_set;
  // The loop tries new parents until enough of them meet in the first one's set. Index 0 is
  // compared with itself and so is the first entry. The cap of 100000 ends the search if the hash
  // never brings them together.
  for (size_t i = 0; same_set.size() < size_t(html::computed_style_memo::ways) + 1 && i < 100000; ++i) {
    parents.push_back(handle<html::style>(new html::style()));
    records.push_back(handle<html::style>(new html::style()));
    if (html::computed_style_memo::set_of(inputs_for(i)) == html::computed_style_memo::set_of(inputs_for(0)))
      same_set.push_back(i);
  }
  // Stops here if the cap was reached; the lines below take the last entry as the one too many and
  // rely on the exact number.
  ASSERT_EQ(same_set.size(), size_t(html::computed_style_memo::ways) + 1);
  const size_t first = same_set[0], extra = same_set.back();
  // Fills the set exactly, leaving out the last entry, which is kept back to force a replacement.
  for (size_t k = 0; k + 1 < same_set.size(); ++k) memo.remember(inputs_for(same_set[k]), records[same_set[k]].ptr());
  // Alternating between them finds every one.
  for (int32_t round = 0; round < 2; ++round)
    for (size_t k = 0; k + 1 < same_set.size(); ++k)
      EXPECT_EQ(memo.find(inputs_for(same_set[k])), records[same_set[k]].ptr());
  // The first is used again: the second, now least recent, gives room.
  EXPECT_EQ(memo.find(inputs_for(first)), records[first].ptr());
  // The extra input has not been remembered yet. A failed lookup must also leave the set as it is,
  // for the order of use decides what the next line replaces.
  EXPECT_EQ(memo.find(inputs_for(extra)), nullptr);
  memo.remember(inputs_for(extra), records[extra].ptr());
  EXPECT_EQ(memo.find(inputs_for(extra)), records[extra].ptr());
  EXPECT_EQ(memo.find(inputs_for(first)), records[first].ptr());
  // The rounds above used the entries in order, and the first was then used once more. That left
  // the second as the oldest, so it is the one replaced.
  EXPECT_EQ(memo.find(inputs_for(same_set[1])), nullptr);
  for (size_t k = 2; k + 1 < same_set.size(); ++k)
    EXPECT_EQ(memo.find(inputs_for(same_set[k])), records[same_set[k]].ptr());
  // A restyle from the root lapses them all.
  ++html::styled_subtree_restyles;
  // The entries are still in the memo but are not returned once the global count has moved on, so
  // a memo needs no call of its own to be emptied.
  EXPECT_EQ(memo.find(inputs_for(first)), nullptr);
}

// Remembered records lapse when a styled element with element children
// drops its style (as a restyle from the root after a sheet change does),
// not when an element never styled does (as each insertion into a
// document being built does).
TEST_F(sheets, remembered_records_outlive_drops_of_unstyled_elements_only) {
  html::computed_style_memo memo;
  html::cascade_list list;
  handle<html::style> parent(new html::style()), record(new html::style());
  // The same inputs are used for each lookup below, so a null result means that the entry lapsed
  // and not that the key differs.
  const html::computed_style_memo::inputs in{doc.ptr(), parent.ptr(), html::TAG_DIV, &list, nullptr, -1};
  memo.remember(in, record.ptr());

  handle<html::element> outer = add(html::TAG_DIV);
  handle<html::element> inner = add(html::TAG_DIV, outer.ptr());
  // The outer element has a child but has not been resolved yet, so no style could have been
  // inherited from it and the entry stays.
  outer->drop_style();
  EXPECT_EQ(memo.find(in), record.ptr());

  resolve(outer.ptr());
  resolve(inner.ptr());
  inner->drop_style();  // styled, but childless
  EXPECT_EQ(memo.find(in), record.ptr());
  // Now both conditions hold: the element is styled and has an element child. The memo is not
  // passed to drop_style, so the lapse has to come through state that both can see.
  outer->drop_style();
  EXPECT_EQ(memo.find(in), nullptr);
}

// A value found on an ancestor two levels up is the element's own: the
// records between may be one shared record, so the rules and the parent
// alone do not tell what the value was.
TEST_F(sheets, a_record_that_read_an_ancestors_variable_is_not_lent) {
  handle<html::element> sheet = style_element(nullptr, 1);
  // The paragraph's rule is the same in both trees and the span between declares nothing; only the
  // variable on the outer div differs.
  ASSERT_TRUE(html::apply_style_element(*doc, sheet.ptr(), tool::wchars(
      u"div.r { var(c): #ff0000 } div.b { var(c): #0000ff } p { color: var(c) }")));
  const int32_t tag_p = html::tag_id(tool::string("p"), false), tag_span = html::tag_id(tool::string("span"), false);
  handle<html::element> ps[2];
  for (int32_t i = 0; i < 2; ++i) {
    handle<html::element> d = add(html::TAG_DIV);
    d->set_attribute(html::ATTR_CLASS, tool::wchars(i == 0 ? u"r" : u"b"), nullptr);
    handle<html::element> middle = add(tag_span, d.ptr());
    ps[i] = add(tag_p, middle.ptr());
    // Resolving the paragraph styles the div and the span above it too. The second paragraph comes
    // later, so a record lent from the first would show here as red in place of blue.
    resolve(ps[i].ptr());
  }
  EXPECT_EQ(ps[0]->used_style->character.color, html::color_value(gool::argb(255, 0, 0, 255)));
  EXPECT_EQ(ps[1]->used_style->character.color, html::color_value(gool::argb(0, 0, 255, 255)));
}

TEST_F(restyle_words, state_changes_restyle_only_what_tested_the_bits) {
  v->clear();
  // Returns true because the state did change. That no rule tests hover on this item affects the
  // restyle, not the result.
  EXPECT_TRUE(plain->set_state(v.ptr(), html::STATE_HOVER));
  EXPECT_TRUE(v->only("add_to_update").empty());
  EXPECT_TRUE(h->set_state(v.ptr(), html::STATE_FOCUS));  // no rule tests focus
  EXPECT_TRUE(v->only("add_to_update").empty());
  EXPECT_TRUE(h->set_state(v.ptr(), html::STATE_HOVER));
  EXPECT_EQ(v->only("add_to_update").size(), 1u);
  v->clear();
  // Taking the state away matters to the rule as much as setting it, so it costs one update as
  // well.
  EXPECT_TRUE(h->clear_state(v.ptr(), html::STATE_HOVER));
  EXPECT_EQ(v->only("add_to_update").size(), 1u);
}

TEST_F(restyle_words, sibling_and_child_list_changes_restyle_the_dependents) {
  // An attribute of g reaches u across mid ("~"), not only the next sibling.
  v->clear();
  // The view is passed this time, as the restyles to be checked are requests made to it.
  g->set_attribute(html::ATTR_CLASS, tool::wchars(u"x"), v.ptr());
  std::vector<std::string> restyled = v->only("queue_restyle");
  EXPECT_NE(std::find(restyled.begin(), restyled.end(), "queue_restyle(li#u.u,0)"), restyled.end());
  // Removing a child restyles the earlier siblings with position rules too.
  v->clear();
  mid->remove(true, v.ptr());
  restyled = v->only("queue_restyle");
  // Both "n" items print as "li.n", so this shows that at least one of them was queued. The item
  // "h" stands before the removed child too, but has no position rule and must not be queued.
  EXPECT_NE(std::find(restyled.begin(), restyled.end(), "queue_restyle(li.n,0)"), restyled.end());
  EXPECT_EQ(std::find(restyled.begin(), restyled.end(), "queue_restyle(li#h.h,0)"), restyled.end());
  // A child inserted alone: it and the position-dependent siblings are
  // restyled, the others keep their styles.
  v->clear();
  handle<html::element> added = html::element::create(html::TAG_LI);
  // Inserted at the front, so the position of every later item moves by one, yet only those whose
  // rules look at the position need a new style.
  list->insert_child(0, added.ptr(), v.ptr());
  restyled = v->only("queue_restyle");
  EXPECT_NE(std::find(restyled.begin(), restyled.end(), "queue_restyle(li,0)"), restyled.end());
  EXPECT_NE(std::find(restyled.begin(), restyled.end(), "queue_restyle(li.n,0)"), restyled.end());
  EXPECT_EQ(std::find(restyled.begin(), restyled.end(), "queue_restyle(li#h.h,0)"), restyled.end());
  EXPECT_EQ(std::find(restyled.begin(), restyled.end(), "queue_restyle(li#plain,0)"), restyled.end());
  EXPECT_EQ(h->node_index(), 1);
  // Nine items less the removed one plus the new one make nine again, so the last item is at index
  // 8, and "h" moved from 0 to 1. The stored positions must follow both changes.
  EXPECT_EQ(u->node_index(), int32_t(list->children.length()) - 1);
}

TEST(tag_style_fixups, direction_lists_positioning_and_auto_margins) {
  using html::length_spec;
  const length_spec px1(html::LU_PX, 1000), px2(html::LU_PX, 2000), px3(html::LU_PX, 3000), px4(html::LU_PX, 4000);
  const length_spec none, auto_length(html::LU_KEYWORD, html::LK_AUTO);
  // The two functions are plain pointers, so the lambdas in the table cannot capture anything.
  // That is why the lengths they use are static variables.
  struct fixup_case {
    const char* name;
    int32_t tag;
    void (*prepare)(html::style&);
    void (*check)(const html::style&);
  };
  static length_spec a, b, c, d, empty, auto_kw;
  // Assigned on their own line and not in the declaration, because a static is initialised only
  // once while this runs each time the test does.
  a = px1, b = px2, c = px3, d = px4, empty = none, auto_kw = auto_length;
  const int32_t tag_menu = html::tag_id(tool::string("menu"), false);
  const fixup_case cases[] = {
      {"rtl list: the indent goes right", html::TAG_UL,
       [](html::style& s) { s.character.direction = html::direction_rtl; s.box.padding[html::side_left] = a; },
       [](const html::style& s) { EXPECT_EQ(s.box.padding[html::side_right], a); }},
      {"rtl menu too", tag_menu,
       [](html::style& s) { s.character.direction = html::direction_rtl; s.box.padding[html::side_left] = a; },
       [](const html::style& s) { EXPECT_EQ(s.box.padding[html::side_right], a); }},
      {"ltr list keeps its sides", html::TAG_OL, [](html::style& s) { s.box.padding[html::side_left] = a; },
       [](const html::style& s) { EXPECT_EQ(s.box.padding[html::side_right], empty); }},
      {"rtl list with a right padding keeps it", html::TAG_UL,
       [](html::style& s) {
         s.character.direction = html::direction_rtl;
         s.box.padding[html::side_left] = a;
         s.box.padding[html::side_right] = b;
       },
       [](const html::style& s) { EXPECT_EQ(s.box.padding[html::side_right], b); }},
      {"rtl div is no list", html::TAG_DIV,
       [](html::style& s) { s.character.direction = html::direction_rtl; s.box.padding[html::side_left] = a; },
       [](const html::style& s) { EXPECT_EQ(s.box.padding[html::side_right], empty); }},
      {"mapped rtl list padding is exchanged, not copied", html::TAG_UL,
       [](html::style& s) {
         s.character.direction = html::direction_rtl;
         // The mapping word holds fields of three bits: the lowest is for margins, the next for
         // padding and the third for border widths. 3u << 3 puts the value 3 into the padding
         // field.
         s.character.mapping = 3u << 3;
         s.box.padding[html::side_left] = a;
       },
       [](const html::style& s) {
         // The left side ends up unset because it took over the unset right side. This is what
         // sets an exchange apart from the plain right-to-left case, where only the right side is
         // checked.
         EXPECT_EQ(s.box.padding[html::side_left], empty);
         EXPECT_EQ(s.box.padding[html::side_right], a);
       }},
      {"right to left margins", html::TAG_DIV,
       [](html::style& s) {
         // The value 3 in the lowest field concerns the margins. Both sides are set to different
         // lengths, so a copy in one direction would show.
         s.character.mapping = 3;
         s.box.margin[html::side_left] = a;
         s.box.margin[html::side_right] = b;
       },
       [](const html::style& s) {
         EXPECT_EQ(s.box.margin[html::side_left], b);
         EXPECT_EQ(s.box.margin[html::side_right], a);
       }},
      {"vertical border widths rotate", html::TAG_DIV,
       [](html::style& s) {
         // The value 4 in the third field, bits 6 to 8, concerns the border widths. Four different
         // widths are used so that each can be followed to its new side: index 0 ends at the top,
         // 1 at the right, 2 at the bottom and 3 at the left.
         s.character.mapping = 4u << 6;
         s.box.border_width[0] = a, s.box.border_width[1] = b, s.box.border_width[2] = c, s.box.border_width[3] = d;
       },
       [](const html::style& s) {
         EXPECT_EQ(s.box.border_width[html::side_top], a);
         EXPECT_EQ(s.box.border_width[html::side_right], b);
         EXPECT_EQ(s.box.border_width[html::side_bottom], c);
         EXPECT_EQ(s.box.border_width[html::side_left], d);
       }},
      {"relative without offsets", html::TAG_DIV, [](html::style& s) { s.box.position = html::position_relative; },
       [](const html::style& s) {
         // With no offset set, left and top become an explicit zero in LU_PPX, which is not the
         // same as an unset length.
         EXPECT_EQ(s.box.left, length_spec(html::LU_PPX, 0));
         EXPECT_EQ(s.box.top, length_spec(html::LU_PPX, 0));
       }},
      {"relative with an offset keeps it", html::TAG_DIV,
       [](html::style& s) {
         s.box.position = html::position_relative;
         s.box.left = a;
       },
       [](const html::style& s) {
         EXPECT_EQ(s.box.left, a);
         // One offset is enough to stop the zeros: top stays unset and does not become 0.
         EXPECT_EQ(s.box.top, empty);
       }},
      {"relative with a right offset alone keeps left unset", html::TAG_DIV,
       [](html::style& s) {
         s.box.position = html::position_relative;
         s.box.right = a;
       },
       [](const html::style& s) {
         // A zero on the left would compete with the right offset, so the left side must stay
         // unset here.
         EXPECT_EQ(s.box.left, empty);
         EXPECT_EQ(s.box.right, a);
       }},
      {"auto side margins become 0.01 shares", html::TAG_DIV,
       [](html::style& s) {
         s.box.margin[html::side_left] = auto_kw;
         s.box.margin[html::side_right] = auto_kw;
         s.box.margin[html::side_top] = auto_kw;
       },
       [](const html::style& s) {
         // A flex share is kept in thousandths, so 10 stands for 0.01. The top margin keeps its
         // auto, as only the two sides are converted.
         EXPECT_EQ(s.box.margin[html::side_left], length_spec(html::LU_FLEX, 10));
         EXPECT_EQ(s.box.margin[html::side_right], length_spec(html::LU_FLEX, 10));
         EXPECT_EQ(s.box.margin[html::side_top], auto_kw);
       }},
  };
  for (const fixup_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    handle<html::element> el = html::element::create(fc.tag);
    handle<html::style> s(new html::style());
    fc.prepare(*s);
    // Runs on an element that is in no tree and has no view, so the outcome depends on the tag and
    // the prepared style alone.
    html::apply_tag_style_fixups(*el, nullptr, nullptr, *s);
    fc.check(*s);
  }
}

// Records what style change asks of the layout engine.
class layout_recording_element : public html::element {
 public:
  static handle<layout_recording_element> make(std::vector<std::string>* log) {
    return handle<layout_recording_element>(new layout_recording_element(log));
  }
  void remove_positioned(html::element*) override { log_->push_back("remove_positioned"); }
  void update_scrollbars_step(html::view*) override { log_->push_back("update_scrollbars_step"); }

 protected:
  // Protected, so that elements are created through make() and are held by a handle from the
  // start.
  explicit layout_recording_element(std::vector<std::string>* log) : element(html::TAG_DIV), log_(log) {}

 private:
  // Borrowed, not owned. The log has to outlive the elements; the test declares it first, so it is
  // destroyed last.
  std::vector<std::string>* log_;
};

TEST(style_change, positioning_and_scrollbar_styles_reach_the_layout) {
  std::vector<std::string> log;
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test://layout.htm"));
  doc->attach_view(v.ptr());
  handle<layout_recording_element> container = layout_recording_element::make(&log);
  // Both elements write to the same log, and an entry does not say which of them was called.
  handle<layout_recording_element> el = layout_recording_element::make(&log);
  doc->append_child(container.ptr(), nullptr);
  container->append_child(el.ptr(), nullptr);
  // Set by hand because no layout has run that would have registered the element with its
  // container.
  el->ensure_rare().positioned_ancestor = container.ptr();
  // Makes a new style, installs it as the current one and reports the change. The element keeps
  // the style alive after the local handle is gone.
  auto change_to = [&](int32_t position, const char* scrollbar) {
    handle<html::style> s(new html::style());
    s->box.position = position;
    s->paragraph.vertical_scrollbar = tool::string(scrollbar);
    el->current_style = s.ptr();
    html::on_style_changed(*el, v.ptr(), 0);
    // Lets the view work off what the change has posted, so that the log is complete before it is
    // read.
    v->pump();
  };
  // Becoming positioned, with no scrollbar style, must not call either of the two functions. It
  // also sets up the positioned state that the next change ends.
  change_to(html::position_absolute, "");
  EXPECT_TRUE(log.empty());
  // No longer positioned, and a scrollbar style: both reach the layout.
  change_to(html::position_static, "thin-bar");
  // The order counts: the element leaves its container's positioned list before the scrollbars are
  // updated.
  EXPECT_EQ(log, (std::vector<std::string>{"remove_positioned", "update_scrollbars_step"}));
  // Takes the view off the document while both still exist, before the local handles are released.
  doc->attach_view(nullptr);
}

}  // namespace
