/*
 * Applies background, foreground and list-style declarations to a style and reads back the
 * pictures, positions, sizes, colours, gradients and boxes they leave. The first background layer
 * lives in the style's own box.background; further layers sit in box.background_layers, where each
 * kind of value has its own list length and a shorter list repeats. The helpers layers_text and
 * boxes_text walk that structure and print one group per layer. Many tests apply several
 * declarations to one style in sequence, so the order of their lines matters. A small context
 * stands for a document's image table where path data and image maps need one.
 */
#include "html/css/background_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/image.h"
#include "html/values/keyword_sets.h"
#include "html/values/style_value_context.h"
#include "html/values/repeat_code.h"
#include "tests/html/css/property_test_helpers.h"

namespace {

using property_test::apply;
using property_test::declared;
using property_test::length_text;
using tool::handle;

// Prints in the order left, top, right, bottom, which is not the order of a four-value
// declaration. An edge that was never set prints as nothing, while one reset to its initial value
// prints as auto.
std::string position_text(const html::image_layer& l) {
  return length_text(l.position_left) + " " + length_text(l.position_top) + " " + length_text(l.position_right) +
         " " + length_text(l.position_bottom);
}

// A reference without a record is an empty image and gets a visible word, so that it cannot be
// mistaken for a record with an empty URL.
std::string url_of(const html::image_ref& r) { return r.record ? r.record->url.c_str() : "(none)"; }

TEST(background_properties, shorthand_reads_and_resets) {
  handle<html::style> s(new html::style());
  // Attachment and size are set beforehand only so that the shorthand has something to reset.
  ASSERT_TRUE(apply(*s, "background-attachment", u"fixed"));
  ASSERT_TRUE(apply(*s, "background-size", u"cover"));
  ASSERT_TRUE(apply(*s, "background", u"url(a.png) no-repeat 10px 20px red"));
  // A reference to the live field, so the checks after each later declaration see the new state
  // without fetching it again.
  const html::image_layer& bg = s->box.background;
  EXPECT_EQ(url_of(bg.image), "a.png");
  EXPECT_EQ(bg.repeat, html::repeat_code::no_repeat);
  EXPECT_EQ(position_text(bg), "10px 20px auto auto");
  EXPECT_EQ(s->box.background_color, html::color_value::literal(0x0000FF));
  // Reset by the shorthand.
  EXPECT_EQ(bg.attachment, 0);
  // The reset writes the initial value auto and does not leave the width unset; an unset width
  // would print as an empty text.
  EXPECT_EQ(length_text(bg.width), "auto");
  // The shorthand stores the shared null gradient rather than an empty handle. Both sides are
  // pointers, so this asks for that very object.
  EXPECT_EQ(s->box.background_gradient.ptr(), html::null_gradient::shared());

  // Nothing but a reset: transparent white.
  ASSERT_TRUE(apply(*s, "background", u"local"));
  // The declaration names an attachment only, so the picture from the previous shorthand has to be
  // gone.
  EXPECT_TRUE(bg.image.is_empty());
  EXPECT_EQ(bg.attachment, 2);
  EXPECT_EQ(s->box.background_color.to_argb(), gool::argb(255, 255, 255, 0));

  // A four-value run that is no position still yields a shorter one.
  ASSERT_TRUE(apply(*s, "background", u"10px 20px no-repeat blue"));
  EXPECT_EQ(position_text(bg), "10px 20px auto auto");
  EXPECT_EQ(bg.repeat, html::repeat_code::no_repeat);
  EXPECT_EQ(s->box.background_color, html::color_value::literal(0xFF0000));

  // A gradient goes to the gradient field; a value that fits nothing ends
  // the scan.
  ASSERT_TRUE(apply(*s, "background", u"linear-gradient(top, red, blue) sideways green"));
  EXPECT_TRUE(dynamic_cast<html::linear_gradient*>(s->box.background_gradient.ptr()));
  // green stands after the word that ended the scan and is never taken, so the colour is the reset
  // one. What was read before that word, the gradient, is kept, and the call still reports true.
  EXPECT_EQ(s->box.background_color.to_argb(), gool::argb(255, 255, 255, 0));

  // The foreground shorthand: every colour is the foreground colour.
  ASSERT_TRUE(apply(*s, "foreground", u"url(f.png) red blue"));
  EXPECT_EQ(url_of(s->box.foreground.image), "f.png");
  // Each colour overwrites the one before it, so blue, the last, remains.
  EXPECT_EQ(s->box.foreground_color, html::color_value::literal(0xFF0000));
}

TEST(background_properties, positions) {
  // A single component leaves the other axis at 50%. A side with an offset goes into the field of
  // that side: right 10px sets the right field to 10px and leaves left at auto. Four plain
  // components are read as top, right, bottom, left, so 1px 2px 3px 4px prints as 4px 1px 2px 3px.
  const struct {
    const char* name;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {"center alone", u"center", "50% 50% auto auto"},
      {"one length", u"10px", "10px 50% auto auto"},
      {"words swap", u"top left", "0% 0% auto auto"},
      {"two lengths", u"10px 20px", "10px 20px auto auto"},
      {"sides with offsets", u"right 10px bottom 5px", "auto auto 10px 5px"},
      {"side, offset, component", u"left 10px center", "10px 50% auto auto"},
      {"component, side, offset", u"center top 4px", "50% 4px auto auto"},
      {"four components: top right bottom left", u"1px 2px 3px 4px", "4px 1px 2px 3px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    ASSERT_TRUE(apply(*s, "background-position", c.text));
    EXPECT_EQ(position_text(s->box.background), c.expected);
  }
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "foreground-position", u"10px 20px"));
  // The call reports true even when the value is rejected, so the flag says nothing about success
  // here; only the unchanged position does.
  ASSERT_TRUE(apply(*s, "foreground-position", u"red blue"));  // fails: unchanged
  EXPECT_EQ(position_text(s->box.foreground), "10px 20px auto auto");
  ASSERT_TRUE(apply(*s, "foreground-position-right", u"right"));
  // In a property for one edge a side word becomes a percentage: right gives 100%.
  EXPECT_EQ(length_text(s->box.foreground.position_right), "100%");
}

// All steps share one style and build on each other; moving a declaration changes what the later
// checks find.
TEST(background_properties, sizes_frames_and_attachments) {
  handle<html::style> s(new html::style());
  html::image_layer& bg = s->box.background;
  ASSERT_TRUE(apply(*s, "background-size", u"cover"));
  // A single keyword is stored in both dimensions, so code that reads only one of them still sees
  // cover.
  EXPECT_TRUE(bg.width.is_keyword(html::LK_COVER));
  EXPECT_TRUE(bg.height.is_keyword(html::LK_COVER));
  ASSERT_TRUE(apply(*s, "background-size", u"contain"));
  EXPECT_TRUE(bg.height.is_keyword(html::LK_CONTAIN));
  ASSERT_TRUE(apply(*s, "background-size", u"10px"));
  EXPECT_EQ(length_text(bg.width), "10px");
  // One length sets the width and puts the height back to auto, replacing the keyword contain left
  // by the step before.
  EXPECT_EQ(length_text(bg.height), "auto");
  ASSERT_TRUE(apply(*s, "background-size", u"10px 20"));
  EXPECT_EQ(length_text(bg.height), "20dip");
  // A property for one dimension takes the first value and ignores the second: the height keeps
  // the 20dip from the previous declaration instead of becoming 40px.
  ASSERT_TRUE(apply(*s, "background-width", u"30px 40px"));
  EXPECT_EQ(length_text(bg.width), "30px");
  EXPECT_EQ(length_text(bg.height), "20dip");
  ASSERT_TRUE(apply(*s, "background-height", u"50%"));
  EXPECT_EQ(length_text(bg.height), "50%");

  // A number is stored as it is, and words map to fixed codes: last and current share -2, and
  // animate is 0, which differs from the 1 of first.
  const struct {
    const char16_t* text;
    int32_t frame;
  } frames[] = {{u"first", 1}, {u"last", -2}, {u"current", -2}, {u"animate", 0}, {u"7", 7}};
  for (const auto& f : frames) {
    ASSERT_TRUE(apply(*s, "background-image-frame", f.text));
    EXPECT_EQ(bg.image_frame, f.frame);
  }
  ASSERT_TRUE(apply(*s, "background-image-frame", u"Last"));  // exact words only
  // 7 is what the final row of the table above left behind, so that row has to stay last.
  EXPECT_EQ(bg.image_frame, 7);

  ASSERT_TRUE(apply(*s, "foreground-attachment", u"fixed"));
  EXPECT_EQ(s->box.foreground.attachment, 1);
  ASSERT_TRUE(apply(*s, "foreground-attachment", u"sideways"));
  // An unknown word also reports true, but the attachment stays at 1, the code stored for fixed.
  EXPECT_EQ(s->box.foreground.attachment, 1);
  ASSERT_TRUE(apply(*s, "background-repeat", u"repeat-x"));
  EXPECT_EQ(bg.repeat, html::repeat_code::repeat_x);
}

// Four colours stand for the corners, clockwise from the top left. When they form two equal
// neighbouring pairs they become a linear gradient: red red blue blue runs from top to bottom, red
// blue blue red from left to right. Four different colours make no gradient.
TEST(background_properties, corner_colours) {
  const struct {
    const char* name;
    const char16_t* text;
    const char* end;  // the end point, or "" when no gradient is made
  } cases[] = {
      {"vertical", u"red red blue blue", "0% 100%"},
      {"horizontal", u"red blue blue red", "100% 0%"},
      {"neither", u"red blue green yellow", ""},
  };
  for (const auto& c : cases) {
    // The longhand and the shorthand must treat the corner colours alike, so each row runs through
    // both.
    for (const char* property : {"background-color", "background"}) {
      SCOPED_TRACE(std::string(c.name) + " " + property);
      handle<html::style> s(new html::style());
      ASSERT_TRUE(apply(*s, property, c.text));
      EXPECT_EQ(s->box.background_color, html::color_value::literal(0x0000FF));  // the first colour
      // The cast gives null for an empty handle as well as for a gradient of another class, so one
      // test covers both ways of having no linear gradient.
      auto* g = dynamic_cast<html::linear_gradient*>(s->box.background_gradient.ptr());
      if (!*c.end) {
        EXPECT_FALSE(g);
        continue;
      }
      ASSERT_TRUE(g);
      // The start is the top left corner in both directions, so the end point alone tells them
      // apart.
      EXPECT_EQ(length_text(g->start.x) + " " + length_text(g->start.y), "0% 0%");
      EXPECT_EQ(length_text(g->end.x) + " " + length_text(g->end.y), c.end);
      // The four corners shrink to two stops. The count is asserted first because the next lines
      // index into the array.
      ASSERT_EQ(g->stops.length(), 2);
      EXPECT_EQ(g->stops[0].color, html::color_value::literal(0x0000FF));
      EXPECT_EQ(g->stops[1].color, html::color_value::literal(0xFF0000));
      EXPECT_EQ(g->stops[1].position, 1.0f);
    }
  }
}

TEST(background_properties, images_and_list_style) {
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "background-image", u"url(x.png)"));
  // A plain pointer that owns nothing. It is compared below while s still refers to the record,
  // before s is given none.
  html::image_rec* first = s->box.background.image.record.ptr();
  EXPECT_EQ(url_of(s->box.background.image), "x.png");
  // The same URL gives the same record, so records compare by identity.
  handle<html::style> t(new html::style());
  ASSERT_TRUE(apply(*t, "background-image", u"url(x.png)"));
  EXPECT_EQ(t->box.background.image.record.ptr(), first);
  // Text of the form url(...) reads like the url.
  ASSERT_TRUE(apply(*t, "foreground-image", u"\"url(y.png)\""));
  EXPECT_EQ(url_of(t->box.foreground.image), "y.png");
  ASSERT_TRUE(apply(*t, "foreground-image", u"12px"));  // not an image: unchanged
  EXPECT_EQ(url_of(t->box.foreground.image), "y.png");
  ASSERT_TRUE(apply(*s, "background-image", u"none"));
  EXPECT_TRUE(s->box.background.image.is_empty());

  ASSERT_TRUE(apply(*s, "list-style", u"url(m.png) inside square"));
  EXPECT_EQ(url_of(s->paragraph.list_style_image), "m.png");
  // The checks do not fix the codes for square and inside, only that both words were taken.
  const int32_t type = s->paragraph.list_style_type, position = s->paragraph.list_style_position;
  EXPECT_NE(type, html::style_unset);
  EXPECT_NE(position, html::style_unset);
  // none sets the type to none; the parts not named go back to their
  // initial values.
  ASSERT_TRUE(apply(*s, "list-style", u"none"));
  // 0 is the stored code for none and is not the same as style_unset, which would mean that no
  // type was given.
  EXPECT_EQ(s->paragraph.list_style_type, 0);
  EXPECT_EQ(s->paragraph.list_style_position, html::style_unset);
  EXPECT_TRUE(s->paragraph.list_style_image.is_empty());
  // inherit takes all three parts from the parent.
  ASSERT_TRUE(apply(*s, "list-style", u"inherit"));
  // The fields hold the inherit marker itself; the parent's value is not filled in at this point.
  EXPECT_EQ(s->paragraph.list_style_type, html::style_inherit);
  EXPECT_EQ(s->paragraph.list_style_position, html::style_inherit);
}

// A document's image table reduced to what image references ask of it.
class image_table_context final : public html::style_value_context {
 public:
  // A log of the lookups in call order. It lets the test see whether a reference was turned down
  // before the table was asked or by the table itself.
  std::vector<std::string> asked;
  bool get_css_variable(tool::wchars, tool::value&) override { return false; }
  bool current_color(html::color_value&) override { return false; }
  html::image_rec* path_image_record(tool::wchars path) override {
    asked.push_back(std::string("path ") + tool::to_utf8(path).c_str());
    return record("path");
  }
  html::image_rec* image_map_record(tool::wchars map, tool::wchars cell) override {
    // Logged before the lookup, so a request for an unknown map leaves an entry although null is
    // returned.
    asked.push_back(std::string("map ") + tool::to_utf8(map).c_str() + "(" + tool::to_utf8(cell).c_str() + ")");
    return std::string(tool::to_utf8(map).c_str()) == "icons" ? record("map") : nullptr;
  }

 private:
  html::image_rec* record(const char* url) {
    handle<html::image_rec> r(new html::image_rec());
    r->url = tool::string(url);
    // The stored handle keeps the record alive. Without it the record would be released with r at
    // the end of the method and the returned plain pointer would dangle.
    kept_.push_back(r);
    return r.ptr();
  }
  std::vector<handle<html::image_rec>> kept_;
};

TEST(background_properties, path_data_and_image_map_images) {
  image_table_context context;
  // One slot is reused for all calls. After the successful ones it holds the "map" record, so a
  // failing call that wrote to it would show.
  html::image_ref slot;
  ASSERT_TRUE(html::parse_image_ref(slot, declared(u"path(M0 0 L10 0 L10 10 Z)")[0], &context));
  EXPECT_EQ(url_of(slot), "path");
  ASSERT_TRUE(html::parse_image_ref(slot, declared(u"image-map(\"icons\", \"plus\")")[0], &context));
  EXPECT_EQ(url_of(slot), "map");
  // The second argument may be left out; the table is then asked with an empty cell name, logged
  // as icons().
  ASSERT_TRUE(html::parse_image_ref(slot, declared(u"image-map(\"icons\")")[0], &context));
  // No such map, a non-string name, too many arguments, no document: the
  // reference stays as it was.
  EXPECT_FALSE(html::parse_image_ref(slot, declared(u"image-map(\"nomap\", \"a\")")[0], &context));
  EXPECT_FALSE(html::parse_image_ref(slot, declared(u"image-map(3)")[0], &context));
  EXPECT_FALSE(html::parse_image_ref(slot, declared(u"image-map(\"icons\", \"a\", \"b\")")[0], &context));
  EXPECT_FALSE(html::parse_image_ref(slot, declared(u"path(M0 0 L1 1)")[0], nullptr));
  EXPECT_EQ(url_of(slot), "map");
  // Seven calls leave four entries. The number as a name, the third argument and the null context
  // are refused without asking the table; only the unknown map gets that far.
  EXPECT_EQ(context.asked, (std::vector<std::string>{"path M0 0 L10 0 L10 10 Z", "map icons(plus)", "map icons()",
                                                     "map nomap(a)"}));
}

}  // namespace

namespace {

// Per layer: the picture's URL or "gradient", then the four positions
// (nothing for those not given).
std::string layers_text(const html::style& s) {
  std::string out;
  auto layer_text = [](const html::image_layer& l, const html::gradient* g) {
    // A gradient hides the picture in this text, but the null gradient, whose kind is 0, does not
    // count as one.
    const std::string image = g && g->kind() != 0 ? "gradient" : url_of(l.image);
    return image + " " + position_text(l);
  };
  out = layer_text(s.box.background, s.box.background_gradient.ptr());
  // Without a list there is a single layer, the one in the style's own fields.
  if (!s.box.background_layers) return out;
  const html::background_layer_list& list = *s.box.background_layers;
  // Starts at 1 because layer 0 has already been printed from the style itself.
  for (int32_t i = 1; i < list.layer_count(); ++i) {
    // Each kind of value wraps at its own length. With three images and two positions, layer 2
    // takes image 2 and position 0, hence c.png at 0% 0%.
    const int32_t image = i % list.lengths[html::background_layer_list::image_list];
    const int32_t place = i % list.lengths[html::background_layer_list::position_list];
    // Index 0 means the style's own layer and index k means layers[k - 1]. The layer is copied
    // because the next line swaps in an image that may come from a different entry.
    html::image_layer l = place ? list.layers[place - 1].fields : s.box.background;
    l.image = image ? list.layers[image - 1].fields.image : s.box.background.image;
    const html::gradient* g = image ? list.layers[image - 1].image_gradient.ptr() : s.box.background_gradient.ptr();
    out += " | " + layer_text(l, g);
  }
  return out;
}

}  // namespace

TEST(background_properties, comma_separated_layers) {
  struct layers_case {
    const char* name;
    // Applied in order to one style, so a later declaration can replace, shorten or fail to change
    // what an earlier one set.
    std::vector<std::pair<const char*, const char16_t*>> declarations;
    // Blanks after a picture are positions that were never set. A shorthand layer shows auto
    // instead, since the shorthand writes initial values into the parts it does not name.
    const char* layers;
  } cases[] = {
      {"images with one position for all",
       {{"background-image", u"url(a.png), linear-gradient(red, blue)"}, {"background-position", u"10px 20px"}},
       "a.png 10px 20px auto auto | gradient 10px 20px auto auto"},
      {"a shorter list repeats",
       {{"background-image", u"url(a.png), url(b.png), url(c.png)"},
        {"background-position", u"left top, right bottom"}},
       "a.png 0% 0% auto auto | b.png 100% 100% auto auto | c.png 0% 0% auto auto"},
      {"a bad item drops the whole list",
       {{"background-image", u"url(a.png), url(b.png)"}, {"background-image", u"url(c.png), 12px"}},
       "a.png     | b.png    "},
      {"a single image ends the layers",
       {{"background-image", u"url(a.png), url(b.png)"}, {"background-image", u"url(c.png)"}},
       "c.png    "},
      {"shorthand layers, the last with only a colour",
       {{"background", u"url(a.png) right top no-repeat, linear-gradient(red, blue) 0 0 / 10px 10px, green"}},
       "a.png 100% 0% auto auto | gradient 0dip 0dip auto auto | (none) auto auto auto auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    // The result is ignored because some rows contain a declaration that is meant to be dropped;
    // the layers left behind decide the case.
    for (const auto& [property, text] : c.declarations) (void)apply(*s, property, text);
    EXPECT_EQ(layers_text(*s), c.layers);
  }
  // The shorthand's colour is the last layer's, its sizes each layer's own.
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "background", u"url(a.png) 0 0 / 20px 30px, url(b.png) red"));
  EXPECT_EQ(s->box.background_color, html::color_value::literal(0x0000FF));
  EXPECT_EQ(length_text(s->box.background.width) + " " + length_text(s->box.background.height), "20px 30px");
  ASSERT_TRUE(s->box.background_layers);
  // layers[0] is the second layer. It named no size and reads auto, so the 20px of the first layer
  // has not leaked into it.
  EXPECT_EQ(length_text(s->box.background_layers->layers[0].fields.width), "auto");
  // Two records with the same layers are equal and hash alike.
  handle<html::style> t(new html::style());
  ASSERT_TRUE(apply(*t, "background", u"url(a.png) 0 0 / 20px 30px, url(b.png) red"));
  EXPECT_TRUE(s->equals(*t));
  EXPECT_EQ(s->hash(), t->hash());
  // Only the repeat list of t changes, so the comparison has to look at the lists beyond pictures
  // and positions.
  ASSERT_TRUE(apply(*t, "background-repeat", u"no-repeat, repeat-x"));
  EXPECT_FALSE(s->equals(*t));
}

TEST(background_properties, gradient_list_images) {
  handle<html::style> s(new html::style());
  ASSERT_TRUE(apply(*s, "list-style-image", u"linear-gradient(red, blue)"));
  // The gradient has a field of its own beside list_style_image. It is asserted because the next
  // line dereferences it.
  ASSERT_TRUE(s->paragraph.list_style_gradient);
  EXPECT_EQ(s->paragraph.list_style_gradient->kind(), html::gradient::linear);
  // A picture given later puts the "none" gradient beside it, so that an
  // inherited gradient does not cover it.
  ASSERT_TRUE(apply(*s, "list-style", u"url(a.png) inside"));
  EXPECT_EQ(url_of(s->paragraph.list_style_image), "a.png");
  EXPECT_EQ(s->paragraph.list_style_gradient->kind(), html::gradient::none);
}

namespace {

// Per layer: the clip box and the origin box codes ("-" unset).
std::string boxes_text(const html::style& s) {
  // Unset gets a dash because 0 is itself a valid code, border-box.
  auto code = [](int32_t v) { return v == html::style_unset ? std::string("-") : std::to_string(v); };
  std::string out = code(s.box.background.clip) + "/" + code(s.box.background.origin);
  if (!s.box.background_layers) return out;
  const html::background_layer_list& list = *s.box.background_layers;
  for (int32_t i = 1; i < list.layer_count(); ++i) {
    // Clip and origin are picked separately since their lists can differ in length. With two clips
    // and one origin, layer 1 takes its clip from layers[0] but its origin from the style's own
    // layer.
    auto pick = [&](int32_t code_list) -> const html::image_layer& {
      const int32_t k = i % list.lengths[code_list];
      return k ? list.layers[k - 1].fields : s.box.background;
    };
    out += " " + code(pick(html::background_layer_list::clip_list).clip) + "/" +
           code(pick(html::background_layer_list::origin_list).origin);
  }
  return out;
}

}  // namespace

TEST(background_properties, clip_and_origin_lists) {
  // Box codes: 0 border-box, 1 padding-box, 3 content-box.
  struct boxes_case {
    const char* name;
    std::vector<std::pair<const char*, const char16_t*>> declarations;
    // One clip/origin pair per layer. In the shorthand a single box sets both, giving 3/3; of two
    // boxes the first is the origin and the second the clip, so padding-box border-box prints as
    // 0/1.
    const char* boxes;
  } cases[] = {
      {"one clip", {{"background-clip", u"content-box"}}, "3/-"},
      {"clips per layer, origins repeat",
       {{"background-image", u"url(a.png), url(b.png), url(c.png)"},
        {"background-clip", u"content-box, padding-box"},
        {"background-origin", u"border-box"}},
       "3/0 1/0 3/0"},
      {"a bad item drops the list",
       {{"background-clip", u"padding-box"}, {"background-clip", u"padding-box, sideways"}},
       "1/-"},
      {"the shorthand: one box is both, a second the clip",
       {{"background", u"url(a.png) content-box, url(b.png) padding-box border-box"}},
       "3/3 0/1"},
      {"the shorthand resets boxes it does not name",
       {{"background-clip", u"content-box"}, {"background", u"url(a.png) 0 0"}},
       "-/-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    for (const auto& [property, text] : c.declarations) (void)apply(*s, property, text);
    EXPECT_EQ(boxes_text(*s), c.boxes);
  }
  // Records that differ only in a layer's clip differ.
  handle<html::style> s(new html::style()), t(new html::style());
  // Both records start with the same two pictures, so any difference afterwards comes from the
  // clip declaration.
  for (html::style* r : {s.ptr(), t.ptr()}) ASSERT_TRUE(apply(*r, "background-image", u"url(a.png), url(b.png)"));
  ASSERT_TRUE(apply(*t, "background-clip", u"border-box, content-box"));
  EXPECT_FALSE(s->equals(*t));
}
