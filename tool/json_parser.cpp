// Reads JSON and the engine's value notation into values (value::parse_json).
#include <charconv>
#include <cstdio>
#include <cstdlib>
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

value number_value(wchars text) {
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

bool name_is(wchars text, const char16_t* word) { return text == wchars::from_cstr(word); }

// A value from a scalar token; false for a token that starts no value.
bool scalar_value(json_lexer& lexer, int32_t token, value& out) {
  wchars text = lexer.token_text();
  switch (token) {
    case json_lexer::t_number: out = number_value(text); return true;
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
      if (name_is(text, u"true")) out = value::from_bool(true);
      else if (name_is(text, u"false")) out = value::from_bool(false);
      else if (name_is(text, u"null")) out = value::make_null();
      else if (name_is(text, u"undefined")) out = value();
      else out = value::from_chars(text, value::string_symbol);
      return true;
    default: return false;
  }
}

// One open container of the parse.
struct frame {
  enum class state : uint8_t { item, after_item, key, value, after_value, after_member };
  value container;
  bool is_map;
  bool body;      // a map body without braces: the end of the text closes it
  state at;
  value key;
  value sequence;  // the member's value so far
  int32_t count = 0;  // values in the member's sequence
};

class parser {
 public:
  parser(const char16_t* text, int32_t count) : lexer_(text, count) {}

  bool run(bool as_map_body, value& result) {
    if (as_map_body) {
      open(true, true);
    } else {
      int32_t t = lexer_.next();
      if (t == '[' || t == '{') {
        open(t == '{', false);
      } else {
        return scalar_value(lexer_, t, result);
      }
    }
    while (!stack_.empty()) {
      if (!step(result)) return false;
    }
    return true;
  }

  std::string message() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "JSON parsing error in line %d at %d position", lexer_.error_line(),
                  lexer_.error_position());
    return buf;
  }

 private:
  void open(bool is_map, bool body) {
    frame f;
    f.container = is_map ? value::from_map() : value::make_array(0);
    f.is_map = is_map;
    f.body = body;
    f.at = is_map ? frame::state::key : frame::state::item;
    stack_.push_back(std::move(f));
  }

  // Hands a finished value to the container that waits for it.
  void complete(value v, value& result) {
    if (stack_.empty()) {
      result = std::move(v);
      return;
    }
    frame& f = stack_.back();
    if (!f.is_map) {
      f.container.get_array()->items.push(std::move(v));
      f.at = frame::state::after_item;
    } else if (f.at == frame::state::key) {
      f.key = std::move(v);
      f.at = frame::state::value;
      expect_colon_ = true;
    } else {
      if (f.count == 0) {
        f.sequence = std::move(v);
      } else {
        if (f.count == 1) {
          value list = value::make_array(0);
          list.get_array()->items.push(std::move(f.sequence));
          f.sequence = std::move(list);
        }
        f.sequence.get_array()->items.push(std::move(v));
      }
      ++f.count;
      f.at = frame::state::after_value;
    }
  }

  void finish_member(frame& f) {
    f.container.get_function()->params.set(f.key, f.sequence);
    f.key.clear();
    f.sequence.clear();
    f.count = 0;
    f.at = frame::state::after_member;
  }

  void close(value& result) {
    value done = std::move(stack_.back().container);
    stack_.pop_back();
    complete(std::move(done), result);
  }

  // Starts a value from token t: a container opens a frame, a scalar completes.
  bool start_value(int32_t t, value& result) {
    if (t == '[' || t == '{') {
      if (static_cast<int32_t>(stack_.size()) >= max_json_depth) return false;
      open(t == '{', false);
      return true;
    }
    value v;
    if (!scalar_value(lexer_, t, v)) return false;
    complete(std::move(v), result);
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
  bool expect_colon_ = false;
};

}  // namespace

value value::parse_json(const char16_t* text, int32_t count, bool as_map_body, json_error_callback on_error,
                        void* param) {
  parser p(text, count);
  value result;
  if (p.run(as_map_body, result)) return result;
  std::string message = p.message();
  ustring text_message;
  for (char c : message) text_message += static_cast<char16_t>(c);
  if (on_error) {
    on_error(param, text_message);
    return value();
  }
  return from_string(text_message, string_error);
}

}  // namespace tool
