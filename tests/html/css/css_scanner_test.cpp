/*
 * Runs short texts through the CSS scanner and compares the tokens, written out as text, with what
 * is expected. A scanner offers separate routines for selectors, declarations and values, and they
 * may be mixed on one object because they share its position, line and last token. Tables cover
 * the plain token streams through tokens(). The later tests drive a scanner by hand to check line
 * counting, stepping back, the end of the text and the remembered integer.
 */
#include "html/css/css_scanner.h"

#include <gtest/gtest.h>

#include <string>

using html::css_scanner;

namespace {

// Selects the scanner routine to call. selector_skip is the selector routine with its first
// argument true, which leaves out white space and the markup comment marks.
enum class reader { selector, selector_skip, declaration, value };

// Punctuation comes back from the scanner as its own character code, so the default branch prints
// the character itself, such as "," or "{".
std::string kind_name(int k) {
  switch (k) {
    case html::T_ERROR: return "ERROR";
    case html::T_END: return "END";
    case html::T_SPACE: return "SPACE";
    case html::T_NAME: return "NAME";
    case html::T_HASH_NAME: return "HASH";
    case html::T_PSEUDO: return "PSEUDO";
    case html::T_PSEUDO_ELEMENT: return "PSEUDO_ELEMENT";
    case html::T_CLASS_NAME: return "CLASS";
    case html::T_AT_NAME: return "AT";
    case html::T_STRING: return "STRING";
    case html::T_INTEGER: return "INTEGER";
    case html::T_DIMENSION: return "DIMENSION";
    case html::T_REAL: return "REAL";
    case html::T_DURATION: return "DURATION";
    case html::T_ANGLE: return "ANGLE";
    case html::T_RESOLUTION: return "RESOLUTION";
    case html::T_INCLUDES: return "~=";
    case html::T_MODULO_MATCH: return "%=";
    case html::T_DASH_MATCH: return "|=";
    case html::T_PREFIX_MATCH: return "^=";
    case html::T_SUFFIX_MATCH: return "$=";
    case html::T_SUBSTRING_MATCH: return "*=";
    case html::T_EQUALS: return "==";
    case html::T_URL: return "URL";
    case html::T_PATH: return "PATH";
    case html::T_CALC: return "CALC";
    case html::T_FUNCTION: return "FUNCTION";
    case html::T_COLOR: return "COLOR";
    case html::T_SELECTOR_ARG: return "SELECTOR";
    case html::T_LIBRARY_ARG: return "LIBRARY";
    case html::T_IMPORTANT: return "IMPORTANT";
    case html::T_VARIABLE: return "VARIABLE";
    case html::T_ATTRIBUTE: return "ATTRIBUTE";
    default: return std::string(1, char(k));
  }
}

// Codes from 256 up are named tokens, and those below have no text to show. The operators are cut
// out as a range, which holds only while T_INCLUDES is the first and T_EQUALS the last of them in
// the enumeration; a token added between them would lose its text here.
bool has_text(int k) { return k >= 256 && k != html::T_IMPORTANT && !(k >= html::T_INCLUDES && k <= html::T_EQUALS); }

// A unit outside ASCII becomes a single '?', so the length is kept and the expected strings can
// stay plain.
std::string narrow(tool::wchars s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? char(c) : '?';
  return out;
}

// The token stream of `text` as "KIND:text KIND ..." up to and including END.
std::string tokens(reader r, std::u16string_view text) {
  css_scanner s(text.data(), int32_t(text.size()), tool::string("test.css"), 1);
  std::string out;
  // The limit stops a scanner that never reaches the end. The result then lacks its END, so the
  // comparison fails instead of the test hanging.
  for (int guard = 0; guard < 100; ++guard) {
    int k = r == reader::value         ? s.value_token()
            : r == reader::declaration ? s.declaration_token()
                                       : s.selector_token(r == reader::selector_skip, false);
    if (!out.empty()) out += ' ';
    out += kind_name(k);
    if (has_text(k)) out += ":" + narrow(s.token_text());
    if (k == html::T_END) break;
  }
  return out;
}

// text is a view and holds no copy; the string literals in the table live for the whole run, so it
// stays valid.
struct token_case {
  const char* name;
  reader r;
  std::u16string_view text;
  const char* expected;
};

// Rows show where one token stops and the next begins. In "12.5.3" the second dot cannot belong to
// the number, so ".3" starts another. In "2e3" the exponent has no sign, so the number ends at 2
// and "e3" is a name. In "10pxa" the unit ends at "px" and "a" follows as a name.
const token_case cases[] = {
    // Numbers and units.
    {"second dot", reader::value, u"12.5.3", "REAL:12.5 REAL:.3 END"},
    {"signed exponent", reader::value, u"1e+3px", "DIMENSION:1e+3px END"},
    {"exponent needs a sign", reader::value, u"2e3", "INTEGER:2 NAME:e3 END"},
    {"exponent is real", reader::value, u"2E-3", "REAL:2E-3 END"},
    {"flex percent", reader::value, u"50%%", "DIMENSION:50%% END"},
    {"flex star", reader::value, u"3* *", "DIMENSION:3* DIMENSION:* END"},
    {"unit prefix", reader::value, u"10pxa", "DIMENSION:10px NAME:a END"},
    {"units are case-sensitive", reader::value, u"10PX", "INTEGER:10 NAME:PX END"},
    {"units in order", reader::value, u"1dip 2ppx 3rem 4vmin 5#",
     "DIMENSION:1dip DIMENSION:2ppx DIMENSION:3rem DIMENSION:4vmin DIMENSION:5# END"},
    {"time angle resolution", reader::value, u"2s 30ms 90deg .5turn 96dpi",
     "DURATION:2s DURATION:30ms ANGLE:90deg ANGLE:.5turn RESOLUTION:96dpi END"},
    {"signs", reader::value, u"-5 +.5 -x", "INTEGER:-5 REAL:+.5 NAME:-x END"},
    {"dot alone", reader::value, u". a", "ERROR NAME:a END"},
    // Colours.
    {"colours", reader::value, u"#abc #12345678", "COLOR:#abc COLOR:#12345678 END"},
    {"colour too short", reader::value, u"#ab", "ERROR END"},
    {"colour too long", reader::value, u"#123456789", "ERROR END"},
    // Names, strings, functions.
    {"dotted name", reader::value, u"a.b c", "NAME:a.b NAME:c END"},
    {"escape takes the space after it", reader::value, u"a\\41 b c", "NAME:aAb NAME:c END"},
    {"escapes between plain runs", reader::value, u"\\41x\\43y z", "NAME:AxCy NAME:z END"},
    {"escapes", reader::value, u"'a\\nb\\'c' \"\\5c\\\"\"", "STRING:a\nb'c STRING:\\\" END"},
    {"single hex digit in a string", reader::value, u"'\\4x'", "STRING:\x04x END"},
    {"single hex digit ends a name", reader::value, u"ab\\4 c", "NAME:ab INTEGER:4 NAME:c END"},
    {"unterminated string", reader::value, u"'abc", "ERROR END"},
    {"url with quotes", reader::value, u"url(  'x y'  ) z", "URL:x y NAME:z END"},
    {"url raw balanced", reader::value, u"url(a(b)c)", "URL:a(b)c END"},
    {"url keeps trailing spaces", reader::value, u"url( a b )", "URL:a b  END"},
    {"url unclosed", reader::value, u"url(abc", "ERROR END"},
    {"raw functions", reader::value, u"calc(1 + (2*3)) path(M 0 0) selector(a>b) library(x)",
     "CALC:1 + (2*3) PATH:M 0 0 SELECTOR:a>b LIBRARY:x END"},
    {"function", reader::value, u"rgb(1,2)", "FUNCTION:rgb INTEGER:1 , INTEGER:2 ) END"},
    {"function names are case-sensitive", reader::value, u"URL(x)", "FUNCTION:URL NAME:x ) END"},
    {"important", reader::value, u"red !important", "NAME:red IMPORTANT END"},
    {"important is case-sensitive", reader::value, u"!Important", "ERROR END"},
    {"punctuation", reader::value, u"a,b/c;{}( ~", "NAME:a , NAME:b / NAME:c ; { } ERROR NAME:~ END"},
    {"at name", reader::value, u"@foo @", "AT:foo @ END"},
    {"comments", reader::value, u"a /* x */ b // y\n c", "NAME:a NAME:b NAME:c END"},
    {"comments in a row", reader::value, u"/* x */ /* y */ b /* z */ /**/ c", "NAME:b NAME:c END"},
    {"unterminated comment", reader::value, u"a /* b", "NAME:a / END"},
    // Declarations.
    {"variable", reader::declaration, u"--gap: 1", "VARIABLE:gap : ERROR END"},
    {"var()", reader::declaration, u"var(gap): x", "VARIABLE:gap : NAME:x END"},
    {"attr()", reader::declaration, u"attr(title);", "ATTRIBUTE:title ; END"},
    {"var() with a space", reader::declaration, u"var( gap)", "ERROR NAME:gap ) END"},
    {"declaration names", reader::declaration, u"color:red; font-size!x {}",
     "NAME:color : NAME:red ; NAME:font-size!x { } END"},
    {"declaration at", reader::declaration, u"@media /* c */ / @", "AT:media / @ END"},
    // Selectors.
    {"compound", reader::selector, u"div#id.cls:hover::before",
     "NAME:div HASH:id CLASS:cls PSEUDO:hover PSEUDO_ELEMENT:before END"},
    {"combinators", reader::selector, u"a > b + c,d", "NAME:a SPACE > SPACE NAME:b SPACE + SPACE NAME:c , NAME:d END"},
    {"operators", reader::selector, u"[a~=b][c|=d][e^=f][g$=h][i*=j][k%=l][m==n][o=p]",
     "[ NAME:a ~= NAME:b ] [ NAME:c |= NAME:d ] [ NAME:e ^= NAME:f ] [ NAME:g $= NAME:h ] [ NAME:i *= NAME:j ] "
     "[ NAME:k %= NAME:l ] [ NAME:m == NAME:n ] [ NAME:o = NAME:p ] END"},
    {"empty hash and class", reader::selector, u"# .", "HASH: SPACE CLASS: END"},
    {"markup comments dropped", reader::selector_skip, u"<!-- a -->", "NAME:a END"},
    {"markup comments restart", reader::selector, u"<!--a", "NAME:a END"},
    {"pseudo without name", reader::selector, u": x", "ERROR SPACE NAME:x END"},
    {"integer and unknown", reader::selector, u"12?", "INTEGER:12 ERROR END"},
    {"skip white", reader::selector_skip, u"  /* c */ a  b", "NAME:a NAME:b END"},
    // Long names: the common body is read in blocks of eight; whatever
    // else stands inside or after a block is read one unit at a time.
    {"long name to the end", reader::value, u"background-color", "NAME:background-color END"},
    {"long name, block boundaries", reader::value, u"abcdefgh abcdefghi abcdefghijklmnop abcdefghijklmnopq",
     "NAME:abcdefgh NAME:abcdefghi NAME:abcdefghijklmnop NAME:abcdefghijklmnopq END"},
    {"long name, other units inside", reader::value, u"abcdefgHij abcdefghi9k_lmnopqrs-t \u00e9abcdefghij\u00e9x",
     "NAME:abcdefgHij NAME:abcdefghi9k_lmnopqrs-t NAME:?abcdefghij?x END"},
    {"long name, escape after a block", reader::value, u"abcdefghij\\41klmnopqrst z",
     "NAME:abcdefghijAklmnopqrst NAME:z END"},
    {"long name, stop inside a block", reader::value, u"abcdefghijk;lmnopqrstuvw)",
     "NAME:abcdefghijk ; NAME:lmnopqrstuvw ) END"},
    {"long property name", reader::declaration, u"border-top-left-radius:x", "NAME:border-top-left-radius : NAME:x END"},
    {"long function name", reader::value, u"linear-gradient(red)", "FUNCTION:linear-gradient NAME:red ) END"},
};

}  // namespace

TEST(css_scanner, token_tables) {
  for (const token_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.r, c.text), c.expected);
  }
}

// With letters_only set, a word ends at the first unit that is not a letter, so "nth2" splits into
// the name "nth" and an integer. The digit is left in place for the next call.
TEST(css_scanner, letters_only_words) {
  std::u16string_view text = u"nth2";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  EXPECT_EQ(s.selector_token(false, true), html::T_NAME);
  EXPECT_EQ(narrow(s.token_text()), "nth");
  EXPECT_EQ(s.selector_token(false, true), html::T_INTEGER);
}

// Twelve letters are more than one block of eight, so the dash stands behind the fast part of the
// name reader. It must still end the word, although an ordinary name would take it in.
TEST(css_scanner, letters_only_long_words_stop_at_a_dash) {
  std::u16string_view text = u"abcdefghijkl-mn";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  EXPECT_EQ(s.selector_token(false, true), html::T_NAME);
  EXPECT_EQ(narrow(s.token_text()), "abcdefghijkl");
  EXPECT_EQ(s.selector_token(false, true), int('-'));
}

TEST(css_scanner, selector_names_with_at) {
  std::u16string_view text = u"@a@b c";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  EXPECT_EQ(s.selector_name_token(), html::T_NAME);
  EXPECT_EQ(narrow(s.token_text()), "@a@b");
  // selector_name_token does not pass over white space, so the caller has to do it between two
  // names. At the end of the text it returns an error and not an end token, hence the separate
  // check with at_end.
  s.skip_space();
  EXPECT_EQ(s.selector_name_token(), html::T_NAME);
  EXPECT_EQ(s.selector_name_token(), html::T_ERROR);
  EXPECT_TRUE(s.at_end());
}

TEST(css_scanner, line_counting) {
  std::u16string_view text = u"a\n'x\ny\\\nz'\n/* \n */ b";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  EXPECT_EQ(s.value_token(), html::T_NAME);
  EXPECT_EQ(s.line(), 1);
  EXPECT_EQ(s.value_token(), html::T_STRING);  // the line feed inside is not counted
  EXPECT_EQ(s.line(), 2);
  EXPECT_EQ(s.value_token(), html::T_NAME);  // the one inside the comment is
  EXPECT_EQ(s.line(), 4);
}

TEST(css_scanner, push_back_restores_the_line) {
  std::u16string_view text = u"x \n\n y 'p\nq' z";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 5);
  EXPECT_EQ(s.selector_token(false, false), html::T_NAME);
  EXPECT_EQ(s.selector_token(false, false), html::T_SPACE);  // spans two line feeds
  EXPECT_EQ(s.line(), 7);
  // Stepping back over the white space must also take back its two line feeds, 7 to 5. The next
  // read then counts them again, and counting them twice would give 9.
  s.push_back();
  EXPECT_EQ(s.line(), 5);
  // A different routine reads on from the restored position. This one skips the white space that
  // the selector routine had reported as a token.
  EXPECT_EQ(s.declaration_token(), html::T_NAME);
  EXPECT_EQ(narrow(s.token_text()), "y");
  EXPECT_EQ(s.value_token(), html::T_STRING);
  // The string contains a line feed that is not counted, so the line must stay at 7 both when the
  // token is returned and when it is read again.
  s.unget_token();
  EXPECT_EQ(s.line(), 7);
  EXPECT_EQ(s.value_token(), html::T_STRING);
  EXPECT_EQ(s.line(), 7);
}

TEST(css_scanner, empty_and_scan_until) {
  // A null pointer is accepted together with length 0. The token text is asked for before anything
  // was read, and must be empty.
  css_scanner empty(nullptr, 0, tool::string(), 1);
  EXPECT_TRUE(empty.token_text().empty());
  EXPECT_EQ(empty.value_token(), html::T_END);
  EXPECT_EQ(empty.skip_space(), 0);

  std::u16string_view text = u"ab\ncd;ef";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  // Stops at whichever of the given characters comes first and counts the line feeds it passes.
  // The stop character is not in the result but is consumed, so the next token is the name "ef"
  // and not ";".
  tool::wchars before = s.scan_until(u";}");
  EXPECT_EQ(narrow(before), "ab\ncd");
  EXPECT_EQ(s.line(), 2);
  EXPECT_EQ(s.value_token(), html::T_NAME);
  // With nothing left to scan the result is empty, and the scanner stays at the end.
  EXPECT_TRUE(s.scan_until(u";").empty());
  EXPECT_TRUE(s.at_end());
}

// Reads a long token first and a short one after it, so leftovers of the long one directly behind
// "x" would be seen in place of the zero.
TEST(css_scanner, token_text_is_terminated) {
  std::u16string_view text = u"longname x";
  css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
  s.value_token();
  s.value_token();
  tool::wchars t = s.token_text();
  ASSERT_EQ(t.size(), 1);
  EXPECT_EQ(t.start[1], 0);
}

TEST(css_scanner, embedded_nul_ends_the_text) {
  // The length passed in is 3, yet the text is over at the NUL and "b" is never reached.
  const char16_t text[] = {u'a', 0, u'b'};
  css_scanner s(text, 3, tool::string(), 1);
  EXPECT_EQ(s.value_token(), html::T_NAME);
  EXPECT_EQ(s.value_token(), html::T_END);
  // A NUL anywhere in a longer text, among units whose lanes carry high
  // bits, ends the text there; without one the text runs to its length.
  const char16_t fill[] = {u'a', char16_t(0x8001), char16_t(0x0100), char16_t(0xFFFF), char16_t(0x8000), u'1'};
  // Long enough for the block-wise search and its unit-wise tail.
  constexpr int32_t length = 75;
  // Puts the NUL at each position in turn. The last pass, with at equal to length, writes none and
  // expects the full 75 units. Because 75 is odd, blocks of any even size leave a tail.
  for (int32_t at = 0; at <= length; ++at) {
    std::u16string long_text;
    for (int32_t i = 0; i < length; ++i) long_text += fill[i % 6];
    if (at < length) long_text[size_t(at)] = 0;
    css_scanner t(long_text.data(), int32_t(long_text.size()), tool::string(), 1);
    EXPECT_EQ(t.text_end() - long_text.data(), at) << at;
  }
}

namespace {

// One token read by `r`, described with its text, where it ends and the line.
std::string read_token(css_scanner& s, reader r, bool letters_only = false) {
  int k = r == reader::value         ? s.value_token()
          : r == reader::declaration ? s.declaration_token()
                                     : s.selector_token(r == reader::selector_skip, letters_only);
  std::string out = kind_name(k);
  if (has_text(k)) out += ":" + narrow(s.token_text());
  // The position is given relative to the end of the text: with three units left it prints @-3.
  // Two scanners that started at different places in the same text can then be compared directly,
  // which an offset from their starts would not allow.
  return out + " @" + std::to_string(s.position() - s.text_end()) + " L" + std::to_string(s.line());
}

}  // namespace

// A parser steps back over a token and reads it again, itself or through
// another routine: every reader must then read what a scanner starting at
// that token would read.
TEST(css_scanner, token_read_again_after_a_step_back) {
  // Comments, markup marks, raw functions, strings and line feeds are included because skipping or
  // consuming them moves the scanner by more than the token's visible text.
  const std::u16string_view texts[] = {
      u"a  b\n\n c",          u"/* x */ /* y */ z", u"/* open",       u"12px #fff url( a b ) !important",
      u"--v: var(w) attr(x)", u"a /* c */ b",       u"<!-- a --> b", u"x:hover .c > d, e { f: g }",
      u"rgb(1, 2, 3) / 4",    u"'p\nq' r",          u"-- > a",        u"nth2 3e+1 .5em",
  };
  const reader readers[] = {reader::selector, reader::selector_skip, reader::declaration, reader::value};
  for (std::u16string_view text : texts) {
    for (reader first : readers) {
      for (reader second : readers) {
        SCOPED_TRACE(narrow(tool::wchars(text.data(), int32_t(text.size()))) + " first " +
                     std::to_string(int(first)) + " second " + std::to_string(int(second)));
        css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
        for (int guard = 0; guard < 40 && !s.at_end(); ++guard) {
          (void)read_token(s, first);
          // Steps back twice: once to repeat the same routine, then to try the second one on the
          // same token. The scanner is left behind what the second routine read, and the outer
          // loop goes on from there.
          for (reader again : {first, second}) {
            s.push_back();
            // The reference scanner gets the remaining text and the current line, so its end and
            // line figures match only if the step back restored both.
            css_scanner fresh(s.position(), int32_t(s.text_end() - s.position()), tool::string(), s.line());
            EXPECT_EQ(read_token(s, again), read_token(fresh, again));
          }
        }
      }
    }
  }
}

// The scanner keeps the number of a plain integer token, through a step
// back and a read again; any other token has none.
TEST(css_scanner, plain_integers_read_once) {
  // length counts the units of the number alone, sign included and unit excluded: 2 for "12px", 3
  // for "+30em". Nine digits are still kept, while ten are not, even where the value would fit
  // into 32 bits.
  const struct {
    std::u16string_view text;
    bool known;
    int32_t value;
    int32_t length;
  } cases[] = {
      {u"12px", true, 12, 2},   {u"-7", true, -7, 2},    {u"+30em", true, 30, 3}, {u"0", true, 0, 1},
      {u"123456789%", true, 123456789, 9}, {u"1234567890", false, 0, 0}, {u"1.5px", false, 0, 0},
      {u"3e+1", false, 0, 0},   {u"*", false, 0, 0},     {u"px", false, 0, 0},    {u"#123", false, 0, 0},
      {u".5", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(tool::wchars(c.text.data(), int32_t(c.text.size()))));
    css_scanner s(c.text.data(), int32_t(c.text.size()), tool::string(), 1);
    int32_t value = 0, length = 0;
    (void)s.value_token();
    // The first pass asks after the original read, the second after a step back and a read again.
    // The number must be the same both times.
    for (int read = 0; read < 2; ++read) {
      ASSERT_EQ(s.token_integer(value, length), c.known);
      if (c.known) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(length, c.length);
      }
      s.push_back();
      (void)s.value_token();
    }
    (void)s.value_token();  // the end
    // The end token must not still report the number of the token before it.
    EXPECT_FALSE(s.token_integer(value, length));
  }
}
