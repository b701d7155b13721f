// Parsing selectors into chains of compound selectors.
#include <cstring>
#include <new>
#include <string_view>

#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/css/style_prop_list.h"
#include "html/values/eval_conduit.h"
#include "html/dom/names.h"
#include "html/dom/state_names.h"
#include "tool/block_pool.h"
#include "tool/utf8.h"

// Under the address checker the unwritten end of a shared selector text
// block is poisoned, so a read past a rule's own text is reported.
#if defined(__SANITIZE_ADDRESS__)
#define VORLIX_TEXT_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLIX_TEXT_POISONING 1
#endif
#endif
#ifdef VORLIX_TEXT_POISONING
#include <sanitizer/asan_interface.h>
// n counts bytes, not characters, so callers multiply by sizeof(char16_t).
#define VORLIX_POISON_TEXT(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VORLIX_UNPOISON_TEXT(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// The arguments are still evaluated and cast to void, which keeps them used in builds without the
// checker.
#define VORLIX_POISON_TEXT(p, n) ((void)(p), (void)(n))
#define VORLIX_UNPOISON_TEXT(p, n) ((void)(p), (void)(n))
#endif

namespace html {

namespace {

// Turns selector text from a css_scanner into style_def chains, held by the rightmost compound and
// linked through left to the earlier ones. parse_selector_list() calls selector() for each
// comma-separated part, which calls compound() for each compound; that fills in the tag, id,
// conditions, state bits and rare tests. The functions share one scanner position, so each must
// push back a token it does not own before returning. An unknown or malformed piece makes the
// whole selector fail, and in a list it drops the selectors already read. Selector texts go to a
// selector_text_store when the caller supplies one.
tool::string narrow(tool::wchars w) { return tool::to_utf8(w); }

bool equals(tool::wchars w, const char* s) {
  int32_t n = int32_t(std::strlen(s));
  if (w.size() != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (w.start[i] != char16_t(s[i])) return false;
  return true;
}

int32_t register_tag_name(tool::wchars name) {
  tool::string n = narrow(name);
  return effective_name_id(tag_id(n.c_str(), n.length()));
}

int32_t register_attribute(tool::wchars name) {
  // A sheet tests a few attributes over and over: names of up to eight
  // ASCII characters keep their id here, per thread (an attribute's id
  // never changes once given). Others take the locked registry.
  uint64_t packed = 0;
  // Empty names are kept out, so a packed value of 0, which marks an unused slot, is never looked
  // up.
  bool plain = name.size() > 0 && name.size() <= 8;
  for (int32_t i = 0; plain && i < name.size(); ++i) {
    plain = name.start[i] > 0 && name.start[i] < 0x80;
    // The first character goes to the lowest byte: "id" packs to 0x6469. As a zero character is
    // refused, names of different lengths cannot pack to the same value.
    packed |= uint64_t(name.start[i] & 0x7F) << (8 * i);
  }
  if (!plain) return attribute_id_str(narrow(name));
  struct recent_attribute {
    uint64_t packed;
    int32_t id;
  };
  static thread_local recent_attribute recent[32];
  // The shift keeps the top 5 bits of the product, an index from 0 to 31. Names that share a slot
  // replace each other, so the full packed value is compared before the id is used.
  recent_attribute& r = recent[(packed * 0x9E3779B97F4A7C15ull) >> 59];
  if (r.packed == packed) return r.id;
  const int32_t id = attribute_id_str(narrow(name));
  r = recent_attribute{packed, id};
  return id;
}

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// an+b text (white space already allowed anywhere between the parts).
bool parse_nth(tool::wchars raw, nth_test& out) {
  std::u16string s;
  for (char16_t c : raw)
    if (!is_space(c)) s += char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // The keywords are shorthands: odd is 2n+1 and even is 2n+0.
  if (s == u"odd") {
    out = nth_test{2, 1, true};
    return true;
  }
  if (s == u"even") {
    out = nth_test{2, 0, true};
    return true;
  }
  size_t i = 0;
  bool negative = false;
  // The sign is taken off first because it may stand before a bare n: "-n+3" has no digits ahead
  // of the n and gives a = -1, b = 3.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  auto read_number = [&](int32_t& v) {
    size_t start = i;
    int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + (s[i++] - '0');
      if (n > 0x7FFFFFFF) return false;
    }
    v = int32_t(n);
    return i > start;
  };
  int32_t k = 0;
  bool has_number = read_number(k);
  // A number alone names one position: "5" becomes a = 0, b = 5. A lone sign or empty text has no
  // number and is refused.
  if (i == s.size()) {
    if (!has_number) return false;
    out = nth_test{0, negative ? -k : k, true};
    return true;
  }
  if (s[i] != 'n') return false;
  ++i;
  int32_t a = has_number ? k : 1;
  if (negative) a = -a;
  int32_t b = 0;
  if (i < s.size()) {
    bool minus = s[i] == '-';
    if (s[i] != '+' && !minus) return false;
    ++i;
    // After the sign there must be digits and then the end, so "2n+" and "2n+1x" are both refused.
    if (!read_number(b) || i != s.size()) return false;
    if (minus) b = -b;
  }
  out = nth_test{a, b, true};
  return true;
}

// Parser state for one selector or one comma-separated list. The bool methods return false to
// reject the selector; they may have consumed tokens and partly filled the compound by then, so
// selector() discards the chain.
class selector_parser {
 public:
  selector_parser(css_scanner& s, selector_text_store* t) : scanner(s), texts(t) {}

  // Most compounds test one class or attribute: the first condition gets
  // a block of one place, later ones grow it.
  static void add_condition(style_def& c, attribute_condition&& cond) {
    if (c.conditions.capacity() == 0) (void)c.conditions.reserve(1);
    c.conditions.push(std::move(cond));
  }

  // `text` into the shared blocks of a sheet reader, else into its own.
  void keep(tool::wchars text, selector_source& out) {
    if (texts)
      texts->keep(text, out);
    else
      out = selector_source::own(text);
  }

  // The token is consumed whether it matches or not, so a caller cannot try another token after a
  // false result.
  bool expect(int token, bool skip_white) { return scanner.selector_token(skip_white, false) == token; }

  // "(" identifier ")" with white space allowed inside.
  bool parenthesised_name(tool::ustring& out) {
    if (!expect('(', false)) return false;
    if (scanner.selector_token(true, false) != T_NAME) return false;
    // Copied before the closing parenthesis is read, since reading another token can replace the
    // scanner's text.
    out = tool::ustring(scanner.token_text());
    return expect(')', true);
  }

  // Reads what follows "[": a name alone, or a name, an operator and a value. For a name alone, op
  // stays at the default of attribute_condition.
  bool attribute(style_def& c) {
    if (scanner.selector_token(true, false) != T_NAME) return false;
    attribute_condition cond;
    cond.attribute = register_attribute(scanner.token_text());
    int t = scanner.selector_token(true, false);
    if (t == ']') {
      add_condition(c, std::move(cond));
      return true;
    }
    switch (t) {
      case '=': cond.op = OP_EQUALS; break;
      case T_EQUALS: cond.op = OP_EQUALS_IGNORE_CASE; break;
      case T_INCLUDES: cond.op = OP_WORD; break;
      case T_MODULO_MATCH: cond.op = OP_WORD_IGNORE_CASE; break;
      case T_DASH_MATCH: cond.op = OP_DASH; break;
      case T_PREFIX_MATCH: cond.op = OP_PREFIX; break;
      case T_SUFFIX_MATCH: cond.op = OP_SUFFIX; break;
      case T_SUBSTRING_MATCH: cond.op = OP_SUBSTRING; break;
      default: return false;
    }
    t = scanner.selector_token(true, false);
    if (t != T_NAME && t != T_STRING && t != T_INTEGER) return false;
    // The value has to be stored before "]" is read, because token_text() belongs to the current
    // token.
    keep(scanner.token_text(), cond.value);
    if (!expect(']', true)) return false;
    add_condition(c, std::move(cond));
    return true;
  }

  // Names from the state table are tried first and become mask bits; the rest become attribute
  // conditions or rare tests. A name known to neither returns false and so rejects the selector.
  bool pseudo_class(style_def& c, tool::wchars name_w, int not_depth) {
    // Every known name is short ASCII: anything else is unknown.
    constexpr int32_t longest_name = 32;
    char bytes[longest_name];
    if (name_w.size() > longest_name) return false;
    for (int32_t i = 0; i < name_w.size(); ++i) {
      if (name_w.start[i] == 0 || name_w.start[i] >= 0x80) return false;
      bytes[i] = char(name_w.start[i]);
    }
    const tool::chars name(bytes, name_w.size());
    if (const state_name_row* r = find_state_name(name, STATE_USE_PSEUDO_CLASS)) {
      // Bits are added first and the row's opposites removed after, so a later pseudo-class
      // overrides a conflicting earlier one in the same compound.
      c.state_mask[0] = (c.state_mask[0] | r->bits.low) & ~r->clears.low;
      c.state_mask[1] = (c.state_mask[1] | r->bits.high) & ~r->clears.high;
      return true;
    }
    auto is = [&](const char* s) { return name.equals(tool::chars::from_cstr(s)); };
    if (is("link")) {
      add_condition(c, attribute_condition{ATTR_HREF, {}, OP_PRESENT});
      return true;
    }
    if (is("placeholder-shown")) {
      // An empty text box that has a prompt to show: editors keep :empty.
      c.state_mask[0] |= STATE_EMPTY;
      add_condition(c, attribute_condition{attribute_id("placeholder"), {}, OP_PRESENT});
      return true;
    }
    if (is("first-child")) {
      // Stored as 0n+1, so one position test serves :first-child and :nth-child() alike.
      c.ensure_rare().nth = nth_test{0, 1, true};
      return true;
    }
    if (is("last-child")) {
      c.ensure_rare().nth_last = nth_test{0, 1, true};
      return true;
    }
    if (is("nth-child") || is("nth-last-child")) {
      if (!expect('(', false)) return false;
      // The argument is taken as raw text, because an+b is read by parse_nth() and not from
      // selector tokens.
      tool::wchars raw = scanner.scan_until(u")");
      // scan_until answers empty both for "()" and for a missing ')'.
      nth_test t;
      // parse_nth() refuses empty text, so both of those cases reject the selector here.
      if (!parse_nth(raw, t)) return false;
      (is("nth-child") ? c.ensure_rare().nth : c.ensure_rare().nth_last) = t;
      return true;
    }
    // The assignment sets the flag and yields 1, which is returned as success; the four tests
    // below do the same.
    if (is("only-child")) return (c.ensure_rare().only_child = 1);
    if (is("first-of-type")) return (c.ensure_rare().first_of_type = 1);
    if (is("last-of-type")) return (c.ensure_rare().last_of_type = 1);
    if (is("only-of-type")) return (c.ensure_rare().only_of_type = 1);
    if (is("has-bound-attributes")) return (c.ensure_rare().needs_bound_attributes = 1);
    // has-child-of-type asks for exactly one such child, while the other two names ask for at
    // least one. The parenthesised name is a tag, not a selector.
    if (is("has-child-of-type") || is("has-children-of-type") || is("has")) {
      tool::ustring tag;
      if (!parenthesised_name(tag)) return false;
      int32_t id = register_tag_name(tag.chars());
      (is("has-child-of-type") ? c.ensure_rare().one_child_of_type : c.ensure_rare().child_of_type) = id;
      return true;
    }
    if (is("lang") || is("theme")) {
      tool::ustring value;
      if (!parenthesised_name(value)) return false;
      (is("lang") ? c.ensure_rare().lang : c.ensure_rare().theme) = value;
      return true;
    }
    // The argument is one compound without pseudo-elements: a comma or a second compound inside
    // the parentheses makes the ")" check fail. The depth limit bounds the recursion through
    // compound().
    if (is("not")) {
      if (not_depth >= style_def::max_not_depth) return false;
      if (!expect('(', false)) return false;
      tool::handle<style_def> inner = style_def::create();
      if (!compound(*inner, false, not_depth + 1)) return false;
      if (!expect(')', true)) return false;
      compound_rare& rare = c.ensure_rare();
      // Put at the front of a list chained through left. Order does not matter, because
      // compound_matches() requires that none of them matches.
      inner->left = rare.not_list;
      rare.not_list = inner;
      return ++not_count_ <= style_def::max_compounds;
    }
    return false;
  }

  bool pseudo_element(style_def& c, tool::wchars name_w) {
    // A compound can name one pseudo-element; a second one rejects the selector.
    if (c.pseudo_element != style_def::no_pseudo_element) return false;
    if (equals(name_w, "before")) {
      c.pseudo_element = style_def::pseudo_before;
    } else if (equals(name_w, "after")) {
      c.pseudo_element = style_def::pseudo_after;
    } else if (equals(name_w, "marker")) {
      c.pseudo_element = style_def::pseudo_marker;
    } else if (equals(name_w, "shade")) {
      c.pseudo_element = style_def::pseudo_shade;
    } else if (equals(name_w, "placeholder") || equals(name_w, "-webkit-input-placeholder") ||
               equals(name_w, "-moz-placeholder") || equals(name_w, "input-placeholder") ||
               equals(name_w, "-ms-input-placeholder")) {
      // Pages write the prefixed names beside the standard one, each with
      // the same declarations: they all name the prompt.
      c.pseudo_element = style_def::pseudo_placeholder;
    } else if (equals(name_w, "mark") || equals(name_w, "highlight")) {
      if (!expect('(', false)) return false;
      for (;;) {
        int t = scanner.selector_token(true, false);
        if (t == ')') break;
        if (t == ',') continue;
        if (t != T_NAME) return false;
        tool::string mark = narrow(scanner.token_text());
        uint8_t id = mark_set::id_of(mark.chars());
        if (id) c.ensure_rare().marks.add(id);  // a duplicate or a ninth name is ignored
      }
    } else {
      return false;
    }
    return true;
  }

  // The tag's id (the written form stays in the selector text).
  static void set_tag(style_def& c, tool::wchars written) {
    // Decides how the id is found: non-ASCII names and those of 64 characters or more are
    // converted to UTF-8, ASCII names of 9 to 63 characters are looked up from the bytes gathered
    // here, and shorter ones use the cache.
    constexpr int32_t short_name = 64;
    char bytes[short_name];
    bool plain = written.size() < short_name;
    uint64_t packed = 0;
    for (int32_t i = 0; plain && i < written.size(); ++i) {
      plain = written.start[i] > 0 && written.start[i] < 0x80;
      bytes[i] = char(written.start[i]);
      // One character per byte, the first one lowest: "div" packs to 0x766964. Longer names are
      // packed only in part, but they return before the cache is used.
      if (i < 8) packed |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    }
    if (!plain) {
      tool::string name = narrow(written);
      c.tag_id = effective_name_id(tag_id(name.c_str(), name.length()));
      return;
    }
    if (written.size() > 8) {
      c.tag_id = effective_name_id(tag_id(bytes, written.size()));
      return;
    }
    // A sheet names a few tags over and over: short names keep their id
    // here. A name's id never changes once given, so entries stay valid.
    // Per thread: sheets may be read on several at once.
    struct recent_tag {
      uint64_t packed;
      int32_t id;
    };
    static thread_local recent_tag recent[64];
    recent_tag& r = recent[(packed * 0x9E3779B97F4A7C15ull) >> 58];
    // Unused slots hold 0, which is also what an empty name packs to, so a packed value of 0 never
    // counts as a hit.
    if (r.packed == packed && packed) {
      c.tag_id = r.id;
      return;
    }
    c.tag_id = effective_name_id(tag_id(bytes, written.size()));
    // The id kept is the one after effective_name_id(), so a hit needs neither of the two calls.
    r = recent_tag{packed, c.tag_id};
  }

  // Reads one compound up to white space, a combinator, a separator or ")". Only white space
  // before the first token is skipped; later white space ends the compound. It returns false when
  // nothing was read, which is how ":not()" is refused.
  bool compound(style_def& c, bool pseudo_elements_allowed, int not_depth) {
    bool read = false;
    int t = scanner.selector_token(true, false);
    if (t == '*') {
      c.tag_id = -1;
      read = true;
    } else if (t == T_NAME) {
      set_tag(c, scanner.token_text());
      read = true;
    } else {
      // The compound starts without a tag, so the token goes back for the loop below to handle.
      scanner.push_back();
    }
    for (;;) {
      t = scanner.selector_token(false, false);
      switch (t) {
        case T_CLASS_NAME:
          {
          attribute_condition cond{ATTR_CLASS, {}, OP_WORD};
          keep(scanner.token_text(), cond.value);
          add_condition(c, std::move(cond));
        }
          break;
        case T_HASH_NAME:
          c.id = tool::ustring(scanner.token_text());
          break;
        // "(x)" is a short form of an equality test on the name attribute.
        case '(': {
          if (scanner.selector_token(false, false) != T_NAME) return false;
          tool::ustring name(scanner.token_text());
          if (!expect(')', false)) return false;
          add_condition(c, attribute_condition{ATTR_NAME, selector_source::own(name.chars()), OP_EQUALS});
          break;
        }
        // "|x" is a short form of an equality test on the type attribute.
        case '|':
          if (scanner.selector_token(false, false) != T_NAME) return false;
          add_condition(c, attribute_condition{ATTR_TYPE, selector_source::own(scanner.token_text()), OP_EQUALS});
          break;
        case '[':
          if (!attribute(c)) return false;
          break;
        case T_PSEUDO: {
          // The name is read while more tokens follow: decoded text is
          // copied, a span of the sheet stays as it is.
          tool::ustring copy;
          tool::wchars name = scanner.token_text();
          if (!scanner.token_text_in_source()) {
            copy = tool::ustring(name);
            name = copy.chars();
          }
          // These two may be written with a single colon, so they are sent to the pseudo-element
          // branch before the pseudo-class names are tried.
          if (equals(name, "before") || equals(name, "after")) {
            if (!pseudo_elements_allowed || !pseudo_element(c, name)) return false;
          } else if (!pseudo_class(c, name, not_depth)) {
            return false;
          }
          break;
        }
        case T_PSEUDO_ELEMENT: {
          tool::ustring name(scanner.token_text());
          if (!pseudo_elements_allowed || !pseudo_element(c, name.chars())) return false;
          break;
        }
        case T_SPACE:
        case T_END:
          return read;
        case ')':
        case '+':
        case ',':
        case '>':
        case '{':
        case '~':
          // The token belongs to the caller: ")" ends a :not(), and the others are combinators or
          // separators that selector() handles.
          scanner.push_back();
          return read;
        default:
          return false;
      }
      read = true;
    }
  }

  // Leaves the "{" or "," unread, so that reading can go on from the separator after a bad
  // selector.
  void skip_to_separator() {
    for (;;) {
      int t = scanner.selector_token(false, false);
      if (t == T_END) return;
      if (t == '{' || t == ',') {
        scanner.push_back();
        return;
      }
    }
  }

  // none means that the input ended before a selector began, as opposed to one that was begun and
  // rejected.
  enum class status { ok, none, failed };

  status selector(tool::handle<style_def>& out) {
    out = nullptr;
    const char16_t* begin = nullptr;
    int t = scanner.selector_token(true, false);
    if (t == T_END) return status::none;
    scanner.push_back();
    begin = scanner.position();
    int32_t line = scanner.line();
    tool::handle<style_def> current;
    int32_t count = 0;
    // Counted compound by compound while each is still in the cache.
    specificity counted;
    t = scanner.selector_token(true, false);
    // A leading ">" has no compound on its left, so one that asks only for the root state is made
    // up. In "> li" the li must then be a child of the scope root.
    if (t == '>') {
      current = style_def::create();
      current->state_mask[1] = STATE2_ROOT;
      current->child_depth = 1;
      ++count;
    } else {
      scanner.push_back();
    }
    for (;;) {
      t = scanner.selector_token(false, false);
      switch (t) {
        case T_SPACE:
          continue;
        case '>':
          if (!current) return fail();
          // Repeated signs add up: "a > > b" gives a child_depth of 2, and match() then tests a on
          // the grandparent of b.
          ++current->child_depth;
          continue;
        case '+':
        case '~':
          if (!current) return fail();
          current->sibling_combinator = t == '+' ? 1 : 2;
          continue;
        case '(':
        case '*':
        case '[':
        case T_NAME:
        case T_HASH_NAME:
        case T_PSEUDO:
        case T_PSEUDO_ELEMENT:
        case T_CLASS_NAME: {
          scanner.push_back();
          // Bounds the length of the chain; the made-up compound of a leading ">" counts as well.
          if (++count > style_def::max_compounds) return fail();
          tool::handle<style_def> c = style_def::create();
          // The chain so far hangs from the new compound, its combinator already set, so current
          // is always the rightmost one.
          c->left = std::move(current);
          if (!compound(*c, true, 0)) return fail();
          c->add_compound_specificity(counted);
          current = std::move(c);
          continue;
        }
        case ',':
        case '{':
          scanner.push_back();
          break;
        case T_END:
          break;
        default:
          return fail();
      }
      break;
    }
    // A separator or the end came before any compound. The separator is already pushed back, so
    // there is nothing to skip and fail() is not needed.
    if (!current) return status::failed;
    // The line, specificity and text describe the whole selector and are set on its rightmost
    // compound only.
    current->line = line;
    current->cached_specificity = counted;
    current->specificity_known = true;
    const char16_t* end = scanner.position();
    while (end > begin && is_space(end[-1])) --end;
    const tool::wchars text(begin, end);
    keep(text, current->selector_text);
    out = std::move(current);
    return status::ok;
  }

  status fail() {
    skip_to_separator();
    return status::failed;
  }

  css_scanner& scanner;
  selector_text_store* texts;
  // Counts :not() compounds, nested ones included, over the parser's whole life. It is not reset
  // between selectors, so a comma-separated list shares one limit.
  int32_t not_count_ = 0;
};

}  // namespace

void* style_def::operator new(size_t size) {
  void* p = tool::pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void style_def::operator delete(void* p, size_t size) { tool::pool_free(p, size); }

const compound_rare style_def::no_rare;

style_def::style_def() = default;

// The block is allocated at the first rare test. For a compound without any, rare_ stays null and
// compound_matches() skips the rare tests; the destructor frees the block.
compound_rare& style_def::ensure_rare() {
  if (!rare_) rare_ = new compound_rare();
  return *rare_;
}

style_def::~style_def() {
  delete rare_;
  // Release long left chains iteratively.
  tool::handle<style_def> next = std::move(left);
  // A count of 1 means that just this handle keeps the compound alive. Its left link is moved out
  // before it is released, so its own destructor finds no chain to recurse into. A shared compound
  // ends the loop, as its other holders still need the rest.
  while (next && next->ref_count() == 1) {
    tool::handle<style_def> after = std::move(next->left);
    next = std::move(after);
  }
}

// Packs texts one after another into a block and hands each out as the block plus an offset and a
// length. A text longer than a whole block gets its own storage.
void selector_text_store::keep(tool::wchars text, selector_source& out) {
  const int32_t n = text.size();
  if (n > block_length) {
    out.block = tool::ustring(text);
    out.offset = 0;
    // Read back from the copy and not taken from n, so a copy that came out empty is recorded as
    // empty.
    out.length = out.block.length();
    return;
  }
  // A text is never split over two blocks: with 10 characters left, one of 12 starts a new block
  // and the 10 stay unused.
  if (!room_ || block_length - used_ < n) {
    tool::ustring fresh;
    if (!fresh.set_length(block_length, false)) {
      // No room for a new block: the text gets its own (empty when even
      // that fails).
      out.block = tool::ustring(text);
      out.offset = 0;
      out.length = out.block.length();
      return;
    }
    room_ = fresh.target().start;
    used_ = 0;
    block_ = std::move(fresh);
    VORLIX_POISON_TEXT(room_, size_t(block_length) * sizeof(char16_t));
  }
  // Opened for exactly the characters about to be written, so the unused rest of the block stays
  // poisoned.
  VORLIX_UNPOISON_TEXT(room_ + used_, size_t(n) * sizeof(char16_t));
  // An empty text may have a null start, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(room_ + used_, text.start, size_t(n) * sizeof(char16_t));
  out.block = copies_.copy_of(block_);
  out.offset = used_;
  out.length = n;
  used_ += n;
}

// Reads one selector and returns a null handle on failure or at the end of input. With no text
// store, the selector text gets its own storage.
tool::handle<style_def> style_def::parse_selector(css_scanner& scanner) {
  selector_parser p(scanner, nullptr);
  tool::handle<style_def> out;
  p.selector(out);
  return out;
}

// Returns true only when the list is followed by "{", which is left unread for the caller.
// Selectors are appended to out, but a failure empties it completely.
bool style_def::parse_selector_list(css_scanner& scanner, tool::array<tool::handle<style_def>>& out,
                                    selector_text_store* texts) {
  selector_parser p(scanner, texts);
  for (;;) {
    tool::handle<style_def> sel;
    auto s = p.selector(sel);
    if (s == selector_parser::status::failed) {
      out.size(0);
      return false;
    }
    // The input ended where a selector should start, as after "a,". Selectors read before that
    // stay in out although the result is false.
    if (s == selector_parser::status::none) return false;
    out.push(std::move(sel));
    int t = scanner.selector_token(true, false);
    if (t == ',') continue;
    if (t == '{') {
      scanner.push_back();
      return true;
    }
    // An end without "{" also returns false and keeps the selectors, so the caller can tell it
    // from a syntax error by out not being empty.
    if (t == T_END) return false;
    out.size(0);
    return false;
  }
}

// Looks up the same table as pseudo_class() but reports only the bits a name sets, not those it
// clears. For an unknown name both words are left untouched.
bool selector_state_bits(tool::chars name, uint32_t& word0, uint32_t& word1) {
  const state_name_row* r = find_state_name(name, STATE_USE_PSEUDO_CLASS);
  if (!r) return false;
  word0 = r->bits.low;
  word1 = r->bits.high;
  return true;
}

}  // namespace html
