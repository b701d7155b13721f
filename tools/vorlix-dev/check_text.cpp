// Exercises the text services once: Unicode tables, charsets, character
// references, printf and scanf, counters and the source tokenizer.
#include "tool/char_ref.h"
#include "tool/charset.h"
#include "tool/format.h"
#include "tool/number_text.h"
#include "tool/scan.h"
#include "tool/source_tokenizer.h"
#include "tool/startup.h"
#include "tool/unicode.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

// Receives what the scan engine converts. Only integers are kept, in value; the other conversions
// are dropped, so a wrong one leaves value at 0.
class one_int : public tool::scan_receiver {
 public:
  int64_t value = 0;
  void on_double(double) override {}
  void on_float(float) override {}
  void on_integer(int64_t v, int) override { value = v; }
  void on_count(int64_t, int) override {}
  void on_number_integer(int64_t) override {}
  void on_string(tool::wchars) override {}
};

// Feeds the tokenizer one unit at a time and answers 0 once the text is used up. It keeps a view,
// so the text must outlive it.
class text_source : public tool::source_tokenizer::source {
 public:
  explicit text_source(tool::wchars text) : text_(text) {}
  char16_t read() override { return text_.empty() ? 0 : text_.pop_front(); }

 private:
  tool::wchars text_;
};

}  // namespace

VORLIX_SELF_CHECK(text) {
  // U+01C5 is a title-case letter, neither upper nor lower, and still has a lower-case form.
  check.expect(tool::uchar_to_lower(0x01C5) == 0x01C6 && tool::uchar_to_upper(u'\u00E9') == 0xC9,
               "case mapping");
  check.expect(tool::uchar_is(u'x', tool::umask_word_char, 0) && !tool::uchar_is(u',', tool::umask_word_char, 0),
               "word classification");
  check.expect(tool::uchar_script_class(0xAC00) == 6, "script classes");

  tool::ustring latin;
  const uint8_t euro[] = {0x80};
  // In windows-1252 the byte 0x80 is the euro sign; in strict ISO-8859-1 it would be a control
  // character.
  check.expect(tool::decode_charset(latin, "ISO-8859-1", tool::bytes(euro, 1)) && latin == u"\u20AC",
               "ISO-8859-1 reads as windows-1252");
  tool::array<uint8_t> sjis;
  check.expect(tool::encode_charset(sjis, "shift_jis", u"\u3042") && sjis.length() == 2, "shift_jis encoding");
  // 0xC3 opens a two-byte sequence that 'A' cannot complete, so only that byte is replaced and 'A'
  // survives. The literal is split because \xC3A would be read as one escape.
  check.expect(tool::from_utf8(tool::chars("\xC3" "A")) == u"\uFFFDA", "malformed UTF-8 gives U+FFFD");
  // Reference 150 is read through windows-1252, where 0x96 is the en dash.
  check.expect(tool::html_char_ref("#x41", 4) == 'A' && tool::html_char_ref("amp", 3) == '&' &&
                   tool::html_char_ref("#150", 4) == 0x2013,
               "character references");

  // Halves round away from zero, and the width of 5 pads -1.3 with one blank.
  check.expect(tool::format("%.0f|%5.1f|%s", 2.5, -1.25, static_cast<const char*>(nullptr)) == "3| -1.3|<NULL>",
               "printf");
  tool::scan_text_source source(u"0x1F");
  one_int got;
  check.expect(tool::scan_engine(source, got, u"%i") == 1 && got.value == 31, "scanf");
  // 26 one-letter and 676 two-letter counters come first, so 703 is the first with three letters.
  check.expect(tool::roman_text(1994, false) == "mcmxciv" && tool::alpha_text(703, false) == "aaa", "counters");

  text_source code(u"a+=b-1");
  tool::source_tokenizer t(code, false);
  int kinds[5] = {};
  for (int& k : kinds) k = t.next_token();
  // The five tokens are a, +=, b, - and 1; the sixth read gives 0 for the end.
  check.expect(kinds[0] == 260 && kinds[1] == 262 && kinds[4] == 256 && t.next_token() == 0, "source tokenizer");

  check.expect(tool::startup().state_names[20] == "readonly" && tool::find_page_size("a4"), "start-up tables");
}
