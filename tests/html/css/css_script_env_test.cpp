/*
 * Runs short script expressions against a small element tree and compares each result as text. The
 * path is the same in most tests: a page supplies elements, compile turns the source into a
 * conduit, and eval evaluates it for one element and prints the value, with the error lines if
 * asked. The other tests go through element_context directly, or look at what a script left behind
 * in attributes, states or posted events. The constants finder, the element measures and the debug
 * output are global hooks, so whoever installs one must put the former state back before
 * returning, or later tests would see it.
 */
#include "html/css/css_script_env.h"

#include "html/css/element_context.h"
#include "html/css/element_measures.h"

#include <gtest/gtest.h>

#include <string>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/media.h"
#include "html/dom/names.h"
#include "html/values/eval_compiler.h"
#include "html/values/pixels.h"
#include "html/view/posted_event.h"
#include "tests/html/dom/fake_view.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

using tool::handle;

// A document with one div holding three paragraphs. The handles own the nodes for as long as the
// test runs, so raw pointers taken from them stay valid until the page is destroyed.
struct page {
  handle<html::document> doc = html::document::create(tool::wchars(u"x"));
  handle<test::recording_view> view = test::recording_view::create();
  handle<html::element> list = html::element::create(html::TAG_DIV);
  handle<html::element> items[3] = {html::element::create(html::TAG_P), html::element::create(html::TAG_P),
                                    html::element::create(html::TAG_P)};
  page() {
    doc->attach_view(view.ptr());
    doc->append_child(list.ptr(), nullptr);
    for (auto& item : items) list->append_child(item.ptr(), nullptr);
  }
};

// The name given here is what error messages print, with a line counted from 1: "sheet.css(1)" for
// text before the first newline. The compile result is dropped, so a test notices a bad expression
// only through what eval returns.
handle<tool::eval::conduit> compile(const char16_t* text) {
  handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("sheet.css"), 0, nullptr);
  tool::wchars t = tool::wchars::from_cstr(text);
  (void)comp.compile_script(t.start, t.size());
  return c;
}

// The result and the debug lines of one evaluation.
std::string eval(html::element* el, const char16_t* text, std::string* debug = nullptr) {
  // Collected afresh for each call and assigned, not appended, to the caller's string, so one
  // debug variable can serve several evaluations.
  std::string seen;
  tool::debug_output_handler capture;
  capture.parameter = &seen;
  capture.function = [](void* parameter, int subsystem, int severity, const char16_t* t, int32_t length) {
    // Other subsystems and severities are dropped, which lets tests compare the whole captured
    // text exactly. The lambda captures nothing; the target string reaches it through the
    // parameter pointer.
    if (subsystem == 1 && severity == 2) *static_cast<std::string*>(parameter) += tool::to_utf8(t, length).c_str();
  };
  // The former handler is put back right after the evaluation, because the capture points at the
  // local string and must not outlive it.
  tool::debug_output_handler old = tool::set_debug_output(capture);
  html::pixels converter(nullptr, nullptr, html::length_spec(), 200, 100);
  // The temporary handle from compile lives to the end of this statement, which keeps the conduit
  // alive during the evaluation.
  tool::value v = html::eval_style_expression(el, compile(text).ptr(), true, converter);
  tool::set_debug_output(old);
  if (debug) *debug = seen;
  // Undefined has to be told apart before the number conversion, which would otherwise print it
  // like a number. Lengths get the suffix "ppx"; the rest is read as an integer, so a true
  // comparison prints "1" and a false one "0".
  if (v.is_undefined()) return "undefined";
  if (v.is_length()) return std::to_string(v.length_as_int()) + "ppx";
  return std::to_string(v.get_int(0));
}

TEST(css_script_env, relatives_states_and_variables) {
  page p;
  html::element* third = p.items[2].ptr();
  (void)third->set_attribute(html::attribute_id("width"), tool::wchars(u"10px"), nullptr);
  // Indexes count from 1: the third paragraph gives 3, and child(0) below is null, not the first
  // child.
  EXPECT_EQ(eval(third, u"self:index"), "3");
  EXPECT_EQ(eval(p.list.ptr(), u"child(0) == null"), "1");
  EXPECT_EQ(eval(p.list.ptr(), u"child(1):index"), "1");
  EXPECT_EQ(eval(p.list.ptr(), u"children()"), "3");
  // The second paragraph has index 2, and the third has no next sibling, so the comparison adds 1:
  // 2 + 1 = 3.
  EXPECT_EQ(eval(third, u"previous():index + (next() == null)"), "3");
  EXPECT_EQ(eval(third, u"var(\"--gap\", 4)"), "4");
  // The attribute text "10px" is read as a length, so the sum stays a length: 10px + 5 gives 15
  // with the "ppx" suffix.
  EXPECT_EQ(eval(third, u"self.width + 5"), "15ppx");
  EXPECT_EQ(eval(third, u"self.missing == null"), "0");  // undefined compares as undefined
  EXPECT_EQ(eval(third, u"self:hover"), "0");
  // Here the answer equals null, unlike the missing attribute above, whose undefined does not. The
  // two kinds of "nothing" must stay distinct.
  EXPECT_EQ(eval(third, u"text-width() == null"), "1");
}

TEST(css_script_env, errors_give_zero_and_one_debug_line) {
  page p;
  std::string debug;
  EXPECT_EQ(eval(p.doc.ptr(), u"parent().width", &debug), "0");
  EXPECT_EQ(debug, "attempt to get/set attribute 'width' on null at (sheet.css(1))\n");
  EXPECT_EQ(eval(p.items[0].ptr(), u"\nfoo()", &debug), "0");
  EXPECT_EQ(debug, "function 'foo' not found at (sheet.css(2))\n");
}

TEST(css_script_env, element_objects_change_their_element) {
  page p;
  html::element* first = p.items[0].ptr();
  // A comma sequence yields its last value, here the unknown method call, which gives 0. The
  // assignment before it still takes effect, and the attribute holds the number as the text "5".
  EXPECT_EQ(eval(first, u"parent().mark = 5, parent().anything(1)"), "0");
  tool::ustring mark;
  ASSERT_TRUE(p.list->attributes.try_get(html::attribute_id("mark"), mark));
  EXPECT_EQ(mark, tool::ustring(u"5"));
  EXPECT_EQ(eval(first, u"parent():hover = true, parent():hover"), "1");
  // The function runs once, for the single parent, and changes the n of the surrounding script: 0
  // becomes 1.
  EXPECT_EQ(eval(first, u"n = 0, parent() -> @(e) n = n + 1, n"), "1");
}

// Setting the focus state asks the view to move the focus: a target-only
// request posted to the element, not the bare bit.
TEST(css_script_env, focus_set_by_a_script_becomes_a_focus_request) {
  page p;
  html::element* first = p.items[0].ptr();
  (void)eval(first, u"parent():focus = true");
  EXPECT_FALSE(p.list->state.has_low(html::STATE_FOCUS));
  // The queue is read under the view's lock. The guard is declared after the page, so it is
  // released before the view that owns the lock can go away.
  tool::cs_guard g(p.view->lock);
  ASSERT_EQ(p.view->posted_events.length(), 1);
  EXPECT_TRUE(p.view->posted_events[0]->target_only);
  EXPECT_EQ(p.view->posted_events[0]->get_target(), p.list.ptr());
  EXPECT_EQ(p.view->posted_events[0]->cmd(), 2u);
}

// Answers the script call "twice" with its argument doubled, and keeps a value.
class doubler final : public html::ctl {
 public:
  tool::string seen_name;
  tool::value stored;
  bool on_script_call(html::view*, html::element*, html::method_params& call) override {
    // Noted before the name is checked, so a test can also see the name of a call that was
    // declined.
    seen_name = call.name;
    if (!call.name.equals(tool::chars("twice", 5))) return false;
    // A call without arguments answers 0; twice(21) answers 42.
    call.result = tool::value::from_int(call.arguments.length() ? call.arguments[0].get_int(0) * 2 : 0);
    return true;
  }
  bool get_value(html::view*, html::element*, tool::value& out) override {
    out = stored;
    return true;
  }
  bool set_value(html::view*, html::element*, const tool::value& v) override {
    stored = v;
    return true;
  }
};

TEST(css_script_env, unknown_calls_go_to_the_behaviors) {
  page p;
  handle<doubler> behavior(new doubler());
  p.items[0]->behaviors = behavior.ptr();
  EXPECT_EQ(eval(p.items[0].ptr(), u"twice(21)"), "42");
  // The name is 1 + 100 = 101 characters long, but the behavior receives only its first 63. It
  // declines the call, and the result is 0.
  std::u16string long_call = u"a";
  for (int i = 0; i < 100; ++i) long_call += u"b";
  long_call += u"()";
  EXPECT_EQ(eval(p.items[0].ptr(), long_call.c_str()), "0");
  EXPECT_EQ(behavior->seen_name.length(), 63);
  // Evaluated on the second paragraph, so prev() is the one with the behavior: the set stores 5,
  // the get returns it, and 5 + 1 = 6.
  EXPECT_EQ(eval(p.items[1].ptr(), u"prev():value = 5, prev():value + 1"), "6");
}

// Style-set constants: "gap" is 12.
class gap_constant final : public tool::eval::const_resolver {
 public:
  // Returning false for other names lets the lookup go on to the media variables; "columns" in the
  // same expression depends on that.
  bool resolve(const char16_t* name, int32_t length, tool::value& out) override {
    if (!tool::wchars(name, length).equals(u"gap")) return false;
    out = tool::value::from_int(12);
    return true;
  }
};
// At namespace scope because the finder installed below captures nothing and hands out this
// object's address.
gap_constant the_constants;

// A view whose behaviors answer the function "tripled".
class behaving_view final : public test::recording_view {
 public:
  std::string seen_name;
  bool behaviors_media_var(html::media_var_query& q) override {
    seen_name = q.name;
    if (seen_name != "tripled") return false;
    // Without arguments the result is 0; tripled(5) gives 15.
    q.result = tool::value::from_int(q.argc ? q.argv[0].get_int(0) * 3 : 0);
    return true;
  }
};

TEST(css_script_env, names_are_constants_then_view_variables_and_calls_reach_the_view_behaviors) {
  page p;
  handle<behaving_view> view(new behaving_view());
  // From here the document uses this view instead of the page's own, so variables must be set on
  // it and not on p.view.
  p.doc->attach_view(view.ptr());
  view->media_vars.set(tool::ustring(u"columns"), tool::value::from_int(3));
  // The same name as the constant but another value, so the result tells which source answered: 99
  // for the variable, 12 for the constant.
  view->media_vars.set(tool::ustring(u"gap"), tool::value::from_int(99));
  html::element* first = p.items[0].ptr();
  EXPECT_EQ(eval(first, u"columns * 2"), "6");
  EXPECT_EQ(eval(first, u"gap"), "99");  // no constants until a finder is installed
  html::set_style_constants_finder([](html::document*) -> tool::eval::const_resolver* { return &the_constants; });
  EXPECT_EQ(eval(first, u"gap + columns"), "15");  // the constant wins over the variable
  EXPECT_EQ(eval(first, u"unknown == null"), "0");
  html::set_style_constants_finder(nullptr);

  // The element's behaviors first (none here), then the view's.
  EXPECT_EQ(eval(first, u"tripled(5)"), "15");
  std::string debug;
  // The view's behaviors are asked and decline, and only then is the function reported as not
  // found. The recorded name proves that they were asked.
  EXPECT_EQ(eval(first, u"halved(4)", &debug), "0");
  EXPECT_EQ(view->seen_name, "halved");
  EXPECT_EQ(debug, "function 'halved' not found at (sheet.css(1))\n");
}

// Expressions read media variables as sheets do: the document's own come
// before its view's.
TEST(css_script_env, document_media_variables_come_before_the_view_s) {
  struct own_variables final : html::media_vars_source {
    html::media_variables vars;
    const html::media_variables& media_vars() const override { return vars; }
  } source;
  // Declared before the page, so it outlives the document that points to it.
  source.vars.set(tool::ustring(u"columns"), tool::value::from_int(4));
  page p;
  p.view->media_vars.set(tool::ustring(u"columns"), tool::value::from_int(3));
  p.view->media_vars.set(tool::ustring(u"gap"), tool::value::from_int(5));
  p.doc->media_source = &source;
  html::element* first = p.items[0].ptr();
  EXPECT_EQ(eval(first, u"columns * 2"), "8");
  EXPECT_EQ(eval(first, u"gap + columns"), "9");  // a name the document lacks is the view's
  p.doc->media_source = nullptr;
  EXPECT_EQ(eval(first, u"columns * 2"), "6");
}

TEST(css_script_env, element_context_interns_names_in_the_document_pool) {
  page p;
  html::element_context ctx(p.items[0].ptr());
  tool::string a = ctx.intern_name(tool::string("grad"));
  // Comparing the two character pointers compares addresses, so this holds only if both strings
  // are the same pooled copy.
  EXPECT_EQ(a.c_str(), p.doc->narrow_names.intern(tool::string("grad")).c_str());
  // An element outside a document has no pool to share, so only the text is compared.
  handle<html::element> lone = html::element::create(html::TAG_P);
  html::element_context alone(lone.ptr());
  EXPECT_STREQ(alone.intern_name(tool::string("grad")).c_str(), "grad");
}

// Layout answers: intrinsic sizes 10, 20, 30 and 40; a 16 x 8 background
// image and a 100 x 50 content box.
class fixed_measures final : public html::element_measures {
 public:
  int32_t intrinsic_size(html::view*, html::element*, html::intrinsic_dimension which) override {
    // Dimension values 0 to 3 give 10 to 40, so each answer identifies the dimension that was
    // asked for.
    return 10 * (int32_t(which) + 1);
  }
  bool content_size(html::view*, html::element*, gool::size& out) override {
    out = gool::size(100, 50);
    return true;
  }
  bool image_size(html::view*, html::element*, bool foreground, gool::size& out) override {
    if (foreground) return false;
    out = gool::size(16, 8);
    return true;
  }
};

TEST(css_script_env, sizes_come_from_the_installed_layout_measures) {
  page p;
  html::element* el = p.items[0].ptr();
  EXPECT_EQ(eval(el, u"max-intrinsic-width()"), "0");
  EXPECT_EQ(eval(el, u"background-image-width() == null"), "0");  // undefined
  fixed_measures measures;
  // The hook keeps the address of a local object, so it must be cleared before the test returns.
  // The checks in between are EXPECTs, which do not leave early.
  html::set_element_measures(&measures);
  // 10 + 20 + 30 + 40 = 100: each function must ask for a different dimension.
  EXPECT_EQ(eval(el, u"min-intrinsic-width() + max-intrinsic-width() + intrinsic-height() + max-intrinsic-height()"),
            "100");
  EXPECT_EQ(eval(el, u"background-image-width() + background-image-height()"), "24ppx");
  // The measures answer false for a foreground image; the script then sees undefined, which is not
  // equal to null.
  EXPECT_EQ(eval(el, u"foreground-image-height() == null"), "0");
  html::element_context ctx(el);
  EXPECT_EQ(ctx.layout_metrics().max_content_width, 20);
  EXPECT_EQ(ctx.layout_metrics().laid_out_height, 40);
  EXPECT_EQ(ctx.content_dim().width, 100);
  html::set_element_measures(nullptr);
}

TEST(css_script_env, without_a_view_the_result_is_undefined) {
  handle<html::element> lone = html::element::create(html::TAG_P);
  // Even the literal 1 gives undefined for an element that is in no document.
  EXPECT_EQ(eval(lone.ptr(), u"1"), "undefined");
}

TEST(css_script_env, element_context_converts_calc_lengths_and_reads_variables) {
  page p;
  html::element* first = p.items[0].ptr();
  (void)first->set_attribute(html::attribute_id("gap"), tool::wchars(u"7px"), nullptr);
  first->ensure_rare().variables.set(html::attribute_id("pad"), tool::value::from_length(3, tool::value::unit_px));
  html::element_context context(first);
  html::length_spec l;
  // The handle from compile ends with this statement while the expression is evaluated later, so
  // the length spec has to hold the conduit itself.
  l.set_expression(compile(u"self.gap + 10% + var(\"--pad\", 0)").ptr());
  // Percentages resolve against the side being asked for: 10% is 20 of the width 200 and 10 of the
  // height 100, giving 27 and 17 with the 7px attribute.
  html::pixels converter(nullptr, &context, l, 200, 100);
  // var() in an expression reads the computed style's variables: the
  // element has no style yet, so the default 0 applies.
  EXPECT_EQ(int(converter.width()), 27);   // 7 + 20% of 200
  EXPECT_EQ(int(converter.height()), 17);  // 7 + 10% of 100
  tool::value v;
  // This call does read the element's own variables, so it finds the 3px that var() above passes
  // over. Names are given without the leading dashes.
  ASSERT_TRUE(context.get_css_variable(u"pad", v));
  EXPECT_EQ(v, tool::value::from_length(3, tool::value::unit_px));
  EXPECT_FALSE(context.get_css_variable(u"other", v));
}

}  // namespace
