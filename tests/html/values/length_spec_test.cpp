#include "html/values/length_spec.h"

#include <gtest/gtest.h>

#include <string>

using html::bare_number;
using html::length_spec;

namespace {

std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s.chars()) out += char(c);
  return out;
}

struct parse_case {
  const char* name;
  std::u16string_view text;
  bare_number mode;
  bool ok;
  int32_t unit;
  int32_t value;
  const char* printed;
};

const parse_case parse_cases[] = {
    {"percent", u"50%", bare_number::number, true, html::LU_PERCENT, 50000, "50%"},
    {"percent flex", u"50%%", bare_number::number, true, html::LU_FLEX, 500, "0.5*"},
    {"fraction prints %g", u"1.25em", bare_number::number, true, html::LU_EM, 1250, "1.25em"},
    {"whole prints %d", u"2em", bare_number::number, true, html::LU_EM, 2000, "2em"},
    {"bare number", u"10", bare_number::number, true, html::LU_NUMBER, 10000, "10#"},
    {"bare as ppx", u"10", bare_number::pixels, true, html::LU_PPX, 10000, "10ppx"},
    {"bare as dip", u"10", bare_number::dips, true, html::LU_DIP, 10000, "10dip"},
    {"bare as fraction", u"10", bare_number::fraction, true, html::LU_PERCENT, 1000000, "1000%"},
    {"bare with other mode", u"10", bare_number(7), false, html::LU_NONE, 0, ""},
    {"star", u"*", bare_number::number, true, html::LU_FLEX, 1000, "1*"},
    {"one star", u"1*", bare_number::number, true, html::LU_FLEX, 1000, "1*"},
    {"hash", u"3.7#", bare_number::number, true, html::LU_NUMBER, 3000, "3#"},
    {"unknown suffix is px", u"12foo", bare_number::number, true, html::LU_PX, 12000, "12px"},
    {"fx is unknown here", u"2fx", bare_number::number, true, html::LU_PX, 2000, "2px"},
    {"px alone", u"px", bare_number::number, false, html::LU_NONE, 0, ""},
    {"negative", u"-2.5px", bare_number::number, true, html::LU_PX, -2500, "-2.5px"},
    {"units", u"3rem", bare_number::number, true, html::LU_REM, 3000, "3rem"},
    {"viewport", u"5vmax", bare_number::number, true, html::LU_VMAX, 5000, "5vmax"},
    {"ch", u"4ch", bare_number::number, true, html::LU_CH, 4000, "4ch"},
    {"keyword", u"window-border-width", bare_number::number, true, html::LU_KEYWORD, 22, "system-border-width"},
    {"keyword alias", u"max-intrinsic", bare_number::number, true, html::LU_KEYWORD, 14, "max-content"},
    {"smaller", u"smaller", bare_number::number, true, html::LU_RELATIVE, -1, ""},
    {"caption keyword has no name", u"window-caption-height", bare_number::number, true, html::LU_KEYWORD, 24, ""},
    {"empty", u"", bare_number::number, false, html::LU_NONE, 0, ""},
    {"huge", u"1e30px", bare_number::number, true, html::LU_PX, INT32_MAX, "2.14748e+06px"},
};

}  // namespace

TEST(length_spec, parse_and_print) {
  for (const parse_case& c : parse_cases) {
    SCOPED_TRACE(c.name);
    length_spec l;
    l.value = 99;
    EXPECT_EQ(l.parse(tool::wchars(c.text), c.mode), c.ok);
    EXPECT_EQ(l.unit, c.unit);
    EXPECT_EQ(l.value, c.value);
    EXPECT_EQ(narrow(l.to_css_text()), c.printed);
  }
}

TEST(length_spec, parse_keyword_leaves_unknown_untouched) {
  length_spec l(html::LU_PX, 5000);
  EXPECT_FALSE(l.parse_keyword(u"bogus"));
  EXPECT_EQ(l, length_spec(html::LU_PX, 5000));
  EXPECT_TRUE(l.parse_keyword(u"larger"));
  EXPECT_EQ(l.unit, html::LU_RELATIVE);
  EXPECT_EQ(l.value, 1);
}

TEST(length_spec, stream_scan) {
  struct row {
    std::u16string_view text;
    int32_t unit;
    int32_t value;
    int rest;
  };
  const row rows[] = {
      {u"50pct", html::LU_PERCENT, 50000, 0}, {u"12pc", html::LU_PC, 12000, 0}, {u"2fr x", html::LU_FLEX, 2000, 2},
      {u"1.5fx", html::LU_FLEX, 1500, 0},     {u"7", html::LU_NUMBER, 7000, 0}, {u"3pxa", html::LU_PX, 3000, 1},
      {u"10%", html::LU_PERCENT, 10000, 0},   {u"4PX", html::LU_NUMBER, 4000, 2},
  };
  for (const row& r : rows) {
    tool::wchars s(r.text);
    length_spec l;
    ASSERT_TRUE(l.scan(s));
    EXPECT_EQ(l.unit, r.unit);
    EXPECT_EQ(l.value, r.value);
    EXPECT_EQ(s.size(), r.rest);
  }
  tool::wchars none(u"em");
  length_spec l;
  EXPECT_FALSE(l.scan(none));
  EXPECT_EQ(none.size(), 2);
}

TEST(length_spec, equality_and_hash) {
  length_spec empty, zero_px(html::LU_PX, 0), zero_em(html::LU_EM, 0), one_px(html::LU_PX, 1000);
  length_spec keyword_none(html::LU_KEYWORD, html::LK_NONE);
  EXPECT_EQ(empty, length_spec());
  EXPECT_EQ(zero_px, zero_em);
  EXPECT_EQ(zero_px, empty);
  EXPECT_EQ(keyword_none, empty);
  EXPECT_NE(one_px, empty);
  length_spec with_min = one_px;
  with_min.set_min(length_spec(html::LU_PX, 500));
  EXPECT_NE(one_px, with_min);
  EXPECT_EQ(with_min.get_min(), length_spec(html::LU_PX, 500));
  EXPECT_TRUE(with_min.get_max().is_empty());
  EXPECT_EQ(one_px.hash(), length_spec(html::LU_PX, 1000).hash());
  EXPECT_NE(one_px.hash(), with_min.hash());
}

TEST(length_spec, expressions_are_counted) {
  struct expr : tool::resource {};
  expr* e = new expr;
  e->add_ref();
  {
    length_spec a;
    a.set_expression(e);
    length_spec b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(e->add_ref(), 4);  // ours, a, b, and this probe
    e->release();
    b.clear();
    EXPECT_EQ(narrow(a.to_css_text()), "calc()");
    EXPECT_TRUE(a.is_size_relative());
  }
  EXPECT_EQ(e->release(), 0);
}

TEST(length_spec, predicates) {
  EXPECT_TRUE(length_spec().is_auto());
  EXPECT_TRUE(length_spec(html::LU_KEYWORD, html::LK_AUTO).is_auto());
  EXPECT_FALSE(length_spec(html::LU_PX, 0).is_auto());
  EXPECT_TRUE(length_spec(html::LU_VW, 1).is_size_relative());
  EXPECT_TRUE(length_spec(html::LU_HEIGHT_PERCENT, 1).is_size_relative());
  EXPECT_FALSE(length_spec(html::LU_EM, 1).is_size_relative());
  length_spec p;
  p.set_percentage(12.5f);
  EXPECT_EQ(p.value, 12500);
  EXPECT_EQ(narrow(length_spec(html::LU_WIDTH_PERCENT, 30000).to_css_text()), "width(30%)");
}
