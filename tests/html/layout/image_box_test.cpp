/*
 * Lays small pages out in a headless view and checks an image box's size, loading state, source,
 * value and selection highlight. image_page builds the markup, the page fixture's constructor lays
 * it out, and box_of then reads the box's own record. The pictures are data URLs inside the
 * markup, so no test needs an image file, and "missing.png" is the fetch that fails. Every test
 * makes its own page, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <string>

#include <algorithm>

#include "gool/image.h"
#include "html/dom/selection_ctx.h"
#include "html/paint/painting.h"
#include "html/layout/image_box.h"
#include "tests/gool/recording_graphics.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/value.h"

namespace {

using layout_test::page;

// Red PNGs of 2 x 1 and 200 x 100 pixels.
const char* png_2x1 =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8DwH4QBEfcD/ePF9e8AAAAASUVORK5CYII=";
const char* png_200x100 =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAMgAAABkCAYAAADDhn8LAAABGUlEQVR4nO3ToREAIAzAwO6/dFmAiwXx4n1MZmcWuJvXAf"
    "Azg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDA"
    "IBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0Aw"
    "CASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCASDQDAIBINAMAgEg0AwCIQDLHis1qfjJ1"
    "QAAAAASUVORK5CYII=";

// The reset keeps default margins and borders out of the sizes compared. `css` comes after it, so
// a rule there with the same selector wins, as the highlight test's 2px border does.
std::string image_page(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } img { margin: 0; padding: 0; border: none } " + css +
         "</style></head><body>" + body + "</body></html>";
}

// Null when the element's record is of another class. The id has to be on the page, and the
// pointer lasts no longer than the element's record.
html::image_box_data* box_of(page& p, const char* id) {
  return dynamic_cast<html::image_box_data*>(p.find(id)->layout_record());
}

struct size_case {
  const char* name;
  const char* css;
  const char* src;
  int32_t width, height;
};

// With one side given, the other follows the picture's own ratio, up as well as down: 200 x 100 at
// 50px high is 50 * 200 / 100 = 100 wide, and so is 2 x 1. A source that cannot be fetched gives
// 16 x 16.
TEST(image_box, sizes_keep_the_aspect_ratio) {
  const size_case cases[] = {
      {"natural size", "", png_200x100, 200, 100},
      {"height given", "#i { height: 50px }", png_200x100, 100, 50},
      {"tiny image, height given", "#i { height: 50px }", png_2x1, 100, 50},
      {"width given", "#i { width: 100px }", png_200x100, 100, 50},
      {"no image", "", "missing.png", 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(image_page(c.css, std::string("<img id=i src='") + c.src + "'>"), 640);
    EXPECT_EQ(p.find("i")->layout_kind(), 15);
    EXPECT_EQ(p.content("i").width, c.width) << p.dump();
    EXPECT_EQ(p.content("i").height, c.height);
  }
}

TEST(image_box, sizes_scale_with_the_resolution) {
  page p(image_page("", "<img id=i src='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAoAAAAKCAYAAACNMs+9AAAAFElEQVR4"
                        "nGP4z8DwnxjMMKqQvgoBksPHOas6/LEAAAAASUVORK5CYII='>"),
         640);
  // Twice the 96 CSS pixels to an inch. The sizes are asked of the functions directly, as the page
  // was laid out before this change; the height is asked for a width of 20.
  p.view->set_resolution(192, 192);
  EXPECT_EQ(html::image_box_width(p.view.ptr(), p.find("i")), 20);
  EXPECT_EQ(html::image_box_height(p.view.ptr(), p.find("i"), 20), 20);
}

TEST(image_box, states_follow_the_fetch) {
  page p(image_page("", std::string("<img id=ok src='") + png_2x1 + "'><img id=bad src='missing.png'>"), 640);
  html::element* ok = p.find("ok");
  html::element* bad = p.find("bad");
  EXPECT_FALSE(ok->state.has_low(0x800));
  EXPECT_FALSE(ok->state.has_low(0x80000));
  ASSERT_TRUE(box_of(p, "ok")->record.record);
  EXPECT_TRUE(box_of(p, "ok")->record.record->image);
  // A failed fetch leaves the element incomplete.
  EXPECT_TRUE(bad->state.has_low(0x800));
  EXPECT_FALSE(box_of(p, "bad")->pending);
  EXPECT_EQ(ok->control_type(), 39);
  // The end of each fetch is told once: load for #ok, error for #bad.
  p.view->trace_events = true;
  // The page was laid out with tracing off, so both events must still be waiting for this pump to
  // reach the trace.
  p.view->pump();
  int ok_events = 0, bad_events = 0;
  std::string trace;
  for (const auto& line : p.view->event_trace) {
    trace += line + "\n";
    if (line.find("#ok") != std::string::npos && line.find("load") != std::string::npos) ++ok_events;
    if (line.find("#bad") != std::string::npos && line.find("error") != std::string::npos) ++bad_events;
  }
  EXPECT_GE(ok_events, 1) << trace;
  EXPECT_GE(bad_events, 1) << trace;
}

TEST(image_box, sources) {
  page p(image_page("", "<icon id=folder type=folder></icon><img id=i>"), 640);
  // An ICON without a source asks for its type's icon.
  EXPECT_EQ(std::string(box_of(p, "folder")->src.c_str()), "icon:folder");
  html::element* img = p.find("i");
  html::view* v = p.view.ptr();
  tool::ustring src(png_2x1, int32_t(std::strlen(png_2x1)));
  ASSERT_TRUE(img->set_attribute(html::attribute_id("src"), src.chars(), v));
  // A bare pointer kept to compare identity; the box's handle holds the record, so don't follow it
  // once the source is removed.
  html::image_rec* first = box_of(p, "i")->record.record.ptr();
  ASSERT_TRUE(first && first->image);
  // Setting the same source again keeps the record.
  (void)img->set_attribute(html::attribute_id("src"), src.chars(), v);
  EXPECT_EQ(box_of(p, "i")->record.record.ptr(), first);
  // Removing it releases the image.
  img->remove_attribute(html::attribute_id("src"), v);
  EXPECT_FALSE(box_of(p, "i")->record.record);
  // Having no source is not a failed fetch, so the flag that #bad carries above stays clear.
  EXPECT_FALSE(img->state.has_low(0x800));
}

TEST(image_box, values) {
  page p(image_page("", "<img id=i>"), 640);
  html::element* img = p.find("i");
  html::view* v = p.view.ptr();
  // Bytes that do not decode change nothing.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(img->set_value(v, tool::value::from_bytes(tool::bytes(junk, 8)), false));
  EXPECT_FALSE(box_of(p, "i")->image);
  // Image bytes become the image, named by their digest.
  tool::handle<gool::image> decoded;
  {
    const std::string text(png_2x1);
    const std::string b64 = text.substr(text.find(',') + 1);
    std::string bytes;
    int bits = 0, value = 0;
    for (char ch : b64) {
      const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      const char* at = std::strchr(alphabet, ch);
      // strchr also finds the terminating zero, so that character is ruled out separately; "="
      // padding is not in the alphabet and is skipped.
      if (!at || ch == 0) continue;
      value = value << 6 | int(at - alphabet);
      bits += 6;
      // Each character adds six bits, and a byte goes out once eight are held. For "TQ==", T is 19
      // and Q is 16, so value is 19 * 64 + 16 = 1232 with 12 bits held; 1232 >> 4 gives the byte
      // 77, and the 4 bits left over are dropped.
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(char((value >> bits) & 0xFF));
      }
    }
    const tool::bytes data(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    ASSERT_TRUE(img->set_value(v, tool::value::from_bytes(data), false));
    decoded = box_of(p, "i")->image;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->url().chars().starts_with(tool::chars("temp:")), true);
    // Five characters of "temp:" and 32 of digest; equal bytes set again must give the same name.
    EXPECT_EQ(decoded->url().length(), 5 + 32);
    ASSERT_TRUE(img->set_value(v, tool::value::from_bytes(data), false));
    EXPECT_EQ(box_of(p, "i")->image->url(), decoded->url());
  }
  tool::value out;
  ASSERT_TRUE(img->get_value(v, out, false));
  // The cast gives the image's resource base, so both sides compare as the same pointer type.
  EXPECT_EQ(out.get_resource(), static_cast<tool::resource*>(box_of(p, "i")->image.ptr()));
}

// An editor's text selection painted over its content.
class text_selection final : public html::selection_ctx {
 public:
  bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
  html::element* root_element() override { return nullptr; }
  gool::argb selection_back_color(html::view*) override { return gool::argb::from_word(0xFF3366CC); }
};

// A block-level image inside a painted text range is filled with the
// selection's colour over its border box; an in-line one, or one under
// another kind of selection, is not.
TEST(image_box, a_selected_block_image_is_highlighted) {
  page p(image_page("img { width: 20px; height: 10px; border: 2px solid black }",
                    std::string("<p id=t>ab<img id=b style='display: block' src='") + png_2x1 + "'><img id=n src='" +
                        png_2x1 + "'>cd</p>"),
         640);
  html::view* v = p.view.ptr();
  tool::handle<text_selection> selection(new text_selection());
  // The range spans the whole paragraph, so both images lie inside it and only display and
  // selection kind tell the cases apart.
  selection->anchor = p.find("t")->start_position();
  selection->caret = p.find("t")->end_position();
  const struct {
    const char* name;
    const char* id;
    int32_t kind;
    bool filled;
  } cases[] = {
      {"block image, text range", "b", html::selection_text, true},
      {"in-line image", "n", html::selection_text, false},
      {"element selection", "b", html::selection_element, false},
  };
  // The numbers are left, top, right and bottom edges. The point given to paint is the content
  // corner, so the 2px border starts at 8,18, and 8 + 24 and 18 + 14 both make 32.
  const std::string fill = "fill ff3366cc 8,18,32,32";  // the 24 x 14 border box at (10, 20)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selection->kind = c.kind;
    tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
    // The view gets a bare pointer, cleared again right after painting; the handle above keeps the
    // selection alive through the loop.
    v->paint_selection = selection.ptr();
    html::paint(v, g.ptr(), *p.find(c.id), gool::point(10, 20), true);
    v->paint_selection = nullptr;
    bool found = false;
    // rfind at 0 is a prefix test. Only the colour is matched, so a highlight over any rectangle
    // fails the cases that expect none.
    for (const auto& call : g->calls) found = found || call.rfind("fill ff3366cc", 0) == 0;
    EXPECT_EQ(found, c.filled);
    if (c.filled) {
      EXPECT_NE(std::find(g->calls.begin(), g->calls.end(), fill), g->calls.end());
    }
  }
}

}  // namespace
