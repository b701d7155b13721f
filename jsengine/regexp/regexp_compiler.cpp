#include "jsengine/regexp/regexp_compiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/regexp/char_set.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/regexp/regexp_program.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/unicode/unicode_tables.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

constexpr int message_buffer_size = 128;
constexpr int group_name_buffer_size = 128;
// A name grows by one more character only while it is at most this long.
constexpr int group_name_accept_limit = 121;
constexpr int max_property_name = 63;
constexpr int max_class_ranges = 65534;
// The longest string of a v-flag class (\q{...} or a property of strings).
constexpr int max_string_points = 256;
// Groups, classes and look-arounds nest by recursion; past this depth (or the
// runtime's native stack limit) compilation stops with "stack overflow".
constexpr int max_nesting = 1024;
constexpr uint32_t saturated_count = 0x7FFFFFFF;
// Returned by `get_class_atom` for a class escape (its set is in the out set).
constexpr int class_escape = 0x40000000;

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void* runtime_realloc(void* opaque, void* block, size_t size) {
  return rt_realloc(static_cast<JSRuntime*>(opaque), block, size);
}

// Where a named group stands: for each disjunction around it, outermost
// first, the disjunction's number and the alternative the group is in. Two
// groups may share a name only when some disjunction holds them in different
// alternatives, so that they never both take part in a match.
struct alternative_step {
  int disjunction;
  int alternative;
};

struct named_group {
  int group;
  int path_start;  // in `parser::paths`, in steps
  int path_length;
};

struct parser {
  JSContext* ctx;
  const uint8_t* start;
  const uint8_t* ptr;
  const uint8_t* end;
  bool unicode;
  bool unicode_sets;
  // The modes where the parser stands (modifier groups change them).
  bool ignore_case;
  bool multiline;
  bool dot_all;
  int capture_count;        // next capture number; group 0 is the whole match
  int total_capture_count;  // -1 until a forward reference needs it
  int has_named_groups;     // -1 until needed
  int nesting;
  int disjunction_count;
  bool exception_pending;
  byte_buffer code;
  byte_buffer group_names;
  byte_buffer path;         // alternative_step: the disjunctions around the parser
  byte_buffer paths;        // alternative_step: the saved paths of the named groups
  byte_buffer named;        // named_group, in definition order
  char message[message_buffer_size];
};

int fail(parser* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(parser* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s->message, sizeof s->message, format, args);
  va_end(args);
  return -1;
}

int fail_out_of_memory(parser* s) { return fail(s, "out of memory"); }

// ---- Emission: appends never check; the buffer's error mark is tested at
// the points that matter and at the end.

void emit_byte(parser* s, int v) { (void)s->code.append_byte(static_cast<uint8_t>(v)); }
void emit_op(parser* s, regexp_op op) { emit_byte(s, static_cast<int>(op)); }
void emit_u16(parser* s, uint32_t v) {
  uint8_t b[2];
  regexp_put_u16(b, static_cast<uint16_t>(v));
  (void)s->code.append(b, 2);
}
void emit_u32(parser* s, uint32_t v) {
  uint8_t b[4];
  regexp_put_u32(b, v);
  (void)s->code.append(b, 4);
}
// Emits an instruction with a u32 operand; returns the operand's position.
int emit_op_u32(parser* s, regexp_op op, uint32_t v) {
  emit_op(s, op);
  const int pos = s->code.size;
  emit_u32(s, v);
  return pos;
}
// Emits a jump-like instruction back to `target`.
void emit_goto(parser* s, regexp_op op, int target) {
  emit_op(s, op);
  emit_u32(s, static_cast<uint32_t>(target - (s->code.size + 4)));
}
void patch_u32(parser* s, int pos, uint32_t v) {
  if (!s->code.error) regexp_put_u32(s->code.data + pos, v);
}
// Opens a gap of `n` bytes at `pos`; false after an allocation failure.
bool insert_gap(parser* s, int pos, int n) {
  if (s->code.reserve(static_cast<size_t>(s->code.size) + static_cast<size_t>(n)) < 0) return false;
  std::memmove(s->code.data + pos + n, s->code.data + pos, static_cast<size_t>(s->code.size - pos));
  s->code.size += n;
  return true;
}

void emit_char(parser* s, uint32_t c) {
  if (c > 0xFFFF) {
    emit_op(s, regexp_op::lit32);
    emit_u32(s, c);
  } else {
    emit_op(s, regexp_op::lit16);
    emit_u16(s, c);
  }
}

// ---- Character sets ----

int add_points(char_set* cs, const uint32_t* points, int count) {
  return char_set_apply(cs, points, count, char_set_op::set_union);
}

// Adds \d \D \s \S \w or \W. Folding case in unicode mode, the word
// characters include U+017F and U+212A, whose folded forms are "s" and "k".
int add_class_escape(char_set* cs, int letter, bool unicode_fold) {
  static const uint32_t digits[] = {'0', '9' + 1};
  static const uint32_t spaces[] = {0x09, 0x0E, 0x20, 0x21, 0xA0, 0xA1, 0x1680, 0x1681, 0x2000, 0x200B,
                                    0x2028, 0x202A, 0x202F, 0x2030, 0x205F, 0x2060, 0x3000, 0x3001, 0xFEFF, 0xFF00};
  static const uint32_t words[] = {'0', '9' + 1, 'A', 'Z' + 1, '_', '_' + 1, 'a', 'z' + 1};
  static const uint32_t folded_words[] = {0x17F, 0x180, 0x212A, 0x212B};
  int r;
  switch (letter | 0x20) {
    case 'd': r = add_points(cs, digits, 2); break;
    case 's': r = add_points(cs, spaces, 20); break;
    default:
      r = add_points(cs, words, 8);
      if (r == 0 && unicode_fold) r = add_points(cs, folded_words, 4);
      break;
  }
  if (r == 0 && letter < 'a') r = char_set_invert(cs);
  return r;
}

// Replaces every member by its canonical form: members that keep their form
// stay, the others are swapped for their canonical forms.
int canonicalize_set(parser* s, char_set* cs) {
  int count;
  const uint32_t* changes = regexp_canonical_changes(s->unicode, &count);
  char_set keep;
  char_set_init(&keep, cs->realloc_func, cs->opaque);
  for (int i = 0; i < count; i++) {
    // Consecutive code points join into one range.
    int j = i;
    while (j + 1 < count && changes[j + 1] == changes[j] + 1) j++;
    if (char_set_add_range(&keep, changes[i], changes[j] + 1)) {
      char_set_free(&keep);
      return -1;
    }
    i = j;
  }
  uint32_t* forms = nullptr;
  int form_count = 0;
  for (int i = 0; i < count; i++) {
    if (!char_set_contains(cs, changes[i])) continue;
    void* block = cs->realloc_func(cs->opaque, forms, sizeof(uint32_t) * static_cast<size_t>(form_count + 1));
    if (!block) {
      if (forms) cs->realloc_func(cs->opaque, forms, 0);
      char_set_free(&keep);
      return -1;
    }
    forms = static_cast<uint32_t*>(block);
    forms[form_count++] = regexp_canonicalize(changes[i], s->unicode);
  }
  int r = char_set_invert(&keep);
  if (r == 0) r = char_set_apply(cs, keep.points, keep.len, char_set_op::intersection);
  char_set_free(&keep);
  if (r == 0 && form_count) {
    std::sort(forms, forms + form_count);
    char_set added;
    char_set_init(&added, cs->realloc_func, cs->opaque);
    for (int i = 0; i < form_count && r == 0; i++) r = char_set_add_char(&added, forms[i]);
    if (r == 0) r = char_set_apply(cs, added.points, added.len, char_set_op::set_union);
    char_set_free(&added);
  }
  if (forms) cs->realloc_func(cs->opaque, forms, 0);
  return r;
}

// Emits a set as a class instruction (canonicalised and inverted as asked).
int emit_class(parser* s, char_set* cs, bool invert, bool backward) {
  if (s->ignore_case && canonicalize_set(s, cs)) return fail_out_of_memory(s);
  if (invert && char_set_invert(cs)) return fail_out_of_memory(s);
  if (backward) emit_op(s, regexp_op::step_back);
  const int ranges = cs->len / 2;
  if (ranges == 0) {
    emit_op(s, regexp_op::lit32);
    emit_u32(s, regexp_no_char);
  } else {
    if (ranges > max_class_ranges) return fail(s, "too many ranges");
    // A class reaching past 0xFFFF can stay 16-bit when its last range is open
    // to the top: its last bound 0xFFFF then stands for everything above.
    const uint32_t last_end = cs->points[cs->len - 1];
    const bool open_top = last_end >= 0x110000;
    bool narrow = cs->points[cs->len - 2] <= 0xFFFF && (open_top || last_end <= 0xFFFF || !s->unicode);
    for (int i = 0; i < cs->len - 1 && narrow; i++) narrow = cs->points[i] <= 0xFFFF;
    emit_op(s, narrow ? regexp_op::class16 : regexp_op::class32);
    emit_u16(s, static_cast<uint32_t>(ranges));
    for (int i = 0; i < cs->len; i += 2) {
      const uint32_t low = cs->points[i];
      uint32_t high = cs->points[i + 1] - 1;
      if (narrow) {
        if (high > 0xFFFF) high = 0xFFFF;
        emit_u16(s, low);
        emit_u16(s, high);
      } else {
        if (high > 0x10FFFF) high = 0xFFFFFFFF;
        emit_u32(s, low);
        emit_u32(s, high);
      }
    }
  }
  if (backward) emit_op(s, regexp_op::step_back);
  return 0;
}

// ---- Group names ----

// Reads a group name after "<" up to and past ">" into `name` (NUL-terminated
// UTF-8). -1 when the name is invalid.
int parse_group_name(parser* s, char name[group_name_buffer_size], const uint8_t** pp) {
  const uint8_t* p = *pp;
  int length = 0;
  for (;;) {
    int32_t c;
    if (*p == '\\') {
      p++;
      if (*p != 'u') return -1;
      c = parse_escape(&p, s->unicode ? escape_mode::unicode : escape_mode::plain);
      if (c < 0) return -1;
    } else if (*p == '>') {
      break;
    } else if (*p >= 0x80) {
      c = utf8_get_code_point(p, static_cast<size_t>(s->end - p), &p);
      if (c < 0) return -1;
      // Outside unicode mode a surrogate pair arrives as two halves.
      if (c >= 0xD800 && c < 0xDC00 && p + 2 < s->end && p[0] == 0xED && p[1] >= 0xB0) {
        const uint8_t* q;
        const int32_t low = utf8_get_code_point(p, static_cast<size_t>(s->end - p), &q);
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          p = q;
        }
      }
    } else {
      if (p >= s->end) return -1;
      c = *p++;
    }
    if (c > 0x10FFFF) return -1;
    const bool ok = length == 0 ? unicode_is_id_start(static_cast<uint32_t>(c))
                                : unicode_is_id_part(static_cast<uint32_t>(c));
    if (!ok || length > group_name_accept_limit) return -1;
    length += utf8_put_code_point(reinterpret_cast<uint8_t*>(name) + length, c);
  }
  if (length == 0) return -1;
  name[length] = '\0';
  *pp = p + 1;
  return 0;
}

// Records of fixed size kept in a byte buffer.
template <typename T>
int entry_count(const byte_buffer& b) {
  return b.size / static_cast<int>(sizeof(T));
}
template <typename T>
T entry_at(const byte_buffer& b, int i) {
  T v;
  std::memcpy(&v, b.data + static_cast<size_t>(i) * sizeof(T), sizeof(T));
  return v;
}
template <typename T>
void set_entry(byte_buffer& b, int i, const T& v) {
  std::memcpy(b.data + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
}
template <typename T>
void append_entry(byte_buffer& b, const T& v) {
  (void)b.append(&v, sizeof(T));
}

// The name of group `group` (1 up) among those parsed so far ("" for none).
const char* group_name(const parser* s, int group) {
  const char* p = reinterpret_cast<const char*>(s->group_names.data);
  for (int g = 1; g < group; g++) p += std::strlen(p) + 1;
  return p;
}

// Whether a group named `name` may be defined where the parser stands: each
// group of that name defined before must sit in another alternative of a
// disjunction around both.
bool may_define_name(const parser* s, const char* name) {
  const int depth = entry_count<alternative_step>(s->path);
  for (int i = 0; i < entry_count<named_group>(s->named); i++) {
    const named_group other = entry_at<named_group>(s->named, i);
    if (std::strcmp(group_name(s, other.group), name) != 0) continue;
    bool apart = false;
    for (int k = 0; k < depth && k < other.path_length && !apart; k++) {
      const alternative_step here = entry_at<alternative_step>(s->path, k);
      const alternative_step there = entry_at<alternative_step>(s->paths, other.path_start + k);
      if (here.disjunction != there.disjunction) break;
      apart = here.alternative != there.alternative;
    }
    if (!apart) return false;
  }
  return true;
}

// Notes that group `group` takes a name where the parser stands.
void record_named_group(parser* s, int group) {
  const named_group entry{group, entry_count<alternative_step>(s->paths), entry_count<alternative_step>(s->path)};
  (void)s->paths.append(s->path.data, static_cast<size_t>(s->path.size));
  append_entry(s->named, entry);
}

// Walks the whole pattern once: counts the capture groups (up to 255) and
// notes whether any has a name. With `name` it returns how many groups have
// that name and puts their numbers in `groups` (ascending); without, the
// count of all groups.
int scan_captures(parser* s, const char* name, uint8_t* groups = nullptr) {
  int found = 0;
  int count = 1;
  bool in_class = false;
  s->has_named_groups = 0;
  for (const uint8_t* p = s->start; p < s->end; p++) {
    switch (*p) {
      case '\\':
        p++;
        break;
      case '[':
        in_class = true;
        break;
      case ']':
        in_class = false;
        break;
      case '(':
        if (in_class) break;
        if (p[1] == '?') {
          if (p[2] != '<' || p[3] == '=' || p[3] == '!') break;
          s->has_named_groups = 1;
          if (name) {
            char text[group_name_buffer_size];
            const uint8_t* q = p + 3;
            if (parse_group_name(s, text, &q) == 0 && std::strcmp(text, name) == 0 && count < regexp_max_captures) {
              groups[found++] = static_cast<uint8_t>(count);
            }
          }
        }
        if (count < regexp_max_captures) count++;
        break;
      default:
        break;
    }
  }
  return name ? found : count;
}

int total_captures(parser* s) {
  if (s->total_capture_count < 0) s->total_capture_count = scan_captures(s, nullptr);
  return s->total_capture_count;
}

bool has_named_groups(parser* s) {
  if (s->has_named_groups < 0) scan_captures(s, nullptr);
  return s->has_named_groups > 0;
}

// ---- Unicode property escapes ----

// Reads "{name}" or "{name=value}" after \p or \P into `cs` (inverted for
// \P). With `string_property` (the v flag), a property of strings is not
// read into `cs`: its name is copied there instead ("" otherwise).
int parse_property(parser* s, char_set* cs, const uint8_t** pp, bool negate, char* string_property = nullptr) {
  const uint8_t* p = *pp;
  if (string_property) string_property[0] = '\0';
  if (*p != '{') return fail(s, "expecting '{' after \\p");
  p++;
  char name[max_property_name + 1];
  char value[max_property_name + 1];
  int n = 0;
  auto is_name_char = [](int c) { return is_word_char(static_cast<uint32_t>(c)); };
  while (is_name_char(*p)) {
    if (n >= max_property_name) return fail(s, "unknown unicode property name");
    name[n++] = static_cast<char>(*p++);
  }
  name[n] = '\0';
  value[0] = '\0';
  if (*p == '=') {
    p++;
    n = 0;
    while (is_name_char(*p)) {
      if (n >= max_property_name) return fail(s, "unknown unicode property value");
      value[n++] = static_cast<char>(*p++);
    }
    value[n] = '\0';
  }
  if (*p != '}') return fail(s, "expecting '}'");
  p++;
  if (string_property && value[0] == '\0' && unicode_is_string_property(name)) {
    if (negate) return fail(s, "negated property of strings");
    std::memcpy(string_property, name, std::strlen(name) + 1);
    *pp = p;
    return 0;
  }
  int r;
  const char* unknown;
  if (std::strcmp(name, "Script") == 0 || std::strcmp(name, "sc") == 0) {
    r = unicode_script_set(cs, value, false);
    unknown = "unknown unicode script";
  } else if (std::strcmp(name, "Script_Extensions") == 0 || std::strcmp(name, "scx") == 0) {
    r = unicode_script_set(cs, value, true);
    unknown = "unknown unicode script";
  } else if (std::strcmp(name, "General_Category") == 0 || std::strcmp(name, "gc") == 0) {
    r = unicode_general_category(cs, value);
    unknown = "unknown unicode general category";
  } else if (value[0] == '\0') {
    r = unicode_general_category(cs, name);
    if (r == -2) r = unicode_binary_property(cs, name);
    unknown = "unknown unicode property name";
  } else {
    r = -2;
    unknown = "unknown unicode property name";
  }
  if (r == -2) return fail(s, "%s", unknown);
  if (r < 0 || (negate && char_set_invert(cs))) return fail_out_of_memory(s);
  *pp = p;
  return 0;
}

// ---- Atoms ----

bool is_syntax_char(int c) { return c != 0 && std::strchr("^$\\.*+?()[]{}|/", c) != nullptr; }

// Reads one class atom at `*pp`: a code point, or `class_escape` with the set
// added to `cs`. -1 after an error.
int get_class_atom(parser* s, char_set* cs, const uint8_t** pp, bool in_class) {
  const uint8_t* p = *pp;
  int c;
  if (p >= s->end) return fail(s, "unexpected end");
  if (*p == '\\') {
    p++;
    if (p >= s->end) return fail(s, "unexpected end");
    c = *p++;
    switch (c) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        if (add_class_escape(cs, c, s->unicode && s->ignore_case)) return fail_out_of_memory(s);
        c = class_escape;
        break;
      case 'c':
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
            (in_class && !s->unicode && (is_digit(*p) || *p == '_'))) {
          c = *p++ & 31;
        } else if (s->unicode) {
          return fail(s, "invalid escape sequence in regular expression");
        } else {
          // The backslash stands for itself; the "c" is read next.
          p--;
          c = '\\';
        }
        break;
      case 'p': case 'P':
        if (s->unicode) {
          if (parse_property(s, cs, &p, c == 'P')) return -1;
          c = class_escape;
          break;
        }
        break;
      default: {
        p--;
        const int r = parse_escape(&p, s->unicode ? escape_mode::unicode : escape_mode::plain);
        if (r >= 0) {
          c = r;
        } else if (s->unicode) {
          // Only syntax characters (and "-" inside a class) escape as themselves.
          if (r == -2 && (is_syntax_char(c) || (c == '-' && in_class))) {
            p++;
          } else {
            return fail(s, "invalid escape sequence in regular expression");
          }
        } else {
          // An unknown or malformed escape is the escaped character itself;
          // past ASCII it is decoded below.
          if (c >= 0x80) goto decode;
          p++;
        }
        break;
      }
    }
  } else if (*p >= 0x80) {
  decode:
    c = utf8_get_code_point(p, static_cast<size_t>(s->end - p), &p);
    if (c < 0 || c > 0x10FFFF || (c > 0xFFFF && !s->unicode)) return fail(s, "malformed unicode char");
  } else {
    c = *p++;
  }
  *pp = p;
  return c;
}

// ---- Quantifiers ----

bool is_simple_atom(const uint8_t* code, int length, uint32_t* chars) {
  uint32_t n = 0;
  for (int pos = 0; pos < length;) {
    switch (static_cast<regexp_op>(code[pos])) {
      case regexp_op::lit16: case regexp_op::lit32: case regexp_op::any_but_eol: case regexp_op::any_char:
      case regexp_op::class16: case regexp_op::class32:
        n++;
        break;
      case regexp_op::at_line_begin: case regexp_op::at_line_end: case regexp_op::at_word_edge:
      case regexp_op::not_word_edge:
        break;
      default:
        return false;
    }
    pos += regexp_instruction_size(code + pos);
  }
  *chars = n;
  // A body consuming nothing would repeat forever without advancing.
  return n > 0;
}

// Whether a loop over the atom needs the zero-advance check: unless its first
// real instruction is a character test, a pass may consume nothing and the
// loop would turn forever. Lazy loops and atoms holding back references get
// the check too: without it a lazy loop over an empty pass, or a greedy one
// over a back reference to an empty group, never ends.
bool needs_advance_check(const uint8_t* code, int length) {
  for (int pos = 0; pos < length; pos += regexp_instruction_size(code + pos)) {
    switch (static_cast<regexp_op>(code[pos])) {
      case regexp_op::at_line_begin: case regexp_op::at_line_end: case regexp_op::at_word_edge:
      case regexp_op::not_word_edge: case regexp_op::push_count: case regexp_op::pop_count:
      case regexp_op::push_position: case regexp_op::step_back: case regexp_op::capture_open:
      case regexp_op::capture_close: case regexp_op::capture_clear:
        break;
      case regexp_op::lit16: case regexp_op::lit32: case regexp_op::any_but_eol: case regexp_op::any_char:
      case regexp_op::class16: case regexp_op::class32:
        return false;
      default:
        return true;
    }
  }
  return true;
}

// Reads a decimal number, saturating at 2147483647.
uint32_t parse_count(const uint8_t** pp) {
  const uint8_t* p = *pp;
  uint64_t v = 0;
  while (is_digit(*p)) {
    v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    if (v > saturated_count) v = saturated_count;
  }
  *pp = p;
  return static_cast<uint32_t>(v);
}

// Reads a braced count at `*pp` ("{"); false when the text is none (legacy).
// Sets `*error` after a reported error.
bool parse_braced_count(parser* s, const uint8_t** pp, uint32_t* min, uint32_t* max, bool* error) {
  const uint8_t* p = *pp + 1;
  *error = false;
  if (!is_digit(*p)) {
    if (s->unicode) *error = fail(s, "invalid repetition count") < 0;
    return false;
  }
  *min = parse_count(&p);
  *max = *min;
  if (*p == ',') {
    p++;
    *max = is_digit(*p) ? parse_count(&p) : regexp_repeat_infinity;
  }
  if (*p != '}') {
    if (s->unicode) *error = fail(s, "expecting '%c'", '}') < 0;
    return false;
  }
  *pp = p + 1;
  return true;
}

int quantify(parser* s, int atom_start, int first_capture, uint32_t min, uint32_t max, bool greedy) {
  int len = s->code.size - atom_start;
  if (s->code.error) return fail_out_of_memory(s);
  uint32_t chars;
  if (greedy && max > 0 && is_simple_atom(s->code.data + atom_start, len, &chars)) {
    emit_op(s, regexp_op::accept);
    if (!insert_gap(s, atom_start, 17)) return fail_out_of_memory(s);
    uint8_t* p = s->code.data + atom_start;
    p[0] = static_cast<uint8_t>(regexp_op::greedy_simple_repeat);
    regexp_put_u32(p + 1, static_cast<uint32_t>(len + 1));
    regexp_put_u32(p + 5, min);
    regexp_put_u32(p + 9, max);
    regexp_put_u32(p + 13, chars);
    return 0;
  }
  if (max == 0) {
    // No pass: the atom goes, and its groups keep the values they had.
    s->code.size = atom_start;
    return 0;
  }
  // Each pass starts with the atom's groups unset: a group that does not
  // take part in the last pass has no value.
  if (s->capture_count > first_capture) {
    if (!insert_gap(s, atom_start, 3)) return fail_out_of_memory(s);
    s->code.data[atom_start] = static_cast<uint8_t>(regexp_op::capture_clear);
    s->code.data[atom_start + 1] = static_cast<uint8_t>(first_capture);
    s->code.data[atom_start + 2] = static_cast<uint8_t>(s->capture_count - 1);
    len += 3;
  }
  // Optional passes that consume nothing are refused: a position is pushed
  // before such a pass and `loop_if_advanced` after it fails when the
  // position did not move (in counted and single loops it jumps to the next
  // instruction).
  const bool check = needs_advance_check(s->code.data + atom_start, len);
  const int add = check ? 1 : 0;
  const int check_size = check ? 5 : 0;
  if (min == 0) {
    if (max == 1) {
      if (!insert_gap(s, atom_start, 5 + add)) return fail_out_of_memory(s);
      s->code.data[atom_start] =
          static_cast<uint8_t>(greedy ? regexp_op::fork_next_first : regexp_op::fork_jump_first);
      regexp_put_u32(s->code.data + atom_start + 1, static_cast<uint32_t>(add + len + check_size));
      if (check) {
        s->code.data[atom_start + 5] = static_cast<uint8_t>(regexp_op::push_position);
        emit_op_u32(s, regexp_op::loop_if_advanced, 0);
      }
    } else if (max == regexp_repeat_infinity) {
      if (!insert_gap(s, atom_start, 5 + add)) return fail_out_of_memory(s);
      s->code.data[atom_start] =
          static_cast<uint8_t>(greedy ? regexp_op::fork_next_first : regexp_op::fork_jump_first);
      regexp_put_u32(s->code.data + atom_start + 1, static_cast<uint32_t>(len + 5 + add));
      if (check) s->code.data[atom_start + 5] = static_cast<uint8_t>(regexp_op::push_position);
      emit_goto(s, check ? regexp_op::loop_if_advanced : regexp_op::jump, atom_start);
    } else {
      if (!insert_gap(s, atom_start, 10 + add)) return fail_out_of_memory(s);
      uint8_t* p = s->code.data + atom_start;
      p[0] = static_cast<uint8_t>(regexp_op::push_count);
      regexp_put_u32(p + 1, max);
      p[5] = static_cast<uint8_t>(greedy ? regexp_op::fork_next_first : regexp_op::fork_jump_first);
      regexp_put_u32(p + 6, static_cast<uint32_t>(add + len + check_size + 5));
      if (check) {
        p[10] = static_cast<uint8_t>(regexp_op::push_position);
        emit_op_u32(s, regexp_op::loop_if_advanced, 0);
      }
      emit_goto(s, regexp_op::count_down_jump, atom_start + 5);
      emit_op(s, regexp_op::pop_count);
    }
    return s->code.error ? fail_out_of_memory(s) : 0;
  }
  if (min == 1 && max == regexp_repeat_infinity && !check) {
    emit_goto(s, greedy ? regexp_op::fork_jump_first : regexp_op::fork_next_first, atom_start);
    return s->code.error ? fail_out_of_memory(s) : 0;
  }
  // The copies below repeat the atom as it stands now.
  auto* copy = static_cast<uint8_t*>(rt_alloc(s->ctx->rt, static_cast<size_t>(len) + 1));
  if (!copy) return fail_out_of_memory(s);
  std::memcpy(copy, s->code.data + atom_start, static_cast<size_t>(len));
  if (min > 1) {
    if (!insert_gap(s, atom_start, 5)) {
      rt_free(s->ctx->rt, copy);
      return fail_out_of_memory(s);
    }
    s->code.data[atom_start] = static_cast<uint8_t>(regexp_op::push_count);
    regexp_put_u32(s->code.data + atom_start + 1, min);
    emit_goto(s, regexp_op::count_down_jump, atom_start + 5);
    emit_op(s, regexp_op::pop_count);
  }
  if (max == regexp_repeat_infinity) {
    const int fork = s->code.size;
    emit_op_u32(s, greedy ? regexp_op::fork_next_first : regexp_op::fork_jump_first,
                static_cast<uint32_t>(add + len + 5));
    if (check) emit_op(s, regexp_op::push_position);
    (void)s->code.append(copy, static_cast<size_t>(len));
    emit_goto(s, check ? regexp_op::loop_if_advanced : regexp_op::jump, fork);
  } else if (max > min) {
    emit_op_u32(s, regexp_op::push_count, max - min);
    const int fork = s->code.size;
    emit_op_u32(s, greedy ? regexp_op::fork_next_first : regexp_op::fork_jump_first,
                static_cast<uint32_t>(add + len + check_size + 5));
    if (check) emit_op(s, regexp_op::push_position);
    (void)s->code.append(copy, static_cast<size_t>(len));
    if (check) emit_op_u32(s, regexp_op::loop_if_advanced, 0);
    emit_goto(s, regexp_op::count_down_jump, fork);
    emit_op(s, regexp_op::pop_count);
  }
  rt_free(s->ctx->rt, copy);
  return s->code.error ? fail_out_of_memory(s) : 0;
}

// ---- Terms ----

int parse_disjunction(parser* s, bool backward);

int mode_bits(const parser* s) {
  return (s->ignore_case ? regexp_ignore_case : 0) | (s->multiline ? regexp_multiline : 0) |
         (s->dot_all ? regexp_dot_all : 0);
}

// Reads the modifiers of a group after "(?" up to and past its ":": letters
// i, m and s to add, then optionally "-" and letters to remove. A letter may
// appear once in all; "(?-:" adds and removes nothing and is refused.
int parse_modifiers(parser* s, const uint8_t** pp, int* added, int* removed) {
  const uint8_t* p = *pp;
  *added = *removed = 0;
  int* into = added;
  for (;; p++) {
    int bit = 0;
    switch (*p) {
      case 'i': bit = regexp_ignore_case; break;
      case 'm': bit = regexp_multiline; break;
      case 's': bit = regexp_dot_all; break;
      case '-':
        if (into == removed) return fail(s, "invalid group");
        into = removed;
        continue;
      case ':':
        if (into == removed && !*added && !*removed) return fail(s, "invalid group");
        *pp = p + 1;
        return 0;
      default:
        return fail(s, "invalid group");
    }
    if ((*added | *removed) & bit) return fail(s, "repeated flag in modifiers");
    *into |= bit;
  }
}

int expect_close(parser* s) {
  if (s->ptr >= s->end || *s->ptr != ')') return fail(s, "expecting '%c'", ')');
  s->ptr++;
  return 0;
}

int parse_class(parser* s, bool backward) {
  const uint8_t* p = s->ptr + 1;
  bool invert = false;
  if (p < s->end && *p == '^') {
    p++;
    invert = true;
  }
  char_set cs;
  char_set_init(&cs, runtime_realloc, s->ctx->rt);
  char_set atom;
  char_set_init(&atom, runtime_realloc, s->ctx->rt);
  int r = 0;
  for (;;) {
    if (p >= s->end) {
      r = fail(s, "unexpected end");
      break;
    }
    if (*p == ']') break;
    atom.len = 0;
    const int c1 = get_class_atom(s, &atom, &p, true);
    if (c1 < 0) {
      r = -1;
      break;
    }
    if (p + 1 < s->end && p[0] == '-' && p[1] != ']') {
      const uint8_t* after_dash = p + 1;
      char_set second;
      char_set_init(&second, runtime_realloc, s->ctx->rt);
      const int c2 = get_class_atom(s, &second, &after_dash, true);
      if (c2 < 0) {
        char_set_free(&second);
        r = -1;
        break;
      }
      if (c1 == class_escape || c2 == class_escape) {
        if (s->unicode) {
          char_set_free(&second);
          r = fail(s, "invalid class range");
          break;
        }
        // Legacy: the "-" is a literal and both atoms stay as they are.
        if (c1 == class_escape) {
          r = add_points(&cs, atom.points, atom.len);
        } else {
          const uint32_t one[] = {static_cast<uint32_t>(c1), static_cast<uint32_t>(c1) + 1};
          r = add_points(&cs, one, 2);
        }
        const uint32_t dash[] = {'-', '-' + 1};
        if (r == 0) r = add_points(&cs, dash, 2);
        if (r == 0 && c2 == class_escape) {
          r = add_points(&cs, second.points, second.len);
        } else if (r == 0) {
          const uint32_t one[] = {static_cast<uint32_t>(c2), static_cast<uint32_t>(c2) + 1};
          r = add_points(&cs, one, 2);
        }
        char_set_free(&second);
        if (r) {
          r = fail_out_of_memory(s);
          break;
        }
        p = after_dash;
        continue;
      }
      char_set_free(&second);
      if (c2 < c1) {
        r = fail(s, "invalid class range");
        break;
      }
      const uint32_t range[] = {static_cast<uint32_t>(c1), static_cast<uint32_t>(c2) + 1};
      if (add_points(&cs, range, 2)) {
        r = fail_out_of_memory(s);
        break;
      }
      p = after_dash;
      continue;
    }
    if (c1 == class_escape) {
      r = add_points(&cs, atom.points, atom.len);
    } else {
      const uint32_t one[] = {static_cast<uint32_t>(c1), static_cast<uint32_t>(c1) + 1};
      r = add_points(&cs, one, 2);
    }
    if (r) {
      r = fail_out_of_memory(s);
      break;
    }
  }
  char_set_free(&atom);
  if (r == 0) {
    s->ptr = p + 1;
    r = emit_class(s, &cs, invert, backward);
  }
  char_set_free(&cs);
  return r;
}

// ---- Class sets (the v flag) ----

// A class of the v flag: code points, and strings of any length but one (the
// empty string included), each stored as its length then its code points.
// Under ignore case every member is kept in its folded form.
struct class_set {
  char_set chars;
  byte_buffer strings;
  bool may_contain_strings;  // what the syntax allows, whatever the content
};

void class_set_init(parser* s, class_set* set) {
  char_set_init(&set->chars, runtime_realloc, s->ctx->rt);
  byte_buffer::init(&set->strings, s->ctx->rt);
  set->may_contain_strings = false;
}

void class_set_free(class_set* set) {
  char_set_free(&set->chars);
  set->strings.release();
}

// Walks the strings of `set`: `visit(points, count)` for each; stops at the
// first non-zero answer and returns it.
template <typename Visit>
int for_each_string(const class_set* set, Visit visit) {
  for (int pos = 0; pos < set->strings.size;) {
    uint32_t count;
    std::memcpy(&count, set->strings.data + pos, 4);
    const auto* points = reinterpret_cast<const uint32_t*>(set->strings.data + pos + 4);
    if (const int r = visit(points, static_cast<int>(count))) return r;
    pos += 4 * (1 + static_cast<int>(count));
  }
  return 0;
}

bool has_string(const class_set* set, const uint32_t* points, int count) {
  return for_each_string(set, [&](const uint32_t* other, int other_count) {
           return other_count == count && std::memcmp(other, points, 4 * static_cast<size_t>(count)) == 0 ? 1 : 0;
         }) != 0;
}

// Adds a string (a single code point joins the code points), folded under
// ignore case. 0 or -1 after an allocation failure.
int add_string(parser* s, class_set* set, const uint32_t* points, int count) {
  uint32_t folded[max_string_points];
  if (count > max_string_points) return fail(s, "class string too long");
  for (int i = 0; i < count; i++) folded[i] = s->ignore_case ? regexp_canonicalize(points[i], true) : points[i];
  if (count == 1) return char_set_add_char(&set->chars, folded[0]) ? fail_out_of_memory(s) : 0;
  if (has_string(set, folded, count)) return 0;
  const auto length = static_cast<uint32_t>(count);
  (void)set->strings.append(&length, 4);
  (void)set->strings.append(folded, 4 * static_cast<size_t>(count));
  return set->strings.error ? fail_out_of_memory(s) : 0;
}

// Folds the code points of `set` under ignore case (the strings are folded
// as they are added).
int fold_chars(parser* s, class_set* set) {
  if (s->ignore_case && canonicalize_set(s, &set->chars)) return fail_out_of_memory(s);
  return 0;
}

// `set` = `set` op `other`, the strings included: union keeps both,
// intersection those in both, difference those only in `set`.
enum class set_operation { set_union, intersection, difference };

int combine_sets(parser* s, class_set* set, const class_set* other, set_operation op) {
  int r;
  if (op == set_operation::difference) {
    char_set inverted;
    char_set_init(&inverted, runtime_realloc, s->ctx->rt);
    r = char_set_apply(&inverted, other->chars.points, other->chars.len, char_set_op::set_union);
    if (r == 0) r = char_set_invert(&inverted);
    if (r == 0) r = char_set_apply(&set->chars, inverted.points, inverted.len, char_set_op::intersection);
    char_set_free(&inverted);
  } else {
    r = char_set_apply(&set->chars, other->chars.points, other->chars.len,
                       op == set_operation::set_union ? char_set_op::set_union : char_set_op::intersection);
  }
  if (r) return fail_out_of_memory(s);
  if (op == set_operation::set_union) {
    return for_each_string(other, [&](const uint32_t* points, int count) { return add_string(s, set, points, count); });
  }
  byte_buffer kept;
  byte_buffer::init(&kept, s->ctx->rt);
  (void)for_each_string(set, [&](const uint32_t* points, int count) {
    if (has_string(other, points, count) == (op == set_operation::intersection)) {
      const auto length = static_cast<uint32_t>(count);
      (void)kept.append(&length, 4);
      (void)kept.append(points, 4 * static_cast<size_t>(count));
    }
    return 0;
  });
  if (kept.error) {
    kept.release();
    return fail_out_of_memory(s);
  }
  set->strings.release();
  set->strings = kept;
  return 0;
}

// [^...]: the code points not in `set`; under ignore case only folded forms
// count, so the complement holds the folded forms not in `set`.
int complement_set(parser* s, class_set* set) {
  if (char_set_invert(&set->chars)) return fail_out_of_memory(s);
  if (!s->ignore_case) return 0;
  int count;
  const uint32_t* changes = regexp_canonical_changes(true, &count);
  char_set unfolded;
  char_set_init(&unfolded, runtime_realloc, s->ctx->rt);
  int r = 0;
  for (int i = 0; i < count && r == 0; i++) r = char_set_add_char(&unfolded, changes[i]);
  if (r == 0) r = char_set_invert(&unfolded);
  if (r == 0) r = char_set_apply(&set->chars, unfolded.points, unfolded.len, char_set_op::intersection);
  char_set_free(&unfolded);
  return r ? fail_out_of_memory(s) : 0;
}

bool is_class_set_syntax_char(int c) { return c != 0 && std::strchr("()[]{}/-\\|", c) != nullptr; }

// One character of a v-flag class: a literal (not a syntax character, nor
// the first of a doubled punctuator such as "&&"), or an escape. The code
// point, or -1 after an error.
int parse_class_set_character(parser* s, const uint8_t** pp) {
  const uint8_t* p = *pp;
  if (p >= s->end) return fail(s, "unexpected end");
  int c = *p;
  if (c == '\\') {
    const int next = p[1];
    if (next && std::strchr("&-!#%,:;<=>@`~", next)) {
      *pp = p + 2;
      return next;
    }
    if (next == 'b') {
      *pp = p + 2;
      return '\b';
    }
    if (next == 'c' && ((p[2] | 0x20) >= 'a' && (p[2] | 0x20) <= 'z')) {
      *pp = p + 3;
      return p[2] & 31;
    }
    p++;
    c = parse_escape(&p, escape_mode::unicode);
    if (c == -2 && is_syntax_char(*p)) c = *p++;
    if (c < 0) return fail(s, "invalid escape sequence in regular expression");
    *pp = p;
    return c;
  }
  if (is_class_set_syntax_char(c)) return fail(s, "invalid character in class");
  if (p + 1 < s->end && p[1] == c && std::strchr("&!#$%*+,.:;<=>?@^`~", c)) {
    return fail(s, "invalid set operation in class");
  }
  if (c < 0x80) {
    *pp = p + 1;
    return c;
  }
  c = utf8_get_code_point(p, static_cast<size_t>(s->end - p), &p);
  if (c < 0 || c > 0x10FFFF) return fail(s, "malformed unicode char");
  *pp = p;
  return c;
}

int parse_class_set_contents(parser* s, const uint8_t** pp, class_set* out);

struct string_property_visit {
  parser* s;
  class_set* set;
};

int add_string_visit(void* opaque, const uint32_t* points, int count) {
  auto* v = static_cast<string_property_visit*>(opaque);
  return add_string(v->s, v->set, points, count) ? 1 : 0;
}

// A class escape (\d \D \s \S \w \W \p \P) at `*pp` (after the backslash)
// into `out`, folded under ignore case.
int parse_class_set_escape(parser* s, const uint8_t** pp, class_set* out) {
  const uint8_t* p = *pp;
  const int letter = *p++;
  if (letter == 'p' || letter == 'P') {
    char string_property[max_property_name + 1];
    if (parse_property(s, &out->chars, &p, letter == 'P', string_property)) return -1;
    if (string_property[0]) {
      out->may_contain_strings = true;
      string_property_visit v{s, out};
      if (unicode_string_property(string_property, add_string_visit, &v)) return -1;
    }
  } else if (add_class_escape(&out->chars, letter, s->ignore_case)) {
    return fail_out_of_memory(s);
  }
  *pp = p;
  return fold_chars(s, out);
}

// \q{a|bc|} after the backslash: its strings into `out`.
int parse_class_string_disjunction(parser* s, const uint8_t** pp, class_set* out) {
  const uint8_t* p = *pp + 2;  // past "q{"
  uint32_t points[max_string_points];
  int count = 0;
  for (;;) {
    if (p >= s->end) return fail(s, "unexpected end");
    if (*p == '|' || *p == '}') {
      if (count != 1) out->may_contain_strings = true;
      if (add_string(s, out, points, count)) return -1;
      count = 0;
      if (*p++ == '}') break;
      continue;
    }
    const int c = parse_class_set_character(s, &p);
    if (c < 0) return -1;
    if (count == max_string_points) return fail(s, "class string too long");
    points[count++] = static_cast<uint32_t>(c);
  }
  *pp = p;
  return 0;
}

// A nested class at `*pp` ("["): its contents, complemented after "^".
int parse_nested_class(parser* s, const uint8_t** pp, class_set* out) {
  if (++s->nesting > max_nesting || stack_would_overflow(s->ctx->rt, 0)) {
    s->exception_pending = true;
    raise_stack_overflow(s->ctx);
    return fail(s, "stack overflow");
  }
  const uint8_t* p = *pp + 1;
  const bool invert = *p == '^';
  if (invert) p++;
  if (parse_class_set_contents(s, &p, out)) return -1;
  if (p >= s->end || *p != ']') return fail(s, "unexpected end");
  p++;
  if (invert) {
    if (out->may_contain_strings) return fail(s, "negated character class may contain strings");
    if (complement_set(s, out)) return -1;
  }
  s->nesting--;
  *pp = p;
  return 0;
}

// An operand of a v-flag class: a nested class, a class escape, \q{...} or
// one character (then `*single` is its code point, else -1).
int parse_class_set_operand(parser* s, const uint8_t** pp, class_set* out, int* single) {
  const uint8_t* p = *pp;
  *single = -1;
  int r;
  if (*p == '[') {
    r = parse_nested_class(s, &p, out);
  } else if (p[0] == '\\' && p[1] == 'q' && p[2] == '{') {
    p++;
    r = parse_class_string_disjunction(s, &p, out);
  } else if (p[0] == '\\' && p[1] && std::strchr("dDsSwWpP", p[1])) {
    p++;
    r = parse_class_set_escape(s, &p, out);
  } else {
    const int c = parse_class_set_character(s, &p);
    r = c < 0 ? -1 : 0;
    if (r == 0) {
      *single = c;
      const auto point = static_cast<uint32_t>(c);
      r = add_string(s, out, &point, 1);
    }
  }
  if (r == 0) *pp = p;
  return r;
}

// The contents of a v-flag class up to its "]" (not read): a union of
// operands and ranges, or operands joined by "&&" (intersection) or by "--"
// (difference); the forms do not mix.
int parse_class_set_contents(parser* s, const uint8_t** pp, class_set* out) {
  enum class form { one, joined, intersected, subtracted };
  const uint8_t* p = *pp;
  form shape = form::one;
  bool first = true;
  int r = 0;
  while (r == 0 && p < s->end && *p != ']') {
    set_operation op = set_operation::set_union;
    const bool intersect = p[0] == '&' && p[1] == '&';
    if (intersect || (p[0] == '-' && p[1] == '-')) {
      const form wanted = intersect ? form::intersected : form::subtracted;
      if (first || (shape != form::one && shape != wanted)) return fail(s, "invalid set operation in class");
      p += 2;
      if (intersect && *p == '&') return fail(s, "invalid set operation in class");
      shape = wanted;
      op = intersect ? set_operation::intersection : set_operation::difference;
    } else if (!first) {
      if (shape == form::intersected || shape == form::subtracted) return fail(s, "invalid set operation in class");
      shape = form::joined;
    }
    class_set operand;
    class_set_init(s, &operand);
    int single;
    r = parse_class_set_operand(s, &p, &operand, &single);
    if (r == 0 && op == set_operation::set_union && single >= 0 && p[0] == '-' && p[1] != '-') {
      // A range between two characters: only a union may hold one.
      p++;
      const int last = parse_class_set_character(s, &p);
      if (last < 0) {
        r = -1;
      } else if (last < single) {
        r = fail(s, "invalid class range");
      } else {
        const uint32_t range[] = {static_cast<uint32_t>(single), static_cast<uint32_t>(last) + 1};
        r = add_points(&operand.chars, range, 2) ? fail_out_of_memory(s) : fold_chars(s, &operand);
        shape = form::joined;
      }
    }
    if (r == 0) r = combine_sets(s, out, &operand, op);
    if (r == 0) {
      // Whether the result may hold strings follows the syntax: any operand
      // of a union, every operand of an intersection, the first of a
      // difference.
      if (first || op == set_operation::set_union) {
        out->may_contain_strings = out->may_contain_strings || operand.may_contain_strings;
      } else if (op == set_operation::intersection) {
        out->may_contain_strings = out->may_contain_strings && operand.may_contain_strings;
      }
    }
    class_set_free(&operand);
    first = false;
  }
  *pp = p;
  return r;
}

// Emits a v-flag class: its strings, longest first, then its code points,
// then the empty string, as alternatives.
int emit_class_set(parser* s, class_set* set, bool backward) {
  if (set->strings.size == 0) return emit_class(s, &set->chars, false, backward);
  // The strings' places in `set->strings`, longest first (stable), the empty
  // string left out.
  int count = 0;
  bool has_empty = false;
  (void)for_each_string(set, [&](const uint32_t*, int n) {
    if (n == 0) has_empty = true;
    else count++;
    return 0;
  });
  auto* order = static_cast<int*>(rt_alloc(s->ctx->rt, sizeof(int) * 2 * static_cast<size_t>(count + 1)));
  if (!order) return fail_out_of_memory(s);
  int* jumps = order + count + 1;
  int k = 0;
  for (int pos = 0; pos < set->strings.size;) {
    uint32_t n;
    std::memcpy(&n, set->strings.data + pos, 4);
    if (n) order[k++] = pos;
    pos += 4 * (1 + static_cast<int>(n));
  }
  auto length_at = [&](int pos) {
    uint32_t n;
    std::memcpy(&n, set->strings.data + pos, 4);
    return n;
  };
  std::stable_sort(order, order + count, [&](int a, int b) { return length_at(a) > length_at(b); });
  const int alternatives = count + 1 + (has_empty ? 1 : 0);
  int r = 0;
  for (int i = 0; i < alternatives && r == 0; i++) {
    const bool last = i == alternatives - 1;
    const int fork = last ? -1 : emit_op_u32(s, regexp_op::fork_next_first, 0);
    if (i < count) {
      const uint32_t n = length_at(order[i]);
      const auto* points = reinterpret_cast<const uint32_t*>(set->strings.data + order[i] + 4);
      for (uint32_t j = 0; j < n; j++) {
        const uint32_t c = points[backward ? n - 1 - j : j];
        if (backward) emit_op(s, regexp_op::step_back);
        emit_char(s, c);
        if (backward) emit_op(s, regexp_op::step_back);
      }
    } else if (i == count) {
      r = emit_class(s, &set->chars, false, backward);
    }
    if (!last) {
      jumps[i] = emit_op_u32(s, regexp_op::jump, 0);
      patch_u32(s, fork, static_cast<uint32_t>(s->code.size - (fork + 4)));
    }
  }
  for (int i = 0; i < alternatives - 1 && r == 0; i++) {
    patch_u32(s, jumps[i], static_cast<uint32_t>(s->code.size - (jumps[i] + 4)));
  }
  rt_free(s->ctx->rt, order);
  if (r == 0 && s->code.error) r = fail_out_of_memory(s);
  return r;
}

// A v-flag class at s->ptr ("[") or a v-flag property escape whose letter
// is at s->ptr ("p" or "P" after the backslash).
int parse_class_v(parser* s, bool backward) {
  class_set set;
  class_set_init(s, &set);
  const uint8_t* p = s->ptr;
  const int r = *p == '[' ? parse_nested_class(s, &p, &set) : parse_class_set_escape(s, &p, &set);
  int emitted = r;
  if (r == 0) {
    s->ptr = p;
    emitted = emit_class_set(s, &set, backward);
  }
  class_set_free(&set);
  return emitted;
}

int parse_term(parser* s, bool backward) {
  int atom_start = -1;
  int first_capture = 0;
  const int c = *s->ptr;
  switch (c) {
    case '^':
      s->ptr++;
      emit_op(s, regexp_op::at_line_begin);
      return 0;
    case '$':
      s->ptr++;
      emit_op(s, regexp_op::at_line_end);
      return 0;
    case '.':
      s->ptr++;
      atom_start = s->code.size;
      first_capture = s->capture_count;
      if (backward) emit_op(s, regexp_op::step_back);
      emit_op(s, s->dot_all ? regexp_op::any_char : regexp_op::any_but_eol);
      if (backward) emit_op(s, regexp_op::step_back);
      break;
    case '*': case '+': case '?':
      return fail(s, "nothing to repeat");
    case '{': {
      if (s->unicode) return fail(s, "syntax error");
      const uint8_t* p = s->ptr;
      uint32_t min;
      uint32_t max;
      bool error;
      if (parse_braced_count(s, &p, &min, &max, &error)) return fail(s, "nothing to repeat");
      goto literal;
    }
    case ']': case '}':
      if (s->unicode) return fail(s, "syntax error");
      goto literal;
    case '(': {
      if (++s->nesting > max_nesting || stack_would_overflow(s->ctx->rt, 0)) {
        s->exception_pending = true;
        raise_stack_overflow(s->ctx);
        return fail(s, "stack overflow");
      }
      const uint8_t* p = s->ptr + 1;
      if (*p == '?') {
        if (p[1] == ':') {
          s->ptr = p + 2;
          atom_start = s->code.size;
          first_capture = s->capture_count;
          if (parse_disjunction(s, backward) || expect_close(s)) return -1;
        } else if (p[1] == '=' || p[1] == '!' || (p[1] == '<' && (p[2] == '=' || p[2] == '!'))) {
          const bool behind = p[1] == '<';
          const bool negative = behind ? p[2] == '!' : p[1] == '!';
          s->ptr = p + (behind ? 3 : 2);
          if (!behind && !s->unicode) {
            atom_start = s->code.size;
            first_capture = s->capture_count;
          }
          const int pos = emit_op_u32(s, negative ? regexp_op::assert_not_ahead : regexp_op::assert_ahead, 0);
          if (parse_disjunction(s, behind) || expect_close(s)) return -1;
          emit_op(s, regexp_op::accept);
          patch_u32(s, pos, static_cast<uint32_t>(s->code.size - (pos + 4)));
        } else if (p[1] == '<') {
          char name[group_name_buffer_size];
          const uint8_t* q = p + 2;
          if (parse_group_name(s, name, &q)) return fail(s, "invalid group name");
          if (!may_define_name(s, name)) return fail(s, "duplicate group name");
          if (s->capture_count >= regexp_max_captures) return fail(s, "too many captures");
          record_named_group(s, s->capture_count);
          (void)s->group_names.append(name, std::strlen(name) + 1);
          s->ptr = q;
          goto capture;
        } else {
          // A modifier group, (?ims-ims: ... ), with its own modes inside.
          int added, removed;
          const uint8_t* q = p + 1;
          if (parse_modifiers(s, &q, &added, &removed)) return -1;
          s->ptr = q;
          atom_start = s->code.size;
          first_capture = s->capture_count;
          const int outer = mode_bits(s);
          s->ignore_case = (s->ignore_case || (added & regexp_ignore_case)) && !(removed & regexp_ignore_case);
          s->multiline = (s->multiline || (added & regexp_multiline)) && !(removed & regexp_multiline);
          s->dot_all = (s->dot_all || (added & regexp_dot_all)) && !(removed & regexp_dot_all);
          const int inner = mode_bits(s);
          // The run's modes change only for what the matcher reads: case and
          // line ends (the dot is chosen here).
          const int run_bits = regexp_ignore_case | regexp_multiline;
          const bool switched = (inner & run_bits) != (outer & run_bits);
          if (switched) {
            emit_op(s, regexp_op::set_modes);
            emit_byte(s, inner & run_bits);
          }
          if (parse_disjunction(s, backward) || expect_close(s)) return -1;
          if (switched) {
            emit_op(s, regexp_op::set_modes);
            emit_byte(s, outer & run_bits);
          }
          s->ignore_case = outer & regexp_ignore_case;
          s->multiline = outer & regexp_multiline;
          s->dot_all = outer & regexp_dot_all;
        }
      } else {
        if (s->capture_count >= regexp_max_captures) return fail(s, "too many captures");
        (void)s->group_names.append_byte(0);
        s->ptr = p;
      capture:
        const int group = s->capture_count++;
        atom_start = s->code.size;
        first_capture = group;
        emit_op(s, backward ? regexp_op::capture_close : regexp_op::capture_open);
        emit_byte(s, group);
        if (parse_disjunction(s, backward) || expect_close(s)) return -1;
        emit_op(s, backward ? regexp_op::capture_open : regexp_op::capture_close);
        emit_byte(s, group);
      }
      s->nesting--;
      break;
    }
    case '[':
      if (++s->nesting > max_nesting) {
        s->exception_pending = true;
        raise_stack_overflow(s->ctx);
        return fail(s, "stack overflow");
      }
      atom_start = s->code.size;
      first_capture = s->capture_count;
      if (s->unicode_sets) {
        s->nesting--;  // the class counts its own nesting
        if (parse_class_v(s, backward)) return -1;
        break;
      }
      if (parse_class(s, backward)) return -1;
      s->nesting--;
      break;
    case '\\': {
      const int next = s->ptr + 1 < s->end ? s->ptr[1] : -1;
      if (next == 'b' || next == 'B') {
        s->ptr += 2;
        emit_op(s, next == 'b' ? regexp_op::at_word_edge : regexp_op::not_word_edge);
        return 0;
      }
      if (next >= '1' && next <= '9') {
        const uint8_t* p = s->ptr + 1;
        const uint32_t n = parse_count(&p);
        if (n >= static_cast<uint32_t>(s->capture_count) && n >= static_cast<uint32_t>(total_captures(s))) {
          if (s->unicode) return fail(s, "back reference out of range in regular expression");
          // Legacy: an octal escape, or the digit 8 or 9 itself.
          p = s->ptr + 1;
          uint32_t v = 0;
          if (*p >= '8') {
            v = *p++;
          } else {
            while (*p >= '0' && *p <= '7' && v * 8 + static_cast<uint32_t>(*p - '0') <= 0377) {
              v = v * 8 + static_cast<uint32_t>(*p++ - '0');
            }
          }
          s->ptr = p;
          atom_start = s->code.size;
          first_capture = s->capture_count;
          if (backward) emit_op(s, regexp_op::step_back);
          emit_char(s, s->ignore_case ? regexp_canonicalize(v, false) : v);
          if (backward) emit_op(s, regexp_op::step_back);
          break;
        }
        s->ptr = p;
        atom_start = s->code.size;
        first_capture = s->capture_count;
        emit_op(s, backward ? regexp_op::backref_backward : regexp_op::backref_forward);
        emit_byte(s, static_cast<int>(n));
        break;
      }
      if (s->unicode_sets && (next == 'p' || next == 'P')) {
        // A property may be one of strings.
        atom_start = s->code.size;
        first_capture = s->capture_count;
        s->ptr++;
        if (parse_class_v(s, backward)) return -1;
        break;
      }
      if (next == '0' && s->unicode && s->ptr + 2 < s->end && is_digit(s->ptr[2])) {
        return fail(s, "invalid decimal escape in regular expression");
      }
      if (next == 'k' && (s->unicode || has_named_groups(s))) {
        if (s->ptr[2] != '<') return fail(s, "expecting group name");
        char name[group_name_buffer_size];
        const uint8_t* q = s->ptr + 3;
        if (parse_group_name(s, name, &q)) return fail(s, "invalid group name");
        // Groups sharing the name sit in different alternatives, so at most
        // one has a value: a reference to each of them (an unset group
        // matches the empty text) refers to that one.
        uint8_t groups[regexp_max_captures];
        const int count = scan_captures(s, name, groups);
        if (count == 0) return fail(s, "group name not defined");
        s->ptr = q;
        atom_start = s->code.size;
        first_capture = s->capture_count;
        for (int i = 0; i < count; i++) {
          emit_op(s, backward ? regexp_op::backref_backward : regexp_op::backref_forward);
          emit_byte(s, groups[i]);
        }
        break;
      }
      goto literal;
    }
    default:
    literal: {
      char_set cs;
      char_set_init(&cs, runtime_realloc, s->ctx->rt);
      const int atom = get_class_atom(s, &cs, &s->ptr, false);
      atom_start = s->code.size;
      first_capture = s->capture_count;
      int r = 0;
      if (atom == class_escape) {
        r = emit_class(s, &cs, false, backward);
      } else if (atom >= 0) {
        if (backward) emit_op(s, regexp_op::step_back);
        emit_char(s, s->ignore_case ? regexp_canonicalize(static_cast<uint32_t>(atom), s->unicode)
                                    : static_cast<uint32_t>(atom));
        if (backward) emit_op(s, regexp_op::step_back);
      }
      char_set_free(&cs);
      if (atom < 0 || r) return -1;
      break;
    }
  }

  // A quantifier after a quantifiable atom.
  if (atom_start < 0 || s->ptr >= s->end) return 0;
  uint32_t min;
  uint32_t max;
  switch (*s->ptr) {
    case '*': min = 0; max = regexp_repeat_infinity; s->ptr++; break;
    case '+': min = 1; max = regexp_repeat_infinity; s->ptr++; break;
    case '?': min = 0; max = 1; s->ptr++; break;
    case '{': {
      bool error;
      if (!parse_braced_count(s, &s->ptr, &min, &max, &error)) return error ? -1 : 0;
      if (max < min) return fail(s, "invalid repetition count");
      break;
    }
    default:
      return 0;
  }
  bool greedy = true;
  if (s->ptr < s->end && *s->ptr == '?') {
    s->ptr++;
    greedy = false;
  }
  return quantify(s, atom_start, first_capture, min, max, greedy);
}

int parse_alternative(parser* s, bool backward) {
  const int start = s->code.size;
  while (s->ptr < s->end && *s->ptr != '|' && *s->ptr != ')') {
    const int term_start = s->code.size;
    if (parse_term(s, backward)) return -1;
    if (s->code.error) return fail_out_of_memory(s);
    // Backwards, each term runs before the terms already parsed.
    if (backward) std::rotate(s->code.data + start, s->code.data + term_start, s->code.data + s->code.size);
  }
  return 0;
}

int parse_disjunction(parser* s, bool backward) {
  const int start = s->code.size;
  // The path to the named groups inside: this disjunction, its alternative.
  const int depth = entry_count<alternative_step>(s->path);
  append_entry(s->path, alternative_step{++s->disjunction_count, 0});
  if (s->path.error) return fail_out_of_memory(s);
  if (parse_alternative(s, backward)) return -1;
  while (s->ptr < s->end && *s->ptr == '|') {
    s->ptr++;
    alternative_step step = entry_at<alternative_step>(s->path, depth);
    step.alternative++;
    set_entry(s->path, depth, step);
    const int len = s->code.size - start;
    if (!insert_gap(s, start, 5)) return fail_out_of_memory(s);
    s->code.data[start] = static_cast<uint8_t>(regexp_op::fork_next_first);
    regexp_put_u32(s->code.data + start + 1, static_cast<uint32_t>(len + 5));
    const int pos = emit_op_u32(s, regexp_op::jump, 0);
    if (parse_alternative(s, backward)) return -1;
    patch_u32(s, pos, static_cast<uint32_t>(s->code.size - (pos + 4)));
  }
  s->path.size = depth * static_cast<int>(sizeof(alternative_step));
  return s->code.error ? fail_out_of_memory(s) : 0;
}

// The deepest nesting of counters and positions the code needs.
int stack_depth(const uint8_t* code, int length) {
  int depth = 0;
  int max_depth = 0;
  for (int pos = 0; pos < length; pos += regexp_instruction_size(code + pos)) {
    switch (static_cast<regexp_op>(code[pos])) {
      case regexp_op::push_count: case regexp_op::push_position:
        if (++depth > max_depth) max_depth = depth;
        break;
      case regexp_op::pop_count: case regexp_op::loop_if_advanced:
        depth--;
        break;
      default:
        break;
    }
  }
  return max_depth;
}

// ---- Search aids, made from the finished code ----

// Line terminators split the dot's characters into these inclusive ranges.
constexpr uint32_t dot_ranges[] = {0, 0x09, 0x0B, 0x0C, 0x0E, 0x2027, 0x202A, 0xFFFFFFFF};

// The number of inclusive ranges a one-character test accepts, -1 when the
// instruction is no such test. The ranges are in the space the test compares
// in: canonical forms under ignore case (line terminators are their own
// canonical forms and no other character's).
int test_range_count(const uint8_t* pc) {
  switch (static_cast<regexp_op>(pc[0])) {
    case regexp_op::lit16: case regexp_op::lit32: case regexp_op::any_char: return 1;
    case regexp_op::any_but_eol: return 4;
    case regexp_op::class16: case regexp_op::class32: return regexp_get_u16(pc + 1);
    default: return -1;
  }
}

// Range `i` of such a test, ascending with `i`.
void test_range(const uint8_t* pc, int i, uint32_t* low, uint32_t* high) {
  switch (static_cast<regexp_op>(pc[0])) {
    case regexp_op::lit16: *low = *high = regexp_get_u16(pc + 1); return;
    case regexp_op::lit32: *low = *high = regexp_get_u32(pc + 1); return;
    case regexp_op::any_but_eol: *low = dot_ranges[2 * i]; *high = dot_ranges[2 * i + 1]; return;
    case regexp_op::class16: {
      const uint8_t* r = pc + 3 + 4 * i;
      *low = regexp_get_u16(r);
      *high = regexp_get_u16(r + 2);
      // A 16-bit class whose last range ends at 0xFFFF is open to the top.
      if (*high == 0xFFFF && i == regexp_get_u16(pc + 1) - 1) *high = 0xFFFFFFFF;
      return;
    }
    case regexp_op::class32: {
      const uint8_t* r = pc + 3 + 8 * i;
      *low = regexp_get_u32(r);
      *high = regexp_get_u32(r + 4);
      return;
    }
    default: *low = 0; *high = 0xFFFFFFFF; return;
  }
}

bool tests_disjoint(const uint8_t* a, const uint8_t* b) {
  const int a_count = test_range_count(a);
  const int b_count = test_range_count(b);
  int i = 0;
  int j = 0;
  while (i < a_count && j < b_count) {
    uint32_t a_low, a_high, b_low, b_high;
    test_range(a, i, &a_low, &a_high);
    test_range(b, j, &b_low, &b_high);
    if (a_high < b_low) {
      i++;
    } else if (b_high < a_low) {
      j++;
    } else {
      return false;
    }
  }
  return true;
}

// Makes a greedy simple repeat possessive where giving a pass back cannot
// lead to a match: what follows it (past group marks and jumps) accepts,
// which drops every pending alternative, or tests one character that the
// body's first test refuses, while any shorter count leaves a character the
// body's first test took.
void make_repeats_possessive(uint8_t* code, int length) {
  constexpr int max_hops = 16;
  for (int pos = 0; pos < length; pos += regexp_instruction_size(code + pos)) {
    uint8_t* pc = code + pos;
    if (static_cast<regexp_op>(pc[0]) != regexp_op::greedy_simple_repeat) continue;
    const uint8_t* body = pc + 17;
    if (test_range_count(body) < 0) continue;
    const uint8_t* next = body + regexp_get_u32(pc + 1);
    for (int hop = 0; hop < max_hops && next >= code && next < code + length; hop++) {
      const auto op = static_cast<regexp_op>(next[0]);
      if (op == regexp_op::capture_open || op == regexp_op::capture_close) {
        next += 2;
      } else if (op == regexp_op::jump) {
        next += 5 + regexp_get_i32(next + 1);
      } else {
        break;
      }
    }
    if (next < code || next >= code + length) continue;
    if (static_cast<regexp_op>(next[0]) == regexp_op::accept ||
        (test_range_count(next) >= 0 && tests_disjoint(body, next))) {
      pc[0] = static_cast<uint8_t>(regexp_op::possessive_simple_repeat);
    }
  }
}

// The canonical forms of the characters below 256, per mode.
const uint32_t* latin1_canonical_forms(bool unicode) {
  struct table {
    uint32_t forms[256];
    explicit table(bool u) {
      for (uint32_t c = 0; c < 256; c++) forms[c] = regexp_canonicalize(c, u);
    }
  };
  static const table legacy(false);
  static const table folded(true);
  return unicode ? folded.forms : legacy.forms;
}

// Adds to `bits` the characters below 256 that the test at `pc` accepts;
// sets `*high` when a character of 256 or more may pass it.
void add_first_test(const uint8_t* pc, const uint32_t* forms, uint8_t bits[32], bool* high) {
  const int count = test_range_count(pc);
  for (int i = 0; i < count; i++) {
    uint32_t low, high_end;
    test_range(pc, i, &low, &high_end);
    if (high_end >= 256) *high = true;
    if (forms || low >= 256) continue;
    for (uint32_t c = low; c <= high_end && c < 256; c++) bits[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
  }
  if (!forms) return;
  // Under ignore case a character passes when its canonical form does; a
  // character of 256 or more may fold into any range.
  *high = true;
  for (uint32_t c = 0; c < 256; c++) {
    const uint32_t form = forms[c];
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      uint32_t low, high_end;
      test_range(pc, mid, &low, &high_end);
      if (form < low) {
        hi = mid - 1;
      } else if (form > high_end) {
        lo = mid + 1;
      } else {
        bits[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
        break;
      }
    }
  }
}

// The characters a match can begin with, from every path out of the start
// of `code` (the search prefix excluded) to its first character test.
// Zero-width tests and look-aheads are passed over, so the set may be larger
// than needed, never smaller. False when some path reaches the end of the
// match, a mode change, a back reference or a fork too many before it tests
// a character: every position is then a candidate.
bool first_characters(JSContext* ctx, const uint8_t* code, int length, bool ignore_case, bool unicode,
                      uint8_t bits[32], bool* high) {
  constexpr int max_branches = 64;
  constexpr int max_steps = 4096;
  auto* seen = static_cast<uint8_t*>(rt_alloc_zeroed(ctx->rt, static_cast<size_t>(length) / 8 + 1));
  if (!seen) return false;
  const uint32_t* forms = ignore_case ? latin1_canonical_forms(unicode) : nullptr;
  int pending[max_branches];
  int pending_count = 0;
  pending[pending_count++] = 0;
  int steps = 0;
  bool ok = true;
  auto branch = [&](int target) {
    if (pending_count == max_branches) {
      ok = false;
    } else {
      pending[pending_count++] = target;
    }
  };
  while (ok && pending_count > 0) {
    int pos = pending[--pending_count];
    while (ok) {
      if (pos < 0 || pos >= length || ++steps > max_steps) {
        ok = false;
        break;
      }
      if (seen[pos >> 3] & (1 << (pos & 7))) break;  // explored from there already
      seen[pos >> 3] |= static_cast<uint8_t>(1 << (pos & 7));
      const uint8_t* pc = code + pos;
      const auto op = static_cast<regexp_op>(pc[0]);
      if (test_range_count(pc) >= 0) {
        add_first_test(pc, forms, bits, high);
        break;
      }
      switch (op) {
        case regexp_op::at_line_begin: case regexp_op::at_line_end: case regexp_op::at_word_edge:
        case regexp_op::not_word_edge: case regexp_op::capture_open: case regexp_op::capture_close:
        case regexp_op::capture_clear: case regexp_op::push_count: case regexp_op::push_position:
        case regexp_op::pop_count:
          pos += regexp_instruction_size(pc);
          break;
        case regexp_op::jump: case regexp_op::loop_if_advanced:
        case regexp_op::assert_ahead: case regexp_op::assert_not_ahead:
          pos += 5 + regexp_get_i32(pc + 1);
          break;
        case regexp_op::fork_jump_first: case regexp_op::fork_next_first: case regexp_op::count_down_jump:
          branch(pos + 5 + regexp_get_i32(pc + 1));
          pos += 5;
          break;
        case regexp_op::greedy_simple_repeat: case regexp_op::possessive_simple_repeat:
          if (regexp_get_u32(pc + 5) == 0) branch(pos + 17 + static_cast<int>(regexp_get_u32(pc + 1)));
          pos += 17;
          break;
        default:
          ok = false;
          break;
      }
    }
  }
  rt_free(ctx->rt, seen);
  return ok;
}

// Whether a failed attempt of the search body at `body` rules out every
// start inside the run its leading repeat took: the body begins, past group
// starts and zero-width tests, with a possessive repeat of one test and no
// upper bound, and nothing reads the captures back. Any later start in the
// run then reaches the same position after the repeat, with the same state.
bool leading_run_skips(const uint8_t* body, int length) {
  int pos = 0;
  while (pos < length) {
    const auto op = static_cast<regexp_op>(body[pos]);
    if (op == regexp_op::capture_open || op == regexp_op::at_line_begin || op == regexp_op::at_line_end ||
        op == regexp_op::at_word_edge || op == regexp_op::not_word_edge) {
      pos += regexp_instruction_size(body + pos);
      continue;
    }
    break;
  }
  if (pos >= length || static_cast<regexp_op>(body[pos]) != regexp_op::possessive_simple_repeat) return false;
  const uint8_t* repeat = body + pos;
  const uint8_t* test = repeat + 17;
  if (regexp_get_u32(repeat + 9) != regexp_repeat_infinity || test_range_count(test) < 0 ||
      static_cast<regexp_op>(test[regexp_instruction_size(test)]) != regexp_op::accept) {
    return false;
  }
  for (int at = 0; at < length; at += regexp_instruction_size(body + at)) {
    const auto op = static_cast<regexp_op>(body[at]);
    if (op == regexp_op::backref_forward || op == regexp_op::backref_backward) return false;
  }
  return true;
}

// Puts a `start_filter` before the search prefix of `s->code` when the first
// characters of a match are known. False after an allocation failure.
bool add_start_filter(parser* s) {
  constexpr int prefix_size = 11;
  const int body = regexp_header_size + prefix_size;
  uint8_t bits[32] = {};
  bool high = false;
  const int length = s->code.size - body;
  if (!first_characters(s->ctx, s->code.data + body, length, s->ignore_case, s->unicode, bits, &high)) {
    return true;
  }
  int count = 0;
  int chars[2] = {0, 0};
  for (int c = 0; c < 256; c++) {
    if (bits[c >> 3] & (1 << (c & 7))) {
      if (count < 2) chars[count] = c;
      count++;
    }
  }
  if (count == 256 && high) return true;  // every character: nothing to skip
  int flags = high ? regexp_filter_high : 0;
  if (count == 1) flags |= regexp_filter_one;
  if (count == 2) flags |= regexp_filter_two;
  if (leading_run_skips(s->code.data + body, length)) flags |= regexp_filter_skip_run;
  if (!insert_gap(s, regexp_header_size, regexp_filter_size)) return false;
  uint8_t* p = s->code.data + regexp_header_size;
  p[0] = static_cast<uint8_t>(regexp_op::start_filter);
  p[1] = static_cast<uint8_t>(flags);
  p[2] = static_cast<uint8_t>(chars[0]);
  p[3] = static_cast<uint8_t>(chars[1]);
  std::memcpy(p + 4, bits, sizeof bits);
  return true;
}

}  // namespace

int parse_escape(const uint8_t** pp, escape_mode mode) {
  const uint8_t* p = *pp;
  int c = *p++;
  switch (c) {
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'v': c = '\v'; break;
    case 'x': case 'u': {
      if (*p == '{' && mode != escape_mode::plain) {
        p++;
        uint32_t v = 0;
        int digits = 0;
        for (int h; (h = hex_value(*p)) >= 0; p++, digits++) {
          v = v * 16 + static_cast<uint32_t>(h);
          if (v > 0x10FFFF) return -1;
        }
        if (digits == 0 || *p != '}') return -1;
        p++;
        c = static_cast<int>(v);
        break;
      }
      const int count = c == 'x' ? 2 : 4;
      uint32_t v = 0;
      for (int i = 0; i < count; i++) {
        const int h = hex_value(p[i]);
        if (h < 0) return -1;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      p += count;
      if (c == 'u' && mode == escape_mode::unicode && v >= 0xD800 && v < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
        uint32_t low = 0;
        int i = 0;
        for (; i < 4; i++) {
          const int h = hex_value(p[2 + i]);
          if (h < 0) break;
          low = low * 16 + static_cast<uint32_t>(h);
        }
        if (i == 4 && low >= 0xDC00 && low < 0xE000) {
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
      }
      c = static_cast<int>(v);
      break;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      c -= '0';
      if (mode == escape_mode::unicode) {
        if (c != 0 || is_digit(*p)) return -1;
        break;
      }
      if (*p >= '0' && *p <= '7') {
        c = c * 8 + (*p++ - '0');
        if (c < 040 && *p >= '0' && *p <= '7') c = c * 8 + (*p++ - '0');
      }
      break;
    default:
      return -2;
  }
  *pp = p;
  return c;
}

uint8_t* regexp_compile(JSContext* ctx, const uint8_t* pattern, size_t length, int flags, int* program_length,
                        char message[regexp_message_size]) {
  *program_length = 0;
  message[0] = '\0';
  parser s{};
  s.ctx = ctx;
  s.unicode = flags & (regexp_unicode | regexp_unicode_sets);
  s.unicode_sets = flags & regexp_unicode_sets;
  s.ignore_case = flags & regexp_ignore_case;
  s.multiline = flags & regexp_multiline;
  s.dot_all = flags & regexp_dot_all;
  s.capture_count = 1;
  s.total_capture_count = -1;
  s.has_named_groups = -1;
  byte_buffer::init(&s.code, ctx->rt);
  byte_buffer::init(&s.group_names, ctx->rt);
  byte_buffer::init(&s.path, ctx->rt);
  byte_buffer::init(&s.paths, ctx->rt);
  byte_buffer::init(&s.named, ctx->rt);
  // A NUL-terminated copy: the readers look one or two bytes ahead.
  auto* text = static_cast<uint8_t*>(rt_alloc(ctx->rt, length + 4));
  int r = 0;
  if (!text) {
    r = fail_out_of_memory(&s);
  } else {
    if (length) std::memcpy(text, pattern, length);
    std::memset(text + length, 0, 4);
    s.start = text;
    s.ptr = text;
    s.end = text + length;
    const int more_flags = (flags >> 8) & ((regexp_has_indices | regexp_unicode_sets) >> 8);
    const int header_flags = (flags & 0x3F) | (s.unicode ? regexp_unicode : 0) | (more_flags ? regexp_more_flags : 0);
    uint8_t header[regexp_header_size] = {static_cast<uint8_t>(header_flags), 0, 0, 0, 0, 0, 0};
    (void)s.code.append(header, sizeof header);
    if (!(flags & regexp_sticky)) {
      // The search: try here first, else skip one character and try again.
      emit_op_u32(&s, regexp_op::fork_jump_first, 6);
      emit_op(&s, regexp_op::any_char);
      emit_op_u32(&s, regexp_op::jump, static_cast<uint32_t>(-11));
    }
    emit_op(&s, regexp_op::capture_open);
    emit_byte(&s, 0);
    r = parse_disjunction(&s, false);
    if (r == 0) {
      emit_op(&s, regexp_op::capture_close);
      emit_byte(&s, 0);
      emit_op(&s, regexp_op::accept);
      if (s.ptr < s.end) r = fail(&s, "extraneous characters at the end");
    }
    if (r == 0 && (s.code.error || s.group_names.error)) r = fail_out_of_memory(&s);
    if (r == 0) {
      make_repeats_possessive(s.code.data + regexp_header_size, s.code.size - regexp_header_size);
      if (!(flags & regexp_sticky) && !add_start_filter(&s)) r = fail_out_of_memory(&s);
    }
    if (r == 0) {
      const int code_length = s.code.size - regexp_header_size;
      const int depth = stack_depth(s.code.data + regexp_header_size, code_length);
      if (depth > regexp_max_stack_depth) {
        r = fail(&s, "too many imbricated quantifiers");
      } else {
        s.code.data[regexp_header_capture_count] = static_cast<uint8_t>(s.capture_count);
        s.code.data[regexp_header_stack_depth] = static_cast<uint8_t>(depth);
        regexp_put_u32(s.code.data + regexp_header_code_length, static_cast<uint32_t>(code_length));
        if (s.group_names.size > s.capture_count - 1) {
          s.code.data[regexp_header_flags] |= regexp_named_groups;
          (void)s.code.append(s.group_names.data, static_cast<size_t>(s.group_names.size));
        }
        if (more_flags) (void)s.code.append_byte(static_cast<uint8_t>(more_flags));
        if (s.code.error) r = fail_out_of_memory(&s);
      }
    }
    rt_free(ctx->rt, text);
  }
  s.group_names.release();
  s.path.release();
  s.paths.release();
  s.named.release();
  if (r) {
    s.code.release();
    std::memcpy(message, s.message, regexp_message_size - 1);
    message[regexp_message_size - 1] = '\0';
    if (s.exception_pending) *program_length = -1;
    return nullptr;
  }
  *program_length = s.code.size;
  return s.code.data;
}

}  // namespace vjs
