// The CSS leaves once: tokens, lengths to pixels, colours and keyword sets.
#include <cstring>
#include <string_view>

#include "gool/affine_mtx.h"
#include "gool/geom.h"
#include "html/css/css_scanner.h"
#include "html/values/color_value.h"
#include "html/values/keyword_sets.h"
#include "html/values/length_spec.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(css) {
  std::u16string_view sheet = u"p.note > a:hover { margin: 1e+3px 50%% 2*; color: #abc !important }";
  html::css_scanner s(sheet.data(), int32_t(sheet.size()), tool::string("check.css"), 1);
  int names = 0, tokens = 0;
  // The selector p.note > a:hover gives four counted tokens: p, .note, a and :hover; the > is read
  // but not counted. The loop also consumes the '{', so the next call starts at the first
  // declaration. T_END ends it when no brace comes.
  for (int k = s.selector_token(true, false); k != '{' && k != html::T_END; k = s.selector_token(true, false))
    names += k == html::T_NAME || k == html::T_CLASS_NAME || k == html::T_PSEUDO;
  check.expect(names == 4, "selector tokens");
  // The && fixes the order of the two reads: margin first, then its colon.
  check.expect(s.declaration_token() == html::T_NAME && s.declaration_token() == ':', "declaration tokens");
  // The three dimensions are 1e+3px, 50%% and 2*; the ';' ends the loop before color is reached.
  for (int k = s.value_token(); k != ';' && k != html::T_END; k = s.value_token()) tokens += k == html::T_DIMENSION;
  check.expect(tokens == 3, "value dimensions");

  html::length_spec l;
  check.expect(l.parse(u"2.54cm", html::bare_number::number) && l.absolute_pixels() == 96, "2.54cm is 96 pixels");
  check.expect(l.parse(u"1.25em", html::bare_number::number) && l.to_css_text() == tool::ustring(u"1.25em"),
               "lengths print back");

  html::color_value c;
  // Red 0x93 sits in the low byte, green 0x70 above it and blue 0xD8 above that.
  check.expect(html::color_value::parse_text(u"MediumPurple", c) && c.word == 0x00D87093u, "named colours");
  check.expect(html::color_value::parse("rgba(255,0,0,0.5)", 17).to_css_text() == tool::ustring(u"rgba(255,0,0,50%)"),
               "colours print");

  int32_t v = 0;
  check.expect(html::find_keyword(html::display_keywords(), u"table-footer-group", v) && v == 12, "keyword sets");

  gool::rect r(0, 0, 10, 20);
  // The 10 by 20 rectangle lands with its right bottom corner on the point: 100 - 10 = 90 and 100
  // - 20 = 80.
  check.expect(r.place_at(3, {100, 100}) == gool::rect(90, 80, 100, 100), "rectangles");
  check.expect(gool::affine_mtx().multiply(gool::affine_mtx()).is_identity(1e-7f), "matrices");
}
