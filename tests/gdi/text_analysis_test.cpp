/*
 * Checks how text is cut into items, given break positions, shaped into glyphs and placed, from
 * whole paragraphs down to single script calls. The paragraph tests lay out a page and run the
 * back-end's analysis on one element, then read the flow's flags, runs and glyph arrays. The lower
 * tests call the script functions directly, in the order itemise, break, shape. Two of them
 * compare thousands of random strings with ICU's line-break and bidi results, using fixed seeds so
 * that a failure repeats.
 */
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uscript.h>

#include <random>
#include <string>
#include <vector>

#include "gdi/window.h"
#include "html/layout/text_flow.h"
#include "platform/gdiplus/gdi_fonts.h"
#include "platform/gdiplus/usp10.h"
#include "tests/gdi/back_end.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/utf8.h"

namespace gdi {
std::string usp_error_text(int32_t hr);
}

namespace {

// Analyses the children of the element with id "p" into a new flow. A missing element or a failed
// analysis gives a null handle, so callers assert before using it.
tool::handle<html::tflow::text_flow> analysed(layout_test::page& p) {
  html::element* el = p.find("p");
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  if (!el || !gdi::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice())) return nullptr;
  return f;
}

// The after-conditions (bits 2-3) and the white-space bit of each unit.
std::string afters(const html::tflow::text_flow& f) {
  std::string out;
  // A byte of 0x1A, for example, prints as "2w": shifted right by two and masked it leaves 2, and
  // bit 0x10 is set.
  for (uint8_t b : f.break_flags) out += char('0' + ((b >> 2) & 3)) + std::string(b & 0x10 ? "w" : "") + " ";
  return out;
}

TEST(gdi_text_analysis, break_conditions_per_unit) {
  ASSERT_TRUE(gdi_test::back_end());
  struct break_case {
    const char* markup;
    const char* afters;
  };
  // In these strings 1 is an allowed break and 2 a forbidden one. For "ab cd" both letters of the
  // first word give 2, the space gives 1w, and the last two letters give 2 again. A line feed
  // inside the text is treated like the space.
  const break_case cases[] = {
      // A space gives an allowed break after it; the last unit keeps
      // "not allowed" even when it is white space.
      {"<p id=p style='white-space:pre'>ab cd</p>", "2 2 1w 2 2 "},
      {"<p id=p style='white-space:pre'>ab </p>", "2 2 2w "},
      {"<p id=p style='white-space:pre'>a\nb</p>", "2 1w 2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    layout_test::page p(c.markup, 400);
    auto f = analysed(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(afters(*f), c.afters);
    ASSERT_GT(f->break_flags.length(), 0);
    // The low two bits hold the condition before the unit.
    EXPECT_EQ(f->break_flags[0] & 3, 2);  // nothing before the first
  }
}

TEST(gdi_text_analysis, right_to_left_runs_are_stored_in_logical_order) {
  ASSERT_TRUE(gdi_test::back_end());
  layout_test::page p("<p id=p style='font-family:\"DejaVu Sans\"'>ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</p>", 400);
  auto f = analysed(p);
  ASSERT_TRUE(f);
  bool saw_rtl = false;
  // Where the next run's glyphs must begin. With the check after the loop it shows that the runs
  // cover the glyph array in order, with no gap and no overlap.
  int32_t next = 0;
  for (const auto& r : f->runs) {
    EXPECT_EQ(r.glyph_start, next);
    next += r.glyph_count;
    // Odd bidi levels run from right to left.
    if (r.level() & 1) {
      saw_rtl = true;
      // Cluster entries grow with the characters, from the run's start.
      for (uint32_t i = r.start + 1; i < r.end(); ++i) EXPECT_GE(f->cluster_map[int32_t(i)], f->cluster_map[int32_t(i - 1)]);
      // The first stored glyph has a real width, so the run does not open with an empty slot.
      EXPECT_GT(f->base_advances[r.glyph_start], 0);
    }
  }
  EXPECT_TRUE(saw_rtl);
  EXPECT_EQ(next, f->glyph_indices.length());
}

TEST(gdi_text_analysis, control_characters_never_ask_for_a_fallback) {
  ASSERT_TRUE(gdi_test::back_end());
  // The tab is the point of interest: if it asked for a fallback font, the first run would be
  // split and more than two fonts would be listed.
  layout_test::page p("<p id=p style='font-family:vx-fixed; white-space:pre'>a\tb\xC3\xA9</p>", 400);
  auto f = analysed(p);
  ASSERT_TRUE(f);
  std::vector<std::string> fonts;
  // A run without a font is listed as "-", so it still counts towards the total.
  for (auto& r : f->runs)
    fonts.push_back(r.run_font ? std::string(tool::to_utf8(r.run_font->family.c_str(), r.run_font->family.length()).c_str()) : "-");
  ASSERT_EQ(fonts.size(), 2u);  // "a\tb" in the box font, the accent in a fallback
  EXPECT_EQ(fonts[0], "vx-fixed");
  EXPECT_NE(fonts[1], "vx-fixed");
}

TEST(gdi_script_analysis, shaping_refuses_a_short_buffer_and_odd_text_is_safe) {
  ASSERT_TRUE(gdi_test::back_end());
  HFONT font = CreateFontW(-16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 5, 0, u"DejaVu Sans");
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, font);
  SCRIPT_CACHE cache = nullptr;
  SCRIPT_ANALYSIS a;
  // Room for 4 glyphs against 8 characters, while the cluster array has its full 8 entries, so the
  // glyph space is what runs short.
  uint16_t glyphs[4], clusters[8];
  SCRIPT_VISATTR visual[4];
  int n = 0;
  EXPECT_EQ(ScriptShape(dc, &cache, u"abcdefgh", 8, 4, &a, glyphs, clusters, visual, &n), USP_E_OUTOFMEMORY);
  // Lone surrogates and a long line go through itemising, breaking and
  // shaping without harm.
  std::u16string text(1 << 19, u'x');
  // Every 97th unit changes: odd positions become spaces and even ones high surrogates. Unit 0
  // becomes 0xD800, unit 97 a space, unit 194 0xD802. The unit after each is an x, so no surrogate
  // finds its pair.
  for (size_t i = 0; i < text.size(); i += 97) text[i] = i % 2 ? u' ' : char16_t(0xD800 + (i % 3));
  // One slot more than there are units, for the closing item that marks the end of the text.
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  ASSERT_EQ(ScriptItemize(text.data(), int(text.size()), int(items.size()), nullptr, nullptr, items.data(), &count), 0);
  EXPECT_GE(count, 1);
  std::vector<SCRIPT_LOGATTR> attrs(text.size());
  EXPECT_EQ(ScriptBreak(text.data(), int(text.size()), &items[0].a, attrs.data()), 0);
  // One and a half times the length plus 16 is the usual first estimate for a glyph buffer, as
  // shaping can give more glyphs than characters.
  std::vector<uint16_t> many(text.size() * 3 / 2 + 16), many_clusters(text.size());
  std::vector<SCRIPT_VISATTR> many_visual(many.size());
  EXPECT_EQ(ScriptShape(dc, &cache, text.data(), int(text.size()), int(many.size()), &items[0].a, many.data(),
                        many_clusters.data(), many_visual.data(), &n),
            0);
  EXPECT_GT(n, 0);
  // Too few item slots.
  EXPECT_EQ(ScriptItemize(u"ab \x05D0\x05D1", 5, 2, nullptr, nullptr, items.data(), &count), USP_E_OUTOFMEMORY);
  ScriptFreeCache(&cache);
  // The DC goes before the font, because a font must not be deleted while it is selected into a
  // DC.
  DeleteDC(dc);
  DeleteObject(font);
}

TEST(gdi_script_analysis, error_texts) {
  struct text_case {
    int32_t hr;
    const char* text;
  };
  // Known codes map to fixed words, and another code is shown as eight hexadecimal digits. The
  // cast is needed because 0x80004005 is above the largest int32_t.
  const text_case cases[] = {{USP_E_INVALIDARG, "invalid arg"},
                             {USP_E_OUTOFMEMORY, "out of memory"},
                             {USP_E_SCRIPT_NOT_IN_FONT, "script not in the font"},
                             {int32_t(0x80004005u), "text_analysis failure 80004005"}};
  for (const auto& c : cases) EXPECT_EQ(gdi::usp_error_text(c.hr), c.text);
}

// Items as "text|script|level" rows, the text in UTF-8.
std::string items_of(std::u16string_view text) {
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  if (ScriptItemize(text.data(), int(text.size()), int(items.size()), nullptr, nullptr, items.data(), &count) != 0)
    return "error";
  std::string out;
  for (int i = 0; i < count; ++i) {
    // An item ends where the next one starts. For the last item that is the closing entry, which
    // the count leaves out: "ab, cd" has one item from 0 and a closing entry at 6.
    const int from = items[size_t(i)].iCharPos, to = items[size_t(i) + 1].iCharPos;
    // The script number is an ICU code, so ICU can name it; Zyyy is the name for characters common
    // to all scripts.
    out += std::string(tool::to_utf8(text.data() + from, to - from).c_str()) + "|" +
           uscript_getShortName(UScriptCode(items[size_t(i)].a.script())) + "|" +
           std::to_string(items[size_t(i)].a.s.bidi_level()) + " ";
  }
  return out;
}

TEST(gdi_script_analysis, spaces_and_digits_join_a_neighbouring_item) {
  struct item_case {
    const char* name;
    std::u16string_view text;
    const char* items;
  };
  // Spaces, digits and punctuation have no script of their own. They stay with the item before
  // them, or take the first script that follows when they lead the text, so "12 " becomes
  // Cyrillic. A change of level still splits them off, and text without letters stays Zyyy.
  const item_case cases[] = {
      {"one script", u"ab, cd", "ab, cd|Latn|0 "},
      // The space after a right-to-left word is at the paragraph's level:
      // it joins the word after it rather than standing alone.
      {"space after a right-to-left word", u"ab سلام cd",
       "ab |Latn|0 سلام|Arab|1  cd|Latn|0 "},
      {"leading digits take the first script", u"12 аб ab", "12 аб |Cyrl|0 ab|Latn|0 "},
      {"a mark joins its letter", u"éа", "é|Latn|0 а|Cyrl|0 "},
      {"no script at all", u"1 2", "1 2|Zyyy|0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items_of(c.text), c.items);
  }
}

// Soft breaks agree with the line-break rules over mixed text: inside words
// of letters, digits, marks and separators (which take a shortcut) and
// around hyphens, brackets, quotes, tabs, ideographs and surrogates.
TEST(gdi_script_analysis, soft_breaks_follow_the_line_break_rules) {
  // The order matters: odd rounds draw from the first 12 entries only, so a character outside the
  // shortcut must be added after them.
  const char16_t alphabet[] = {u'a',    u'Z',    u'0',    u' ',    u',',    u'.',    0x0430, 0x03B1, 0x0633,
                               0x05D0,  0x0301,  0x0661, u'-',    u'(',    u')',    u'"',   u'\t', u'/',
                               0x4E00,  0x3002,  0x00A0, 0x2010, 0xD83D, 0xDE00, u'!',   u'$',   u'%'};
  UErrorCode e = U_ZERO_ERROR;
  // Opened once and given each new string in turn.
  UBreakIterator* lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &e);
  ASSERT_TRUE(U_SUCCESS(e));
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    const size_t length = 1 + random() % 9;
    // Half the strings use only the shortcut's characters.
    const size_t choices = round % 2 ? 12 : std::size(alphabet);
    while (text.size() < length) text += alphabet[random() % choices];
    SCOPED_TRACE(std::string(tool::to_utf8(text.data(), int32_t(text.size())).c_str()));
    std::vector<SCRIPT_LOGATTR> attrs(text.size());
    SCRIPT_ANALYSIS a;
    ASSERT_EQ(ScriptBreak(text.data(), int(text.size()), &a, attrs.data()), 0);
    // True where a soft break is expected before that unit. ICU's boundaries at the start and the
    // end are left out, and so is one after white space, which is not flagged as soft. In "a-Z"
    // the boundary at 2 counts; in "a Z" it does not.
    std::vector<bool> expected(text.size(), false);
    ubrk_setText(lines, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &e);
    for (int32_t b = ubrk_first(lines); b != UBRK_DONE && b < int32_t(text.size()); b = ubrk_next(lines))
      if (b > 0 && !attrs[size_t(b - 1)].fWhiteSpace) expected[size_t(b)] = true;
    for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(bool(attrs[i].fSoftBreak), expected[i]) << "unit " << i;
  }
  ubrk_close(lines);
}

// Item levels agree with the full bidi rules in both paragraph directions,
// for plain mixed text (letters, spaces, punctuation: a short form) and for
// text with numbers, marks, brackets, tabs and line feeds.
TEST(gdi_script_analysis, item_levels_follow_the_bidi_rules) {
  // Even rounds use the whole table and odd rounds the first 10 entries, so their order has to be
  // kept.
  const char16_t alphabet[] = {u'a', 0x0430, 0x05D0, 0x0633, u' ', u'!', u',', u'-', u'$', u'.',
                               u'(', u')', u'1', 0x0661, 0x0301, u'\t', u'\n', 0x202B, 0x00A0};
  UErrorCode e = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    const size_t length = 1 + random() % 10;
    // Half the strings use only letters, spaces and plain punctuation.
    const size_t choices = round % 2 ? 10 : std::size(alphabet);
    while (text.size() < length) text += alphabet[random() % choices];
    // Rounds 0 and 1 get level 0, rounds 2 and 3 level 1, and so on, so each half of the alphabet
    // split is tried in both directions.
    const UBiDiLevel para = UBiDiLevel(round / 2 % 2);
    SCOPED_TRACE(std::string(tool::to_utf8(text.data(), int32_t(text.size())).c_str()) + " at level " +
                 std::to_string(para));
    SCRIPT_STATE state;
    // The paragraph's level sits in the low bits of the state word, so 0 or 1 can be stored
    // directly.
    state.word = para;
    std::vector<SCRIPT_ITEM> items(text.size() + 1);
    int count = 0;
    ASSERT_EQ(ScriptItemize(text.data(), int(text.size()), int(items.size()), nullptr, &state, items.data(), &count),
              0);
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), para, nullptr, &e);
    ASSERT_TRUE(U_SUCCESS(e));
    // The array belongs to the bidi object and is replaced by the next paragraph, so it is read
    // within the round and not freed.
    const UBiDiLevel* expected = ubidi_getLevels(bidi, &e);
    // An item has a single level, which must fit every unit in it; the closing entry bounds the
    // last item.
    for (int i = 0; i < count; ++i)
      for (int k = items[size_t(i)].iCharPos; k < items[size_t(i) + 1].iCharPos; ++k)
        ASSERT_EQ(items[size_t(i)].a.s.bidi_level(), expected[k]) << "unit " << k;
  }
  ubidi_close(bidi);
}

TEST(gdi_glyph_run, positions_of_right_to_left_runs_extend_to_the_left) {
  const float advances[] = {10, 20, 30};
  GpPointF out[3];
  // Going left, each advance is taken off before its glyph is placed: 100 - 10 = 90, 90 - 20 = 70,
  // 70 - 30 = 40.
  gdi::glyph_positions(advances, nullptr, 3, true, 100, 50, out);
  EXPECT_EQ(out[0].X, 90);
  EXPECT_EQ(out[1].X, 70);
  EXPECT_EQ(out[2].X, 40);
  // Going right, a glyph is placed first and its advance added afterwards, giving 100, 110 and
  // 130; the last advance moves nothing.
  gdi::glyph_positions(advances, nullptr, 3, false, 100, 50, out);
  EXPECT_EQ(out[0].X, 100);
  EXPECT_EQ(out[2].X, 130);
  EXPECT_EQ(out[2].Y, 50);
}

}  // namespace
