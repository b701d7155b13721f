// Reads JSON and the engine's value notation into values (value::parse_json).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tool/date_time.h"
#include "tool/json_lexer.h"
#include "tool/value.h"

namespace tool {

namespace {

// Nesting deeper than this stops with the parsing error: the text may come
// from the network, and every open container costs memory.
constexpr int32_t max_json_depth = 1000;

bool is_value_token(int32_t t) {
  return t == '[' || t == '{' || (t >= json_lexer::t_number && t <= json_lexer::t_name);
}
bool is_terminator(int32_t t) { return t == ',' || t == ';' || t == ']' || t == '}' || t == json_lexer::t_end; }

constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The general reader: spaces trimmed, beyond-64-bit integers, exponents and
// long fractions, read exactly by the library.
value number_value_general(wchars text) {
  // Numbers are ASCII; a token too long for the buffer cannot be a plain number.
  char buf[400];
  int32_t n = 0;
  for (char16_t c : text) {
    if (n >= static_cast<int32_t>(sizeof buf) || c > 0x7F) return value();
    buf[n++] = static_cast<char>(c);
  }
  const char* p = buf;
  const char* end = buf + n;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // A signed decimal integer first.
  const char* digits = p;
  bool negative = false;
  if (digits < end && (*digits == '-' || *digits == '+')) negative = *digits++ == '-';
  const char* q = digits;
  uint64_t magnitude = 0;
  bool overflow = false;
  while (q < end && *q >= '0' && *q <= '9') {
    unsigned d = static_cast<unsigned>(*q - '0');
    if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
    else magnitude = magnitude * 10 + d;
    ++q;
  }
  if (q == digits) return value();  // no digit
  if (q == end && !overflow) {
    if (!negative && magnitude <= INT32_MAX) return value::from_int(static_cast<int32_t>(magnitude));
    if (negative && magnitude <= 2147483648ull) return value::from_int(static_cast<int32_t>(-static_cast<int64_t>(magnitude)));
  }
  // A short decimal fraction without exponent is exact as mantissa / 10^k
  // when both fit a double exactly (the usual fast path of exact readers).
  if (!overflow && q < end && *q == '.' && magnitude < (1ull << 53)) {
    uint64_t mantissa = magnitude;
    int scale = 0;
    const char* f = q + 1;
    while (f < end && *f >= '0' && *f <= '9' && mantissa < (1ull << 53) / 10 && scale < 22) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*f - '0');
      ++scale;
      ++f;
    }
    if (f == end && f > q + 1) {
      double d = static_cast<double>(mantissa) / exact_powers_of_ten[scale];
      return value::from_float(negative ? -d : d);
    }
  }
  // Anything else, integers beyond 64 bits included, is read as a double.
  double d = 0;
  const char* from = digits;
  auto r = std::from_chars(from, end, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinity or zero, as strtod rounds it.
    std::string copy(from, end);
    d = std::strtod(copy.c_str(), nullptr);
  }
  return value::from_float(negative ? -d : d);
}

// The common forms straight from the token: a signed integer of up to 18
// digits, or one with a fraction whose digits fit the exact path above;
// everything else goes to the general reader, which gives the same results.
// Writes into `out` directly: a value returned through memory and copied
// at once would be read back before its stores complete.
void number_value(wchars text, value& out) {
  const char16_t* p = text.start;
  const char16_t* end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char16_t* digits = p;
  uint64_t magnitude = 0;
  while (p < end && *p >= '0' && *p <= '9' && p - digits < 18) magnitude = magnitude * 10 + (*p++ - '0');
  if (p != digits && p == end) {
    if (!negative && magnitude <= INT32_MAX) {
      out = value::from_int(static_cast<int32_t>(magnitude));
      return;
    }
    if (negative && magnitude <= 2147483648ull) {
      out = value::from_int(static_cast<int32_t>(-static_cast<int64_t>(magnitude)));
      return;
    }
  } else if (p != digits && *p == '.' && magnitude < (1ull << 53)) {
    const char16_t* fraction = ++p;
    uint64_t mantissa = magnitude;
    while (p < end && *p >= '0' && *p <= '9' && mantissa < (1ull << 53) / 10 && p - fraction < 22)
      mantissa = mantissa * 10 + (*p++ - '0');
    if (p == end && p != fraction) {
      double d = static_cast<double>(mantissa) / exact_powers_of_ten[p - fraction];
      out = value::from_float(negative ? -d : d);
      return;
    }
  }
  out = number_value_general(text);
}

value color_value(wchars text) {
  int32_t n = text.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return value();
  uint32_t parts[4] = {0, 0, 0, 0};
  auto hex = [](char16_t c) -> uint32_t {
    if (c <= '9') return c - '0';
    if (c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
  };
  int32_t count = n <= 4 ? n : n / 2;
  for (int32_t i = 0; i < count; ++i) {
    if (n <= 4) {
      uint32_t d = hex(text[i]);
      parts[i] = d << 4 | d;
    } else {
      parts[i] = hex(text[2 * i]) << 4 | hex(text[2 * i + 1]);
    }
  }
  uint32_t word = parts[0] | parts[1] << 8 | parts[2] << 16 | parts[3] << 24;
  return value::from_color(word);
}

// The literal names a bare word can be.
enum class literal : uint8_t { none, true_value, false_value, null_value, undefined_value };

// Which literal a name token is: told by its length and characters, with no
// call per candidate, as names are mostly these literals.
literal literal_of(wchars text) {
  auto is = [&](const char16_t* word, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      if (text.start[i] != word[i]) return false;
    return true;
  };
  switch (text.size()) {
    case 4:
      if (is(u"true", 4)) return literal::true_value;
      if (is(u"null", 4)) return literal::null_value;
      return literal::none;
    case 5: return is(u"false", 5) ? literal::false_value : literal::none;
    case 9: return is(u"undefined", 9) ? literal::undefined_value : literal::none;
    default: return literal::none;
  }
}

// A value from a scalar token; false for a token that starts no value.
bool scalar_value(json_lexer& lexer, int32_t token, value& out) {
  wchars text = lexer.token_text();
  switch (token) {
    case json_lexer::t_number: number_value(text, out); return true;
    case json_lexer::t_unit_number: out = value::parse_number(text); return true;
    case json_lexer::t_date: {
      int32_t flags = 0;
      date_time dt = date_time::parse_iso(text, flags);
      out = value::from_date(dt.ticks, flags);
      return true;
    }
    case json_lexer::t_color: out = color_value(text); return true;
    case json_lexer::t_string: out = value::from_chars(text); return true;
    case json_lexer::t_name:
      switch (literal_of(text)) {
        case literal::true_value: out = value::from_bool(true); break;
        case literal::false_value: out = value::from_bool(false); break;
        case literal::null_value: out = value::make_null(); break;
        case literal::undefined_value: out = value(); break;
        case literal::none: out = value::from_chars(text, value::string_symbol); break;
      }
      return true;
    default: return false;
  }
}

// Strings of up to this many characters share one block per parse: keys
// and short values repeat a lot in real documents.
constexpr int32_t max_shared_string = 24;

// A small cache of string blocks by text, two ways per bucket. Each way
// keeps its text's hash and length beside the block, so a text that does
// not match is told apart without reading the block. A text takes an
// unused way at once; in a full bucket only when it misses it twice in a
// row, and then the place of a string not met again since it came: texts
// that occur once (most string values) neither cost a shared block nor
// push out the keys that every object repeats.
class string_cache {
 public:
  // Sets `out` to a string value of `text`. True when the value shares the
  // cache's block, with the hash the cache files it under in `lookup`.
  bool get(wchars text, int32_t units, value& out, uint32_t& lookup) {
    const int32_t n = text.size();
    if (n > max_shared_string) {
      out = value::from_chars(text, units);
      return false;
    }
    lookup = quick_hash(text.start, n);
    bucket& k = bucket_of(lookup);
    way* w = nullptr;
    for (way& candidate : k.ways)
      if (candidate.lookup == lookup && candidate.length == n &&
          same_text(candidate.text.data_block()->chars(), text.start, n))
        w = &candidate;
    if (w) {
      w->seen_again = true;
    } else {
      for (way& candidate : k.ways)
        if (!w && candidate.length < 0) w = &candidate;  // never used
      if (!w && k.missed_lookup == lookup && k.missed_length == n) {
        for (way& candidate : k.ways)
          if (!w && !candidate.seen_again) w = &candidate;
        for (way& other : k.ways) other.seen_again = false;
      }
      if (!w) {
        k.missed_lookup = lookup;
        k.missed_length = n;
        out = value::from_chars(text, units);
        return false;
      }
      replace(*w, text);
      w->lookup = lookup;
      w->length = n;
      k.missed_length = -1;
    }
    ustring::block* b = w->text.data_block();
    if (b == ustring::empty_block()) {
      out = value::from_string(w->text, units);  // never counted
      return true;
    }
    // The block was made by this parse and only its values share it: no
    // other thread can see the count yet, so a plain increment will do.
    b->refcount.store(b->refcount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    out = value::from_string(ustring::adopt(b), units);
    return true;
  }

  // True when `b`, a block get() shared under the quick hash `lookup`, is
  // still held by its bucket. A replaced block never returns, and a text is
  // in one way at most, so two equal short texts whose blocks are both
  // current are the same block.
  bool is_current(ustring::block* b, uint32_t lookup) {
    const bucket& k = bucket_of(lookup);
    return k.ways[0].text.data_block() == b || k.ways[1].text.data_block() == b;
  }

 private:
  // Four characters a step, the last step overlapping the one before when
  // the length is no multiple of four (the length is hashed too); only the
  // bucket (the high bits) and equality with other short texts depend on it.
  static uint32_t quick_hash(const char16_t* p, int32_t n) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = (uint64_t(uint32_t(n)) + 1) * k;
    if (n >= 4) {
      int32_t i = 0;
      for (; i + 4 < n; i += 4) h = (h ^ load4(p + i)) * k;
      h = (h ^ load4(p + n - 4)) * k;
    } else {
      for (int32_t i = 0; i < n; ++i) h = (h ^ p[i]) * k;
    }
    return uint32_t(h >> 32) ^ uint32_t(h >> 7);
  }
  // Short texts compare inline, four characters a step: a call, or a
  // branch per character, cost more.
  static bool same_text(const char16_t* a, const char16_t* b, int32_t n) {
    if (n < 4) {
      for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
      return true;
    }
    for (int32_t i = 0; i + 4 < n; i += 4)
      if (load4(a + i) != load4(b + i)) return false;
    return load4(a + n - 4) == load4(b + n - 4);
  }
  static uint64_t load4(const char16_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  struct way {
    ustring text;
    uint32_t lookup = 0;
    int32_t length = -1;
    bool seen_again = false;
  };
  struct bucket {
    way ways[2];
    // The last text that missed the bucket.
    uint32_t missed_lookup = 0;
    int32_t missed_length = -1;
  };
  // Puts a new block of `text` in the way. The old block's other holders
  // are values of this parse, which no other thread sees yet: a count above
  // one is dropped with a plain store, as get() raised it.
  static void replace(way& w, wchars text) {
    ustring::block* old = w.text.data_block();
    if (old != ustring::empty_block()) {
      const int32_t count = old->refcount.load(std::memory_order_relaxed);
      if (count > 1) {
        old->refcount.store(count - 1, std::memory_order_relaxed);
        (void)w.text.take_block();
      }
    }
    w.text = ustring(text);
  }
  static constexpr uint32_t bucket_bits = 8;
  bucket& bucket_of(uint32_t lookup) { return buckets_[lookup >> (32 - bucket_bits)]; }
  bucket buckets_[1u << bucket_bits];
};

// The parser's scratch stack of values. The first entries live inside the
// parser, so most documents never allocate it; past them it grows on the
// heap. A failed growth drops the value and sets failed(), which ends the
// parse with the error.
class value_stack {
 public:
  value_stack() = default;
  value_stack(const value_stack&) = delete;
  value_stack& operator=(const value_stack&) = delete;
  ~value_stack() {
    resize(0);
    if (items_ != inline_items()) std::free(items_);
  }

  size_t size() const { return size_; }
  bool failed() const { return failed_; }
  value& operator[](size_t i) { return items_[i]; }
  const value& operator[](size_t i) const { return items_[i]; }

  // A new undefined entry on top; the spare slot when the stack cannot grow.
  value& emplace_back() {
    if (size_ == capacity_ && !grow()) {
      spare_.clear();
      return spare_;
    }
    return *new (items_ + size_++) value();
  }
  void push_back(value&& v) { emplace_back() = std::move(v); }
  // Drops the entries from n up (n at most the size).
  void resize(size_t n) {
    while (size_ > n) items_[--size_].~value();
  }

 private:
  static constexpr size_t inline_count = 256;
  value* inline_items() { return reinterpret_cast<value*>(inline_); }
  bool grow() {
    size_t capacity = capacity_ * 2;
    value* items = static_cast<value*>(std::malloc(capacity * sizeof(value)));
    if (!items) {
      failed_ = true;
      return false;
    }
    for (size_t i = 0; i < size_; ++i) {
      new (items + i) value(std::move(items_[i]));
      items_[i].~value();
    }
    if (items_ != inline_items()) std::free(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }

  alignas(value) unsigned char inline_[inline_count * sizeof(value)];
  value* items_ = inline_items();
  size_t size_ = 0;
  size_t capacity_ = inline_count;
  bool failed_ = false;
  value spare_;
};

// One open container of the parse. Its items (or key/value pairs) wait on
// the parser's scratch stack until it closes, so each container is built
// once at its final size.
struct frame {
  enum class state : uint8_t { item, after_item, key, value, after_value, after_member };
  bool is_map;
  bool body;       // a map body without braces: the end of the text closes it
  state at;
  uint32_t base;      // first scratch entry of this container
  uint32_t sequence;  // first scratch entry of the member's value sequence
  uint32_t lookups;   // first key cache hash of a map
};

class parser {
 public:
  parser(const char16_t* text, int32_t count) : lexer_(text, count) {
    stack_.reserve(16);
  }

  bool run(bool as_map_body, value& result) {
    if (as_map_body) {
      open(true, true);
    } else {
      int32_t t = lexer_.next();
      if (t == '[' || t == '{') {
        open(t == '{', false);
      } else {
        return scalar(t, result);
      }
    }
    while (!stack_.empty()) {
      if (!step(result) || scratch_.failed()) return false;
    }
    return true;
  }

  // Plain JSON, a container at the top in the strict grammar, read by
  // recursive descent without the general reader's states and lookahead.
  // False at the first thing outside that form (comments and the engine's
  // own tokens are lexed alike and kept): the caller then reads the text
  // again with run(), which gives the same value for what this accepts,
  // and every error.
  bool run_plain(value& result) {
    int32_t t = lexer_.next();
    if ((t != '[' && t != '{') || !plain_container(t == '{', 1)) return false;
    result = std::move(scratch_[0]);
    return true;
  }

  std::string message() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "JSON parsing error in line %d at %d position", lexer_.error_line(),
                  lexer_.error_position());
    return buf;
  }

 private:
  bool scalar(int32_t token, value& out) {
    if (token == json_lexer::t_string) {
      shared_ = strings_.get(lexer_.token_text(), value::string_plain, out, shared_lookup_);
      return true;
    }
    if (token == json_lexer::t_name) {
      wchars text = lexer_.token_text();
      if (literal_of(text) == literal::none) {
        shared_ = strings_.get(text, value::string_symbol, out, shared_lookup_);
        return true;
      }
    }
    return scalar_value(lexer_, token, out);
  }

  // Reads a container's members after its opening bracket and leaves the
  // container on the scratch stack. `depth` counts the open containers,
  // this one included.
  bool plain_container(bool is_map, int32_t depth) {
    const uint32_t base = static_cast<uint32_t>(scratch_.size());
    const uint32_t lookups = static_cast<uint32_t>(key_lookups_.size());
    const int32_t closing = is_map ? '}' : ']';
    int32_t t = lexer_.next();
    if (t != closing) {
      for (;;) {
        if (is_map) {
          if (!is_value_token(t) || t == '[' || t == '{') return false;
          shared_ = false;
          scalar(t, scratch_.emplace_back());
          key_lookups_.push_back(shared_ ? shared_lookup_ : 0);
          shared_ = false;
          if (lexer_.next() != ':') return false;
          t = lexer_.next();
        }
        if (t == '[' || t == '{') {
          if (depth >= max_json_depth || !plain_container(t == '{', depth + 1)) return false;
        } else {
          if (!is_value_token(t)) return false;
          scalar(t, scratch_.emplace_back());
          shared_ = false;
        }
        t = lexer_.next();
        if (t == closing) break;
        if (t != ',') return false;
        t = lexer_.next();
      }
    }
    if (scratch_.failed()) return false;
    value done = make_container(is_map, base, lookups);
    scratch_.push_back(std::move(done));
    return !scratch_.failed();
  }

  void open(bool is_map, bool body) {
    frame f;
    f.is_map = is_map;
    f.body = body;
    f.at = is_map ? frame::state::key : frame::state::item;
    f.base = static_cast<uint32_t>(scratch_.size());
    f.sequence = f.base;
    f.lookups = static_cast<uint32_t>(key_lookups_.size());
    stack_.push_back(f);
  }

  // Hands a finished value to the container that waits for it.
  void complete(value&& v, value& result) {
    if (stack_.empty()) {
      result = std::move(v);
      return;
    }
    scratch_.push_back(std::move(v));
    placed(stack_.back());
  }

  // A value was placed on the scratch stack for the top container. A key's
  // cache hash is kept, so that closing the map can tell without hashing
  // again whether its keys are all current shared strings.
  void placed(frame& f) {
    const bool shared = shared_;
    shared_ = false;
    if (!f.is_map) {
      f.at = frame::state::after_item;
    } else if (f.at == frame::state::key) {
      key_lookups_.push_back(shared ? shared_lookup_ : 0);
      f.at = frame::state::value;
      f.sequence = static_cast<uint32_t>(scratch_.size());
      expect_colon_ = true;
    } else {
      f.at = frame::state::after_value;
    }
  }

  // Several values of one member become an array; none become undefined.
  void finish_member(frame& f) {
    size_t count = scratch_.size() - f.sequence;
    if (count == 0) {
      scratch_.emplace_back();
    } else if (count > 1) {
      value list = value::make_array(0);
      move_into(list.get_array()->items, f.sequence, count);
      scratch_.resize(f.sequence);
      scratch_.push_back(std::move(list));
    }
    f.at = frame::state::after_member;
  }

  // Moves scratch entries into a new array's block, reserved at their count.
  void move_into(array<value>& items, size_t from, size_t count) {
    if (!items.reserve(static_cast<int32_t>(count))) return;
    for (size_t i = 0; i < count; ++i) items.push(std::move(scratch_[from + i]));
  }

  void close(value& result) {
    frame f = stack_.back();
    stack_.pop_back();
    value done = make_container(f.is_map, f.base, f.lookups);
    complete(std::move(done), result);
  }

  // The container of the scratch entries from `base` up (key/value pairs
  // for a map, whose key cache hashes start at `lookups`); the entries and
  // hashes are dropped.
  value make_container(bool is_map, uint32_t base, uint32_t lookups) {
    const size_t count = scratch_.size() - base;
    // Each container value is made where it is returned: one made apart and
    // moved would be read back before its stores complete.
    if (!is_map) {
      value done = value::make_array(0);
      move_into(done.get_array()->items, base, count);
      scratch_.resize(base);
      key_lookups_.resize(lookups);
      return done;
    }
    const int32_t pairs = static_cast<int32_t>(count / 2);
    value done = value::make_map(pairs);
    dictionary<value, value>& params = done.get_function()->params;
    if (distinct_shared_keys(base, lookups, pairs)) {
      // No key repeats: append without looking each one up, moving keys
      // and values in.
      for (size_t i = base; i + 1 < scratch_.size(); i += 2)
        params.push_pair(std::move(scratch_[i]), std::move(scratch_[i + 1]));
    } else {
      for (size_t i = base; i + 1 < scratch_.size(); i += 2) {
        int32_t at = params.index_of(scratch_[i]);
        if (at >= 0) params.item_at(at).val = std::move(scratch_[i + 1]);
        else params.push_pair(std::move(scratch_[i]), std::move(scratch_[i + 1]));
      }
    }
    scratch_.resize(base);
    key_lookups_.resize(lookups);
    return done;
  }

  // True when the keys are few, all shared strings still current in the
  // cache, and no two are the same block: equal current texts share one
  // block, so they are then all different.
  bool distinct_shared_keys(uint32_t base, uint32_t lookups, int32_t pairs) {
    if (pairs > 16 || key_lookups_.size() - lookups != size_t(pairs)) return false;
    const void* seen[16];
    for (int32_t k = 0; k < pairs; ++k) {
      const value& key = scratch_[base + 2 * static_cast<size_t>(k)];
      if (!key.is_string()) return false;
      auto* block = static_cast<ustring::block*>(key.payload_pointer());
      if (block->length > max_shared_string || !strings_.is_current(block, key_lookups_[lookups + size_t(k)]))
        return false;
      for (int32_t j = 0; j < k; ++j)
        if (seen[j] == block) return false;
      seen[k] = block;
    }
    return true;
  }

  // Starts a value from token t: a container opens a frame, a scalar completes.
  bool start_value(int32_t t, value& result) {
    if (t == '[' || t == '{') {
      if (static_cast<int32_t>(stack_.size()) >= max_json_depth) return false;
      open(t == '{', false);
      return true;
    }
    if (stack_.empty()) {
      value v;
      if (!scalar(t, v)) return false;
      complete(std::move(v), result);
      return true;
    }
    if (!scalar(t, scratch_.emplace_back())) return false;
    placed(stack_.back());
    return true;
  }

  bool step(value& result) {
    frame& f = stack_.back();
    if (expect_colon_) {
      expect_colon_ = false;
      if (lexer_.next() != ':') return false;
    }
    switch (f.at) {
      case frame::state::item: {
        int32_t t = lexer_.next();
        if (t == json_lexer::t_end || t == ']') {
          close(result);
          return true;
        }
        return start_value(t, result);
      }
      case frame::state::after_item: {
        int32_t t = lexer_.next();
        if (t == ',' || t == ';') {
          f.at = frame::state::item;
          return true;
        }
        if (t == ']') {
          close(result);
          return true;
        }
        if (is_value_token(t)) {
          lexer_.push_back(t);
          f.at = frame::state::item;
          return true;
        }
        return false;
      }
      case frame::state::key: {
        int32_t t = lexer_.next();
        if (t == '}') {
          close(result);
          return true;
        }
        if (t == json_lexer::t_end) {
          if (!f.body) return false;
          close(result);
          return true;
        }
        return start_value(t, result);
      }
      case frame::state::value: {
        int32_t t = lexer_.next();
        if (is_terminator(t) || !is_value_token(t)) {
          lexer_.push_back(t);
          finish_member(f);
          return true;
        }
        return start_value(t, result);
      }
      case frame::state::after_value: {
        // The member's value is a sequence: another value follows unless the
        // next token ends the member or is the key of the next member.
        json_lexer::state before = lexer_.save();
        int32_t t = lexer_.next();
        // The usual ends of a member, taken at once.
        if (t == ',' || t == ';') {
          finish_member(f);
          f.at = frame::state::key;
          return true;
        }
        if (t == '}') {
          finish_member(f);
          close(result);
          return true;
        }
        if (is_terminator(t) || !is_value_token(t)) {
          lexer_.push_back(t);
          finish_member(f);
          return true;
        }
        if (t != '[' && t != '{') {
          int32_t after = lexer_.next();
          lexer_.restore(before);
          if (after == ':') {
            finish_member(f);
            return true;
          }
          t = lexer_.next();
        }
        return start_value(t, result);
      }
      case frame::state::after_member: {
        int32_t t = lexer_.next();
        if (t == ',' || t == ';') {
          f.at = frame::state::key;
          return true;
        }
        if (t == '}') {
          close(result);
          return true;
        }
        if (t == json_lexer::t_end && f.body) {
          close(result);
          return true;
        }
        if (is_value_token(t)) {
          lexer_.push_back(t);
          f.at = frame::state::key;
          return true;
        }
        return false;
      }
    }
    return false;
  }

  json_lexer lexer_;
  std::vector<frame> stack_;
  value_stack scratch_;
  string_cache strings_;
  // The cache hash of each key of the open maps, in order.
  std::vector<uint32_t> key_lookups_;
  // The cache hash of the last string read, while it waits to be placed;
  // shared_ tells whether it came from the cache.
  uint32_t shared_lookup_ = 0;
  bool shared_ = false;
  bool expect_colon_ = false;
};

// The plain reader in a frame of its own, so that its parser is gone
// before the general one is made.
[[gnu::noinline]] bool read_plain(const char16_t* text, int32_t count, value& result) {
  parser p(text, count);
  return p.run_plain(result);
}

}  // namespace

value value::parse_json(const char16_t* text, int32_t count, bool as_map_body, json_error_callback on_error,
                        void* param) {
  value result;
  if (!as_map_body && read_plain(text, count, result)) return result;
  parser p(text, count);
  if (p.run(as_map_body, result)) return result;
  const value message = from_error_message(p.message().c_str());
  if (on_error) {
    on_error(param, message.get_string());
    return value();
  }
  return message;
}

}  // namespace tool
