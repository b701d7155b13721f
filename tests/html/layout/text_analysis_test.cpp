/*
 * Checks the text analysis stage that comes before line building, starting with single characters
 * and ending with whole elements. The segmentation tests feed plain strings through a sink
 * callback and compare the pieces it reports with the expected output text. The run test builds a
 * run by hand, then splits, seeks and takes it, each step depending on the `current` position and
 * run list left by the step before. The collection test lays out a real page and gathers the text,
 * pieces and source nodes reported for one element's children.
 */
#include "html/layout/text_analysis.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_fixture.h"

namespace {

using html::tflow::text_analysis;

tool::wchars w(std::u16string_view s) { return tool::wchars(s.data(), int32_t(s.size())); }

tool::handle<text_analysis> make_analysis() { return new text_analysis(); }

TEST(text_chars, classes_and_spaces) {
  struct class_case { char16_t c; int32_t cls; };
  const class_case cases[] = {{u'a', 1}, {u' ', 0}, {u'\n', 6}, {u'\r', 5}, {u'7', 2}, {u'(', 3}, {u'"', 3},
                              {u'\\', 4}, {0xA0, 11}, {0xAD, 7}, {0x5D0, 9}, {0x2009, 10}, {0x200F, 13},
                              {0xAC00, 14}, {0xD800, 15}, {0xFF15, 2}, {0xFF21, 1}, {0x4E00, 8}, {0xE9, 1}};
  for (const auto& c : cases) EXPECT_EQ(html::tflow::char_class(c.c), c.cls) << int(c.c);
  EXPECT_TRUE(html::tflow::is_collapsible_space(u'\t'));
  EXPECT_FALSE(html::tflow::is_collapsible_space(0xA0));
  EXPECT_FALSE(html::tflow::is_collapsible_space(0x3000));
  EXPECT_TRUE(html::tflow::is_kept_space(0xA0));
  EXPECT_TRUE(html::tflow::is_kept_space(0x3000));
  EXPECT_FALSE(html::tflow::is_kept_space(u' '));
}

TEST(text_chars, capitalize_and_backslash) {
  std::u16string s = u"hello-world o'neil 1st \u00E9t\u00E9";
  // The slice points into `s`, so the change happens in place. A hyphen and an apostrophe both
  // start a new word, while the letters after a digit do not, which leaves "1st" as it is.
  html::tflow::capitalize(tool::tslice<char16_t>(s.data(), int32_t(s.size())));
  EXPECT_EQ(s, u"Hello-World O'Neil 1st \u00C9t\u00E9");
  EXPECT_EQ(html::tflow::localize_backslash(u'\\', w(u"ja-JP")), 0x00A5);
  EXPECT_EQ(html::tflow::localize_backslash(u'\\', w(u"ko")), 0x20A9);
  EXPECT_EQ(html::tflow::localize_backslash(u'\\', w(u"en")), u'\\');
  // The language match is case-sensitive: "ja-JP" is accepted by its "ja" part, but "JA" leaves
  // the backslash alone.
  EXPECT_EQ(html::tflow::localize_backslash(u'\\', w(u"JA")), u'\\');
  EXPECT_EQ(html::tflow::localize_backslash(u'x', w(u"ja")), u'x');
}

// Segments `text` and answers the pieces, each as its output text.
std::vector<std::u16string> pieces_of(std::u16string_view text, bool preserved, std::u16string_view language = u"",
                                      std::vector<html::mark_set> marks = {}) {
  auto a = make_analysis();
  tool::array<char16_t> out;
  std::vector<std::pair<int32_t, int32_t>> spans;
  // The sink keeps offsets into `out`, not pointers, and the text is copied only after
  // segmentation has returned, so `out` may grow in the meantime.
  auto sink = [&](text_analysis&, int32_t start, int32_t length, int32_t, html::mark_set) {
    spans.push_back({start, length});
  };
  tool::slice<html::mark_set> m(marks.data(), int32_t(marks.size()));
  if (preserved)
    a->segment_preserved(w(text), m, out, w(language), sink);
  else
    a->segment_collapsed(w(text), m, out, w(language), sink);
  std::vector<std::u16string> result;
  for (auto [start, length] : spans) result.emplace_back(out.begin() + start, out.begin() + start + length);
  return result;
}

TEST(text_segments, collapsed_and_preserved) {
  using list = std::vector<std::u16string>;
  // Leading spaces vanish, and the inner pair shrinks to one space that forms a piece of its own.
  EXPECT_EQ(pieces_of(u"  hello  world", false), (list{u"hello", u" ", u"world"}));
  EXPECT_EQ(pieces_of(u"a\u00A0b", false), (list{u"a", u"\u00A0", u"b"}));
  EXPECT_EQ(pieces_of(u"a\\b", false, u"ja-JP"), (list{u"a\u00A5b"}));
  // CR LF and a lone CR both come out as one line feed, which stays at the end of the piece it
  // closes.
  EXPECT_EQ(pieces_of(u"a\r\nb\rc", true), (list{u"a\n", u"b\n", u"c"}));
  EXPECT_EQ(pieces_of(u"\n\n", true), (list{u"\n", u"\n"}));
  EXPECT_TRUE(pieces_of(u"", false).empty());
  // A change of marks ends a piece, in both modes, and also inside spaces.
  html::mark_set found;
  found.add(html::mark_set::id_of(tool::chars("found", 5)));
  const std::vector<html::mark_set> marks = {{}, {}, found, found, {}, {}};
  // There is one mark set per source character. Characters 2 and 3 carry the mark, so "abcd"
  // splits after "ab" although it is a single word.
  EXPECT_EQ(pieces_of(u"abcd  ", false, u"", marks), (list{u"ab", u"cd", u" "}));
  // Here the marked characters are the two spaces, which still collapse to one.
  EXPECT_EQ(pieces_of(u"ab  cd", false, u"", marks), (list{u"ab", u" ", u"cd"}));
  EXPECT_EQ(pieces_of(u"abcdef", true, u"", marks), (list{u"ab", u"cd", u"ef"}));
}

TEST(text_runs, split_take_and_seek) {
  auto a = make_analysis();
  html::tflow::analysis_run r;
  r.start = 10;
  r.length = 8;
  r.results[0] = 42;
  a->runs.push(r);
  // The run covers 10 up to 18, so a split at 13 leaves 3 characters in front and 5 behind. The
  // new run inherits the results, starts 3 characters further into its source, and becomes the
  // current one.
  a->split_run(13);
  ASSERT_EQ(a->runs.length(), 2);
  EXPECT_EQ(a->runs[0].length, 3u);
  EXPECT_EQ(a->runs[0].next, 1);
  EXPECT_EQ(a->runs[1].start, 13u);
  EXPECT_EQ(a->runs[1].length, 5u);
  EXPECT_EQ(a->runs[1].source_pos, 3);
  EXPECT_EQ(a->runs[1].results[0], 42u);
  EXPECT_EQ(a->current, 1);
  a->split_run(13);  // at the current run's start: nothing
  a->split_run(40);  // past its end: nothing
  EXPECT_EQ(a->runs.length(), 2);

  a->seek_run(11);
  EXPECT_EQ(a->current, 0);
  // `n` goes in as the number of characters wanted and comes back reduced by the number taken.
  // Asking for 2 of the 3 characters in the first run splits it at 12.
  uint32_t n = 2;
  html::tflow::analysis_run* taken = a->take_run(n);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->length, 2u);
  EXPECT_EQ(n, 0u);
  n = 100;
  EXPECT_EQ(a->take_run(n)->length, 1u);  // the rest of the first run, in text order
  EXPECT_EQ(a->take_run(n)->start, 13u);
  // The two takes returned 1 and 5 characters, so 6 of the 100 are used up. With no run left, the
  // next take answers null and not an empty run.
  EXPECT_EQ(n, 100u - 6u);
  EXPECT_EQ(a->take_run(n), nullptr);
  // No run contains 99, and the seek is then expected to settle on the first run.
  a->seek_run(99);
  EXPECT_EQ(a->current, 0);
}

// `pieces` and `sources` run in parallel, one entry per callback, and `text` is the pieces joined
// together.
struct collected {
  std::u16string text;
  std::vector<std::u16string> pieces;
  std::vector<html::node*> sources;
};

collected collect(layout_test::page& p, const char* id) {
  collected c;
  html::element* el = p.find(id);
  auto a = make_analysis();
  a->collect_runs(p.view.ptr(), el, el->children.as_slice(),
                  [&](tool::wchars text, tool::slice<html::mark_set>, html::node* source) {
                    c.pieces.emplace_back(text.start, text.start + text.length);
                    c.text += c.pieces.back();
                    c.sources.push_back(source);
                  });
  return c;
}

TEST(text_collect, trims_transforms_and_places_boxes) {
  layout_test::page p(
      "<style>.cap{text-transform:capitalize} .up{text-transform:uppercase} .fw{text-transform:full-width}"
      " img{width:10px;height:10px}</style>"
      "<p id=a>  hello  world  </p>"
      "<p id=b>one<br>   two</p>"
      "<p id=c>x <span class=cap>hello-world o'neil</span> <b class=up>bold  </b></p>"
      "<p id=d>a<img id=i>b<span style='display:none'>gone</span></p>"
      "<p id=e><span class=fw>Ab 1!</span>\u00e9</p>",
      400);
  collected a = collect(p, "a");
  // Only the trailing spaces are dropped at this stage. The leading and doubled ones are still
  // there, since collapsing them belongs to segmentation.
  EXPECT_EQ(a.text, u"  hello  world");

  collected b = collect(p, "b");
  // The line break is represented by a U+0000 character, and the spaces after it are gone. The
  // explicit length of 7 is needed because a string built from the bare literal would stop at that
  // zero.
  EXPECT_EQ(b.text, std::u16string(u"one\0two", 7));

  collected c = collect(p, "c");
  EXPECT_EQ(c.text, u"x Hello-World O'Neil BOLD  ");  // a transformed copy is never trimmed

  collected d = collect(p, "d");
  // The image also takes one U+0000 place, while the `display:none` span adds neither text nor a
  // source, leaving three pieces.
  EXPECT_EQ(d.text, std::u16string(u"a\0b", 3));
  ASSERT_EQ(d.sources.size(), 3u);
  // For a box, the reported source is the element itself and not a text node.
  EXPECT_EQ(d.sources[1], p.find("i"));
  EXPECT_EQ(p.find("i")->owner_element_link(), p.find("d"));

  // Full width: printable ASCII to its full-width forms, the space to the
  // ideographic space; other characters stay.
  collected e = collect(p, "e");
  EXPECT_EQ(e.text, u"\uFF21\uFF42\u3000\uFF11\uFF01\u00e9");
}

}  // namespace
