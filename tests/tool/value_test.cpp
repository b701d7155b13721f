/*
 * Checks the tagged value type: sharing of payloads, conversion, equality, hashing, printing,
 * parsing and release. Many tests read reference counts directly, so the order of copies and
 * clears inside them matters to the numbers expected. Values that contain themselves are broken up
 * by hand at the end, and very deep ones must be freed without deep recursion. Further tests cover
 * what fills or replaces values: enum fields, ISO dates and named constants.
 */
#include "tool/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tool/date_time.h"
#include "tool/enum_def.h"
#include "tool/om_asset.h"

using tool::ustring;
using tool::value;

namespace {
// Valid for string values alone, since the payload is taken to be a string block without a check
// of the tag.
int32_t block_refs(const value& v) { return static_cast<ustring::block*>(v.payload_pointer())->refcount.load(); }

class widget : public tool::resource_x<widget> {};
}  // namespace

TEST(value, is_sixteen_bytes_and_zero_is_undefined) {
  // The size is checked when compiling, so a new field that makes values larger stops the build.
  static_assert(sizeof(value) == 16);
  value v;
  EXPECT_TRUE(v.is_undefined());
  EXPECT_EQ(v.units(), 0);
  EXPECT_EQ(v.payload_int64(), 0);
}

TEST(value, copies_share_payloads_and_self_copy_changes_nothing) {
  value s = value::from_string(ustring(u"text"));
  EXPECT_EQ(block_refs(s), 1);
  // The reference hides the self-assignment from the compiler, which could otherwise warn about
  // it.
  value& self = s;
  s = self;
  s.set(s);
  // Releasing the old payload before taking the new one would have freed the text here, as the
  // count was 1.
  EXPECT_EQ(block_refs(s), 1);
  value t(s);
  EXPECT_EQ(block_refs(s), 2);
  t.clear();
  EXPECT_TRUE(t.is_undefined());
  EXPECT_EQ(block_refs(s), 1);

  value arr = value::make_array(1);
  value copy = arr;
  // Writes through the copy, then reads through the first value: copying does not separate the
  // items.
  copy.set_element(0, value::from_int(5));
  EXPECT_EQ(arr.elements()[0].to_int(), 5);  // one shared array
}

// Assigning a value from an item that only the value keeps alive.
TEST(value, set_from_own_item_is_safe) {
  value arr = value::make_array(1);
  arr.set_element(0, value::from_string(ustring(u"inner")));
  // The source lies inside the array that this assignment releases, so the item must be secured
  // before the array goes.
  arr = arr.elements()[0];
  ASSERT_TRUE(arr.is_string());
  EXPECT_EQ(arr.get_string(), u"inner");
}

TEST(value, lengths_and_angles) {
  // Lengths are stored in thousandths: 2.5 becomes 2500, which reads back as 2 when a whole number
  // is asked for. The keyword unit stores 0 whatever number is given.
  struct row {
    int32_t unit;
    int64_t stored;
    int32_t as_int;
    double as_double;
  } rows[] = {
      {value::unit_em, 2500, 2, 2.5}, {value::unit_rem, 2500, 2, 2.5},   {value::unit_ch, 2500, 2, 2.5},
      {value::unit_keyword, 0, 0, 0}, {value::unit_vmin, 2500, 2, 2.5},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.unit);
    value v = value::from_length(2.5, r.unit);
    EXPECT_EQ(v.payload_int64(), r.stored);
    EXPECT_EQ(v.length_as_int(), r.as_int);
    EXPECT_EQ(v.length_as_double(), r.as_double);
  }
  // The fraction is cut towards zero; rounding down would give -3.
  EXPECT_EQ(value::from_length(-2.5, value::unit_px).length_as_int(), -2);
  EXPECT_EQ(value::from_length(1e12, value::unit_px).payload_int64(), INT32_MAX);  // saturated
  // Angles are held in radians whatever unit they came in; 180 degrees, half a turn and 200
  // gradians are the same angle.
  EXPECT_NEAR(value::from_angle(180, value::angle_deg).get_double(), M_PI, 1e-6);
  EXPECT_NEAR(value::from_angle(0.5, value::angle_turn).get_double(), M_PI, 1e-6);
  EXPECT_NEAR(value::from_angle(200, value::angle_grad).get_double(), M_PI, 1e-6);
  // Halves round away from zero: 1000.5 gives 1001 and -0.5 gives -1.
  EXPECT_EQ(tool::to_fixed_1000(1.0005), 1001);
  EXPECT_EQ(tool::to_fixed_1000(-0.0005), -1);
}

TEST(value, number_conversions) {
  EXPECT_EQ(value::from_string(ustring(u"12")).get_int(7), 12);
  EXPECT_EQ(value::from_string(ustring(u"0x10")).get_int(7), 16);
  // Text that is no number gives 0, not the default; the default is used for the date below, which
  // has no int reading.
  EXPECT_EQ(value::from_string(ustring(u"abc")).get_int(7), 0);
  EXPECT_EQ(value::from_date(1, 1).get_int(7), 7);
  EXPECT_EQ(value::from_float(-3.9).get_int(), -3);
  // Too large for an int, so the result stops at the largest one.
  EXPECT_EQ(value::from_float(1e300).get_int(), INT32_MAX);
  // A plain int is read as milliseconds here.
  EXPECT_EQ(value::from_int(1500).get_seconds(0), 1.5f);
  // A plain int is read as degrees. The expected number uses the same rounded factor, as a more
  // exact pi would differ slightly.
  EXPECT_FLOAT_EQ(value::from_int(180).get_radians(0), float(180 * 0.0174533));
  EXPECT_EQ(value::from_big_int(5).get_radians(9), 0.0f);
  // A bool does not turn into 1 here: the default comes back.
  EXPECT_EQ(value::from_bool(true).get_double(4), 4);
  EXPECT_EQ(value::from_color(0x1122334455667788ull).get_color(), 0x1122334455667788ull);
  // Nothing but a colour gives a colour; an int reads as 0.
  EXPECT_EQ(value::from_int(3).get_color(), 0u);
}

TEST(value, equality) {
  // Strict equality compares the tags too, so 1 and 1.0 differ.
  EXPECT_FALSE(value::from_int(1).equals(value::from_float(1.0)));
  EXPECT_TRUE(value::from_string(ustring(u"a")).equals(value::from_string(ustring(u"a"))));
  // The flag allows conversion between tags, so the text 1 matches the number 1; without it the
  // tags must agree.
  EXPECT_TRUE(value::from_string(ustring(u"1")).equal_to(value::from_int(1), true));
  EXPECT_FALSE(value::from_string(ustring(u"1")).equal_to(value::from_int(1), false));
  EXPECT_FALSE(value::from_length(1, value::unit_px).equals(value::from_length(1, value::unit_em)));

  value a = value::make_array(2), b = value::make_array(2);
  a.set_element(0, value::from_int(1));
  b.set_element(0, value::from_int(1));
  EXPECT_TRUE(a.equals(b));
  b.set_element(1, value::from_int(2));
  // One array now holds 2 where the other is still undefined, so the sizes agree but the items do
  // not.
  EXPECT_FALSE(a.equals(b));

  value m1, m2;
  // Setting a named item on an undefined value turns it into a map.
  m1.set_item_by_name("x", value::from_int(1));
  m1.set_item_by_name("y", value::from_int(2));
  m2.set_item_by_name("y", value::from_int(2));
  m2.set_item_by_name("x", value::from_int(1));
  EXPECT_TRUE(m1.equals(m2));
  value p1 = value::from_map(), p2 = value::from_map();
  // Pushed items have no key, so their place is all that identifies them; the named items above
  // match in either order.
  p1.get_function()->params.push(value::from_int(1));
  p1.get_function()->params.push(value::from_int(2));
  p2.get_function()->params.push(value::from_int(2));
  p2.get_function()->params.push(value::from_int(1));
  EXPECT_FALSE(p1.equals(p2));  // positional items compare in order
}

TEST(value, hashing) {
  EXPECT_EQ(value::from_string(ustring(u"same")).hash(), value::from_string(ustring(u"same")).hash());
  // Here and below exact sums are expected, so a change to how hashes are formed shows up at once.
  EXPECT_EQ(value::make_null(value::null_auto).hash(), 1u + 45039u);
  EXPECT_EQ(value::from_int(5).hash(), 3u + 6u);
  EXPECT_EQ(value::from_bool(true).hash(), 3u);
  value list[] = {value::from_int(1), value::from_int(2)};
  // The list hash starts from 2 and folds the items in from left to right, so order counts.
  EXPECT_EQ(tool::hash_values(tool::slice<value>(list, 2)),
            tool::hash_combine(tool::hash_combine(2, list[0].hash()), list[1].hash()));
  value a1 = value::make_array(2), a2 = value::make_array(2);
  // Two separate arrays with equal items must hash alike, so the address of the block may not
  // enter the hash.
  EXPECT_EQ(a1.hash(), a2.hash());
  // The upper half, 2, and the lower half, 3, are both added.
  EXPECT_EQ(value::from_color(0x0000000200000003ull).hash(), 19u + 2u + 3u);
}

TEST(value, error_messages_become_error_texts) {
  struct row {
    const char* message;
    const char16_t* text;
  };
  // UTF-8 is decoded; a malformed byte reads as U+FFFD; no message is "".
  const row rows[] = {{"went wrong", u"went wrong"}, {"gr\xC3\xB6\xC3\x9F" "e", u"gr\u00F6\u00DFe"},
                      {"bad \xFF", u"bad \uFFFD"}, {nullptr, u""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.message ? r.message : "(null)");
    const value v = value::from_error_message(r.message);
    EXPECT_TRUE(v.is_string());
    // The unit is what tells an error from ordinary text; the tag is string in both cases.
    EXPECT_EQ(v.units(), value::string_error);
    EXPECT_TRUE(v.get_string() == ustring(r.text));
  }
}

TEST(value, strings_compare_by_text_whatever_their_kind) {
  // Two values of one block, and two separately built ones, answer alike.
  ustring text(u"same");
  value plain = value::from_string(text), url = value::from_string(text, value::string_url);
  EXPECT_TRUE(plain.equals(url));
  EXPECT_TRUE(value::from_string(ustring(u"same")).equals(url));
  // Values that compare equal must hash alike, so the kind of string has to stay out of the hash
  // as well.
  EXPECT_EQ(plain.hash(), url.hash());
  EXPECT_FALSE(plain.equals(value::from_string(ustring(u"other"), value::string_url)));
}

TEST(value, content_hash_for_maps_dates_big_ints_and_bytes) {
  value m1, m2, m3;
  m1.set_item_by_name("x", value::from_int(1));
  m1.set_item_by_name("y", value::from_int(2));
  m2.set_item_by_name("y", value::from_int(2));
  m2.set_item_by_name("x", value::from_int(1));
  // Has the same keys and the same numbers as the first map, but paired the other way. A hash that
  // ignores the order of entries must still tie each key to its value, or these two would collide.
  m3.set_item_by_name("x", value::from_int(2));
  m3.set_item_by_name("y", value::from_int(1));
  ASSERT_TRUE(m1.equals(m2));
  EXPECT_EQ(m1.hash(), m2.hash());  // equal maps, keys in another order
  EXPECT_NE(m1.hash(), m3.hash());
  EXPECT_NE(value::from_map().hash(), m1.hash());
  EXPECT_NE(value::from_date(1000, 1).hash(), value::from_date(2000, 1).hash());
  EXPECT_NE(value::from_big_int(1).hash(), value::from_big_int(int64_t(1) << 40).hash());
  // The same two bytes in another order must give another hash.
  const uint8_t ab[] = {1, 2}, ba[] = {2, 1};
  value x = value::from_bytes(tool::bytes(ab, 2));
  EXPECT_EQ(x.hash(), value(x).hash());
  EXPECT_NE(x.hash(), value::from_bytes(tool::bytes(ba, 2)).hash());
}

TEST(value, set_element_refuses_an_index_past_the_limit) {
  value a = value::make_array(1);
  // The limit itself is already refused, and the array keeps its size of 1; a refused call changes
  // nothing.
  EXPECT_FALSE(a.set_element(value::max_array_length, value::from_int(1)));
  EXPECT_FALSE(a.set_element(INT32_MAX, value::from_int(1)));
  EXPECT_EQ(a.size(), 1);
  // The highest index decides the size: writing item 1000 makes 1001 items.
  EXPECT_TRUE(a.set_element(1000, value::from_int(1)));
  EXPECT_EQ(a.size(), 1001);
}

TEST(value, freeing_a_deeply_nested_value_does_not_recurse) {
  // A million levels of arrays with a map now and then; freeing must not
  // overflow the stack (the sanitizer build's frames are large).
  value v = value::make_array(1);
  const value key = value::from_symbol("k");
  for (int i = 0; i < 1000000; ++i) {
    // Every hundredth level is a map, so the release path has to switch between both kinds of
    // container.
    const bool map = i % 100 == 0;
    value outer = map ? value::from_map() : value::make_array(1);
    if (map) outer.set_item(key, v);
    else outer.set_element(0, v);
    // The new container now holds the former one, and v alone holds the new one, so dropping v can
    // bring down the whole chain.
    v = std::move(outer);
  }
  value shared = v;  // a second holder: the first release frees nothing
  v = value();
  // This is the last holder, so the million levels are freed here.
  shared = value();
  EXPECT_TRUE(shared.is_undefined());
}

// A map or array that contains itself must not make printing, hashing or
// comparing recurse forever.
TEST(value, self_containing_values_stay_finite) {
  value a = value::make_array(1);
  // The array now holds a reference to itself, so its count cannot reach zero by itself.
  a.set_element(0, a);
  value b = value::make_array(1);
  b.set_element(0, b);
  // Two different arrays, each holding itself: following the items would never end, so the
  // comparison has to notice the repetition.
  EXPECT_TRUE(a.equals(b));
  (void)a.hash();
  EXPECT_EQ(a.to_string(), u"[null]");  // written once, then as null
  value m = value::from_map();
  m.set_item(value::from_int(1), m);
  m.set_item(value::from_int(2), a);
  // The map shows as null inside itself, while the array under key 2 is printed once and has null
  // in its own place.
  EXPECT_EQ(m.to_string(), u"{\r\n\t1\t:null,\r\n\t2\t:[null]}");
  EXPECT_TRUE(m.equals(m));
  value f = value::from_function(new tool::function_value(ustring(u"f")));
  f.set_item(value::from_int(0), f);
  (void)f.hash();
  // Break the cycles so the values are freed.
  a.elements();
  // Emptying the containers drops the inner references, after which the locals are the last
  // holders.
  a.get_array()->items.release();
  b.get_array()->items.release();
  m.get_function()->params.clear();
  f.get_function()->params.clear();
}

TEST(value, items_and_visit) {
  value arr = value::make_array(0);
  // Writing past the end grows the array from 0 to 6 items; the skipped places are undefined.
  EXPECT_TRUE(arr.set_element(5, value::from_int(9)));
  ASSERT_EQ(arr.size(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(arr.elements()[i].is_undefined());
  // A number has no items: set_element reports this with false, while set_item below changes
  // nothing.
  EXPECT_FALSE(value::from_int(1).set_element(0, value::from_int(1)));
  value num = value::from_int(1);
  num.set_item(value::from_int(0), value::from_int(1));  // ignored
  EXPECT_TRUE(num.is_int());

  value map;
  map.set_item_by_name("a", value::from_int(1));
  map.set_item_by_name("b", value::from_int(2));
  // Setting a known key replaces its value, so the size stays 2.
  map.set_item_by_name("a", value::from_int(3));
  EXPECT_EQ(map.size(), 2);
  int seen = 0, sum = 0;
  map.visit([&](const value& key, const value& v) {
    EXPECT_TRUE(key.is_symbol());
    ++seen;
    sum += v.to_int();
    // Returning false ends the walk. That happens after the first entry, so the sum of 3 also
    // shows that a kept its first place when its value was replaced.
    return seen < 1;
  });
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(sum, 3);
}

TEST(value, functions_and_objects) {
  value f = value::from_function(new tool::function_value(ustring(u"rgb")));
  // The name of the function decides this: rgb counts as a colour function.
  EXPECT_TRUE(f.is_color_function());
  EXPECT_FALSE(f.is_length_function());
  // The call has no arguments, and its colour reads as 0.
  EXPECT_EQ(f.get_color(), 0u);
  EXPECT_TRUE(f.is_function_named("rgb"));

  value r;
  tool::handle<widget> w(new widget());
  r.set_object(w.ptr(), 3);
  // One reference belongs to the handle and one to the value; clearing the value returns just its
  // own.
  EXPECT_EQ(w->ref_count(), 2);
  EXPECT_EQ(r.get_object<widget>(), w.ptr());
  EXPECT_EQ(r.get_resource(), w.ptr());
  r.clear();
  EXPECT_EQ(w->ref_count(), 1);

  // Gives a plain value in place of itself, which isolate uses further down.
  struct plain_object : tool::value_object {
    tool::value to_plain_value() const override { return value::from_int(42); }
  };
  value holder = value::make_array(1);
  value obj;
  obj.set_native_object(new plain_object(), 0);
  holder.set_element(0, obj);
  // After this the array is the object's last holder, so replacing the item also lets the object
  // go.
  obj.clear();
  holder.isolate();
  // Isolating works on the items inside the array too: the object was replaced by its plain value
  // 42.
  EXPECT_TRUE(holder.elements()[0].is_int());
}

TEST(value, get_item_asks_the_native_object) {
  // The object's own lookup answers, not a search of its plain value.
  struct member_object : tool::value_object {
    value get_item(const value& key) const override {
      return key.is_symbol() && key.get_string() == u"size" ? value::from_int(7) : value();
    }
    value to_plain_value() const override {
      value m;
      m.set_item_by_name("plain", value::from_int(1));
      return m;
    }
  };
  value obj;
  obj.set_native_object(new member_object(), 0);
  // The name arrives at the object as a symbol key, which its lookup checks for.
  EXPECT_TRUE(obj.get_item(tool::chars("size")).equals(value::from_int(7)));
  // The plain value has this entry, but the object's own lookup does not, and that one decides.
  EXPECT_TRUE(obj.get_item(tool::chars("plain")).is_undefined());
  // An object of the base type has no lookup of its own, so it answers undefined.
  value plain_only;
  plain_only.set_native_object(new tool::value_object(), 0);
  EXPECT_TRUE(plain_only.get_item(tool::chars("size")).is_undefined());
}

TEST(value, bytes_share_blocks_and_secure_strings) {
  tool::array<uint8_t> buf;
  buf.push(1);
  buf.push(2);
  value shared = value::from_bytes_block(buf, 0);
  // The value joins the array's block instead of copying it, hence the second reference.
  EXPECT_EQ(buf.data_block()->refcount.load(), 2);
  EXPECT_EQ(shared.get_bytes().size(), 2);
  value copy = value::from_bytes(buf.as_slice());
  // Made from a slice, the value has its own copy, at another address.
  EXPECT_NE(copy.get_bytes().start, shared.get_bytes().start);
  shared.clear();
  EXPECT_EQ(buf.data_block()->refcount.load(), 1);
  value secure = value::from_chars(u"password", 8, value::string_secure);
  secure.clear();  // wiped, then freed; the sanitizer build checks the path
  EXPECT_TRUE(secure.is_undefined());
}

TEST(value, asset_references) {
  struct sample : vorlix::om::asset<sample> {};
  sample* a = new sample();
  value v = value::from_asset(a);
  // The new asset gets its first reference from the value, so the value is its sole owner.
  EXPECT_EQ(a->asset_ref_count(), 1);
  value w = v;
  EXPECT_EQ(a->asset_ref_count(), 2);
  w.clear();
  v.clear();  // frees the asset
}

// What number means depends on the tag: the int itself, the float, seconds for a duration, or the
// stored thousandths for a length.
struct parse_case {
  const char16_t* text;
  int32_t tag;
  int32_t units;
  double number;  // the int, float, or stored payload
};
// Lengths show the factor of 1000: 10px is stored as 10000. A doubled percent sign is a share of
// one, so 50 gives 0.5 and is stored as 500. Whole numbers that fit 32 bits stay ints, down to
// -2147483648; 3000000000 does not fit and becomes a float. Blanks around a number are ignored.
// For dates the unit tells what was found, 1 for a date and 2 for a time; their number is not
// compared.
const parse_case parse_cases[] = {
    {u" 42 ", value::t_int, 0, 42},
    {u"42.5", value::t_float, 0, 42.5},
    {u"10px", value::t_length, value::unit_px, 10000},
    {u"10n", value::t_big_int, 0, 10},
    {u"3000000000", value::t_float, 0, 3000000000.0},
    {u"-2147483648", value::t_int, 0, -2147483648.0},
    {u"true", value::t_bool, 0, 1},
    {u"null", value::t_null, 0, 0},
    {u"50%", value::t_length, value::unit_percent, 50000},
    {u"50%%", value::t_length, value::unit_share, 500},
    {u"2fx", value::t_length, value::unit_share, 2000},
    {u"3pr", value::t_length, value::unit_percent, 3000},
    {u"1.5em", value::t_length, value::unit_em, 1500},
    {u"12ppx", value::t_length, value::unit_ppx, 12000},
    {u"250ms", value::t_duration, value::duration_ms, 0.25},
    {u"2s", value::t_duration, value::duration_s, 2},
    {u"2021-03-04", value::t_date, 1, 0},
    {u"10:20", value::t_date, 2, 0},
    {u"10pxjunk", value::t_length, value::unit_px, 10000},
};

TEST(value, parse_table) {
  for (const auto& c : parse_cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    value v = value::parse(ustring(c.text));
    // The tag must be right before a payload is read below, so a wrong one ends the test at this
    // row.
    ASSERT_EQ(v.tag(), c.tag);
    EXPECT_EQ(v.units(), c.units);
    switch (c.tag) {
      case value::t_int:
      case value::t_bool: EXPECT_EQ(v.to_int(), int32_t(c.number)); break;
      case value::t_float:
      case value::t_duration: EXPECT_DOUBLE_EQ(v.payload_double(), c.number); break;
      case value::t_length:
      case value::t_big_int: EXPECT_EQ(v.payload_int64(), int64_t(c.number)); break;
      default: break;
    }
  }
  value deg = value::parse(ustring(u"5deg"));
  EXPECT_EQ(deg.tag(), value::t_angle);
  EXPECT_EQ(deg.units(), value::angle_deg);
  // The number is held in radians, 5 * pi / 180, while the unit still says degrees.
  EXPECT_NEAR(deg.payload_double(), 0.0873, 1e-4);
  EXPECT_TRUE(value::parse(ustring()).is_undefined());
  ustring abc(u"abc");
  value s = value::parse(abc);
  // Text that parses as nothing else becomes a string on the same block, without a copy.
  EXPECT_EQ(s.payload_pointer(), abc.data_block());  // shares the given text
  value spaces = value::parse(ustring(u"   "));
  // Blanks are trimmed just for recognising numbers; a text of blanks alone stays as it is.
  EXPECT_EQ(spaces.get_string(), u"   ");
  // An unknown unit leaves the whole text a string; the number in front is not split off.
  EXPECT_EQ(value::parse(ustring(u"10xyz")).tag(), value::t_string);
}

TEST(value, enum_fields) {
  const tool::enum_def& fs = tool::font_style_enum;
  // Starts with a number that no conversion here gives, so an untouched field can be told from a
  // written one.
  int32_t field = -5;
  EXPECT_FALSE(tool::set_enum_field(field, value(), fs));
  EXPECT_EQ(field, -5);
  // Null comes in kinds: the inherit kind is accepted and the none kind below is refused.
  EXPECT_TRUE(tool::set_enum_field(field, value::make_null(value::null_inherit), fs));
  EXPECT_EQ(field, tool::enum_inherit);
  EXPECT_FALSE(tool::set_enum_field(field, value::make_null(value::null_none), fs));
  // Names match without regard to case, and inherit is accepted as a word besides the names of the
  // enum.
  EXPECT_TRUE(tool::set_enum_field(field, value::from_string(ustring(u"Italic")), fs));
  EXPECT_EQ(field, 1);
  EXPECT_TRUE(tool::set_enum_field(field, value::from_string(ustring(u"INHERIT")), fs));
  EXPECT_EQ(field, tool::enum_inherit);
  EXPECT_TRUE(tool::set_enum_field(field, value::from_enum(&fs, 2), fs));
  EXPECT_EQ(field, 2);
  // A value of another enum is refused, even though its number 1 would be a valid one here.
  const tool::enum_def other = {"other", {}};
  EXPECT_FALSE(tool::set_enum_field(field, value::from_enum(&other, 1), fs));
  // An int is stored without a look at the list of names, so 77 is accepted; a float is refused.
  EXPECT_TRUE(tool::set_enum_field(field, value::from_int(77), fs));
  EXPECT_EQ(field, 77);
  EXPECT_FALSE(tool::set_enum_field(field, value::from_float(1), fs));
}

TEST(date_time, compose_and_read_iso) {
  tool::date_time d;
  ASSERT_TRUE(d.compose({1601, 1, 1}));
  // Ticks count from the first day of 1601, so this date is zero.
  EXPECT_EQ(d.ticks, 0);
  tool::date_time leap, march;
  // 1900 was no leap year, so day 29 runs over into the first of March instead of being refused.
  ASSERT_TRUE(leap.compose({1900, 2, 29}));
  ASSERT_TRUE(march.compose({1900, 3, 1}));
  EXPECT_EQ(leap.ticks, march.ticks);
  tool::date_time late, next;
  // Hours and minutes run over too: 25:61 is one day, two hours and one minute.
  ASSERT_TRUE(late.compose({2020, 5, 6, 25, 61}));
  ASSERT_TRUE(next.compose({2020, 5, 7, 2, 1}));
  EXPECT_EQ(late.ticks, next.ticks);
  EXPECT_FALSE(d.compose({30000, 1, 1}));
  EXPECT_FALSE(d.compose({-29000, 1, 1}));  // before what 64-bit ticks hold
  EXPECT_FALSE(d.compose({2000, 1, 999999999}));

  int32_t flags = 0;
  tool::date_time t = tool::date_time::parse_iso(tool::chars("2021-03-04T10:20:30.5+02:00"), flags);
  // The flags tell which parts were read. A date alone gives 1, a time without seconds 2, and a
  // zone adds 0x10, as the calls below show; the 4 left here comes with a time that has seconds.
  EXPECT_EQ(flags, 0x17);
  tool::date_time utc;
  // The offset is taken off: 10:20:30.5 at +02:00 is 08:20:30 and 500 milliseconds in UTC.
  ASSERT_TRUE(utc.compose({2021, 3, 4, 8, 20, 30, 500}));
  EXPECT_EQ(t.ticks, utc.ticks);
  tool::date_time::parse_iso(tool::chars("2021-03-04x"), flags);
  // One character too many makes the whole text invalid, and no flag stays set.
  EXPECT_EQ(flags, 0);
  tool::date_time::parse_iso(tool::chars("2021-03-04"), flags);
  EXPECT_EQ(flags, 1);
  tool::date_time::parse_iso(tool::chars("2021-03-04Z"), flags);
  EXPECT_EQ(flags, 0x11);
  tool::date_time tm = tool::date_time::parse_iso(tool::chars("10:20"), flags);
  EXPECT_EQ(flags, 2);
  // A time without a date is 620 minutes into a fixed day far before 1601, so the ticks are
  // negative.
  EXPECT_EQ(tm.ticks, -tool::date_time::ticks_per_day * 584755 + (10 * 60 + 20) * tool::date_time::ticks_per_minute);
  tool::date_time::parse_iso(tool::chars("12:"), flags);
  EXPECT_EQ(flags, 0);
}

TEST(value, resolve_constants_replaces_keywords_in_a_copy) {
  tool::dictionary<value, value> named;
  named.set(value::from_symbol(tool::chars::from_cstr("gap")), value::from_int(4));
  tool::handle<tool::function_value> fv(new tool::function_value());
  // Entry a holds the bare word and entry b the same letters as a string; just the bare word may
  // be replaced.
  fv->params.set(value::from_symbol(tool::chars::from_cstr("a")), value::from_symbol(tool::chars::from_cstr("gap")));
  fv->params.set(value::from_symbol(tool::chars::from_cstr("b")), value::from_chars(tool::wchars::from_cstr(u"gap")));
  value map = value::from_map(fv.ptr());
  value out = value::resolve_constants(map, named);
  ASSERT_TRUE(out.is_map());
  // The result has its own container, so a map that others share is not changed under them.
  EXPECT_NE(out.get_function(), map.get_function());
  EXPECT_EQ(out.get_item(tool::chars::from_cstr("a")).get_int(), 4);
  // The quoted string keeps its text; the map given is unchanged.
  EXPECT_TRUE(out.get_item(tool::chars::from_cstr("b")).is_string());
  EXPECT_TRUE(map.get_item(tool::chars::from_cstr("a")).is_symbol());

  // The unit 1 given to the list has to reach the copy as well.
  value list = value::make_array(2, 1);
  list.get_array()->items[0] = value::from_symbol(tool::chars::from_cstr("gap"));
  list.get_array()->items[1] = value::from_symbol(tool::chars::from_cstr("other"));
  value resolved = value::resolve_constants(list, named);
  EXPECT_EQ(resolved.units(), 1);
  EXPECT_EQ(resolved.elements()[0].get_int(), 4);
  // A word without an entry among the constants stays a symbol and is no error.
  EXPECT_TRUE(resolved.elements()[1].is_symbol());
  EXPECT_TRUE(list.elements()[0].is_symbol());
}

TEST(value, text_helpers_and_plain_number_lengths) {
  EXPECT_TRUE(value::from_chars(tool::wchars::from_cstr(u"a.png"), value::string_url).is_url());
  EXPECT_FALSE(value::from_chars(tool::wchars::from_cstr(u"a.png")).is_url());
  // The narrow text is UTF-8, so three characters become five bytes.
  EXPECT_STREQ(value::from_chars(tool::wchars::from_cstr(u"\u00e9t\u00e9"), value::string_url).to_narrow_text().c_str(),
               "\xc3\xa9t\xc3\xa9");
  // Just text is converted; a number gives an empty result instead of its digits.
  EXPECT_TRUE(value::from_int(3).to_narrow_text().is_empty());
  // "#" keeps its number like any numeric unit.
  value n = value::from_length(10, value::unit_number);
  EXPECT_EQ(n.payload_int64(), 10000);
  EXPECT_EQ(n.length_as_int(), 10);
  EXPECT_EQ(n.print(), u"10#");
  value r = value::from_range(-3, 7);
  EXPECT_EQ(r.range_first(), -3);
  EXPECT_EQ(r.range_last(), 7);
}

namespace {

// Arrays inside arrays: releasing the outer one queues the inner one.
tool::value nested_array() {
  tool::value inner = tool::value::make_array(1);
  // Gives three levels in all, so the inner array itself has something to release.
  inner.set_element(0, tool::value::make_array(1));
  tool::value outer = tool::value::make_array(1);
  outer.set_element(0, inner);
  return outer;
}

// A thread-exit destructor that runs after the thread's release queue is
// gone still releases nested containers (a network task ending at exit).
TEST(value, nested_containers_released_after_the_release_queue_is_gone) {
  // A thread of its own is used so that its thread-local objects are destroyed at its end, before
  // join returns.
  std::thread([] {
    struct holder {
      tool::value held;
      // Runs while the thread ends, and lets go of the nested arrays when the queue can no longer
      // take them.
      ~holder() { held.clear(); }
    };
    thread_local holder late;  // made before the queue, so destroyed after it
    // The holder is the sole owner of these arrays, so nothing of them is released before its
    // destructor runs.
    late.held = nested_array();
    (void)nested_array();  // makes the queue and gives it storage
  }).join();
}

}  // namespace
