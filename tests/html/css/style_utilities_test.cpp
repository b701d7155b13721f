/*
 * Checks small helpers for style values: gradient stop lists, a cursor over value arrays, number
 * parsing, corner radius fitting, a growing value buffer, argument extraction from function
 * values, type tests and map copying. The tests share no mutable state, but within most of them
 * the steps build on one another, so their order matters. Function values are put together by two
 * local builders instead of being parsed from CSS text.
 */
#include "html/css/style_utilities.h"

#include <gtest/gtest.h>

namespace {

using tool::handle;

TEST(color_stops, growth_equality_and_translucency) {
  handle<html::color_stops> a(new html::color_stops()), b(new html::color_stops());
  a->resize(1);
  EXPECT_EQ(a->capacity(), 4);
  // resize() fills new slots with stops whose color is undefined.
  EXPECT_TRUE(a->operator[](0).color.is_undefined());
  a->resize(5);
  // Growth leaves headroom: needing a fifth stop takes the capacity from 4 to 6, whereas a request
  // for 20 gets exactly 20.
  EXPECT_EQ(a->capacity(), 6);
  a->resize(20);
  EXPECT_EQ(a->capacity(), 20);
  a->resize(2);
  (*a)[0].color = html::color_value::literal(0x00FF0000);  // opaque
  (*a)[1].color = html::color_value::literal(0x80FF0000);  // half transparent
  *b = *a;
  EXPECT_TRUE(a->equals(*b));
  (*b)[1].position = 0;  // an unset position counts as 0
  EXPECT_TRUE(a->equals(*b));
  (*b)[1].position = 0.5f;
  // After the assignment b has stops of its own. The position in a is still unset and compares as
  // 0, so 0.5 in b makes the lists differ.
  EXPECT_FALSE(a->equals(*b));
  // The top byte of a color counts transparency: 0x80 makes stop 1 translucent, while 0x00 leaves
  // stop 0 opaque. Once stop 1 is opaque too, the slice is empty.
  tool::slice<html::color_stop> t = a->first_translucent();
  EXPECT_EQ(t.size(), 1);
  (*a)[1].color = html::color_value::literal(0x00000000);
  EXPECT_EQ(a->first_translucent().size(), 0);
}

TEST(style_utilities, value_range_and_numbers) {
  tool::value items[] = {tool::value::from_int(1), tool::value::from_int(2), tool::value::from_int(3)};
  html::value_range r(items, 3);
  EXPECT_EQ(r.front().payload_int64(), 1);
  // next() steps forward first and then returns the new front, so it yields 2 and not the 1 that
  // front() just gave.
  EXPECT_EQ(r.next().payload_int64(), 2);
  r.skip(10);  // clamped
  EXPECT_TRUE(r.front().is_undefined());
  EXPECT_TRUE(r.next().is_undefined());

  struct number_case {
    const char16_t* text;
    // Expected from integer_from_text: it reads the leading integer and ignores what follows,
    // gives 0 when there is none, and stops at INT32_MAX instead of wrapping.
    int32_t integer;
    // Expected from number_from_text with -1 as the fallback. Trailing text makes it fall back, so
    // "42px" gives -1 here although its integer is 42.
    double number;
  };
  const number_case cases[] = {
      {u"42px", 42, -1},
      {u"-7", -7, -7},
      {u"x", 0, -1},
      {u"2.5", 2, 2.5},
      {u"", 0, -1},
      {u"99999999999", INT32_MAX, 99999999999.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.integer);
    tool::wchars text = tool::wchars::from_cstr(c.text);
    EXPECT_EQ(html::integer_from_text(text), c.integer);
    EXPECT_EQ(html::number_from_text(text, -1), c.number);
  }
}

}  // namespace

namespace {

struct radii_case {
  const char* name;
  int32_t width, height;
  // Pairs of x and y radii for top left, top right, bottom right and bottom left. One factor
  // scales all eight: for the long top, 100 + 100 against width 100 gives 0.5, so even the y radii
  // drop from 10 to 5. On the left side, 150 + 50 against height 100 gives 0.5 again.
  int32_t in[8], out[8];
};
const radii_case radii_cases[] = {
    {"fits: unchanged", 100, 100, {10, 10, 20, 20, 30, 30, 40, 40}, {10, 10, 20, 20, 30, 30, 40, 40}},
    {"exactly fits", 100, 100, {50, 50, 50, 50, 50, 50, 50, 50}, {50, 50, 50, 50, 50, 50, 50, 50}},
    {"top too long", 100, 400, {100, 10, 100, 10, 0, 0, 0, 0}, {50, 5, 50, 5, 0, 0, 0, 0}},
    {"left side decides", 400, 100, {10, 150, 0, 0, 0, 0, 10, 50}, {5, 75, 0, 0, 0, 0, 5, 25}},
    {"empty box", 0, 0, {8, 8, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"negative radius", 100, 100, {-5, 10, 0, 0, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0, 0, 0}},
};

TEST(fit_corner_radii, cases) {
  for (const radii_case& c : radii_cases) {
    SCOPED_TRACE(c.name);
    int32_t r[8];
    // fit_corner_radii writes its result over its input, so the constant table entry is copied
    // first.
    std::copy(std::begin(c.in), std::end(c.in), r);
    html::fit_corner_radii(r, c.width, c.height);
    EXPECT_TRUE(std::equal(std::begin(c.out), std::end(c.out), r));
  }
}

}  // namespace

namespace {

// Builds the function value name(args), keeping the arguments in the order given.
tool::value function(const char16_t* name, std::initializer_list<tool::value> args) {
  tool::value f = tool::value::from_function(new tool::function_value(tool::ustring(name)));
  for (const tool::value& a : args) f.get_function()->params.push(a);
  return f;
}

tool::value text(const char16_t* t) { return tool::value::from_string(tool::ustring(t)); }

TEST(value_buffer, spills_to_the_heap_past_sixteen) {
  html::value_buffer b;
  tool::value shared = text(u"shared");
  for (int32_t i = 0; i < 16; ++i) ASSERT_TRUE(b.push(tool::value::from_int(i)));
  EXPECT_FALSE(b.on_heap());
  // This seventeenth push is the one that leaves the inline storage, so the later checks at
  // indexes 15 and 16 cover both a value that was moved and the one being added during the move.
  ASSERT_TRUE(b.push(shared));
  ASSERT_TRUE(b.push(tool::value::from_int(17)));
  EXPECT_TRUE(b.on_heap());
  EXPECT_EQ(b.size(), 18);
  EXPECT_EQ(b.values().size(), 18);
  EXPECT_EQ(b[15].payload_int64(), 15);  // moved over in order
  EXPECT_EQ(b[16].get_string(), tool::ustring(u"shared"));
  b.clear();
  EXPECT_EQ(b.size(), 0);
  ASSERT_TRUE(b.push(tool::value::from_int(1)));
  // clear() also returns the buffer to its inline storage; a buffer that had merely dropped its
  // size to 0 would still report the heap here.
  EXPECT_FALSE(b.on_heap());
}

TEST(style_utilities, length_pairs_and_function_arguments) {
  html::length_pair a{html::length_spec(html::LU_PX, 1000), html::length_spec(html::LU_PX, 2000)};
  html::length_pair b = a;
  EXPECT_EQ(a, b);
  b.y = html::length_spec(html::LU_PX, 1000);
  EXPECT_NE(a, b);

  tool::ustring w1, w2;
  tool::string narrow;
  EXPECT_TRUE(html::function_argument(function(u"url", {text(u"a.png")}), "url", w1));
  EXPECT_EQ(w1, tool::ustring(u"a.png"));
  // The output type picks the overload: a narrow string receives UTF-8, so U+00E9 arrives as the
  // two bytes C3 A9.
  EXPECT_TRUE(html::function_argument(function(u"url", {text(u"\u00e9.png")}), "url", narrow));
  EXPECT_EQ(narrow, tool::string("\xc3\xa9.png"));
  // A marker value: the three refused calls below must leave the output untouched as well as
  // return false.
  w1 = tool::ustring(u"kept");
  EXPECT_FALSE(html::function_argument(function(u"url", {text(u"a"), text(u"b")}), "url", w1));  // two arguments
  EXPECT_FALSE(html::function_argument(function(u"src", {text(u"a")}), "url", w1));              // other name
  EXPECT_FALSE(html::function_argument(text(u"url"), "url", w1));                               // not a function
  EXPECT_EQ(w1, tool::ustring(u"kept"));
  EXPECT_TRUE(html::function_arguments(function(u"pair", {text(u"a"), tool::value::from_int(2)}), "pair", w1, w2));
  EXPECT_EQ(w1, tool::ustring(u"a"));
  // The integer argument 2 is converted to text on its way into the string output.
  EXPECT_EQ(w2, tool::ustring(u"2"));
  EXPECT_FALSE(html::function_arguments(function(u"pair", {text(u"a")}), "pair", w1, w2));
  int64_t seen = 0;
  EXPECT_TRUE(html::with_function_argument(function(u"n", {tool::value::from_int(7)}), "n",
                                           [&](const tool::value& v) { seen = v.payload_int64(); }));
  EXPECT_EQ(seen, 7);
}

// Empty derived types. The type tests accept them as their base kind, so a match does not require
// the exact class.
struct test_linear final : html::linear_gradient {};
struct test_radial final : html::radial_gradient {};
struct test_shadow final : html::shadow_def {};

TEST(style_utilities, type_tests_and_map_copies) {
  handle<html::gradient> linear(new test_linear()), radial(new test_radial());
  handle<html::shadow_def> shadow(new test_shadow());
  EXPECT_TRUE(html::is_linear_gradient(linear.ptr()));
  EXPECT_FALSE(html::is_linear_gradient(radial.ptr()));
  EXPECT_TRUE(html::is_radial_gradient(radial.ptr()));
  EXPECT_TRUE(html::is_shadow_def(shadow.ptr()));
  EXPECT_FALSE(html::is_shadow_def(linear.ptr()));
  EXPECT_FALSE(html::is_linear_gradient(nullptr));

  tool::value source = tool::value::from_map();
  source.set_item_by_name("a", tool::value::from_int(1));
  source.set_item_by_name("b", tool::value::from_int(2));
  tool::value target = tool::value::from_map();
  target.set_item_by_name("old", tool::value::from_int(0));
  tool::value sharer = target;  // shares the old map
  // The copy replaces the content instead of merging: "old" disappears and the two source entries
  // remain. Because target receives a map of its own, sharer still sees its single entry.
  html::copy_map(target, source);
  EXPECT_EQ(target.size(), 2);
  EXPECT_TRUE(target.get_function()->params.items()[0].val == tool::value::from_int(1));
  EXPECT_EQ(sharer.size(), 1);  // the old map is left alone
  // An undefined source still leaves a map behind, an empty one, so the target can be used as a
  // map afterwards.
  html::copy_map(target, tool::value());
  EXPECT_TRUE(target.is_map());
  EXPECT_EQ(target.size(), 0);

  html::handler_list_v list;
  list.add_item(tool::string("drag"), tool::string("x.js"), tool::value());
  const html::handler_list_v::item* item = list.at(0);
  EXPECT_EQ(item->type_id(), html::handler_list_v::item::type_tag());
  EXPECT_TRUE(item->is_of_type(html::handler_list_v::item::type_tag()));
  EXPECT_FALSE(item->is_of_type(html::shadow_def::type_tag()));
}

}  // namespace
