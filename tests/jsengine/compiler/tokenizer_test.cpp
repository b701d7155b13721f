/*
 * Feeds short sources to the tokenizer without parsing or running them. Most tests flatten the
 * token stream into one string and compare that; those interested in token fields, line numbers,
 * look-ahead or group scanning drive a parse_state by hand. Either way the state is initialised
 * first, then given its function and flags, and only then read, because these settings decide how
 * a word or character is classified. Tokens can own engine values, so the last one held is
 * released once a successful read is over.
 */
#include "jsengine/compiler/parse_state.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/compiler/function_def.h"

namespace {

using namespace vjs;

// Tokenizes `source` as code of a function with the given mode and kind and
// lists the tokens ("name:x", "num:1", "str:a", "kw:if", punctuators as
// themselves, the named multi-character kinds by their text), or
// "error: <message>" for the first failure.
class tokenizer_test : public engine_test {
 protected:
  // Supplies mode and function kind to the states that point at it, so it has to outlive them.
  // Each tokens() call overwrites both fields; tests that skip that helper see them zeroed.
  function_def fd{};

  std::string describe(const token& t) {
    switch (t.kind) {
      case token_identifier: return "name:" + atom_text(t.ident.name) + (t.ident.is_reserved ? "(reserved)" : "");
      case token_private_name: return "private:" + atom_text(t.ident.name);
      case token_number: return "num:" + text(t.number.value);
      case token_string: return "str:" + text(t.string.value);
      case token_template:
        // The raw text keeps its escapes, and the end character shows how the part stopped: at
        // "${", with an expression to follow, or at the closing backtick.
        return std::string("tpl:") + text(t.template_part.raw) + (t.template_part.end_char == '$' ? "${" : "`");
      case token_regexp: return "re:" + text(t.regexp.body) + "/" + text(t.regexp.flags);
      case token_math_power: return "math^";
      case token_math_power_assign: return "math^=";
      case token_xor_assign: return "^=";
      case token_power: return "**";
      case token_optional_chain: return "?.";
      case token_coalesce: return "??";
      case token_ellipsis: return "...";
      case token_arrow: return "=>";
      case token_strict_equal: return "===";
      case token_shift_right_unsigned_assign: return ">>>=";
      case token_logical_or_assign: return "||=";
      case token_decrement: return "--";
      default:
        // Relies on the keyword kinds forming one contiguous range. Here the token carries its
        // word in ident.name, just as an identifier does.
        if (t.kind >= first_keyword_token && t.kind <= last_keyword_token) return "kw:" + atom_text(t.ident.name);
        // Single-character punctuators use their own character code as kind, so values 1 to 127
        // print directly.
        if (t.kind > 0 && t.kind < 128) return std::string(1, static_cast<char>(t.kind));
        // A kind with no text of its own still shows up as a number, so an unexpected token makes
        // the comparison fail visibly.
        return "kind" + std::to_string(t.kind);
    }
  }

  std::string atom_text(atom a) {
    char buffer[128];
    return atom_to_cstring(rt, buffer, sizeof buffer, a);
  }

  std::string error_text() {
    // Taking the exception out leaves none pending for the next case. Both it and the message are
    // owned here and released once the text has been copied.
    script_value e = take_exception(ctx);
    script_value m = get_property_named(ctx, e, "message");
    std::string result = "error: " + text(m);
    release_value(ctx, m);
    release_value(ctx, e);
    return result;
  }

  std::string tokens(const std::string& source, uint8_t mode = 0, uint8_t kind = func_normal,
                     bool html_comments = false, bool jsx = false) {
    fd.js_mode = mode;
    fd.func_kind = kind;
    parse_state s;
    // The state is given a pointer into source, which the caller's string keeps alive for the
    // whole loop.
    init_parse_state(&s, ctx, source.c_str(), source.size(), "test.js", 1);
    s.cur_func = &fd;
    s.allow_html_comments = html_comments;
    s.jsx_mode = jsx;
    std::string out;
    for (;;) {
      if (next_token(&s) < 0) return error_text();
      if (s.tok.kind == token_eof) break;
      if (!out.empty()) out += ' ';
      out += describe(s.tok);
    }
    // The loop calls next_token again without releasing anything in between, so what remains to
    // release is the token held at the end.
    token_release_values(ctx, &s.tok);
    return out;
  }

  std::string json_tokens(const std::string& source, json_mode mode) {
    // No function is attached: the JSON reader takes its dialect from the mode argument instead of
    // from cur_func.
    parse_state s;
    init_parse_state(&s, ctx, source.c_str(), source.size(), "data.json", 1);
    std::string out;
    for (;;) {
      if (json_next_token(&s, mode) < 0) return error_text();
      if (s.tok.kind == token_eof) break;
      if (!out.empty()) out += ' ';
      out += describe(s.tok);
    }
    token_release_values(ctx, &s.tok);
    return out;
  }
};

struct token_case {
  const char* name;
  const char* source;
  uint8_t mode;
  uint8_t kind;
  const char* expected;
};

// Some rows turn on a single character. In "x?.5:1" the digit after the dot makes "?" a
// conditional and ".5" a number, while "x?.y" is an optional chain. 017 is 1*8+7 = 15 in sloppy
// code and an error in strict code. 0x110000 is one past the largest code point. Literals such as
// "a\xc2\xa0" "b" are split because a C++ hex escape would otherwise swallow the b as another
// digit.
const token_case token_cases[] = {
    {"xor in normal code", "a ^ b ^= c", 0, func_normal, "name:a ^ name:b ^= name:c"},
    {"power in math mode", "a ^ b ^= c", js_mode_math, func_normal, "name:a math^ name:b math^= name:c"},
    {"double caret is always xor", "a ^^ b ^^= c", js_mode_math, func_normal, "name:a ^ name:b ^= name:c"},
    {"question dot digit is a conditional", "x?.5:1", 0, func_normal, "name:x ? num:0.5 : num:1"},
    {"optional chain", "x?.y", 0, func_normal, "name:x ?. name:y"},
    {"longest match", "a>>>=b===c||=d...e=>f**g??h--", 0, func_normal,
     "name:a >>>= name:b === name:c ||= name:d ... name:e => name:f ** name:g ?? name:h --"},
    {"sloppy words are names", "let static yield await", 0, func_normal,
     "name:let name:static name:yield name:await"},
    {"strict reserved words", "let static yield", js_mode_strict, func_normal, "kw:let kw:static kw:yield"},
    {"yield in a generator", "yield", 0, func_generator, "kw:yield"},
    {"await in an async function", "await", 0, func_async, "kw:await"},
    {"engine keywords", "__FILE__ __DIR__ __FUNC__ __LINE__", 0, func_normal,
     "kw:__FILE__ kw:__DIR__ kw:__FUNC__ kw:__LINE__"},
    {"escaped keyword is a reserved name", "\\u0069f", 0, func_normal, "name:if(reserved)"},
    {"escaped identifier", "\\u{61}b\\u0063", 0, func_normal, "name:abc"},
    {"unicode identifier", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9", 0, func_normal, "name:caf\xc3\xa9 name:\xc3\xa9t\xc3\xa9"},
    {"private name", "#x.#y", 0, func_normal, "private:#x . private:#y"},
    {"bad private name", "#1", 0, func_normal, "error: invalid first character of private name"},
    {"numbers", "0x1F 0o17 0b101 1_000 .5 1e3 017", 0, func_normal,
     "num:31 num:15 num:5 num:1000 num:0.5 num:1000 num:15"},
    {"legacy octal in strict code", "017", js_mode_strict, func_normal,
     "error: octal literals are deprecated in strict mode"},
    {"number followed by a name", "12abc", 0, func_normal, "error: invalid number literal"},
    {"separator after the prefix", "0x_1", 0, func_normal, "error: invalid number literal"},
    {"trailing separator", "1_", 0, func_normal, "error: invalid number literal"},
    {"prefix without digits", "0x", 0, func_normal, "error: invalid number literal"},
    {"string escapes", "'a\\n\\x41\\u0042\\u{43}\\'\\\"' \"\\q\"", 0, func_normal, "str:a\nABC'\" str:q"},
    {"line continuation", "'a\\\nb'", 0, func_normal, "str:ab"},
    {"escape 8 in sloppy code", "'\\8'", 0, func_normal, "str:8"},
    {"escape 8 in strict code", "'\\8'", js_mode_strict, func_normal,
     "error: malformed escape sequence in string literal"},
    {"escape 01 in strict code", "'\\01'", js_mode_strict, func_normal,
     "error: octal escape sequences are not allowed in strict mode"},
    {"legacy octal escape", "'\\101'", 0, func_normal, "str:A"},
    {"bad hex escape", "'\\x4'", 0, func_normal, "error: malformed escape sequence in string literal"},
    {"newline in a string", "'a\nb'", 0, func_normal, "error: unexpected end of string"},
    {"unterminated string", "'abc", 0, func_normal, "error: unexpected end of string"},
    {"template parts", "`a\\`b` `x\\ny` `c${", 0, func_normal, "tpl:a\\`b` tpl:x\\ny` tpl:c${"},
    {"unterminated comment", "a /* b", 0, func_normal, "error: unexpected end of comment"},
    {"comments", "a // x\n/* y */ b", 0, func_normal, "name:a name:b"},
    {"unexpected character", "a \xe2\x82\xac", 0, func_normal, "error: unexpected character"},
    {"unicode space", "a\xc2\xa0" "b", 0, func_normal, "name:a name:b"},
    {"braced hex escape is no escape", "'\\x{41}'", 0, func_normal,
     "error: malformed escape sequence in string literal"},
    {"braced escape out of range", "'\\u{110000}'", 0, func_normal,
     "error: malformed escape sequence in string literal"},
    {"ideographic space and byte order mark", "a\xe3\x80\x80" "b\xef\xbb\xbf" "c", 0, func_normal,
     "name:a name:b name:c"},
};

TEST_F(tokenizer_test, token_table) {
  for (const auto& c : token_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.source, c.mode, c.kind), c.expected);
  }
}

// A lone \0 is legal in strict code, unlike \01 in the table. The explicit length 5 covers "str:"
// and the NUL, where the string constructor would otherwise stop.
TEST_F(tokenizer_test, null_escape_in_strict_code) {
  // The table's C strings cannot hold the NUL this case yields.
  EXPECT_EQ(tokens("'\\0'", js_mode_strict), std::string("str:\0", 5));
  EXPECT_EQ(tokens("'\\0'", 0), std::string("str:\0", 5));
}

TEST_F(tokenizer_test, await_is_a_keyword_in_module_code) {
  parse_state s;
  const char* src = "await";
  init_parse_state(&s, ctx, src, strlen(src), "m.js", 1);
  s.cur_func = &fd;
  // Set before the first read, since the choice between name and keyword is made when the token is
  // read.
  s.is_module = true;
  ASSERT_EQ(next_token(&s), 0);
  EXPECT_EQ(s.tok.kind, token_await);
  token_release_values(ctx, &s.tok);
}

TEST_F(tokenizer_test, line_numbers_and_terminators) {
  const char* src = "a\r\nb /* x\n y */ c\xe2\x80\xa8" "d";
  parse_state s;
  init_parse_state(&s, ctx, src, strlen(src), "t.js", 5);
  s.cur_func = &fd;
  int lines[4];
  bool lf[4];
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(next_token(&s), 0);
    lines[i] = s.tok.line;
    // The flag describes the gap before the token just read, so it is false for a and true for the
    // other three, even where the line break sits inside a comment.
    lf[i] = s.got_line_terminator;
  }
  EXPECT_EQ(lines[0], 5);
  EXPECT_EQ(lines[1], 6);
  EXPECT_EQ(lines[2], 7);
  EXPECT_EQ(lines[3], 8);
  EXPECT_FALSE(lf[0]);
  EXPECT_TRUE(lf[1]);
  EXPECT_TRUE(lf[2]);
  EXPECT_TRUE(lf[3]);
  token_release_values(ctx, &s.tok);
}

TEST_F(tokenizer_test, syntax_errors_carry_file_and_line) {
  const char* src = "a\n\n'x";
  parse_state s;
  init_parse_state(&s, ctx, src, strlen(src), "where.js", 1);
  s.cur_func = &fd;
  ASSERT_EQ(next_token(&s), 0);
  ASSERT_EQ(next_token(&s), -1);
  EXPECT_EQ(s.tok.kind, token_error);
  script_value e = take_exception(ctx);
  script_value file = get_property_named(ctx, e, "fileName");
  script_value line = get_property_named(ctx, e, "lineNumber");
  EXPECT_EQ(text(file), "where.js");
  EXPECT_EQ(text(line), "3");
  release_value(ctx, file);
  release_value(ctx, line);
  release_value(ctx, e);
}

TEST_F(tokenizer_test, html_comments) {
  // "<!--" opens a comment even after a token, whereas "-->" does so just at the start of a line;
  // elsewhere it splits into "--" and ">".
  EXPECT_EQ(tokens("a <!-- b\nc", 0, func_normal, true), "name:a name:c");
  EXPECT_EQ(tokens("a\n--> b\nc", 0, func_normal, true), "name:a name:c");
  EXPECT_EQ(tokens("a --> b", 0, func_normal, true), "name:a -- > name:b");
  EXPECT_EQ(tokens("a\n--> b", 0, func_normal, false), "name:a -- > name:b");
  // Only blanks and comments before it: still the first token of its line.
  EXPECT_EQ(tokens("  --> b\nc", 0, func_normal, true), "name:c");
  EXPECT_EQ(tokens("/* x */ /* y */--> b\nc", 0, func_normal, true), "name:c");
  EXPECT_EQ(tokens("/* x */ a --> b", 0, func_normal, true), "name:a -- > name:b");
}

TEST_F(tokenizer_test, jsx_names_take_dashes) {
  // With jsx_mode on, the dash belongs to the name; without it the same source is a subtraction.
  EXPECT_EQ(tokens("data-id", 0, func_normal, false, true), "name:data-id");
  EXPECT_EQ(tokens("data-id"), "name:data - name:id");
}

TEST_F(tokenizer_test, translation_context_comments) {
  EXPECT_EQ(tokens("/*@ menu bar */ a"), "name:a");
  // The text is kept on the runtime, so it can be read after the helper's parse_state is gone.
  // Surrounding blanks are preserved.
  EXPECT_STREQ(rt->translation_context, " menu bar ");
  EXPECT_EQ(tokens("/*@second*/ a"), "name:a");
  EXPECT_STREQ(rt->translation_context, "second");
  // 300 characters are cut to 255, without an error.
  std::string long_text = "/*@" + std::string(300, 'x') + "*/";
  EXPECT_EQ(tokens(long_text), "");
  EXPECT_EQ(strlen(rt->translation_context), 255u);
  // An empty marker comment clears the previous context instead of leaving it in place.
  EXPECT_EQ(tokens("/*@*/"), "");
  EXPECT_STREQ(rt->translation_context, "");
}

TEST_F(tokenizer_test, regular_expression_literals) {
  // A slash inside a character class or after a backslash does not end the body. U+2028 is
  // rejected just like a newline.
  const char* cases[][2] = {
      {"/a[/]b\\/c/gi", "re:a[/]b\\/c/gi"},
      {"/abc", "error: unexpected end of regexp"},
      {"/a\nb/", "error: unexpected line terminator in regexp"},
      {"/a\xe2\x80\xa8/", "error: unexpected line terminator in regexp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    parse_state s;
    init_parse_state(&s, ctx, c[0], strlen(c[0]), "r.js", 1);
    s.cur_func = &fd;
    ASSERT_EQ(next_token(&s), 0);
    ASSERT_EQ(s.tok.kind, '/');
    // next_token has returned the slash as a plain punctuator and moved past it, so the position
    // goes back to the slash before the literal is read as a whole.
    s.pos = s.tok.start;
    std::string got = read_regexp_literal(&s) < 0 ? error_text() : describe(s.tok);
    EXPECT_EQ(got, c[1]);
    token_release_values(ctx, &s.tok);
  }
}

TEST_F(tokenizer_test, json_tokens) {
  // In JSON the minus sign is part of the number, and true arrives as a name, not as a keyword.
  EXPECT_EQ(json_tokens("{\"a\": [1, -2.5, true]}", json_mode::strict),
            "{ str:a : [ num:1 , num:-2.5 , name:true ] }");
  // Strict mode gives a single quote no meaning as a delimiter, so it comes back as a bare
  // character on each side of the name.
  EXPECT_EQ(json_tokens("'a'", json_mode::strict), "' name:a '");
  EXPECT_EQ(json_tokens("'a'", json_mode::extended), "str:a");
  EXPECT_EQ(json_tokens("+1", json_mode::strict), "+ num:1");
  EXPECT_EQ(json_tokens("+1 0x10 /* c */ // d", json_mode::extended), "num:1 num:16");
  // A zero directly before another digit is returned as the character '0', hence no "num:" prefix,
  // and the 1 is then read as a separate number. Both modes agree on this.
  EXPECT_EQ(json_tokens("01", json_mode::strict), "0 num:1");
  EXPECT_EQ(json_tokens("01", json_mode::extended), "0 num:1");
  EXPECT_EQ(json_tokens("\"\\x41\\v\"", json_mode::strict), "str:A\v");
  EXPECT_EQ(json_tokens("\"\\1\"", json_mode::strict), "error: malformed escape sequence in string literal");
  EXPECT_EQ(json_tokens("\"a\tb\"", json_mode::strict), "error: invalid character in a JSON string");
  EXPECT_EQ(json_tokens("\xc3\xa9", json_mode::strict), "error: unexpected character");
}

TEST_F(tokenizer_test, peek_next_token) {
  struct {
    const char* source;
    // When true, a line terminator ends the look-ahead and is reported as '\n', even if a comment
    // comes before it. When false it is skipped like other white space.
    bool stop;
    int kind;
  } cases[] = {
      {"  => x", false, token_arrow},   {"/* c */ in x", false, token_in}, {"of", false, token_of},
      {"office", false, token_identifier}, {"\n function", false, token_function}, {"\n function", true, '\n'},
      {"// c\n(", true, '\n'},           {"(", false, '('},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    parse_state s;
    init_parse_state(&s, ctx, c.source, strlen(c.source), "p.js", 1);
    // The look-ahead starts from a pointer the caller supplies, so neither a first token nor a
    // current function is needed.
    const uint8_t* p = s.buf_start;
    EXPECT_EQ(peek_next_token(&s, &p, c.stop), c.kind);
  }
}

// The scan returns the kind of the token after the matching bracket and collects flags on what the
// group contains. In "(x = /)/) + 1" the slash after "=" starts a regular expression, so its ")"
// closes nothing and the result is '+'; in "(a / 2) / 3" both slashes divide. "(a; b)" gives
// token_eof because nothing follows the group.
TEST_F(tokenizer_test, scan_past_group) {
  struct {
    const char* source;
    int kind;
    int flags;
  } cases[] = {
      {"(a, b) => a", token_arrow, 0},
      {"(a = 1, ...b) => a", token_arrow, group_has_assign | group_has_ellipsis},
      {"[a, b] = c", '=', 0},
      {"(a / 2) / 3", '/', 0},
      {"(x = /)/) + 1", '+', group_has_assign},
      {"(`${ (a) }` ) => 1", token_arrow, 0},
      {"(a; b)", token_eof, group_has_semicolon},
      {"(a] b", token_eof, 0},
      {"(x of y)", token_eof, 0},
      {"(a) of", token_of, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    parse_state s;
    init_parse_state(&s, ctx, c.source, strlen(c.source), "g.js", 1);
    s.cur_func = &fd;
    ASSERT_EQ(next_token(&s), 0);
    // Starts at a value no row expects, so flags the scan fails to store are noticed.
    int flags = -1;
    const int kind = scan_past_group(&s, &flags, false);
    EXPECT_EQ(kind, c.kind);
    // A row with token_eof and flags 0 leaves the flags unchecked; its 0 makes no claim about what
    // was stored.
    if (c.kind != token_eof || c.flags) {
      EXPECT_EQ(flags, c.flags);
    }
    // The state is back on the group's opening bracket.
    EXPECT_EQ(s.tok.kind, c.source[0]);
    // Even a mismatched group such as "(a] b" is answered through the return value, with no error
    // left pending for the caller.
    EXPECT_FALSE(has_exception(ctx));
    token_release_values(ctx, &s.tok);
  }
}

TEST_F(tokenizer_test, deep_group_reports_end_of_input) {
  // The brackets balance and an arrow follows, so a shallow group of this form would give
  // token_arrow. At 300 levels the scan gives up and answers token_eof instead.
  std::string src(300, '(');
  src += std::string(300, ')') + " => 1";
  parse_state s;
  init_parse_state(&s, ctx, src.c_str(), src.size(), "d.js", 1);
  s.cur_func = &fd;
  ASSERT_EQ(next_token(&s), 0);
  int flags = 0;
  EXPECT_EQ(scan_past_group(&s, &flags, false), token_eof);
  token_release_values(ctx, &s.tok);
}

}  // namespace
