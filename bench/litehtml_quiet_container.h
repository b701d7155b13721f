/*
 * Supplies the callbacks litehtml needs to parse and lay out a page, with fixed answers, so
 * results depend on neither a display, images nor installed fonts. The base class covers
 * everything except fonts, which a subclass must add before it can be instantiated;
 * litehtml_fixed_metrics does so with constants. Nothing here keeps state between calls.
 */
#pragma once
// A litehtml document container that draws nothing, loads nothing and
// answers a 1024 x 768 screen: the peer benchmarks subclass it with their
// own font metrics and text widths.

#include <litehtml/litehtml.h>

#include <string>

class litehtml_quiet_container : public litehtml::document_container {
 public:
  void delete_font(litehtml::uint_ptr) override {}
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position&) override {}
  // Converts at 96 px to 72 pt in integer arithmetic, multiplying first so the fraction is dropped
  // only once: 12 pt gives 16 px, 10 pt gives 960 / 72 = 13 px.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  // No image is ever loaded, so each one reports a natural size of zero.
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    client.width = 1024;
    client.height = 768;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    // Null makes litehtml build its own element for the tag.
    return nullptr;
  }
  // Width and height must agree with get_client_rect, and the resolution with the 96 in pt_to_px,
  // or media queries would select rules for a different screen than the one laid out.
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = 1024;
    media.height = media.device_height = 768;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }
};

// The fixed metrics our text layout uses without system fonts, at a 10 px
// font: every character 1 em wide, ascent 0.8 em, descent 0.2 em.
class litehtml_fixed_metrics : public litehtml_quiet_container {
 public:
  // Ignores the requested face, size and weight. Each font gets the same handle, 1, which owns
  // nothing, so the empty delete_font suffices.
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    if (fm) {
      fm->ascent = 8;
      fm->descent = 2;
      // Height is ascent plus descent, 8 + 2.
      fm->height = 10;
      fm->x_height = 5;
    }
    return 1;
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override {
    // Counts char units up to the terminating zero, so the text must not be null: "hello" gives 5
    // * 10 = 50 px.
    return int(std::char_traits<char>::length(text)) * 10;
  }
  int get_default_font_size() const override { return 10; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Verdana"; }
};
