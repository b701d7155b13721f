/*
 * Checks the small records that hold attributes, values by id, state bits and marks, without
 * building any tree. Most calls that change a record report whether anything changed, so the tests
 * often repeat a call and expect false the second time. Where a record keeps derived data, such as
 * a hash, the class names or a count of @ names, the tests compare it after setting, removing,
 * copying and moving, because it has to stay in step with the items.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "html/dom/attribute_list.h"
#include "html/dom/id_value_list.h"
#include "html/dom/mark_set.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "tool/value.h"

namespace {

tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

TEST(attribute_list, set_remove_and_class_names) {
  html::attribute_list a;
  // Runs of spaces and tabs separate names without producing empty ones, so the double space still
  // gives three names.
  EXPECT_TRUE(a.set(html::ATTR_CLASS, w(u"one  two\tthree")));
  EXPECT_FALSE(a.set(html::ATTR_CLASS, w(u"one  two\tthree")));
  ASSERT_EQ(a.class_names().length(), 3);
  EXPECT_TRUE(a.class_names()[1].equals(w(u"two")));
  std::u16string joined;
  for (tool::wchars name : a.class_names()) joined.append(name.start, size_t(name.size())).append(u"|");
  EXPECT_EQ(joined, u"one|two|three|");
  // Negative ids are folded into one entry, which is why a value set under -1 is found under -2
  // below.
  EXPECT_TRUE(a.set(-1, w(u"x")));          // reads as 0
  EXPECT_TRUE(a.contains(-2));
  uint32_t h = a.hash();
  EXPECT_FALSE(a.remove(html::ATTR_HREF));  // absent: hash kept
  EXPECT_EQ(a.hash(), h);
  EXPECT_TRUE(a.remove(html::ATTR_CLASS));
  EXPECT_EQ(a.class_names().length(), 0);
  // An index past the end gives back an attribute with id -1 instead of failing.
  html::attribute removed = a.remove_at(7);
  EXPECT_EQ(removed.id, -1);
}

TEST(attribute_list, at_names_are_counted) {
  html::attribute_list a;
  int32_t at_id = html::attribute_id("@click");
  a.set(at_id, w(u"go"));
  a.set(html::ATTR_ID, w(u"i"));
  EXPECT_EQ(a.at_count(), 1);
  html::attribute_list b;
  // Assignment must carry the @ count along with the items; otherwise the removal below would
  // count down from a wrong number.
  b = a;
  EXPECT_EQ(b.at_count(), 1);
  EXPECT_FALSE(a.differs(b));
  EXPECT_TRUE(b.remove(at_id));
  EXPECT_EQ(b.at_count(), 0);
  EXPECT_TRUE(a.differs(b));
}

TEST(attribute_list, moving_takes_items_and_class_names_over) {
  html::attribute_list a;
  a.set(html::ATTR_CLASS, w(u"solo"));
  a.set(html::attribute_id("@click"), w(u"go"));
  // Class names are views into the attribute's own characters.
  ASSERT_EQ(a.class_names().length(), 1);
  // Equal pointers show that no separate copy is made. A move therefore has to take items and
  // class names together, or the names would point at characters the list no longer owns.
  EXPECT_EQ(a.class_names()[0].start, a.items[0].value.c_str());
  uint32_t h = a.hash();
  html::attribute_list b(std::move(a));
  EXPECT_TRUE(a.is_empty());
  EXPECT_EQ(a.class_names().length(), 0);
  EXPECT_EQ(a.at_count(), 0);
  EXPECT_EQ(b.size(), 2);
  EXPECT_EQ(b.at_count(), 1);
  EXPECT_EQ(b.hash(), h);
  ASSERT_EQ(b.class_names().length(), 1);
  EXPECT_TRUE(b.class_names()[0].equals(w(u"solo")));
  // The moved-from list is usable again.
  EXPECT_TRUE(a.set(html::ATTR_CLASS, w(u"x y")));
  // The target already holds "x y" here, and both its item and its class names must be replaced.
  a = std::move(b);
  EXPECT_EQ(a.size(), 2);
  EXPECT_TRUE(a.class_names()[0].equals(w(u"solo")));
}

TEST(attribute_list, merge_takes_values_from_the_last_item_first) {
  html::attribute_list a, b;
  a.set(html::ATTR_ID, w(u"a"));
  b.set(html::ATTR_NAME, w(u"n"));
  b.set(html::ATTR_ID, w(u"b"));
  // The shared id keeps its place at index 0 and takes the new value "b", while the name is
  // unknown to the target and goes behind it at index 1.
  a.merge(b);
  ASSERT_EQ(a.size(), 2);
  EXPECT_TRUE(a.get(html::ATTR_ID) == tool::ustring(u"b"));
  EXPECT_EQ(a.items[1].id, html::ATTR_NAME);
}

TEST(attribute_list, get_length_reads_by_mode_or_gives_the_default) {
  html::attribute_list a;
  a.set(html::ATTR_WIDTH, w(u"12"));
  a.set(html::ATTR_HEIGHT, w(u"3em"));
  a.set(html::ATTR_ID, w(u"wide"));
  html::length_spec fallback;
  // 7 px matches none of the attribute values, so a result equal to it can only be the default.
  fallback.set_number(html::LU_PX, 7);
  html::length_spec twelve;
  // The mode gives a bare number its unit, so the expected length must be parsed with the same
  // mode as the one read below.
  ASSERT_TRUE(twelve.parse(w(u"12"), html::bare_number::dips));
  EXPECT_TRUE(a.get_length(html::ATTR_WIDTH, html::bare_number::dips, fallback) == twelve);
  // "3em" names its own unit and keeps it, although the mode asks for pixels.
  EXPECT_EQ(a.get_length(html::ATTR_HEIGHT, html::bare_number::pixels, fallback).to_css_text(), u"3em");
  EXPECT_TRUE(a.get_length(html::ATTR_ID, html::bare_number::pixels, fallback) == fallback);    // not a length
  EXPECT_TRUE(a.get_length(html::ATTR_HREF, html::bare_number::pixels, fallback) == fallback);  // absent
}

// One attribute text and the number its reader must return. A null text and an empty one are
// separate cases, since some readers treat them differently.
struct reader_case {
  const char* name;
  int32_t attribute;
  const char16_t* text;  // null: absent
  int32_t expected;
};
// Special results share the number range with real ones: 0x7FFFFFFF means no width and -32768 no
// border or spacing. Percentages come back negative, so "50%" gives -50, but a space before the
// sign turns it into a plain 50. An empty border counts as 1, whereas an empty cellspacing counts
// as not given.
const reader_case reader_cases[] = {
    {"width absent", html::ATTR_WIDTH, nullptr, 0x7FFFFFFF},
    {"width empty", html::ATTR_WIDTH, u"", 0x7FFFFFFF},
    {"width px", html::ATTR_WIDTH, u"50px", 50},
    {"width percent", html::ATTR_WIDTH, u"50%", -50},
    {"width spaced percent", html::ATTR_WIDTH, u"50 %", 50},
    {"width no digits", html::ATTR_WIDTH, u"wide", 0},
    {"border absent", html::ATTR_BORDER, nullptr, -32768},
    {"border empty", html::ATTR_BORDER, u"", 1},
    {"border number", html::ATTR_BORDER, u"3", 3},
    {"border junk", html::ATTR_BORDER, u"3px", -32768},
    {"cellspacing", html::ATTR_CELLSPACING, u"4", 4},
    {"cellspacing empty", html::ATTR_CELLSPACING, u"", -32768},
    {"align center", html::ATTR_ALIGN, u"center", 2},
    {"align inherit", html::ATTR_ALIGN, u"inherit", int32_t(0x80000001)},
    {"align junk", html::ATTR_ALIGN, u"sideways", int32_t(0x80000000)},
};

TEST(attribute_list, readers) {
  for (const auto& c : reader_cases) {
    SCOPED_TRACE(c.name);
    html::attribute_list a;
    if (c.text) a.set(c.attribute, w(c.text));
    int32_t got = 0;
    // The attribute id picks the reader. A new attribute in the table needs a case here, or the
    // result stays 0, which one width row also expects.
    switch (c.attribute) {
      case html::ATTR_WIDTH: got = a.pixel_width(); break;
      case html::ATTR_BORDER: got = a.border(); break;
      case html::ATTR_CELLSPACING: got = a.cell_spacing(); break;
      case html::ATTR_ALIGN: got = a.alignment(); break;
    }
    EXPECT_EQ(got, c.expected);
  }
  html::attribute_list a;
  EXPECT_EQ(a.integer(html::ATTR_SIZE, 7), 7);
  // The default 7 gives way as soon as the attribute holds a number.
  a.set(html::ATTR_SIZE, w(u"12"));
  EXPECT_EQ(a.integer(html::ATTR_SIZE, 7), 12);
  EXPECT_TRUE(a.color(html::ATTR_COLOR).is_undefined());
  a.set(html::ATTR_COLOR, w(u"#ff0000"));
  EXPECT_FALSE(a.color(html::ATTR_COLOR).is_undefined());
  a.set(html::ATTR_HEIGHT, w(u"2em"));
  EXPECT_TRUE(a.length_height().is_set());
  EXPECT_FALSE(a.length_width().is_set());
}

TEST(attribute_list, fill_from_value) {
  html::attribute_list a;
  // A plain string is taken as an attribute name, and the attribute then counts as present.
  EXPECT_TRUE(a.fill_from_value(tool::value::from_string(tool::ustring(u"hidden"))));
  EXPECT_TRUE(a.contains(html::attribute_id("hidden")));
  // An array of two is read as name and value; the number 5 is stored as the text "5".
  tool::value pair = tool::value::make_array(2);
  pair.set_element(0, tool::value::from_string(tool::ustring(u"title")));
  pair.set_element(1, tool::value::from_int(5));
  EXPECT_TRUE(a.fill_from_value(pair));
  EXPECT_TRUE(a.get(html::attribute_id("title")) == tool::ustring(u"5"));
  // A fresh value turns into a map with the first set_item, so no separate step creates it.
  tool::value map;
  map.set_item(tool::value::from_string(tool::ustring(u"id")), tool::value::from_string(tool::ustring(u"x")));
  EXPECT_TRUE(a.fill_from_value(map));
  EXPECT_TRUE(a.get(html::ATTR_ID) == tool::ustring(u"x"));
  // An array of three is no name and value pair, and a bare number names nothing, so both are
  // refused.
  EXPECT_FALSE(a.fill_from_value(tool::value::make_array(3)));
  EXPECT_FALSE(a.fill_from_value(tool::value::from_int(1)));
}

TEST(id_value_list, set_equal_and_hash) {
  html::id_value_list m;
  EXPECT_TRUE(m.set(-1, tool::value::from_int(1)));
  uint32_t h = m.hash();
  // Id -1 was stored as 0, so this sets the same value on the same entry: no change, and the hash
  // stays.
  EXPECT_FALSE(m.set(0, tool::value::from_int(1)));
  EXPECT_EQ(m.hash(), h);
  EXPECT_TRUE(m.set(0, tool::value::from_int(2)));
  EXPECT_EQ(m.size(), 1);
  html::id_value_list n;
  n.set(0, tool::value::from_int(2));
  EXPECT_TRUE(m == n);
  EXPECT_FALSE(m.differs(n));
  n.set(7, tool::value::from_int(3));
  EXPECT_FALSE(m == n);
  // Entry 0 is equal on both sides, so what the merge adds is entry 7.
  m.merge(n);
  tool::value out;
  EXPECT_TRUE(m.try_get(7, out));
  EXPECT_FALSE(m.try_get(8, out));
}

TEST(ui_state, exclusive_pairs) {
  html::ui_state s;
  s.add(html::STATE_EXPANDED | html::STATE_COLLAPSED, 0);  // expanded wins
  EXPECT_EQ(s.low, html::STATE_EXPANDED);
  // Taking away one half of the pair switches the other on, so expanded becomes collapsed rather
  // than neither.
  s.remove(html::STATE_EXPANDED, 0);
  EXPECT_EQ(s.low, html::STATE_COLLAPSED);
  s.add(html::STATE_EXPANDED, 0);
  // Naming both halves in one removal is the way to end with neither set.
  s.remove(html::STATE_EXPANDED | html::STATE_COLLAPSED, 0);
  EXPECT_EQ(s.low, 0u);
  s.add(html::STATE_CHECKED, 0);
  // Adding one half of this pair clears the other.
  s.add(html::STATE_UNCHECKED, 0);
  EXPECT_EQ(s.low, html::STATE_UNCHECKED);
  s.add(0, 0x10);  // outside the stored high mask
  EXPECT_EQ(s.high, 0u);
  s.add(0, html::STATE2_CONTENT_NON_EDITABLE);
  // When both editable bits arrive together, the editable one wins and also clears the bit stored
  // before.
  s.add(0, html::STATE2_CONTENT_EDITABLE | html::STATE2_CONTENT_NON_EDITABLE);
  EXPECT_EQ(s.high, html::STATE2_CONTENT_EDITABLE);
  s.add(0, html::STATE2_NO_TAB_INDEX);
  s.add(0, html::STATE2_TAB_INDEX_ZERO);
  // The editable bit is still set from above, so the mask picks out the tab index bits alone.
  EXPECT_EQ(s.high & 6u, html::STATE2_TAB_INDEX_ZERO);
  EXPECT_FALSE(s.has_any(html::ui_state(0, 0x10)));
  EXPECT_TRUE(s.has_any(html::ui_state(0, html::STATE2_TAB_INDEX_ZERO)));
  s.low = html::STATE_IS_RTL;
  EXPECT_TRUE(s.set_ltr());
  EXPECT_EQ(s.low, html::STATE_IS_LTR);
  EXPECT_FALSE(s.set_ltr());
}

TEST(mark_set, newest_first_up_to_eight) {
  html::mark_set m;
  // 0 is not a usable id and is refused.
  EXPECT_FALSE(m.add(0));
  EXPECT_TRUE(m.add(3));
  EXPECT_TRUE(m.add(9));
  EXPECT_FALSE(m.add(3));
  // Each mark takes one byte and the newest sits lowest: after adding 3 and then 9, the low byte
  // is 9.
  EXPECT_EQ(m.bits() & 0xFF, 9u);  // the newest mark comes first
  EXPECT_EQ(m.count(), 2);
  // Two marks are already in, so these six fill the set to eight.
  for (uint8_t id = 20; id < 26; ++id) EXPECT_TRUE(m.add(id));
  EXPECT_FALSE(m.add(30));  // full
  // Removing a mark closes its gap: the older mark 3 survives and seven remain.
  EXPECT_TRUE(m.remove(9));
  EXPECT_FALSE(m.contains(9));
  EXPECT_TRUE(m.contains(3));
  EXPECT_EQ(m.count(), 7);
  html::mark_set named;
  uint8_t id = html::mark_set::id_of(tool::chars("spell", 5));
  ASSERT_NE(id, 0);
  named.add(id);
  // Names are matched without regard to case.
  EXPECT_TRUE(named.contains(tool::chars("SPELL", 5)));
  html::mark_set other;
  other.merge(named);
  EXPECT_TRUE(other == named);
}

}  // namespace
