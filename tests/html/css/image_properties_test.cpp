/*
 * Checks how image-related declarations become the objects a style holds: gradients, shadows,
 * filter lists and image transformation chains. Most tests apply a declaration, turn the resulting
 * object into text with one of the helpers and compare it with a table row. Others call
 * parse_gradient directly, because apply also returns true for values it refuses. What a refused
 * value leaves behind differs by property: gradients and filters keep the old object, while
 * shadows and transformations end up empty. The last tests cover equality and hashing of whole
 * styles, stops placed by lengths and conic gradients.
 */
#include "html/css/image_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gool/image_filter.h"
#include "html/css/style_objects.h"
#include "html/values/gradient_forms.h"
#include "tests/html/css/property_test_helpers.h"
#include "tool/format.h"

namespace {

using property_test::apply;
using property_test::length_text;
using tool::handle;

std::string point_text(const html::gradient_point& p) { return length_text(p.x) + " " + length_text(p.y); }

// Prints each stop as the colour word in eight hex digits, an @ and the position. The word holds
// red in its lowest byte, then green, then blue, so red reads 000000ff, blue 00ff0000 and green
// 00008000.
std::string stops_text(const html::gradient& g) {
  std::string out;
  for (const html::color_stop& s : g.stops) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%08x@%g", out.empty() ? "" : " ", s.color.word, double(s.position));
    out += buf;
  }
  return out;
}

// The diagnostics written while it lives.
class captured_diagnostics {
 public:
  // The handler is given this object's address, so the object has to stay where it is until the
  // destructor restores the previous handler. Nested captures must end in reverse order, as local
  // variables do.
  captured_diagnostics() { previous_ = tool::set_debug_output({&captured_diagnostics::write, this}); }
  ~captured_diagnostics() { tool::set_debug_output(previous_); }
  std::vector<std::string> lines;

 private:
  // A static function, since the handler is a function pointer plus a context pointer, which comes
  // back as self. The channel and severity are checked as messages arrive, so a message of another
  // kind fails the test even if its text isn't compared.
  static void write(void* self, int channel, int severity, const char16_t* text, int32_t length) {
    auto* me = static_cast<captured_diagnostics*>(self);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(severity, 2);
    // The text is copied into a std::string, so the lines don't depend on the caller's buffer
    // after the call returns.
    me->lines.push_back(tool::to_utf8(tool::wchars(text, length)).c_str());
  }
  tool::debug_output_handler previous_;
};

TEST(gradient_properties, linear) {
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "background-gradient", u"linear-gradient(to right, red, blue)"));
  // The field holds the base type, so the cast also tests the kind: it gives null for another
  // gradient, and the assertion stops the test before g is used.
  auto* g = dynamic_cast<html::linear_gradient*>(s->box.background_gradient.ptr());
  ASSERT_TRUE(g);
  // "to right" names where the line ends, so the start is the middle of the left edge. The
  // direction is kept as points, which leaves the angle at no_angle.
  EXPECT_EQ(point_text(g->start), "0% 50%");
  EXPECT_EQ(g->angle, html::linear_gradient::no_angle);
  EXPECT_EQ(stops_text(*g), "000000ff@0 00ff0000@1");

  // Without "to" the first position is where the line starts, and a second one is where it ends.
  ASSERT_TRUE(apply(*s, "background-gradient", u"linear-gradient(left, top, red, blue)"));
  g = dynamic_cast<html::linear_gradient*>(s->box.background_gradient.ptr());
  ASSERT_TRUE(g);
  EXPECT_EQ(point_text(g->start), "0% 50%");
  EXPECT_EQ(point_text(g->end), "50% 0%");

  // A stop [colour percentage] is placed at the fraction.
  ASSERT_TRUE(apply(*s, "foreground-gradient", u"linear-gradient(top, red, blue 50%, green)"));
  // Just the middle stop has a written position. The first and last take the ends, 0 and 1.
  EXPECT_EQ(stops_text(*s->box.foreground_gradient), "000000ff@0 00ff0000@0.5 00008000@1");

  // One argument is too few: the old gradient stays.
  html::gradient* before = s->box.background_gradient.ptr();
  // apply still reports true for this value, so the refusal has to be seen in the unchanged
  // pointer.
  ASSERT_TRUE(apply(*s, "background-gradient", u"linear-gradient(red)"));
  EXPECT_EQ(s->box.background_gradient.ptr(), before);

  // A stop with an angle for its position fails, keeping the stops before it.
  handle<html::gradient> field;
  tool::array<tool::value> bad = property_test::declared(u"linear-gradient(top, red, blue, green 5deg)");
  EXPECT_FALSE(html::parse_gradient(field, bad[0]));
  ASSERT_TRUE(field);
  // The two good stops have settled positions, 0 and 1, even though the parse as a whole failed.
  EXPECT_EQ(stops_text(*field), "000000ff@0 00ff0000@1");

  ASSERT_TRUE(apply(*s, "background-gradient", u"none"));
  // "none" stores the one shared null_gradient, so comparing pointers is enough to recognise it.
  EXPECT_EQ(s->box.background_gradient.ptr(), html::null_gradient::shared());
}

// The standard forms: a leading angle turns clockwise from "up" (kept as
// the line's angle from the x axis), no direction runs downwards, and a
// corner or repeating stops make the form that remembers them.
TEST(gradient_properties, standard_linear_forms) {
  const struct {
    const char* name;
    const char16_t* text;
    // The kept angle is the written one minus 90 degrees: 180deg gives 90, 0.25turn is 90deg and
    // gives 0, and 45deg gives -45.
    float degrees;  // the kept angle from the x axis; NAN: none
    bool corner, repeating;
    const char* stops;
  } cases[] = {
      {"two colours run down", u"linear-gradient(red, blue)", 90, false, false, "000000ff@0 00ff0000@1"},
      {"180deg runs down", u"linear-gradient(180deg, red, blue)", 90, false, false, "000000ff@0 00ff0000@1"},
      {"0.25turn runs right", u"linear-gradient(0.25turn, red, blue)", 0, false, false, "000000ff@0 00ff0000@1"},
      {"to a corner", u"linear-gradient(to top right, red, blue)", NAN, true, false, "000000ff@0 00ff0000@1"},
      {"two positions make two stops", u"linear-gradient(red 0 40%, blue 40%)", 90, false, false,
       "000000ff@0 000000ff@0.4 00ff0000@0.4"},
      {"repeating", u"repeating-linear-gradient(45deg, red, blue 10%)", -45, false, true, "000000ff@0 00ff0000@0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    // A gradient given to background-image lands in the same field that background-gradient sets.
    ASSERT_TRUE(apply(*s, "background-image", c.text));
    auto* g = dynamic_cast<html::linear_gradient*>(s->box.background_gradient.ptr());
    ASSERT_TRUE(g);
    // NAN compares unequal to everything, itself included, so the row without an angle needs isnan
    // and its own check against no_angle.
    if (std::isnan(c.degrees)) EXPECT_EQ(g->angle, html::linear_gradient::no_angle);
    else EXPECT_NEAR(g->angle * 180 / M_PI, c.degrees, 1e-3);
    EXPECT_EQ(html::runs_towards_corner(*g), c.corner);
    EXPECT_EQ(html::has_repeating_stops(*g), c.repeating);
    // A colour with two positions becomes two stops of that colour, so "red 0 40%" gives red at 0
    // and at 0.4. In the repeating row the last stop stays at 0.1, because that is where the
    // pattern starts again.
    EXPECT_EQ(stops_text(*g), c.stops);
  }
}

TEST(gradient_properties, colour_hints) {
  handle<html::style> s(new html::style());
  // A hint halfway is the plain blend: the stops around it keep their
  // places and the run between them is filled with the mixes.
  ASSERT_TRUE(apply(*s, "background-image", u"linear-gradient(black, 25%, white)"));
  const html::gradient& g = *s->box.background_gradient;
  // The text has two colours, so more than three stops means that the hint was replaced by mixed
  // stops in between.
  ASSERT_GT(g.stops.length(), 3);
  EXPECT_EQ(g.stops[0].position, 0);
  EXPECT_EQ(g.stops.last().position, 1);
  // At the hint the colour is the halfway grey.
  int32_t at_hint = 0;
  for (const html::color_stop& stop : g.stops) {
    // Positions are computed floats, so the stop at the hint is found within a small tolerance
    // rather than by equality.
    if (std::fabs(stop.position - 0.25f) > 1e-4f) continue;
    EXPECT_NEAR(stop.color.to_argb().r, 128, 2);
    ++at_hint;
  }
  // Without this count the loop would also pass if no stop lay at 0.25 and no colour had been
  // checked.
  EXPECT_EQ(at_hint, 1);
  // A hint needs a colour on both sides.
  handle<html::gradient> field;
  // In the first text the hint comes last, with no colour after it. In the second, two hints stand
  // side by side, so neither has a colour on both sides.
  for (const char16_t* text : {u"linear-gradient(red, blue, 20%)", u"linear-gradient(red, 20%, 30%, blue)"}) {
    tool::array<tool::value> bad = property_test::declared(text);
    EXPECT_FALSE(html::parse_gradient(field, bad[0]));
  }
}

TEST(gradient_properties, radial) {
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "background-gradient", u"radial-gradient(circle closest-side at 10px 20px, red, blue)"));
  auto* g = dynamic_cast<html::radial_gradient*>(s->box.background_gradient.ptr());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->shape, html::radial_gradient::circle);
  EXPECT_EQ(g->extent, html::radial_gradient::closest_side);
  EXPECT_EQ(point_text(g->center()), "10px 20px");
  EXPECT_EQ(g->stops.length(), 2);

  ASSERT_TRUE(apply(*s, "background-gradient", u"radial-gradient(ellipse 10px 20px, red, blue)"));
  // The pointer is fetched again after each apply, because the style now holds a different
  // gradient and the old one may be gone.
  g = dynamic_cast<html::radial_gradient*>(s->box.background_gradient.ptr());
  // Two written lengths take the place of the shape word: the shape becomes explicit_radii and the
  // lengths are read through radius().
  EXPECT_EQ(g->shape, html::radial_gradient::explicit_radii);
  EXPECT_EQ(point_text(g->radius()), "10px 20px");

  // The older form: a centre, then a shape word and an extent.
  ASSERT_TRUE(apply(*s, "background-gradient", u"radial-gradient(center, circle cover, red, blue)"));
  g = dynamic_cast<html::radial_gradient*>(s->box.background_gradient.ptr());
  EXPECT_EQ(g->shape, html::radial_gradient::circle);
  // "cover" in the older form means the same extent as farthest_corner.
  EXPECT_EQ(g->extent, html::radial_gradient::farthest_corner);
  EXPECT_EQ(point_text(g->center()), "50% 50%");
  EXPECT_EQ(stops_text(*g), "000000ff@0 00ff0000@1");
}

// Walks the list from its first shadow through next, or gives "null" for no list. Blur and spread
// that aren't set print as nothing but keep their separating spaces, so "1px 1px red" becomes "1px
// 1px", three spaces and the colour.
std::string shadow_text(const html::shadow_def* s) {
  if (!s) return "null";
  std::string out;
  for (; s; s = s->next.ptr()) {
    if (!out.empty()) out += ", ";
    if (s->is_inset()) out += "inset ";
    out += length_text(s->x) + " " + length_text(s->y) + " " + length_text(s->blur) + " " + length_text(s->spread);
    if (!s->color.is_undefined()) out += " " + std::string(tool::to_utf8(s->color.to_css_text().chars()).c_str());
  }
  return out;
}

// The rows fix what a list accepts: one inset, one colour and at most four lengths for each
// shadow. In "0 2 3px" the 0 counts as a length and the 2 is passed over, so 3px becomes y.
TEST(shadow_properties, lists) {
  const struct {
    const char* name;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {"one shadow", u"inset 2px 3px 4px red", "inset 2px 3px 4px  rgb(255,0,0)"},
      {"numbers other than 0 are skipped", u"0 2 3px", "0dip 3px  "},
      {"a comma list chains first to second", u"1px 1px red, 2px 2px", "1px 1px   rgb(255,0,0), 2px 2px  "},
      {"a bad second shadow removes both", u"1px 1px, inset inset 2px 2px", "null"},
      {"inset twice", u"inset inset 2px 2px", "null"},
      {"two colours", u"red 1px 1px blue", "null"},
      {"five lengths", u"1px 2px 3px 4px 5px", "null"},
      {"none", u"none", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    // True is expected for the bad lists too. They show up as "null", and one bad shadow takes the
    // good ones before it along.
    ASSERT_TRUE(apply(*s, "box-shadow", c.text));
    EXPECT_EQ(shadow_text(s->box.box_shadow.ptr()), c.expected);
  }
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "text-shadow", u"inherit"));
  // "inherit" is stored as a special marker pointer, to be recognised by its address rather than
  // read as a shadow.
  EXPECT_EQ(s->character.text_shadow.ptr(), html::shadow_inherit_marker());
}

TEST(filter_properties, lists) {
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "filter", u"blur(2px) grayscale(50%)"));
  ASSERT_TRUE(s->box.filter);
  EXPECT_EQ(s->box.filter->items.length(), 2);
  // Remembers the object itself, so the loop below notices even a replacement by an equal list.
  html::filter_v::list_t* kept = s->box.filter.ptr();
  // Each text has one fault, such as a colour where blur needs a length, a length for sepia or an
  // angle without a unit. The last starts with a valid blur(2px), which must not replace the list
  // on its own.
  for (const char16_t* bad : {u"blur(red)", u"sepia(1px)", u"hue-rotate(5)", u"drop-shadow(1px red)",
                              u"drop-shadow(1px 1px red blue)", u"blur(2px) unknown(1)"}) {
    SCOPED_TRACE(property_test::narrow(tool::ustring(bad)));
    ASSERT_TRUE(apply(*s, "filter", bad));
    EXPECT_EQ(s->box.filter.ptr(), kept);
  }
  ASSERT_TRUE(apply(*s, "backdrop-filter", u"drop-shadow(1px 2px 3px red) invert(1) hue-rotate(90deg)"));
  EXPECT_EQ(s->box.backdrop_filter->items.length(), 3);
  ASSERT_TRUE(apply(*s, "filter", u"none"));
  ASSERT_TRUE(s->box.filter);
  // "none" gives a list without items rather than a null pointer, so it can be told apart from a
  // filter that isn't set.
  EXPECT_EQ(s->box.filter->items.length(), 0);
  // Equal lists compare and hash alike.
  handle<html::style> t(new html::style());
  ASSERT_TRUE(apply(*t, "backdrop-filter", u"drop-shadow(1px 2px 3px red) invert(1) hue-rotate(90deg)"));
  EXPECT_TRUE(t->box.backdrop_filter->equals(*s->box.backdrop_filter));
  EXPECT_EQ(t->box.backdrop_filter->hash(), s->box.backdrop_filter->hash());
}

// Follows next and lets each filter append its own CSS text, with one space between them. The
// "null" is for no chain at all: the declaration "none" gives an object that writes "none" itself.
std::string chain_text(const gool::image_filter* f) {
  if (!f) return "null";
  tool::string out;
  for (; f; f = f->next()) {
    if (out.length()) out += tool::chars(" ", 1);
    f->to_css(out);
  }
  return out.c_str();
}

// contrast, brightness and gamma share one filter with three values, where those not given stay at
// 0.5, 0.5 and 1.0. Alone, gamma is limited to 1, so gamma(3) gives 1.0, while the form with three
// values keeps the 3. An integer opacity is a part of 255, so 51 becomes 0.2.
TEST(image_transformation_properties, chains) {
  const struct {
    const char* name;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {"two filters", u"colorize(red) flip-x", "colorize(rgb(255,0,0)) flip-x()"},
      {"contrast clamps to 1", u"contrast(2)", "contrast-brightness-gamma(1.0,0.5,1.0)"},
      {"gamma alone clamps to 1", u"gamma(3)", "contrast-brightness-gamma(0.5,0.5,1.0)"},
      {"gamma of three values up to 4", u"contrast-brightness-gamma(0.5, 0.5, 3)",
       "contrast-brightness-gamma(0.5,0.5,3.0)"},
      {"brightness clamps below", u"brightness(-1)", "contrast-brightness-gamma(0.5,0.0,1.0)"},
      {"hue of a colour", u"hue(blue)", "hue(240)"},
      {"hue of an angle", u"hue(0.5turn)", "hue(180)"},
      {"saturation of a number", u"saturation(0.5)", "saturation(0.500000)"},
      {"opacity of an integer is of 255", u"opacity(51)", "opacity(0.200000)"},
      {"one-colour schema", u"color-schema(#00f)", "color-schema(rgb(0,0,255))"},
      {"none", u"none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    ASSERT_TRUE(apply(*s, "background-image-transformation", c.text));
    EXPECT_EQ(chain_text(s->box.background.transformation.ptr()), c.expected);
  }
}

TEST(image_transformation_properties, system_schema_uses_the_resolver) {
  // Returns the low byte of the system colour code as red, so the expected text below shows which
  // five codes were asked for and in what order.
  static const auto resolver = [](uint32_t code) { return gool::argb(uint8_t(code & 0xFF), 0, 0); };
  gool::argb::system_color_resolver old = gool::argb::set_system_color_resolver(resolver);
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "foreground-image-transformation", u"color-schema(system)"));
  // The old resolver is back before the chain is printed, so the colours seen below must have been
  // looked up while the declaration was applied.
  gool::argb::set_system_color_resolver(old);
  EXPECT_EQ(chain_text(s->box.foreground.transformation.ptr()),
            "color-schema(rgb(21,0,0),rgb(16,0,0),rgb(15,0,0),rgb(22,0,0),rgb(20,0,0))");
}

// Unlike a bad gradient or filter, a bad transformation removes the chain that was there, and it
// writes one message that says why.
TEST(image_transformation_properties, errors_drop_the_chain) {
  const struct {
    const char* name;
    const char16_t* text;
    const char* message;
  } cases[] = {
      {"unknown function", u"flip-x blur(1)", "image-transformation, function 'blur' is not supported\n"},
      {"schema count", u"color-schema(red, blue)",
       "image-transformation, color-schema() function: wrong number of arguments - either 1 or 5\n"},
      {"schema colour", u"color-schema(1px)", "image-transformation, color-schema() function: bad color value\n"},
      {"three values", u"contrast-brightness-gamma(1, 2)",
       "image-transformation, contrast-brightness-gamma() function: wrong number of arguments - 3\n"},
      {"contrast count", u"contrast(1, 2)", "image-transformation, contrast() function: wrong number of arguments - 1\n"},
      {"colorize colour", u"colorize(5px)", "image-transformation, colorize() function: bad color value: 5px\n"},
      {"hue value", u"hue(5px)", "image-transformation, hue() function: bad hue value: 5px\n"},
      {"saturation value", u"saturation(5px)", "image-transformation, saturation() function: bad color value: 5px\n"},
      {"opacity value", u"opacity(5px)", "image-transformation, opacity() function: bad opacity value\n"},
      {"opacity count", u"opacity()", "image-transformation, opacity() function: wrong number of arguments - 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    // Gives the style a chain and a marker first. On an empty style the two checks for a cleared
    // field would pass without proving anything.
    ASSERT_TRUE(apply(*s, "background-image-transformation", u"flip-y"));
    s->box.background.transformation_marker = 1;
    // Starts after the flip-y declaration, so the lines hold just what the bad declaration wrote.
    captured_diagnostics diagnostics;
    ASSERT_TRUE(apply(*s, "background-image-transformation", c.text));
    EXPECT_FALSE(s->box.background.transformation);
    EXPECT_EQ(s->box.background.transformation_marker, 0);
    // Exactly one message is wanted. It is an assertion because the next line reads lines[0], and
    // the text is added to the failure output to show what came first.
    ASSERT_EQ(diagnostics.lines.size(), 1u) << (diagnostics.lines.empty() ? "" : diagnostics.lines[0]);
    EXPECT_EQ(diagnostics.lines[0], c.message);
  }
}

}  // namespace

namespace {

// Records built from the same declarations are equal and hash alike; a
// different value object makes them differ.
TEST(value_object_properties, records_compare_by_content) {
  const struct {
    const char* property;
    const char16_t* text;
    const char16_t* other;
  } cases[] = {
      {"transform", u"rotate(10deg) translate(5px, 50%)", u"rotate(10deg) translate(5px, 40%)"},
      {"background-gradient", u"linear-gradient(top, red, blue)", u"linear-gradient(top, red, green)"},
      {"box-shadow", u"1px 1px red, inset 2px 2px", u"1px 1px red, 2px 2px"},
      {"filter", u"blur(2px)", u"blur(3px)"},
      {"background-image-transformation", u"hue(10) flip-x", u"hue(11) flip-x"},
      {"background", u"url(a.png) red", u"url(b.png) red"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    // Three separate styles: a and b get the same text but are filled by separate calls, so they
    // can be equal only by content, and d gets the other text.
    handle<html::style> a(new html::style()), b(new html::style()), d(new html::style());
    ASSERT_TRUE(apply(*a, c.property, c.text));
    ASSERT_TRUE(apply(*b, c.property, c.text));
    ASSERT_TRUE(apply(*d, c.property, c.other));
    EXPECT_TRUE(a->equals(*b));
    EXPECT_EQ(a->hash(), b->hash());
    // Just equality is checked against d. Different records may share a hash, so unequal hashes
    // can't be demanded.
    EXPECT_FALSE(a->equals(*d));
  }
}

}  // namespace

namespace {

// Each stop as colour@fraction, or colour@length while the length waits
// for the painter; a hint as "hint@...".
std::string written_stops_text(const html::gradient& g) {
  std::string out;
  for (const html::color_stop& s : g.stops) {
    char buf[64];
    if (s.has_offset())
      std::snprintf(buf, sizeof buf, "%s@%s", s.is_hint ? "hint" : "", length_text(s.offset).c_str());
    else
      std::snprintf(buf, sizeof buf, "%s@%g", s.is_hint ? "hint" : "", double(s.position));
    out += (out.empty() ? "" : " ") + std::string(s.is_hint ? "" : "c") + buf;
  }
  return out;
}

}  // namespace

// Percentages can be settled while parsing, but a length can't, because the size of the line isn't
// known yet. In "red 0, blue 2em, green 100%" the outer stops become 0 and 1 while 2em stays a
// length. Around a hint given by length, even the outer colours stay at inf.
TEST(gradient_properties, stops_placed_by_lengths) {
  struct stops_case {
    const char* name;
    const char16_t* text;
    bool ok;
    const char* stops;
  } cases[] = {
      {"lengths wait for the line", u"linear-gradient(to right, red 10px, blue 50px)", true, "c@10px c@50px"},
      {"a length beside percentages", u"linear-gradient(red 0, blue 2em, green 100%)", true, "c@0 c@2em c@1"},
      {"a hint by length", u"linear-gradient(red, 30px, blue)", true, "c@inf hint@30px c@inf"},
      {"two lengths make two stops", u"radial-gradient(circle, red 0 10px, blue 10px)", true, "c@0 c@10px c@10px"},
      {"percentages settle at once", u"linear-gradient(red 20%, blue)", true, "c@0.2 c@1"},
      {"an angle is no line position", u"linear-gradient(red 10deg, blue)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::gradient> g;
    tool::array<tool::value> v = property_test::declared(c.text);
    ASSERT_EQ(html::parse_gradient(g, v[0]), c.ok);
    if (c.ok) {
      EXPECT_EQ(written_stops_text(*g), c.stops);
    }
  }
  // Once the painter knows the line, the lengths settle as fractions.
  handle<html::gradient> g;
  tool::array<tool::value> v = property_test::declared(u"linear-gradient(red 10px, blue 50px)");
  ASSERT_TRUE(html::parse_gradient(g, v[0]));
  handle<html::gradient> placed = g->clone();
  for (html::color_stop& stop : placed->stops) stop.position = float(stop.offset.value) / 1000 / 100;
  // Comes after the positions are filled in, since settling works from them.
  html::settle_stops(*placed);
  EXPECT_EQ(stops_text(*placed), "000000ff@0.1 00ff0000@0.5");
}

// Stops of a conic gradient lie on a turn, so angles are divided by a full circle: 90deg is stored
// as 0.25 and 0.5turn as 0.5. That is why angles work here and lengths are refused, the reverse of
// a linear gradient.
TEST(gradient_properties, conic) {
  struct conic_case {
    const char* name;
    const char16_t* text;
    bool ok;
    double from_degrees;
    const char* center;
    bool repeating;
    const char* stops;
  } cases[] = {
      {"plain", u"conic-gradient(red, blue)", true, 0, "", false, "000000ff@0 00ff0000@1"},
      {"from an angle", u"conic-gradient(from 90deg, red, blue)", true, 90, "", false, "000000ff@0 00ff0000@1"},
      {"at a place", u"conic-gradient(at 25% 75%, red, blue)", true, 0, "25% 75%", false, "000000ff@0 00ff0000@1"},
      {"both", u"conic-gradient(from 0.5turn at left top, red, blue)", true, 180, "0% 0%", false,
       "000000ff@0 00ff0000@1"},
      {"angle stops", u"conic-gradient(red 90deg, blue 0.5turn)", true, 0, "", false, "000000ff@0.25 00ff0000@0.5"},
      {"repeating", u"repeating-conic-gradient(red 0 10%, blue 10% 20%)", true, 0, "", true,
       "000000ff@0 000000ff@0.1 00ff0000@0.1 00ff0000@0.2"},
      {"lengths are no turn positions", u"conic-gradient(red 10px, blue)", false, 0, "", false, ""},
      {"a bad start", u"conic-gradient(from red, red, blue)", false, 0, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::gradient> g;
    tool::array<tool::value> v = property_test::declared(c.text);
    ASSERT_EQ(html::parse_gradient(g, v[0]), c.ok);
    // A refused text has no gradient to look at, so its other columns are just fillers.
    if (!c.ok) continue;
    auto* conic = dynamic_cast<html::conic_gradient*>(g.ptr());
    ASSERT_TRUE(conic);
    EXPECT_NEAR(conic->from_angle * 180 / M_PI, c.from_degrees, 1e-3);
    // Without "at" the centre is left unset rather than filled with 50% 50%, and the rows write
    // that as an empty text.
    EXPECT_EQ(conic->center.x.is_set() ? point_text(conic->center) : "", c.center);
    EXPECT_EQ(html::has_repeating_stops(*g), c.repeating);
    EXPECT_EQ(stops_text(*g), c.stops);
  }
}
