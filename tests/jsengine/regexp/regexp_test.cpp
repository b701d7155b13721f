/*
 * Exercises the regexp compiler and matcher directly, without script objects around them. A UTF-16
 * pattern is turned into UTF-8, compiled into a byte program, copied into a vector and run on a
 * subject, and the captures come back as text such as "0-3 1-2". Some tests look at the program
 * bytes or at the error message instead of running anything. Memory limits and the interrupt
 * handler belong to the runtime that compiling and matching share, so a test that sets one lifts
 * it again before it ends.
 */
#include "jsengine/regexp/regexp_compiler.h"
#include "jsengine/regexp/regexp_matcher.h"
#include "jsengine/regexp/regexp_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsengine/unicode/utf8.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

// Pattern text as the RegExp object hands it over: UTF-8, with surrogates
// encoded one by one outside unicode mode.
std::string pattern_utf8(std::u16string_view text, bool unicode) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // Joins a high and a low surrogate in unicode mode only. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and the increment consumes the low half. An unpaired surrogate falls
    // through and is encoded by itself.
    if (unicode && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    uint8_t b[8];
    const int n = utf8_put_code_point(b, static_cast<int32_t>(c));
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  }
  return out;
}

// Turns flag letters into the compiler's bits. A repeated letter simply sets the same bit again,
// so rejecting duplicates is not tested here. An unknown letter fails the test, but the remaining
// ones are still read.
int parse_flags(const char* flags) {
  int f = 0;
  for (const char* p = flags; *p; p++) {
    switch (*p) {
      case 'g': f |= regexp_global; break;
      case 'i': f |= regexp_ignore_case; break;
      case 'm': f |= regexp_multiline; break;
      case 's': f |= regexp_dot_all; break;
      case 'u': f |= regexp_unicode; break;
      case 'y': f |= regexp_sticky; break;
      default: ADD_FAILURE() << "flag " << *p;
    }
  }
  return f;
}

// Gives the tests three steps that can be used apart or together: compile_error for patterns
// expected to fail, compile for a program, and exec to run one. match chains the last two.
class regexp_test : public engine_test {
 protected:
  // The compiler's message, or "" when the pattern compiles.
  std::string compile_error(std::u16string_view pattern, const char* flags) {
    int length = 0;
    char message[regexp_message_size];
    const int f = parse_flags(flags);
    const std::string text = pattern_utf8(pattern, f & regexp_unicode);
    uint8_t* program =
        regexp_compile(ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size(), f, &length, message);
    // A pattern that unexpectedly compiles still returns memory from the runtime, which is freed
    // here; the empty string then fails the caller's comparison.
    if (program) {
      rt_free(rt, program);
      return "";
    }
    // A length of -1 marks a failure that has also raised an exception in the context. Its text
    // has to agree with the message buffer.
    if (length == -1) {
      EXPECT_EQ(take_exception_text(), message);
    }
    return message;
  }

  // Copies the program into a vector and frees the runtime's block at once, so callers have no
  // ownership to track. A failed compile is reported and gives an empty vector, which exec
  // recognises.
  std::vector<uint8_t> compile(std::u16string_view pattern, const char* flags) {
    int length = 0;
    char message[regexp_message_size];
    const int f = parse_flags(flags);
    const std::string text = pattern_utf8(pattern, f & regexp_unicode);
    uint8_t* program =
        regexp_compile(ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size(), f, &length, message);
    if (!program) {
      ADD_FAILURE() << message;
      return {};
    }
    std::vector<uint8_t> out(program, program + length);
    rt_free(rt, program);
    return out;
  }

  // "no match", or the captures as "start-end" indexes ("-" when unset),
  // separated by spaces. Subjects of Latin-1 characters run as 8-bit text.
  std::string exec(const std::vector<uint8_t>& program, std::u16string_view subject, int start = 0,
                   int* result = nullptr) {
    // The failure has been reported by compile; stopping here avoids reading a header that does
    // not exist.
    if (program.empty()) return "no program";
    bool narrow = true;
    // One character of 0x100 or more sends the whole subject down the 16-bit path. The copy in
    // bytes is cut to 8 bits per character and is used only when nothing was lost.
    for (char16_t c : subject) narrow = narrow && c < 0x100;
    std::string bytes;
    for (char16_t c : subject) bytes.push_back(static_cast<char>(c));
    const uint8_t* base = narrow ? reinterpret_cast<const uint8_t*>(bytes.data())
                                 : reinterpret_cast<const uint8_t*>(subject.data());
    // Captures are byte pointers, so a distance in 16-bit text has to be halved to give a
    // character index.
    const int shift = narrow ? 0 : 1;
    // Two pointers per group, the whole match being group 0. They start out null.
    std::vector<const uint8_t*> captures(2 * regexp_capture_count(program.data()));
    // The start index and the length are given in characters, not bytes, in both widths.
    const int r = regexp_run(ctx, captures.data(), program.data(), base, start, static_cast<int>(subject.size()),
                             shift);
    if (result) *result = r;
    // The text does not tell one failure from another; a caller that needs the cause passes result
    // to get the code.
    if (r != regexp_match) return r == regexp_no_match ? "no match" : "error";
    std::string out;
    for (size_t i = 0; i < captures.size(); i += 2) {
      if (i) out += ' ';
      if (!captures[i] || !captures[i + 1]) {
        out += '-';
        continue;
      }
      // In 16-bit text a capture from byte 4 to byte 8 is written "2-4".
      out += std::to_string((captures[i] - base) >> shift) + "-" + std::to_string((captures[i + 1] - base) >> shift);
    }
    return out;
  }

  std::string match(std::u16string_view pattern, const char* flags, std::u16string_view subject, int start = 0) {
    return exec(compile(pattern, flags), subject, start);
  }
};

// The code of a program without its header, as opcode names and operands.
std::vector<int> code_bytes(const std::vector<uint8_t>& program) {
  return std::vector<int>(program.begin() + regexp_header_size, program.end());
}

// Gives an opcode the element type of code_bytes, so that opcodes and operand bytes can stand in
// one expected list.
constexpr int op(regexp_op o) { return static_cast<int>(o); }

// Pins the bytes of a program: header fields, search loop, choice of repeat opcode, start filter
// and name table. A change to the encoding or to these optimisations has to be matched here.
TEST_F(regexp_test, program_layout) {
  using o = regexp_op;
  const std::vector<uint8_t> empty = compile(u"", "g");
  // Seven header bytes, eleven for the search loop and five for the body. The code length checked
  // below leaves out the header: 11 + 5 = 16.
  ASSERT_EQ(empty.size(), 7u + 11 + 5);
  EXPECT_EQ(empty[regexp_header_flags], regexp_global);
  EXPECT_EQ(empty[regexp_header_capture_count], 1);
  EXPECT_EQ(regexp_get_u32(empty.data() + regexp_header_code_length), 16u);
  // Jump operands are 32-bit, low byte first, and count from the end of their own instruction. The
  // fork ends at 5 and 5 + 6 = 11 is the capture_open. The jump ends at 11 and its operand is -11,
  // which leads back to 0. Each round thus tries the body first and otherwise moves on by one
  // character.
  EXPECT_EQ(code_bytes(empty), (std::vector<int>{op(o::fork_jump_first), 6, 0, 0, 0, op(o::any_char), op(o::jump),
                                                 0xF5, 0xFF, 0xFF, 0xFF, op(o::capture_open), 0,
                                                 op(o::capture_close), 0, op(o::accept)}));
  // A sticky pattern is tried at one position only, so the search loop is left out and the body
  // starts right after the header.
  EXPECT_EQ(code_bytes(compile(u"", "y")),
            (std::vector<int>{op(o::capture_open), 0, op(o::capture_close), 0, op(o::accept)}));

  // A repeat that could only give back passes in vain never does.
  EXPECT_EQ(compile(u"x*", "y")[regexp_header_size + 2], op(o::possessive_simple_repeat));
  EXPECT_EQ(compile(u"x*y", "y")[regexp_header_size + 2], op(o::possessive_simple_repeat));
  // Here the second x may need a character that the repeat has taken, so the repeat must still be
  // able to give passes back. The offset of 2 steps over the opening capture instruction.
  EXPECT_EQ(compile(u"x*x", "y")[regexp_header_size + 2], op(o::greedy_simple_repeat));
  EXPECT_EQ(compile(u"x*(?:y)?", "y")[regexp_header_size + 2], op(o::greedy_simple_repeat));

  // A search starts with the characters a match can begin with.
  const std::vector<uint8_t> filtered = compile(u"(?:fo|bar|[b-d])x", "");
  ASSERT_EQ(filtered[regexp_header_size], op(o::start_filter));
  // Kind 0 means that the filter is a bitmap of 256 bits, which starts four bytes into the
  // instruction.
  EXPECT_EQ(filtered[regexp_header_size + 1], 0);
  const uint8_t* bits = filtered.data() + regexp_header_size + 4;
  for (int c = 0; c < 256; c++) {
    // Character c is bit c & 7 of byte c >> 3, so 'f', which is 102, is bit 6 of byte 12. The
    // expected set holds the first letters of the three alternatives: f, b, and b to d.
    EXPECT_EQ((bits[c >> 3] >> (c & 7)) & 1, c == 'f' || (c >= 'b' && c <= 'd')) << c;
  }
  const std::vector<uint8_t> one = compile(u"x", "");
  EXPECT_EQ(one[regexp_header_size + 1], regexp_filter_one);
  EXPECT_EQ(one[regexp_header_size + 2], 'x');
  const std::vector<uint8_t> two = compile(u"x", "i");
  // Ignoring case leaves two possible first characters, which are stored in the instruction
  // itself, the smaller one first.
  EXPECT_EQ(two[regexp_header_size + 1], regexp_filter_two | regexp_filter_high);
  EXPECT_EQ(two[regexp_header_size + 2], 'X');
  EXPECT_EQ(two[regexp_header_size + 3], 'x');
  // If the leading run of word characters is not followed by @, no later start inside that run can
  // succeed either, so the search may jump past it.
  EXPECT_EQ(compile(u"\\b(\\w+)@", "")[regexp_header_size + 1], regexp_filter_skip_run);
  // With a back reference the start matters: in "ab@b" the attempt at 0 fails but the one at 1
  // matches b@b. Skipping the run would lose that match.
  EXPECT_EQ(compile(u"(\\w+)@\\1", "")[regexp_header_size + 1], 0);
  // A bounded repeat has the same problem: ten letters and an @ fail at 0 but match from 1.
  EXPECT_EQ(compile(u"\\w{1,9}@", "")[regexp_header_size + 1], 0);
  // A pattern that can match nothing may begin at any character, so there is no filter and the
  // code opens with the plain search loop.
  EXPECT_EQ(compile(u"x?", "")[regexp_header_size], op(o::fork_jump_first));
  const std::vector<uint8_t> empty_star = compile(u"(?:)*", "y");
  EXPECT_EQ(empty_star[regexp_header_size + 2], op(o::fork_next_first));
  // A body that may match nothing records its starting position, so that a pass that made no
  // progress can be recognised. This takes the one stack slot that the header announces.
  EXPECT_EQ(empty_star[regexp_header_size + 7], op(o::push_position));
  EXPECT_EQ(empty_star[regexp_header_stack_depth], 1);

  // Names follow the code, one per group; an unnamed group is an empty name.
  const std::vector<uint8_t> named = compile(u"(a)(?<year>b)(?<\u00e9t\u00e9>c)", "");
  ASSERT_TRUE(named[regexp_header_flags] & regexp_named_groups);
  EXPECT_EQ(named[regexp_header_capture_count], 4);
  const char* names = regexp_group_names(named.data());
  // The length is given explicitly because the table contains zero bytes: 1 for the unnamed group,
  // 5 for "year" and 6 for the UTF-8 form of the third name, each with its terminator.
  EXPECT_EQ(std::string(names, named.data() + named.size() - reinterpret_cast<const uint8_t*>(names)),
            std::string("\0year\0\xC3\xA9t\xC3\xA9\0", 12));
  EXPECT_EQ(regexp_group_names(compile(u"(a)", "").data()), nullptr);
}

// Pairs patterns with the exact message of the compiler; an empty message means that the pattern
// has to compile. Several forms appear twice, since unicode mode rejects what the older syntax
// reads as plain text, such as "[\d-z]" or an out-of-range back reference.
TEST_F(regexp_test, compile_errors) {
  struct error_case { std::u16string_view pattern; const char* flags; const char* message; };
  const error_case cases[] = {
      {u"a)", "", "extraneous characters at the end"},
      {u"(a", "", "expecting ')'"},
      {u"(?a)", "", "invalid group"},
      {u"(?<1a>x)", "", "invalid group name"},
      {u"(?<>x)", "", "invalid group name"},
      {u"(?<a>x)(?<a>y)", "", "duplicate group name"},
      {u"\\k", "u", "expecting group name"},
      {u"(?<a>x)\\k", "", "expecting group name"},
      {u"(?<a>x)\\k<b>", "", "group name not defined"},
      {u"\\k<a>", "u", "group name not defined"},
      {u"]", "u", "syntax error"},
      {u"{", "u", "syntax error"},
      {u"*", "", "nothing to repeat"},
      {u"a**", "", "nothing to repeat"},
      {u"^*", "", "nothing to repeat"},
      {u"{1}", "", "nothing to repeat"},
      {u"(?<=a)*", "", "nothing to repeat"},
      {u"(?=a)*", "u", "nothing to repeat"},
      {u"a{2,1}", "", "invalid repetition count"},
      {u"a{,1}", "u", "invalid repetition count"},
      {u"a{1", "u", "expecting '}'"},
      {u"\\00", "u", "invalid decimal escape in regular expression"},
      {u"\\2(a)", "u", "back reference out of range in regular expression"},
      {u"\\q", "u", "invalid escape sequence in regular expression"},
      {u"\\c1", "u", "invalid escape sequence in regular expression"},
      {u"[\\01]", "u", "invalid escape sequence in regular expression"},
      {u"\\u{110000}", "u", "invalid escape sequence in regular expression"},
      {u"\\", "", "unexpected end"},
      {u"[a", "", "unexpected end"},
      {u"[b-a]", "", "invalid class range"},
      {u"[\\d-z]", "u", "invalid class range"},
      {u"\\p", "u", "expecting '{' after \\p"},
      {u"\\p{L", "u", "expecting '}'"},
      {u"\\p{Latn}", "u", "unknown unicode property name"},
      {u"\\p{Foo=Bar}", "u", "unknown unicode property name"},
      {u"\\p{sc=Foo}", "u", "unknown unicode script"},
      {u"\\p{scx=Latin_}", "u", "unknown unicode script"},
      {u"\\p{gc=Latin}", "u", "unknown unicode general category"},
      {u"\\p{AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA}", "u",
       "unknown unicode property name"},
      {u"\\p{sc=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA}", "u",
       "unknown unicode property value"},
      // Accepted forms.
      {u"a{2,1", "", ""},
      {u"[\\d-z]", "", ""},
      {u"\\k<a>", "", ""},
      {u"\\2(a)", "", ""},
      {u"]{}", "", ""},
      {u"(?=a)*", "", ""},
      {u"[\\-]", "u", ""},
      {u"\\p{Script=Greek}\\p{sc=Grek}\\p{scx=Grek}\\p{General_Category=Lu}\\p{Lu}\\p{L}\\p{Any}\\p{ASCII}", "u", ""},
      {u"\\P{Lu}[\\p{Nd}\\P{L}]", "u", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pattern_utf8(c.pattern, true)) + " /" + c.flags);
    EXPECT_EQ(compile_error(c.pattern, c.flags), c.message);
  }
}

TEST_F(regexp_test, limits) {
  std::u16string groups;
  // The whole match takes one capture of its own, so 254 groups make 255, the most that is
  // accepted. One more group fails, whether it has a name or not.
  for (int i = 0; i < 254; i++) groups += u"()";
  EXPECT_EQ(compile_error(groups, ""), "");
  EXPECT_EQ(compile_error(groups + u"()", ""), "too many captures");
  EXPECT_EQ(compile_error(groups + u"(?<n>)", ""), "too many captures");

  // Each level keeps one counter while its body runs.
  auto nested = [](int depth) {
    // Wraps an alternation in depth counted groups; a depth of 2 gives "(?:(?:a|b){2}){2}".
    std::u16string p;
    for (int i = 0; i < depth; i++) p += u"(?:";
    p += u"a|b";
    for (int i = 0; i < depth; i++) p += u"){2}";
    return p;
  };
  EXPECT_EQ(compile_error(nested(255), ""), "");
  EXPECT_EQ(compile_error(nested(256), ""), "too many imbricated quantifiers");

  // Deep nesting ends in a clean error, not a native stack overflow.
  std::u16string deep;
  for (int i = 0; i < 100000; i++) deep += u"(?:";
  EXPECT_EQ(compile_error(deep, ""), "stack overflow");
  std::u16string deep_class = u"[" + std::u16string(100000, u'[');
  // Without the v flag a bracket inside a class is an ordinary character, so nothing nests here
  // and the only complaint is the missing end of the class.
  EXPECT_EQ(compile_error(deep_class, ""), "unexpected end");

  // Copies of counted atoms grow exponentially with nesting: past the memory
  // limit the compiler reports it.
  std::u16string copies;
  for (int i = 0; i < 40; i++) copies += u"(?:";
  copies += u"a|b";
  for (int i = 0; i < 40; i++) copies += u"){1,2}";
  // Each of the 40 levels can double the code, heading for about 2^40 copies of the atom, so 64
  // MiB run out early. The limit is lifted right after the check because it applies to the whole
  // runtime.
  set_memory_limit(rt, 64 << 20);
  EXPECT_EQ(compile_error(copies, ""), "out of memory");
  set_memory_limit(rt, no_memory_limit);

  // A message is cut at 63 characters.
  EXPECT_EQ(compile_error(u"\\p{sc=Foo}", "u").size(), std::string("unknown unicode script").size());
}

// Each text begins after the backslash. A result of 0 or more is the decoded character, -1 a
// malformed escape and -2 a letter with no escape of its own. Octal stops before passing 0377, so
// "400" reads only "40" and gives 32. A surrogate pair is joined in unicode mode, consuming 11
// characters, whereas braces mode takes the first half and stops after 5.
TEST_F(regexp_test, escapes) {
  struct escape_case { const char* text; escape_mode mode; int value; int consumed; };
  const escape_case cases[] = {
      {"n", escape_mode::plain, '\n', 1},
      {"x41", escape_mode::plain, 'A', 3},
      {"x4", escape_mode::plain, -1, 0},
      {"u00e9", escape_mode::plain, 0xE9, 5},
      {"u{1F600}", escape_mode::plain, -1, 0},
      {"u{1F600}", escape_mode::braces, 0x1F600, 8},
      {"x{41}", escape_mode::braces, 'A', 5},
      {"u{110000}", escape_mode::braces, -1, 0},
      {"u{}", escape_mode::braces, -1, 0},
      {"uD83D\\uDE00", escape_mode::braces, 0xD83D, 5},
      {"uD83D\\uDE00", escape_mode::unicode, 0x1F600, 11},
      {"uD83D\\u0041", escape_mode::unicode, 0xD83D, 5},
      {"377", escape_mode::plain, 0377, 3},
      {"400", escape_mode::plain, 040, 2},
      {"08", escape_mode::plain, 0, 1},
      {"0", escape_mode::unicode, 0, 1},
      {"01", escape_mode::unicode, -1, 0},
      {"1", escape_mode::unicode, -1, 0},
      {"q", escape_mode::plain, -2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.text);
    EXPECT_EQ(parse_escape(&p, c.mode), c.value);
    // The pointer moves only on success; after a failure it still stands where the escape began.
    EXPECT_EQ(p - reinterpret_cast<const uint8_t*>(c.text), c.value >= 0 ? c.consumed : 0);
  }
}

// Checks pattern, flags and subject against the capture text that exec produces. The groups of
// cases follow parts of the matcher: captures and repeats, look-behind, case folding, classes,
// possessive repeats, the start filter and the skipping of runs.
TEST_F(regexp_test, matches) {
  struct match_case { std::u16string_view pattern; const char* flags; std::u16string_view subject; const char* expected; };
  const match_case cases[] = {
      {u"a*?", "", u"aaa", "0-0"},
      {u"a*", "", u"aaa", "0-3"},
      {u"b+", "", u"aabbbc", "2-5"},
      {u"(?:a|ab)c", "", u"abc", "0-3"},
      {u"(a)|b", "", u"b", "0-1 -"},
      {u"(?:(a)|b)+", "", u"ab", "0-2 -"},  // each pass starts with its groups unset
      {u"(?:(a)|b)*", "", u"ab", "0-2 -"},
      {u"(?:(a)|b)*?c", "", u"abc", "0-3 -"},
      {u"(z)((a+)?(b+)?(c))*", "", u"zaacbbbcac", "0-10 0-1 8-10 8-9 - 9-10"},
      {u"(?=(a))a", "", u"a", "0-1 0-1"},
      {u"(?!(a))b", "", u"b", "0-1 -"},
      {u"(?=(a+))a*b\\1", "", u"baaabac", "3-6 3-4"},
      {u"(?<=a)b", "", u"ab", "1-2"},
      {u"(?<!a)b", "", u"ab", "no match"},
      {u"(?<=(\\d+)(\\d+))$", "", u"1053", "4-4 0-1 1-4"},
      {u"(?<=\\1(a))b", "", u"aab", "2-3 1-2"},
      {u"(?<=[a-c]{2})d", "", u"xbcd", "3-4"},
      {u"^b", "m", u"a\nb", "2-3"},
      {u"^b", "", u"a\nb", "no match"},
      {u"a$", "m", u"a\nb", "0-1"},
      {u"\\bfoo\\b", "", u"a foo.", "2-5"},
      {u"\\Boo", "", u"foo", "1-3"},
      {u"\\u{1F600}", "u", u"\U0001F600", "0-2"},
      {u"^.$", "", u"\U0001F600", "no match"},
      {u"^.$", "u", u"\U0001F600", "0-2"},
      {u"^[\U0001F600]$", "u", u"\U0001F600", "0-2"},
      {u"\\uD83D", "u", u"\U0001F600", "no match"},
      {u"\\uD83D", "", u"\U0001F600", "0-1"},
      {u"(?<=\U0001F600)x", "u", u"\U0001F600x", "2-3"},
      {u".+", "u", u"\U0001F600\U0001F600", "0-4"},
      {u"(?:)*x", "", u"x", "0-1"},
      // A pass that matches nothing is refused: its captures are dropped.
      {u"(a*)*b", "", u"aab", "0-3 0-2"},
      {u"(a|)*b", "", u"aab", "0-3 1-2"},
      {u"(a*)*", "", u"b", "0-0 -"},
      {u"(a*)+", "", u"b", "0-0 0-0"},
      {u"(?:a|b)*?(\\1)*?c", "", u"abc", "0-3 -"},
      {u"(?:(?=a))*?a", "", u"a", "0-1"},
      {u"(\\1)*", "", u"aa", "0-0 -"},
      {u"\\1(a)", "", u"a", "0-1 0-1"},
      {u"(a)\\1", "i", u"aA", "0-2 0-1"},
      {u"(?<n>a)\\k<n>", "", u"aa", "0-2 0-1"},
      {u"\\k<n>(?<n>a)", "", u"a", "0-1 0-1"},
      {u"\\k<a>", "", u"k<a>", "0-4"},
      {u"\\2(a)", "", u"\x02" u"a", "0-2 1-2"},
      {u"\\8", "", u"8", "0-1"},
      {u"a{2,1", "", u"a{2,1", "0-5"},
      {u"[\\d-z]", "", u"-", "0-1"},
      {u"[\\d-z]", "", u"y", "no match"},
      {u"\\cJ", "", u"\n", "0-1"},
      {u"[\\c1]", "", u"\x11", "0-1"},
      {u"\\c1", "", u"\\c1", "0-3"},
      {u"a{2}", "", u"aaa", "0-2"},
      {u"a{2,}", "", u"aaaa", "0-4"},
      {u"(?:ab){2,3}", "", u"abababab", "0-6"},
      {u"(?:a|b){2,3}?", "", u"abab", "0-2"},
      {u"(?:a|b){0,2}c", "", u"abc", "0-3"},
      {u"(a|b){3,}", "", u"abab", "0-4 3-4"},
      {u"x{0}y", "", u"xy", "1-2"},
      {u"(a){0}\\1", "", u"b", "0-0 -"},
      {u"[^]", "", u"\n", "0-1"},
      {u"[]", "", u"a", "no match"},
      {u".", "", u"\n", "no match"},
      {u".", "s", u"\u2028", "0-1"},
      {u"\\s+", "", u" \t\u00a0\ufeff", "0-4"},
      {u"\\W", "", u"a_1-", "3-4"},
      {u"[a-z]", "i", u"Q", "0-1"},
      {u"[A-Z]", "i", u"q", "0-1"},
      {u"[a-z]", "iu", u"Q", "0-1"},
      {u"[A-Z]", "iu", u"q", "0-1"},
      {u"[\u00e9]", "i", u"\u00c9", "0-1"},
      {u"[\u00e9]", "iu", u"\u00c9", "0-1"},
      {u"\u00c9", "i", u"\u00e9", "0-1"},
      {u"\u03c3", "i", u"\u03a3\u03c2", "0-1"},
      {u"\u212a", "i", u"k", "no match"},
      {u"\u212a", "iu", u"k", "0-1"},
      {u"[\u0131]", "i", u"i", "no match"},
      {u"\\w", "iu", u"\u017f", "0-1"},
      {u"[^a]", "i", u"A", "no match"},
      {u"\\p{Lu}+", "u", u"abC\u00c9\U00010400d", "2-6"},
      {u"\\P{L}", "u", u"ab1", "2-3"},
      {u"\\p{sc=Greek}", "u", u"a\u03b1", "1-2"},
      {u"[\\uFFFF]", "u", u"\U00010000", "no match"},
      {u"[^a]", "u", u"\U00010000", "0-2"},
      // The search skips positions where the leading test fails.
      {u"x", "u", u"\U0001F600x", "2-3"},
      {u"\\uDE00", "u", u"\U0001F600", "no match"},
      {u"\\uDE00", "", u"\U0001F600", "1-2"},
      {u"(a)b", "", u"xaab", "2-4 2-3"},
      {u"[b-c]+d", "", u"abbce", "no match"},
      {u"[b-c]+d", "", u"abbcd", "1-5"},
      {u"a", "i", u"xA", "1-2"},
      {u"a|ab|abc", "y", u"abc", "0-1"},
      {u"b", "y", u"ab", "no match"},
      // Repeats made possessive, and those that must give passes back.
      {u"a+a", "", u"aaa", "0-3"},
      {u"a+A", "i", u"aaa", "0-3"},
      {u"[a-z]+[0-9]", "", u"ab1", "0-3"},
      {u"[a-z]+[^a-z]", "", u"ab1", "0-3"},
      {u"(\\w+) (x|y)", "", u"ab ab y", "3-7 3-5 6-7"},
      {u".+\\n", "", u"ab\nc", "0-3"},
      {u".+b", "", u"abab", "0-4"},
      {u"[^a]+\\u{1F600}", "u", u"b\U0001F600", "0-3"},
      {u"(?:ab)+a", "", u"ababa", "0-5"},
      {u"(?:ab)+c", "", u"ababc", "0-5"},
      {u"(a+)", "", u"baa", "1-3 1-3"},
      {u"(?=(a+))", "", u"aa", "0-0 0-2"},
      {u"\\d{2,}-", "", u"1-12-", "2-5"},
      // The start filter: every way a match can begin is tried.
      {u"k", "iu", u"x\u212a", "1-2"},
      {u"s", "iu", u"\u017f", "0-1"},
      {u"\u00b5", "i", u"\u039c", "0-1"},
      {u"(?:a|b)c", "", u"xbc", "1-3"},
      {u"a*b", "", u"xxb", "2-3"},
      {u"a{0,2}b|c", "", u"xc", "1-2"},
      {u"(?=x)\\w", "", u"ax", "1-2"},
      {u"(?!a)\\w", "", u"ab", "1-2"},
      {u"\\bb", "", u"ab b", "3-4"},
      {u"(?:(?:)*|a)b", "", u"ab", "0-2"},
      {u"(?i:a)b", "", u"Ab", "0-2"},
      {u"x", "", u"\u0100x", "1-2"},
      {u"\u0100", "", u"x\u0100", "1-2"},
      {u"\U0001F600", "u", u"a\U0001F600", "1-3"},
      // A failed attempt skips the starts inside its leading run, and only
      // those.
      {u"[a-z]+@[a-z]+\\.com", "", u"ab cd@ef.org gh@ij.com", "13-22"},
      {u"\\b\\w+ x", "", u"ab cd x", "3-7"},
      {u"[a-z]*1", "", u"ab+cd1", "3-6"},
      {u"[a-z]+1", "", u"ab\u00e9cd1", "3-6"},
      {u"[a-z]+1", "", u"ab\u0100cd1", "3-6"},
      {u"\\W+1", "u", u"\U0001F600a\U0001F6001", "3-6"},
  };
  for (const auto& c : cases) {
    // Pattern and subject are joined into code points for display only; the compile below converts
    // the pattern again according to its own flags.
    SCOPED_TRACE(pattern_utf8(c.pattern, true) + " /" + c.flags + " on " + pattern_utf8(c.subject, true));
    EXPECT_EQ(match(c.pattern, c.flags, c.subject), c.expected);
  }
  // The start index: a search starts there, look-behind sees before it.
  EXPECT_EQ(match(u"a", "", u"aba", 1), "2-3");
  // The search begins at 2, yet the look-behind reads the b at 1, so the matcher needs the whole
  // subject and not just its tail.
  EXPECT_EQ(match(u"(?<=b)a", "", u"aba", 2), "2-3");
  EXPECT_EQ(match(u"a", "", u"aba", 3), "no match");
  // A start equal to the length is valid: nothing is left to read, but an assertion can still hold
  // there.
  EXPECT_EQ(match(u"$", "", u"aba", 3), "3-3");
  EXPECT_EQ(match(u"[ab]", "", u"abab", 2), "2-3");
  EXPECT_EQ(match(u"[ab]", "", u"abab", 4), "no match");
}

// Checks below the script level that a runaway match stops with its own result code and leaves an
// exception in the context.
TEST_F(regexp_test, catastrophic_backtracking_is_interruptible) {
  static int polls;
  polls = 0;
  rt->interrupt_handler = [](JSRuntime*, void*) { return ++polls >= 5 ? 1 : 0; };
  int result = 0;
  // The trailing b keeps $ from holding after the a's, so each way of dividing them between the
  // two repeats is tried and fails.
  const std::u16string subject = std::u16string(30, u'a') + u"b";
  EXPECT_EQ(exec(compile(u"(a+)+$", ""), subject, 0, &result), "error");
  EXPECT_EQ(result, regexp_interrupted);
  EXPECT_EQ(take_exception_text(), "interrupted");
  // Without this reset the handler would stop the second pattern at its first poll, and the run
  // would no longer show that it keeps polling.
  polls = 0;
  EXPECT_EQ(exec(compile(u"(?:a*)*$", ""), subject, 0, &result), "error");
  EXPECT_EQ(result, regexp_interrupted);
  EXPECT_EQ(take_exception_text(), "interrupted");
  // The handler would go on returning 1, so it is taken off the runtime before the test ends.
  rt->interrupt_handler = nullptr;
}

TEST_F(regexp_test, state_stack_exhaustion) {
  // Compiled before the limit is set, so that only the match can run short of memory.
  const std::vector<uint8_t> program = compile(u"(?:a|b)*c", "");
  // Each pass over a letter leaves a choice to come back to, and as no c ever follows, those saved
  // states pile up for up to 200000 letters.
  const std::u16string subject(200000, u'a');
  // Allows 8 MiB for the whole runtime, so the growing state stack hits the limit in the middle of
  // the match.
  set_memory_limit(rt, 8 << 20);
  int result = 0;
  EXPECT_EQ(exec(program, subject, 0, &result), "error");
  EXPECT_EQ(result, regexp_out_of_memory);
  set_memory_limit(rt, no_memory_limit);
  // Running out of memory is reported through the result code alone. An interruption differs in
  // this: it leaves an exception behind as well.
  EXPECT_FALSE(has_exception(ctx));
}

}  // namespace
