/*
 * Checks the packing of repeat, stretch and expand keywords into one integer code and back, and
 * the filling of a grid track from a script value. Both parts preset their target with marker
 * numbers before converting, so a field that the conversion leaves alone can be told from one it
 * writes.
 */
#include "html/values/repeat_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/values/grid_track.h"
#include "html/values/pixels.h"
#include "tests/html/values/value_helpers.h"

using namespace test_values;
namespace rc = html::repeat_code;

namespace {

// Joins an array's strings with spaces and takes a single string as it is; other kinds of value,
// such as undefined, give empty text.
std::string printed(const tool::value& v) {
  std::string out;
  auto add = [&out](const tool::value& s) {
    if (!out.empty()) out += ' ';
    for (char16_t c : s.get_string().chars()) out += char(c);
  };
  if (v.is_array())
    for (const tool::value& s : v.elements()) add(s);
  else if (v.is_string())
    add(v);
  return out;
}

}  // namespace

TEST(repeat_code, parse_and_print) {
  struct row {
    const char* name;
    std::vector<tool::value> values;
    bool ok;
    int32_t code;
    const char* printed;
  };
  // Codes combine by adding bits: stretch is 4 and keep-ratio brings 0x8000, giving 0x8004. Words
  // that do not apply are dropped without failing, such as keep-ratio after repeat or a side
  // without expand. Printing follows its own order and names, so stretch-center and stretch-bottom
  // come back as bottom, then middle.
  const row rows[] = {
      {"repeat-x", {symbol("repeat-x")}, true, 2, "repeat-x"},
      {"expand sides", {function(u"expand", {{nullptr, symbol("stretch-top")}, {nullptr, symbol("stretch-left")}})},
       true, 0x35, "expand stretch-top stretch-left"},
      {"stretch keep-ratio", {symbol("stretch"), symbol("keep-ratio")}, true, 0x8004, "stretch keep-ratio"},
      {"keep-ratio after repeat", {symbol("repeat"), symbol("keep-ratio")}, true, 1, "repeat"},
      {"no-repeat function", {function(u"no-repeat", {{nullptr, symbol("keep-ratio")}})}, true, 0x8000,
       "no-repeat keep-ratio"},
      {"expand words", {symbol("expand"), symbol("stretch-center"), symbol("stretch-bottom")}, true, 0x185,
       "expand stretch-bottom stretch-middle"},
      {"side without expand", {symbol("stretch"), symbol("stretch-top")}, true, 4, "stretch"},
      {"unknown", {symbol("tile")}, false, 77, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A failed parse must leave this number in place, as the "unknown" row expects.
    int32_t field = 77;
    EXPECT_EQ(rc::parse(field, r.values.data(), int32_t(r.values.size())), r.ok);
    EXPECT_EQ(field, r.code);
    if (r.ok) {
      EXPECT_EQ(printed(rc::to_value(field)), r.printed);
    }
  }
  EXPECT_TRUE(rc::to_value(rc::unset).is_undefined());
  // A number that is no known code gives undefined, just as unset does.
  EXPECT_TRUE(rc::to_value(9).is_undefined());
}

namespace {

class track_view : public html::pixels_view {
 public:
  // At 96 dpi the 1in track below comes out as 96 pixels.
  track_view() { dpi_ = {96, 96}; }
  void set_resolution(int x, int y) override { dpi_ = {x, y}; }
  void set_viewport_dependent() override {}
  gool::rect monitor_rect() override { return {}; }
};

}  // namespace

TEST(grid_track, from_values) {
  track_view view;
  auto track = [&view](const tool::value& v) {
    html::grid_track t;
    // The presets show where a result comes from: max-content takes min and base from this 77,
    // min-content takes max and base from the 5, and a percentage or a value that is no length
    // leaves min at 5.
    t.content = 77;
    t.min = 5;
    t.from_value(&view, nullptr, false, v);
    return t;
  };
  // The second argument, 50, is below the first, 100. The track keeps 100 as min and base, its max
  // is 0, and it gets one flex share, 1000, the same share as minmax with a single argument.
  html::grid_track mm = track(function(u"minmax", {{nullptr, tool::value::from_length(100, tool::value::unit_px)},
                                                    {nullptr, tool::value::from_length(50, tool::value::unit_px)}}));
  EXPECT_EQ(mm.min, 100);
  EXPECT_EQ(mm.base, 100);
  EXPECT_EQ(mm.max, 0);
  EXPECT_EQ(mm.flex, 1000);
  html::grid_track one = track(function(u"minmax", {{nullptr, tool::value::from_length(30, tool::value::unit_px)}}));
  EXPECT_EQ(one.min, 30);
  EXPECT_EQ(one.flex, 1000);
  html::grid_track flex = track(function(u"fx", {{nullptr, number(2)},
                                                  {nullptr, tool::value::from_length(40, tool::value::unit_px)}}));
  EXPECT_EQ(flex.flex, 2000);
  EXPECT_EQ(flex.min, 40);
  html::grid_track max_content = track(symbol("max-content"));
  EXPECT_EQ(max_content.min, 77);
  EXPECT_EQ(max_content.base, 77);
  html::grid_track min_content = track(symbol("min-content"));
  EXPECT_EQ(min_content.max, 5);
  EXPECT_EQ(min_content.base, 5);
  html::grid_track fixed = track(tool::value::from_length(1, tool::value::unit_in));
  EXPECT_EQ(fixed.min, 96);
  EXPECT_EQ(fixed.max, 96);
  html::grid_track percent_track = track(percent(50));
  EXPECT_EQ(percent_track.min, 5);
  EXPECT_EQ(percent_track.base, 0);
  html::grid_track not_length = track(tool::value::from_bool(true));
  EXPECT_EQ(not_length.min, 5);
}
