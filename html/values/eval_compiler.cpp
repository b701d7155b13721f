/*
 * Compiles script text, or a comma-separated list of conditions, in one pass into bytecode
 * appended to a conduit. A recursive-descent grammar pulls tokens from an on-demand lexer with one
 * token of put-back and emits code as it parses, with no syntax tree between. The code works on an
 * accumulator and a stack: a binary operator pushes its left side, computes the right and combines
 * them. A name or member is held back as an lvalue until the parser knows whether it is read or
 * assigned. Forward jumps and scope sizes are emitted as zero and patched later; errors leave as a
 * thrown parse_error.
 */
#include "html/values/eval_compiler.h"

#include <cstdarg>
#include <cstdio>

#include "html/values/length_spec.h"
#include "tool/utf8.h"

namespace tool::eval {

namespace {

// Tokens: characters below 256 stand for themselves.
enum token : int32_t {
  t_eof = -1,
  t_number = 256,
  t_length,
  t_string,
  t_char,
  t_const,
  t_name,
  t_true,
  t_false,
  t_null,
  t_cancel,
  t_self,
  t_arrow,
  t_le,
  t_ge,
  t_eq,
  t_ne,
  t_func,
  t_and,
  t_or,
  t_return,
  t_scope,
  t_range,
  t_duration,
  t_angle,
  t_like,
  t_end_of_names,
};

// Indexed by token minus t_number, so the order must follow the enum. The assertion below checks
// the count, not the order.
const char* const token_names[] = {"number", "length", "string", "char", "const", "name", "true",
                                   "false",  "null",   "cancel", "self", "->",    "<=",   ">=",
                                   "==",     "!=",     "@(",     "&&",   "||",    "return", "::",
                                   "..",     "duration", "angle", "like"};
static_assert(sizeof(token_names) / sizeof(token_names[0]) == t_end_of_names - t_number);

string token_name(int32_t t) {
  if (t == t_eof) return string("<eof>");
  if (t >= 0 && t < 256) {
    char16_t c = char16_t(t);
    return to_utf8(&c, 1);
  }
  if (t >= t_number && t < t_end_of_names) return string(token_names[t - t_number]);
  return string("<?>");
}

// Every character from 0x80 up counts as a letter, so names may be written in any script.
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_name_char(char16_t c) { return is_letter(c) || is_digit(c) || c == u'$' || c == u'-' || c == u'_'; }

// A variable reference or an attribute, state or style of the value in the
// accumulator, kept until it is read or assigned.
struct lvalue {
  enum kind_t { none, variable, environment, attribute, state_flag, style } kind = none;
  int32_t name = 0;
  int32_t depth = 0;
  int32_t index = 0;
};

}  // namespace

struct compiler::state {
  state(conduit* target, const_resolver* r, const char16_t* text, int32_t length, int32_t first_line)
      : c(target), resolver(r), pos(text), end(text + length), line(first_line), tok_line(first_line) {
    // The outermost scope exists from the start, so code that takes the innermost scope needs no
    // check for an empty list.
    scopes.push(array<int32_t>());
  }

  conduit* c;
  const_resolver* resolver;
  const char16_t* pos;
  const char16_t* end;
  int32_t line;
  // No line written yet, so the first instruction is preceded by its line.
  int32_t last_line = -1;

  // The current token.
  int32_t tok = t_eof;
  ustring text;
  value literal;
  bool spaced = false;  // white space or a comment came before it
  int32_t tok_line = 0;
  bool pushed = false;

  array<array<int32_t>> scopes;  // innermost last
  int32_t nesting = 0;

  [[noreturn]] void fail(int32_t code, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) n = 0;
    // vsnprintf returns the length the full message would have had, so a cut message must be
    // clamped to the 511 characters that are in the buffer.
    if (n >= int(sizeof buf)) n = int(sizeof buf) - 1;
    parse_error e;
    e.code = code;
    e.message = string(buf, n);
    e.url = c->source_url;
    // Lines are counted from 0 inside and reported from 1.
    e.line = line + 1;
    throw e;
  }
  string token_text() const { return tok == t_eof ? string("<eof>") : to_utf8(text.chars()); }
  [[noreturn]] void unexpected() { fail(2, "unexpected token '%s'", token_text().c_str()); }
  [[noreturn]] void required(int32_t t) {
    fail(3, "got '%s' but required %s", token_text().c_str(), token_name(t).c_str());
  }

  // Recursion guard of the grammar levels that can nest.
  struct nest {
    state& s;
    explicit nest(state& st) : s(st) {
      if (++s.nesting > max_nesting) s.fail(2, "expression nested too deeply at '%s'", s.token_text().c_str());
    }
    ~nest() { --s.nesting; }
  };

  // ---- tokens

  void skip_space() {
    spaced = false;
    while (pos < end) {
      char16_t ch = *pos;
      if (ch == u'\n') {
        ++line;
        ++pos;
      } else if (ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\f' || ch == u'\v') {
        ++pos;
      } else if (ch == u'/' && pos + 1 < end && pos[1] == u'/') {
        while (pos < end && *pos != u'\n') ++pos;
      } else if (ch == u'/' && pos + 1 < end && pos[1] == u'*') {
        pos += 2;
        while (pos < end && !(*pos == u'*' && pos + 1 < end && pos[1] == u'/')) {
          if (*pos == u'\n') ++line;
          ++pos;
        }
        pos = pos < end ? pos + 2 : end;
      } else {
        break;
      }
      spaced = true;
    }
  }

  // Takes one character, or a backslash pair as one. The caller must have checked that pos is
  // before end; a backslash as the very last character stands for itself.
  char16_t read_escaped() {
    char16_t ch = *pos++;
    if (ch != u'\\' || pos >= end) return ch;
    ch = *pos++;
    switch (ch) {
      case u'n': return u'\n';
      case u'r': return u'\r';
      case u't': return u'\t';
      default: return ch;
    }
  }

  int32_t next() {
    // A token put back is returned as it was, without lexing again, so text, literal, spaced and
    // tok_line still belong to it and pos already stands behind it.
    if (pushed) {
      pushed = false;
      return tok;
    }
    skip_space();
    tok_line = line;
    literal.clear();
    const char16_t* start = pos;
    tok = lex();
    // Strings and characters set their own text in the lexer; for a string that is the unescaped
    // content without quotes, which the raw slice would overwrite.
    if (tok != t_string && tok != t_char) text = ustring(start, int32_t(pos - start));
    return tok;
  }
  // Holds one token only: two calls without a next() between them put back the same token once.
  void unget() { pushed = true; }
  bool accept(int32_t t) {
    if (next() == t) return true;
    unget();
    return false;
  }
  void expect(int32_t t) {
    if (next() != t) required(t);
  }

  int32_t lex() {
    if (pos >= end) return t_eof;
    char16_t ch = *pos;
    if (is_digit(ch)) return lex_number();
    if (ch == u'"') {
      ++pos;
      ustring s;
      while (pos < end && *pos != u'"') s.append(read_escaped());
      if (pos < end) ++pos;
      text = s;
      literal = value::from_string(s);
      return t_string;
    }
    if (ch == u'\'') return lex_char();
    // A dash starts a name when a letter follows, so `-b` is one name, while in `-2` the dash is
    // an operator. Two dashes need only a name character after them.
    if (is_letter(ch) || ch == u'_' || ch == u'$' || (ch == u'-' && pos + 1 < end && is_letter(pos[1])) ||
        (ch == u'-' && pos + 2 < end && pos[1] == u'-' && is_name_char(pos[2])))
      return lex_name();
    if (ch == u'@') {
      if (pos + 1 < end && pos[1] == u'(') {
        pos += 2;
        return t_func;
      }
      const char16_t* p = pos + 1;
      while (p < end && is_name_char(*p)) ++p;
      if (p == pos + 1) fail(1, "unknown character with code 0x%x", unsigned(ch));
      pos = p;
      return t_const;
    }
    if (pos + 1 < end) {
      static const struct {
        char16_t a, b;
        int32_t t;
      } pairs[] = {{u'-', u'>', t_arrow}, {u'<', u'=', t_le},  {u'>', u'=', t_ge},    {u'=', u'=', t_eq},   {u'!', u'=', t_ne},
                   {u'&', u'&', t_and},   {u'|', u'|', t_or}, {u':', u':', t_scope}, {u'.', u'.', t_range}};
      // Pairs are tried before single characters, or `<=` would be read as `<` and then `=`.
      for (const auto& p : pairs)
        if (ch == p.a && pos[1] == p.b) {
          pos += 2;
          return p.t;
        }
    }
    if (ch < 128 && ch > 32 && ch != u'\\' && ch != u'`' && ch != 127) {
      ++pos;
      return ch;
    }
    fail(1, "unknown character with code 0x%x", unsigned(ch));
  }

  int32_t lex_number() {
    const char16_t* start = pos;
    while (pos < end && is_digit(*pos)) ++pos;
    // A dot followed by another dot is left alone, so `1..5` reads as 1, the range operator and 5.
    if (pos + 1 < end && pos[0] == u'.' && pos[1] != u'.') {
      ++pos;
      while (pos < end && is_digit(*pos)) ++pos;
    }
    wchars number(start, int32_t(pos - start));
    const char16_t* unit = pos;
    // A `#` directly after a number is taken as its unit, so the else mark of a conditional needs
    // a space there: `a ? 1 # 2`.
    if (pos < end && (*pos == u'%' || *pos == u'#' || *pos == u'*')) {
      ++pos;
    } else {
      while (pos < end && is_letter(*pos) && *pos < 0x80) ++pos;
    }
    wchars unit_text(unit, int32_t(pos - unit));
    if (unit_text.empty()) {
      literal = value::parse(ustring(number));
      return t_number;
    }
    double n = value::parse(ustring(number)).as_double();
    // Tested before the check for a final s, which "ms" would pass as well. 250ms is handed over
    // as 0.25 with the millisecond unit.
    if (unit_text.equals(u"ms")) {
      literal = value::from_duration(n / 1000, value::duration_ms);
      return t_duration;
    }
    if (unit_text[unit_text.size() - 1] == u's') {
      literal = value::from_duration(n, value::duration_s);
      return t_duration;
    }
    static const struct {
      const char16_t* name;
      int32_t unit;
    } angles[] = {{u"deg", value::angle_deg}, {u"rad", value::angle_rad}, {u"grad", value::angle_grad},
                  {u"turn", value::angle_turn}};
    for (const auto& a : angles)
      if (unit_text.equals(wchars::from_cstr(a.name))) {
        literal = value::from_angle(n, a.unit);
        return t_angle;
      }
    static const char16_t* const units[] = {u"%",  u"#",  u"*",  u"em", u"ex",   u"px",   u"in",  u"cm",
                                            u"mm", u"pt", u"pc", u"dip", u"vw",  u"vh",   u"vmin", u"vmax",
                                            u"rem", u"ppx", u"ch",  u"fx",  u"fr"};
    bool known = false;
    for (const char16_t* u : units) known = known || unit_text.equals(wchars::from_cstr(u));
    html::length_spec l;
    if (!known || !l.parse(wchars(start, int32_t(pos - start)), html::bare_number::number)) {
      // next() sets the token and its text only after lex() returns, so both are filled in here
      // for the error to quote the bad length and not the token before it.
      text = ustring(start, int32_t(pos - start));
      tok = t_length;
      unexpected();
    }
    literal = l.to_value();
    return t_length;
  }

  int32_t lex_char() {
    const char16_t* start = pos++;
    char16_t chars[3];
    int32_t count = 0;
    while (pos < end && *pos != u'\'') {
      char16_t ch = read_escaped();
      if (count < 3) chars[count] = ch;
      ++count;
    }
    if (pos < end) ++pos;
    // Code 0 stands for an empty literal or one of more than two characters. A caret and a
    // character give that character's code with the top bit set: '^A' is 0x80000041.
    int32_t code = 0;
    if (count == 1) code = chars[0];
    else if (count == 2) code = chars[0] == u'^' ? int32_t(uint32_t(chars[1]) | 0x80000000u) : chars[1];
    literal = value::from_int(code);
    text = ustring(start, int32_t(pos - start));
    return t_char;
  }

  int32_t lex_name() {
    // Dashes belong to names, so `a-b` is a single name. Subtraction and `->` after a name need a
    // space before them.
    const char16_t* start = pos++;
    while (pos < end && is_name_char(*pos)) ++pos;
    wchars n(start, int32_t(pos - start));
    static const struct {
      const char16_t* word;
      int32_t t;
    } words[] = {{u"true", t_true},     {u"false", t_false}, {u"null", t_null}, {u"cancel", t_cancel},
                 {u"self", t_self},     {u"return", t_return}, {u"like", t_like}, {u"and", t_and},
                 {u"or", t_or}};
    // Keywords match whole names in exact case; `and` and `or` give the same tokens as `&&` and
    // `||`.
    for (const auto& w : words)
      if (n.equals(wchars::from_cstr(w.word))) return w.t;
    return t_name;
  }

  // ---- code

  void byte(uint8_t b) { c->code.push(b); }
  // Operands are four bytes, lowest first, whatever the byte order of the machine; patch() must
  // write the same layout.
  void int32(int32_t v) {
    uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) byte(uint8_t(u >> (8 * k)));
  }
  // Writes a line marker when the line differs from the last one marked. The line is that of the
  // token read last, which may be one token ahead of the code being emitted.
  void mark_line() {
    if (tok_line != last_line) {
      last_line = tok_line;
      byte(op_line);
      int32(tok_line);
    }
  }
  void emit(uint8_t op) {
    mark_line();
    byte(op);
  }
  void emit(uint8_t op, int32_t a) {
    mark_line();
    byte(op);
    int32(a);
  }
  void emit(uint8_t op, int32_t a, int32_t b) {
    mark_line();
    byte(op);
    int32(a);
    int32(b);
  }
  // Emits a jump with a target to patch; returns the operand's position.
  int32_t emit_jump(uint8_t op) {
    emit(op, 0);
    // The line marker, if there is one, goes before the opcode, so the operand is always the last
    // four bytes.
    return c->code.length() - 4;
  }
  void patch(int32_t at, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) c->code[at + k] = uint8_t(u >> (8 * k));
  }
  void patch_here(int32_t at) { patch(at, c->code.length()); }
  void emit_const(const value& v) { emit(op_const, c->add_constant(v)); }
  int32_t current_name() { return intern(text.chars()); }
  // name_id() signals failure by a negative id; the length then tells which of the two limits to
  // report.
  int32_t intern(wchars n) {
    int32_t id = name_id(n);
    if (id >= 0) return id;
    if (n.size() > max_name_length) fail(2, "name too long at '%s'", to_utf8(n.substr(0, 32)).c_str());
    fail(2, "too many names at '%s'", to_utf8(n).c_str());
  }

  bool find_variable(int32_t name, lvalue& lv) {
    // Searches from the innermost scope outward, so a parameter or local hides an outer variable
    // of the same name.
    for (int32_t d = 0; d < scopes.length(); ++d) {
      const array<int32_t>& scope = scopes[scopes.length() - 1 - d];
      for (int32_t i = 0; i < scope.length(); ++i)
        if (scope[i] == name) {
          lv.kind = lvalue::variable;
          lv.name = name;
          lv.depth = d;
          lv.index = i;
          return true;
        }
    }
    return false;
  }
  void load_variable(int32_t name) {
    lvalue lv;
    if (find_variable(name, lv)) emit(op_get_var, lv.depth << 16 | lv.index);
    else emit(op_env_name_opt, name);
  }

  // Turns a pending reference into a value in the accumulator and marks it as done, so a second
  // call emits nothing. It has to run before any code that overwrites the accumulator, since a
  // member's object is kept there.
  void load(lvalue& lv) {
    switch (lv.kind) {
      case lvalue::variable: emit(op_get_var, lv.depth << 16 | lv.index); break;
      case lvalue::environment: emit(op_env_name_opt, lv.name); break;
      case lvalue::attribute: emit(op_get_attr, lv.name); break;
      case lvalue::state_flag: emit(op_get_state, lv.name); break;
      case lvalue::style: emit(op_get_style, lv.name); break;
      case lvalue::none: break;
    }
    lv.kind = lvalue::none;
  }

  // `lv = <right side>`; `right` compiles the right side.
  template <typename F>
  void assign(lvalue& lv, F right) {
    uint8_t store = 0;
    switch (lv.kind) {
      case lvalue::attribute: store = op_set_attr; break;
      case lvalue::state_flag: store = op_set_state; break;
      case lvalue::style: store = op_set_style; break;
      case lvalue::variable:
      case lvalue::environment: break;
      case lvalue::none: fail(4, "is not an l-value");
    }
    if (store) {
      // Saves the object from the accumulator, which the right side is about to overwrite.
      emit(op_push);
      lvalue r = right();
      load(r);
      emit(store, lv.name);
    } else {
      lvalue r = right();
      load(r);
      if (lv.kind == lvalue::environment) {
        array<int32_t>& scope = scopes[scopes.length() - 1];
        if (scope.length() >= 0xffff) fail(2, "too many variables at '%s'", token_text().c_str());
        // First assignment to a name that no scope knows: it becomes a variable of the innermost
        // scope. This happens after the right side is compiled, so in a first `x = x + 1` the x on
        // the right is read from the environment.
        scope.push(lv.name);
        lv.depth = 0;
        lv.index = scope.length() - 1;
      }
      // Depth goes in the upper 16 bits and the slot in the lower, which is why a scope is limited
      // below 0xffff: depth 1, slot 2 is 65538.
      emit(op_set_var, lv.depth << 16 | lv.index);
    }
    lv.kind = lvalue::none;
  }

  // ---- grammar

  // Statements up to `;` or the end (top level) or up to `)` (nested).
  void statement_list(bool top_level) {
    for (;;) {
      int32_t t = next();
      if (t == t_eof) {
        if (!top_level) required(u')');
        return;
      }
      if (t == u';') {
        if (top_level) return;
        unexpected();
      }
      if (t == u')' && !top_level) {
        // The closing bracket is put back for the caller, which expects it itself.
        unget();
        return;
      }
      if (t == u',') continue;
      unget();
      statement();
    }
  }

  void statement() {
    nest guard(*this);
    lvalue lv = conditional();
    if (accept(u'=')) {
      assign(lv, [this] { return conditional(); });
      // Assignments do not chain: `a = b = c` is refused here.
      if (accept(u'=')) fail(4, "is not an l-value");
    }
    load(lv);
    // `list -> f` pushes the value so far and applies the function to it; several arrows run from
    // left to right, each on the result before it.
    while (accept(t_arrow)) {
      emit(op_push);
      int32_t t = next();
      if (t == t_name) load_variable(current_name());
      else if (t == t_func) function_literal();
      else required(t_name);
      emit(op_iterate);
    }
  }

  lvalue conditional() {
    nest guard(*this);
    lvalue lv = or_expression();
    if (!accept(u'?')) return lv;
    load(lv);
    // The condition is followed by a jump to the else part, and the first branch ends with a jump
    // over it. Both targets are unknown until the code between has been emitted.
    int32_t to_else = emit_jump(op_jump_false);
    lvalue branch = or_expression();
    if (accept(u'=')) assign(branch, [this] { return or_expression(); });
    load(branch);
    int32_t to_end = emit_jump(op_jump);
    patch_here(to_else);
    if (accept(u'#')) {
      // The else part is a conditional again, so `a ? 1 # b ? 2 # 3` groups as `a ? 1 # (b ? 2 #
      // 3)`.
      lvalue other = conditional();
      load(other);
    }
    patch_here(to_end);
    // Two paths meet here, so the result is a plain value that cannot be assigned to.
    return lvalue();
  }

  lvalue or_expression() {
    lvalue lv = and_expression();
    if (!is_next(t_or)) return lv;
    load(lv);
    array<int32_t> jumps;
    while (accept(t_or)) {
      // Each operand but the last is followed by a jump to the common end, so later operands are
      // skipped once one is true. `&&` does the same with the opposite jump.
      jumps.push(emit_jump(op_jump_true));
      lvalue r = and_expression();
      load(r);
    }
    for (int32_t j : jumps) patch_here(j);
    return lvalue();
  }

  lvalue and_expression() {
    lvalue lv = range_expression();
    if (!is_next(t_and)) return lv;
    load(lv);
    array<int32_t> jumps;
    while (accept(t_and)) {
      jumps.push(emit_jump(op_jump_false));
      lvalue r = range_expression();
      load(r);
    }
    for (int32_t j : jumps) patch_here(j);
    return lvalue();
  }

  bool is_next(int32_t t) {
    bool yes = next() == t;
    unget();
    return yes;
  }

  // Left-associative binary levels: `operand` compiles one side, `ops` maps
  // a token to its opcode (0: not an operator of this level).
  template <typename Operand, typename Ops>
  lvalue binary(Operand operand, Ops ops) {
    lvalue lv = operand();
    for (;;) {
      int32_t t = next();
      uint8_t op = ops(t);
      if (!op) {
        unget();
        return lv;
      }
      // The left side must be read and pushed before the right side is compiled, as both use the
      // accumulator. Looping instead of recursing groups to the left: `9 - 4 - 3` is (9 - 4) - 3 =
      // 2.
      load(lv);
      emit(op_push);
      lvalue r = operand();
      load(r);
      emit(op);
    }
  }

  // The loosest of the binary levels; each one below calls the next tighter. So `1..n + 1` is
  // `1..(n + 1)`, and `a & b == c` is `a & (b == c)`.
  lvalue range_expression() {
    return binary([this] { return bit_or(); }, [](int32_t t) { return t == t_range ? uint8_t(op_range) : uint8_t(0); });
  }
  lvalue bit_or() {
    return binary([this] { return bit_and(); }, [](int32_t t) { return t == u'|' ? uint8_t(op_bit_or) : uint8_t(0); });
  }
  lvalue bit_and() {
    return binary([this] { return comparison(); },
                  [](int32_t t) { return t == u'&' ? uint8_t(op_bit_and) : uint8_t(0); });
  }
  lvalue comparison() {
    return binary([this] { return additive(); },
                  [](int32_t t) -> uint8_t {
                    switch (t) {
                      case u'<': return op_lt;
                      case t_le: return op_le;
                      case u'>': return op_gt;
                      case t_ge: return op_ge;
                      case t_eq: return op_eq;
                      case t_ne: return op_ne;
                      case t_like: return op_like;
                      default: return 0;
                    }
                  });
  }
  lvalue additive() {
    return binary([this] { return multiplicative(); },
                  [](int32_t t) -> uint8_t { return t == u'+' ? op_add : t == u'-' ? op_sub : 0; });
  }

  // `*` takes the next unary operand; `/` and `%` take the rest of the chain.
  lvalue multiplicative() {
    nest guard(*this);
    lvalue lv = unary();
    for (;;) {
      int32_t t = next();
      if (t == u'*') {
        load(lv);
        emit(op_push);
        lvalue r = unary();
        load(r);
        emit(op_mul);
      } else if (t == u'/' || t == u'%') {
        load(lv);
        emit(op_push);
        // Recursing for the right side makes `12 / 2 * 3` mean 12 / (2 * 3) = 2, while `2 * 3 / 6`
        // still divides the finished product.
        lvalue r = multiplicative();
        load(r);
        emit(t == u'/' ? op_div : op_mod);
        return lvalue();
      } else {
        unget();
        return lv;
      }
    }
  }

  // Prefix operators bind tighter than `^`: -2^2 is (-2)^2; `^` is
  // right-associative.
  lvalue unary() {
    nest guard(*this);
    lvalue lv = prefixed();
    if (!accept(u'^')) return lv;
    load(lv);
    emit(op_push);
    // The right side is a unary expression again, so `2 ^ 3 ^ 2` is 2 ^ 9 = 512.
    lvalue r = unary();
    load(r);
    emit(op_pow);
    return lvalue();
  }

  lvalue prefixed() {
    int32_t t = next();
    if (t == u'!' || t == u'-' || t == u'+') {
      nest guard(*this);
      lvalue lv = prefixed();
      // Even a plus sign, which has no opcode, reads the value, so its result can no longer be
      // assigned to.
      load(lv);
      if (t == u'!') emit(op_not);
      else if (t == u'-') emit(op_neg);
      return lvalue();
    }
    unget();
    return postfix();
  }

  lvalue postfix() {
    lvalue lv = primary();
    for (;;) {
      int32_t t = next();
      if (t == u'.') {
        if (next() != t_name) required(t_name);
        int32_t name = current_name();
        load(lv);
        // A method call needs its bracket directly after the name. The object is pushed as the
        // first argument, hence the count plus one: `a.f(1, 2)` calls f with 3.
        if (pos < end && *pos == u'(' ) {
          next();
          emit(op_push);
          emit(op_call, name, arguments() + 1);
        } else {
          lv.kind = lvalue::attribute;
          lv.name = name;
        }
      } else if ((t == u':' || t == t_scope) && !spaced) {
        // A state or style reads only directly after its object, so
        // `a ? b : c` does not read `b : c` as a state.
        if (next() != t_name) required(t_name);
        load(lv);
        lv.kind = t == u':' ? lvalue::state_flag : lvalue::style;
        lv.name = current_name();
      } else {
        unget();
        return lv;
      }
    }
  }

  // Arguments after a consumed `(`, each pushed; returns their count.
  int32_t arguments() {
    int32_t count = 0;
    if (accept(u')')) return 0;
    for (;;) {
      // Arguments are parsed at the additive level, so a comparison, a range or an assignment has
      // to be put in brackets of its own: `f((a < b))`.
      lvalue a = additive();
      load(a);
      emit(op_push);
      ++count;
      int32_t t = next();
      if (t == u')') return count;
      if (t != u',') required(u')');
    }
  }

  lvalue primary() {
    int32_t t = next();
    switch (t) {
      case u'(': {
        nest guard(*this);
        statement_list(false);
        expect(u')');
        return lvalue();
      }
      case t_number:
      case t_length:
      case t_string:
      case t_char:
      case t_duration:
      case t_angle: emit_const(literal); return lvalue();
      case t_const: {
        value v;
        // The token's text includes the `@`, which is dropped. The name is resolved while
        // compiling and its value stored as a constant, so the code does not look it up again.
        ustring n(text.chars().substr(1));
        if (!resolver || !resolver->resolve(n.c_str(), n.length(), v))
          fail(6, "unknown variable '%s'", to_utf8(n.chars()).c_str());
        emit_const(v);
        return lvalue();
      }
      case t_true: emit(op_true); return lvalue();
      case t_false: emit(op_false); return lvalue();
      case t_null: emit(op_null); return lvalue();
      case t_cancel: emit(op_cancel); return lvalue();
      case t_self: emit(op_self); return lvalue();
      case t_func: function_literal(); return lvalue();
      case t_return: {
        int32_t n = next();
        unget();
        // With nothing to return before the end, a bracket, a separator or the else mark, the
        // result is null.
        if (n == t_eof || n == u')' || n == u',' || n == u';' || n == u'#') {
          emit(op_null);
        } else {
          nest guard(*this);
          statement();
        }
        emit(op_return);
        return lvalue();
      }
      case t_name: return name_primary();
      default: unexpected();
    }
  }

  lvalue name_primary() {
    ustring n = text;
    // pos stands right after the name, so this sees a bracket only when no space comes between.
    // The url and `$name` forms depend on that, while an ordinary call accepts a space.
    bool paren = pos < end && *pos == u'(';
    if (paren && n == u"url") {
      ++pos;
      // Reads raw characters past the lexer, since an unquoted address is not made of valid
      // tokens; the lines therefore have to be counted here as well.
      const char16_t* start = pos;
      while (pos < end && *pos != u')') {
        if (*pos == u'\n') ++line;
        ++pos;
      }
      wchars raw(start, int32_t(pos - start));
      if (pos < end) ++pos;
      raw = raw.trim();
      if (raw.size() >= 2 && (raw[0] == u'"' || raw[0] == u'\'') && raw[raw.size() - 1] == raw[0])
        raw = wchars(raw.start + 1, raw.size() - 2);
      emit_const(value::from_chars(raw, value::string_url));
      return lvalue();
    }
    if (paren && n.length() > 1 && n.c_str()[0] == u'$') {
      ++pos;
      template_call(intern(n.chars().substr(1)));
      return lvalue();
    }
    int32_t name = intern(n.chars());
    lvalue lv;
    if (accept(u'(')) {
      // The first value pushed is the variable when the name is one, otherwise the environment. It
      // counts as an argument.
      if (find_variable(name, lv)) emit(op_get_var, lv.depth << 16 | lv.index);
      else emit(op_env);
      emit(op_push);
      emit(op_call, name, arguments() + 1);
      return lvalue();
    }
    if (!find_variable(name, lv)) {
      lv.kind = lvalue::environment;
      lv.name = name;
    }
    return lv;
  }

  // $name(text with <expression> parts): the pieces are concatenated and
  // passed to the environment's function `name`.
  void template_call(int32_t name) {
    emit(op_env);
    emit(op_push);
    bool first = true;
    auto piece_done = [&] {
      if (!first) emit(op_add);
      first = false;
    };
    // Brackets inside the text are kept as text and only counted, so the template ends at the one
    // that matches its opening bracket.
    int32_t depth = 1;
    ustring piece;
    auto flush = [&] {
      if (piece.is_empty()) return;
      // The first piece stays in the accumulator; each later one pushes the text so far and adds
      // itself. `$f(a<x>b)` thus computes ("a" + x) + "b".
      if (!first) emit(op_push);
      emit_const(value::from_string(piece));
      piece_done();
      piece = ustring();
    };
    for (;;) {
      if (pos >= end) required(u')');
      char16_t ch = *pos;
      if (ch == u'(') {
        ++depth;
      } else if (ch == u')') {
        if (--depth == 0) {
          ++pos;
          break;
        }
      } else if (ch == u'<') {
        ++pos;
        flush();
        if (!first) emit(op_push);
        // The additive level stops at `>`, which can therefore close the expression and is not
        // taken as a comparison. Once it is consumed, pos is back at raw text.
        lvalue e = additive();
        load(e);
        piece_done();
        expect(u'>');
        continue;
      } else if (ch == u'\n') {
        ++line;
      }
      piece.append(ch);
      ++pos;
    }
    flush();
    // `$f()` has no pieces but still passes one text, as the call below has a fixed count of 2.
    if (first) emit_const(value::from_string(ustring()));
    emit(op_push);
    emit(op_call, name, 2);
  }

  // @(params) statement: jumps over the body, then makes the closure.
  void function_literal() {
    nest guard(*this);
    array<int32_t> params;
    if (!accept(u')')) {
      for (;;) {
        if (next() != t_name) required(t_name);
        if (params.length() >= 0xffff) fail(2, "too many parameters at '%s'", token_text().c_str());
        params.push(current_name());
        int32_t t = next();
        if (t == u')') break;
        if (t != u',') required(u')');
      }
    }
    // The body is placed inside the surrounding code, so normal flow has to jump over it; the
    // closure made after it refers to its start.
    int32_t over = emit_jump(op_jump);
    int32_t body = c->code.length();
    // Parameters take the first slots of the new scope and locals follow as they are first
    // assigned. The slot count is known only after the body, so the operand of op_enter is patched
    // then.
    scopes.push(params);
    emit(op_enter, 0);
    int32_t count_at = c->code.length() - 4;
    statement();
    emit(op_return);
    patch(count_at, scopes[scopes.length() - 1].length());
    scopes.pop();
    patch_here(over);
    emit(op_closure, body);
  }
};

compiler::compiler(conduit* target, const string& source_url, int32_t first_line, const_resolver* resolver)
    : target_(target), line_(first_line), resolver_(resolver) {
  target_->source_url = source_url;
}

// Compiles up to a top-level `;` or the end and returns the text after it. The line reached is
// kept in line_, so a further call on the rest goes on counting from there.
wchars compiler::compile_script(const char16_t* text, int32_t length) {
  state s(target_, resolver_, text, length, line_);
  s.emit(op_enter, 0);
  int32_t count_at = target_->code.length() - 4;
  s.statement_list(true);
  s.emit(op_return);
  s.patch(count_at, s.scopes[0].length());
  line_ = s.line;
  // Runs last, when the code and its patched operands are complete.
  target_->prepare_fast_path();
  return wchars(s.pos, int32_t(s.end - s.pos));
}

wchars compiler::compile_condition_list(const char16_t* text, int32_t length) {
  state s(target_, resolver_, text, length, line_);
  s.emit(op_enter, 0);
  int32_t count_at = target_->code.length() - 4;
  array<int32_t> jumps;
  for (;;) {
    tool::eval::lvalue lv = s.or_expression();
    s.load(lv);
    // The token that ends the list is consumed, so the returned rest begins after it.
    if (s.next() != u',') break;
    // A comma works as a loose `or`: the first true condition jumps to the end and the others are
    // skipped.
    jumps.push(s.emit_jump(op_jump_true));
  }
  for (int32_t j : jumps) s.patch_here(j);
  s.emit(op_return);
  s.patch(count_at, s.scopes[0].length());
  line_ = s.line;
  target_->prepare_fast_path();
  return wchars(s.pos, int32_t(s.end - s.pos));
}

}  // namespace tool::eval
