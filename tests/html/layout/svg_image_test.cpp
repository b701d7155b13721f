#include "html/layout/svg_image.h"

#include <gtest/gtest.h>

#include <string>

#include "gool/application.h"
#include "gool/image_reader.h"
#include "tests/gool/recording_application.h"
#include "gool/flattened_path.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

// A surface that really fills its bitmap, so renderings can be read back.
class pixel_graphics : public gool_test::recording_graphics {
 public:
  explicit pixel_graphics(gool::bitmap* target) : target_(target) {}
  void fill_rect_color(gool::argb c, const gool::rect& r) override {
    recording_graphics::fill_rect_color(c, r);
    target_->fill_region(r, c);
  }
  // Paths fill their bounding boxes: enough for rectangles.
  tool::handle<gool::path> create_path() override { return new gool::flattened_path(); }
  void set_fill_color(gool::argb c) override {
    recording_graphics::set_fill_color(c);
    fill_ = c;
  }
  void draw_path(gool::path* p, bool fill, bool stroke) override {
    recording_graphics::draw_path(p, fill, stroke);
    const gool::rectf b = p->bounds();
    if (!fill || b.is_empty()) return;
    const gool::rect r(int32_t(b.left * scale_.x + offset_.x), int32_t(b.top * scale_.y + offset_.y),
                       int32_t(b.right * scale_.x + offset_.x), int32_t(b.bottom * scale_.y + offset_.y));
    gool::rect clipped = r;
    clipped &= clip_rect().is_empty() ? r : clip_rect();
    target_->fill_region(clipped, fill_);
  }
  // Scale and translation only, saved with the state.
  void transform(const gool::affine_mtx& m) override {
    offset_ = gool::pointf(offset_.x + scale_.x * m.dx, offset_.y + scale_.y * m.dy);
    scale_ = gool::pointf(scale_.x * m.m11, scale_.y * m.m22);
  }
  void save() override {
    recording_graphics::save();
    saved_.push_back({scale_, offset_});
  }
  void restore() override {
    recording_graphics::restore();
    if (saved_.empty()) return;
    scale_ = saved_.back().first;
    offset_ = saved_.back().second;
    saved_.pop_back();
  }

 private:
  tool::handle<gool::bitmap> target_;
  gool::argb fill_{0, 0, 0, 255};
  gool::pointf scale_{1, 1}, offset_{0, 0};
  std::vector<std::pair<gool::pointf, gool::pointf>> saved_;
};

class pixel_application : public gool_test::recording_application {
 public:
  int renderings = 0;
  uint32_t last_clear = 1;
  tool::handle<gool::graphics> create_bitmap_graphics(gool::bitmap* target, gool::argb clear) override {
    if (!target) return nullptr;
    ++renderings;
    last_clear = clear.word();
    (void)target->ensure_pixels();
    target->fill(clear);
    return new pixel_graphics(target);
  }
};

// Paints `el` for the scope's length, as painting code does.
class painting {
 public:
  explicit painting(html::element* el) : previous_(html::element::painting_element()) {
    html::element::set_painting_element(el);
  }
  ~painting() { html::element::set_painting_element(previous_); }

 private:
  html::element* previous_;
};

// Installs the pixel application for one test, puts the old one back after.
class svg_image_test : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = gool::process_application();
    gool::set_process_application(app.ptr());
    html::init_engine();
  }
  void TearDown() override { gool::set_process_application(previous_); }

  static tool::handle<gool::image> decode(const std::string& bytes, const char* url, html::document* requester) {
    return gool::image::decode(tool::slice<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    int32_t(bytes.size())),
                               tool::string(url), requester);
  }
  static html::svg_image* as_svg(gool::image* img) { return static_cast<html::svg_image*>(img); }
  static uint32_t pixel(gool::image* img, int x, int y) {
    auto* b = static_cast<gool::bitmap*>(img);
    return b->ensure_pixels_for_reading()[y * b->width() + x].word();
  }

  tool::handle<pixel_application> app{new pixel_application()};
  layout_test::page page{"<div id=plain></div><div id=twin></div><div id=red style='fill: red'></div>"
                        "<div id=blue style='fill: blue; stroke: lime'></div>",
                        200};

 private:
  gool::application* previous_ = nullptr;
};

const std::string square = "<svg width=24 height='12px'><rect width=24 height=12/></svg>";

TEST_F(svg_image_test, recognition_and_loading) {
  const std::string late = "<!--" + std::string(300, '-') + "-->" + square;
  struct load_case {
    const char* name;
    std::string bytes;
    const char* url;
    bool with_view;
    bool loads;
  };
  const load_case cases[] = {
      {"tag within 256 bytes", square, "icon.png", true, true},
      {"late tag, svg extension", late, "icons/icon.svg?v=2", true, true},
      {"late tag, other extension", late, "icon.png", true, false},
      {"no view", square, "icon.svg", false, false},
      {"first tag not svg", "<div><svg></svg></div>", "icon.svg", true, false},
  };
  tool::handle<html::document> viewless = html::document::create(tool::wchars(u"x.htm", 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<gool::image> img = decode(c.bytes, c.url, c.with_view ? page.doc.ptr() : viewless.ptr());
    ASSERT_EQ(img != nullptr, c.loads);
    if (!c.loads) continue;
    EXPECT_EQ(img->type(), gool::image_type::svg);
    EXPECT_TRUE(img->is_vector());
    EXPECT_TRUE(img->has_alpha());
  }
}

TEST_F(svg_image_test, intrinsic_sizes) {
  tool::handle<gool::image> sized = decode(square, "a.svg", page.doc.ptr());
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->pixel_size(), gool::size(24, 12));
  // The size is the root's positive width and height, a missing side
  // following the viewBox's ratio; else the viewBox's; without one the
  // width and height, 100 each when they are missing or not above 0 (a
  // percentage of nothing).
  struct size_case {
    const char* markup;
    gool::size expect;
  };
  const size_case cases[] = {
      {"<svg viewBox='0 0 10 10'></svg>", {10, 10}},
      {"<svg viewBox='0 0 48 48' width=24 height=24></svg>", {24, 24}},
      {"<svg viewBox='-10 -18 100 135' width=40 height=40></svg>", {40, 40}},
      {"<svg viewBox='0 0 100 50' width=40></svg>", {40, 20}},
      {"<svg viewBox='0 0 100 50' height=10></svg>", {20, 10}},
      {"<svg viewBox='0 0 48 48' width='50%' height=0></svg>", {48, 48}},
      {"<svg width='50%' height=auto></svg>", {100, 100}},
      {"<svg></svg>", {100, 100}},
      {"<svg width=30></svg>", {30, 100}},
      {"<svg viewBox='0 0 0 10' width=5 height=5></svg>", {5, 5}},
      {"<svg viewBox='0 0 0 10'></svg>", {0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    tool::handle<gool::image> img = decode(c.markup, "b.svg", page.doc.ptr());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixel_size(), c.expect);
  }
  tool::handle<html::svg_image> failed(new html::svg_image(nullptr));
  EXPECT_FALSE(failed->is_valid());
  EXPECT_EQ(failed->pixel_size(), gool::size(10, 10));
  EXPECT_FALSE(failed->image_at_size(nullptr, 16, 16));
}

TEST_F(svg_image_test, renderings_are_cached_by_size_and_style) {
  tool::handle<gool::image> img = decode(square, "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  {
    painting drawing(page.find("plain"));
    ASSERT_TRUE(img->image_at_size(nullptr, 16, 16));
  }
  {
    // Same style record, same key: no second rendering.
    painting drawing(page.find("twin"));
    ASSERT_TRUE(img->image_at_size(nullptr, 16, 16));
  }
  EXPECT_EQ(app->renderings, 1);

  // Eight further sizes push the 16 x 16 rendering out.
  for (int side = 17; side < 25; ++side) ASSERT_TRUE(img->image_at_size(nullptr, side, side));
  EXPECT_EQ(app->renderings, 9);
  EXPECT_EQ(as_svg(img.ptr())->cached_count(), 8);
  ASSERT_TRUE(img->image_at_size(nullptr, 24, 24));
  EXPECT_EQ(app->renderings, 9);
  ASSERT_TRUE(img->image_at_size(nullptr, 16, 16));
  EXPECT_EQ(app->renderings, 10);

  // Rasterizing never touches the cache.
  ASSERT_TRUE(img->rasterize(nullptr, 16, 16));
  ASSERT_TRUE(img->rasterize(nullptr, 16, 16));
  EXPECT_EQ(app->renderings, 12);
  img->drop_caches();
  EXPECT_EQ(as_svg(img.ptr())->cached_count(), 0);
}

TEST_F(svg_image_test, refused_sizes) {
  tool::handle<gool::image> img = decode(square, "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  EXPECT_FALSE(img->image_at_size(nullptr, 0, 16));
  EXPECT_FALSE(img->image_at_size(nullptr, 16, -1));
  EXPECT_FALSE(img->image_at_size(nullptr, 100000, 100000));
  EXPECT_FALSE(img->rasterize(nullptr, 0, 0));
  EXPECT_EQ(app->renderings, 0);
}

TEST_F(svg_image_test, shapes_take_the_drawing_elements_fill) {
  tool::handle<gool::image> img = decode(square, "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  tool::handle<gool::image> red;
  {
    painting drawing(page.find("red"));
    red = img->image_at_size(nullptr, 8, 8);
  }
  ASSERT_TRUE(red);
  EXPECT_EQ(pixel(red.ptr(), 3, 3), 0xFFFF0000u);
  EXPECT_EQ(app->last_clear, 0u);
  // Another style is another rendering.
  tool::handle<gool::image> plain;
  {
    painting drawing(page.find("plain"));
    plain = img->image_at_size(nullptr, 8, 8);
  }
  ASSERT_TRUE(plain);
  EXPECT_NE(plain.ptr(), red.ptr());
  EXPECT_EQ(app->renderings, 2);
}

// The drawing element's colours reach the drawing through the style its
// root inherits from: shapes without their own fill take it, shapes with
// one keep theirs, and each drawing element gets its own colours.
TEST_F(svg_image_test, the_root_inherits_the_drawing_elements_colours) {
  tool::handle<gool::image> img = decode(
      "<svg width=8 height=8><g><rect id=open width=8 height=4/></g>"
      "<rect id=own y=4 width=8 height=4 fill='#00ff00'/></svg>",
      "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  html::svg_document* doc = as_svg(img.ptr())->document_of();
  html::view* v = page.view.ptr();
  html::element* open = doc->get_element_by_id(u"open");
  ASSERT_TRUE(open);
  EXPECT_EQ(doc->parent_style(v), v->default_style());
  struct case_ {
    const char* drawer;
    uint32_t open_fill, own_fill;
  };
  // The plain element last: the colours of an earlier element do not stay.
  const case_ cases[] = {{"red", 0xFFFF0000u, 0xFF00FF00u},
                         {"blue", 0xFF0000FFu, 0xFF00FF00u},
                         {"plain", 0xFF000000u, 0xFF00FF00u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawer);
    tool::handle<gool::image> shown;
    {
      painting drawing(page.find(c.drawer));
      shown = img->image_at_size(nullptr, 8, 8);
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(pixel(shown.ptr(), 3, 1), c.open_fill);
    EXPECT_EQ(pixel(shown.ptr(), 3, 6), c.own_fill);
    // Without the drawing element's colours the shape has no fill of its
    // own and fills with its text colour.
    const html::color_value fill = open->used_style_of(v)->character.fill;
    if (std::string(c.drawer) == "plain")
      EXPECT_TRUE(fill.is_undefined());
    else
      EXPECT_EQ(fill.to_argb().word(), c.open_fill);
  }
  {
    painting drawing(page.find("blue"));
    ASSERT_TRUE(img->image_at_size(nullptr, 9, 9));
  }
  ASSERT_NE(doc->parent_style(v), v->default_style());
  EXPECT_EQ(doc->parent_style(v)->character.stroke.to_argb().word(), 0xFF00FF00u);
  EXPECT_EQ(open->used_style_of(v)->character.stroke.to_argb().word(), 0xFF00FF00u);
}

TEST_F(svg_image_test, fragments) {
  // The part's viewBox is its share of the document's size (half here).
  tool::handle<gool::image> img = decode(
      "<svg width=24 height=24 viewBox='0 0 48 48'><g id=dot viewBox='0 0 8 12'><rect width=8 height=12/></g>"
      "<rect id=plain x=40 y=40 width=8 height=8/></svg>",
      "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  gool::image* dot = img->fragment(tool::chars("dot"));
  ASSERT_NE(dot, img.ptr());
  EXPECT_EQ(img->fragment(tool::chars("dot")), dot);
  EXPECT_EQ(dot->pixel_size(), gool::size(4, 6));
  EXPECT_TRUE(dot->is_vector());
  // A part without a viewBox shows where it lies in the document's viewBox
  // origin at the document's size; an unknown id has no size.
  EXPECT_EQ(img->fragment(tool::chars("plain"))->pixel_size(), gool::size(12, 12));
  EXPECT_EQ(img->fragment(tool::chars("none"))->pixel_size(), gool::size(0, 0));

  painting drawing(page.find("red"));
  tool::handle<gool::image> shown = dot->image_at_size(nullptr, 8, 8);
  ASSERT_TRUE(shown);
  // The part fills its 4 x 6 box; beyond it the rendering keeps the new
  // bitmap's transparent pixels.
  EXPECT_EQ(pixel(shown.ptr(), 1, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(shown.ptr(), 3, 5), 0xFFFF0000u);
  EXPECT_EQ(app->last_clear, gool::keep_pixels.word());
  EXPECT_EQ(pixel(shown.ptr(), 5, 4), 0u);
  EXPECT_EQ(pixel(shown.ptr(), 7, 7), 0u);
  EXPECT_EQ(dot->image_at_size(nullptr, 8, 8).ptr(), shown.ptr());
}

TEST_F(svg_image_test, drawing_renders_at_the_destination_size) {
  tool::handle<gool::image> img = decode(square, "a.svg", page.doc.ptr());
  ASSERT_TRUE(img);
  tool::handle<gool_test::recording_graphics> target(new gool_test::recording_graphics());
  img->draw_f(target.ptr(), gool::rectf(2.0f, 3.0f, 18.9f, 19.2f), gool::rect(0, 0, 24, 12), 255);
  ASSERT_EQ(target->calls.size(), 1u);
  EXPECT_EQ(as_svg(img.ptr())->cached_count(), 1);
  EXPECT_TRUE(img->image_at_size(nullptr, 16, 16));
  EXPECT_EQ(app->renderings, 1);
}

}  // namespace
