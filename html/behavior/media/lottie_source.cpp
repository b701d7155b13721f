/*
 * Validates a Lottie document in one forward pass and copies it with selected string tokens
 * replaced by "". The scanner keeps its own stack of open containers instead of recursing, checks
 * the syntax as it goes and collects the byte ranges to blank. prepare_lottie_source then sorts
 * the ranges and copies the bytes between them unchanged. The first fault ends the scan, with its
 * offset and reason left in the caller's error object.
 */
#include "html/behavior/media/lottie_source.h"

#include <algorithm>
#include <vector>

namespace html::behavior {

namespace {

// What a container is to the asset rewrite.
enum class role : uint8_t { other, root, assets, asset };
// The member keys the rewrite looks at.
enum class key_kind : uint8_t { other, assets, path, folder, embedded, name };

// A string token (quotes included) to be written as "".
struct blank_range {
  // Offsets from the first byte of the text: begin is on the opening quote, end just past the
  // closing one. A begin of -1 means no token.
  int64_t begin, end;
};

struct frame {
  bool object = false;
  role kind = role::other;
  key_kind key = key_kind::other;  // the key whose value is read now
  // The object's last "nm" string so far. The renderer keeps only the last
  // name of an object and loses an earlier long one, so each earlier one
  // goes in as "".
  blank_range name{-1, -1};
};

// The asset being read: its path and folder strings and its "e" flag.
struct asset_state {
  // The decision waits for the closing brace, since "e" may follow "p". Each repeat of a key adds
  // an entry, and path_is_data grows in step with paths.
  std::vector<blank_range> paths;
  std::vector<bool> path_is_data;
  std::vector<blank_range> folders;
  bool embedded = false;

  void clear() {
    paths.clear();
    path_is_data.clear();
    folders.clear();
    embedded = false;
  }
};

// Borrows the caller's bytes, which must outlive it. error_ is null until run() sets it, so the
// reading methods, which report through it, need run() as their caller.
class scanner {
 public:
  explicit scanner(tool::bytes text) : p_(text.start), size_(text.size()) {}

  bool run(std::vector<blank_range>& blanks, lottie_source_error& error);
  int64_t start() const { return start_; }

 private:
  // Takes the offset from pos_, so pos_ must stand on the fault at the time of the call.
  bool fail(const char* reason) {
    error_->offset = pos_;
    error_->reason = reason;
    return false;
  }
  void skip_space() {
    while (pos_ < size_ && (p_[pos_] == ' ' || p_[pos_] == '\t' || p_[pos_] == '\n' || p_[pos_] == '\r')) ++pos_;
  }
  bool at_end() const { return pos_ >= size_; }
  // Reads a string token; `decoded` keeps its ASCII characters (others as
  // 0xFF), enough to compare keys and the "data:" prefix.
  bool read_string(std::string& decoded);
  bool read_number(bool& is_one);
  bool read_literal(const char* word);
  bool begin_value(std::vector<frame>& stack);
  void end_asset(std::vector<blank_range>& blanks);

  const uint8_t* p_;
  int64_t size_;
  int64_t pos_ = 0;
  int64_t start_ = 0;
  lottie_source_error* error_ = nullptr;
  asset_state asset_;
};

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool scanner::read_string(std::string& decoded) {
  decoded.clear();
  ++pos_;  // the opening quote
  while (pos_ < size_) {
    const uint8_t c = p_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail("control character in a string");
    if (c != '\\') {
      decoded.push_back(c < 0x80 ? char(c) : char(0xFF));
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= size_) break;
    const uint8_t e = p_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"': decoded.push_back('"'); break;
      case '\\': decoded.push_back('\\'); break;
      case '/': decoded.push_back('/'); break;
      case 'b': decoded.push_back('\b'); break;
      case 'f': decoded.push_back('\f'); break;
      case 'n': decoded.push_back('\n'); break;
      case 'r': decoded.push_back('\r'); break;
      case 't': decoded.push_back('\t'); break;
      case 'u': {
        if (pos_ + 4 > size_) return fail("short \\u escape");
        int32_t code = 0;
        for (int i = 0; i < 4; ++i) {
          const int d = hex_digit(p_[pos_ + i]);
          if (d < 0) return fail("bad \\u escape");
          code = code * 16 + d;
        }
        pos_ += 4;
        decoded.push_back(code < 0x80 ? char(code) : char(0xFF));
        break;
      }
      default: pos_ -= 1; return fail("bad escape");
    }
  }
  return fail("unterminated string");
}

bool scanner::read_number(bool& is_one) {
  const int64_t begin = pos_;
  auto digit = [&] { return pos_ < size_ && p_[pos_] >= '0' && p_[pos_] <= '9'; };
  if (p_[pos_] == '-') ++pos_;
  if (!digit()) return fail("bad number");
  if (p_[pos_] == '0') ++pos_;
  else
    while (digit()) ++pos_;
  if (pos_ < size_ && p_[pos_] == '.') {
    ++pos_;
    if (!digit()) return fail("bad number");
    while (digit()) ++pos_;
  }
  if (pos_ < size_ && (p_[pos_] == 'e' || p_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size_ && (p_[pos_] == '+' || p_[pos_] == '-')) ++pos_;
    if (!digit()) return fail("bad number");
    while (digit()) ++pos_;
  }
  // Just the bare digit counts: 1.0 and 1e0 are valid numbers, but the asset is then not embedded.
  is_one = pos_ - begin == 1 && p_[begin] == '1';
  return true;
}

bool scanner::read_literal(const char* word) {
  const int64_t begin = pos_;
  for (const char* w = word; *w; ++w, ++pos_)
    if (pos_ >= size_ || p_[pos_] != uint8_t(*w)) {
      pos_ = begin;
      return fail("unknown literal");
    }
  return true;
}

// Settles the asset whose brace has just closed. With "e": 1 a "data:" path is kept and "a.png" is
// blanked; without it both are blanked.
void scanner::end_asset(std::vector<blank_range>& blanks) {
  for (size_t i = 0; i < asset_.paths.size(); ++i)
    if (!asset_.embedded || !asset_.path_is_data[i]) blanks.push_back(asset_.paths[i]);
  for (const blank_range& r : asset_.folders) blanks.push_back(r);
  asset_.clear();
}

// Reads the start of a value; a container is pushed and left open.
bool scanner::begin_value(std::vector<frame>& stack) {
  skip_space();
  if (at_end()) return fail("value expected");
  // Points into the vector, so it must not be used after push_back, which may move the frames.
  frame* parent = stack.empty() ? nullptr : &stack.back();
  const key_kind key = parent && parent->object ? parent->key : key_kind::other;
  const role parent_role = parent ? parent->kind : role::other;
  const uint8_t c = p_[pos_];
  if (c == '{' || c == '[') {
    // The stack holds the containers already open, so 256 levels pass and the 257th is refused.
    if (int32_t(stack.size()) >= max_lottie_nesting) return fail("nesting too deep");
    frame f;
    f.object = c == '{';
    if (!parent && f.object) f.kind = role::root;
    else if (parent_role == role::root && key == key_kind::assets && !f.object) f.kind = role::assets;
    else if (parent_role == role::assets && f.object) {
      // Only direct children of the assets array get this role, so two assets are never open at
      // once and a single asset_ is enough. An object nested inside an asset gets role other, and
      // its "p" or "e" is not taken for the asset's.
      f.kind = role::asset;
      asset_.clear();
    }
    stack.push_back(f);
    ++pos_;
    return true;
  }
  if (c == '"') {
    const int64_t begin = pos_;
    std::string text;
    if (!read_string(text)) return false;
    if (parent_role == role::asset && key == key_kind::path) {
      asset_.paths.push_back({begin, pos_});
      // A text shorter than five characters compares unequal, and so does "DATA:", since the match
      // is case-sensitive.
      asset_.path_is_data.push_back(text.compare(0, 5, "data:") == 0);
    } else if (parent_role == role::asset && key == key_kind::folder) {
      asset_.folders.push_back({begin, pos_});
    } else if (key == key_kind::name) {
      parent->name = {begin, pos_};
    }
    return true;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    bool is_one = false;
    if (!read_number(is_one)) return false;
    if (parent_role == role::asset && key == key_kind::embedded) asset_.embedded = is_one;
    return true;
  }
  if (c == 't') return read_literal("true");
  if (c == 'f') return read_literal("false");
  if (c == 'n') return read_literal("null");
  return fail("unexpected character");
}

bool scanner::run(std::vector<blank_range>& blanks, lottie_source_error& error) {
  error_ = &error;
  if (size_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) pos_ = start_ = 3;
  std::vector<frame> stack;
  if (!begin_value(stack)) return false;
  // True right after a container opened: no member read yet.
  bool opened = !stack.empty();
  while (!stack.empty()) {
    skip_space();
    if (at_end()) return fail("unexpected end");
    const uint8_t c = p_[pos_];
    // The closing bracket is tested before the comma, so an empty container passes. In [1,] the
    // comma is consumed first and begin_value then refuses the bracket.
    if (c == (stack.back().object ? '}' : ']')) {
      ++pos_;
      if (stack.back().kind == role::asset) end_asset(blanks);
      stack.pop_back();
      opened = false;
      continue;
    }
    if (!opened) {
      if (c != ',') return fail(stack.back().object ? "',' or '}' expected" : "',' or ']' expected");
      ++pos_;
    }
    frame& top = stack.back();
    if (top.object) {
      skip_space();
      if (at_end() || p_[pos_] != '"') return fail("key expected");
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (at_end() || p_[pos_] != ':') return fail("':' expected");
      ++pos_;
      // Reset for each member, or the value of an unknown key would be handled as that of the key
      // before it.
      top.key = key_kind::other;
      if (top.kind == role::root && key == "assets") top.key = key_kind::assets;
      else if (top.kind == role::asset && key == "p") top.key = key_kind::path;
      else if (top.kind == role::asset && key == "u") top.key = key_kind::folder;
      else if (top.kind == role::asset && key == "e") top.key = key_kind::embedded;
      else if (key == "nm") {
        top.key = key_kind::name;
        // In {"nm":"a","nm":"b"} the second key sends the range of "a" to blanks, and "b" stays.
        if (top.name.begin >= 0) blanks.push_back(top.name);
        top.name = {-1, -1};
      }
    }
    const size_t depth = stack.size();
    if (!begin_value(stack)) return false;
    // begin_value adds at most one frame, so growth means a container was opened, whose first
    // member has no comma before it.
    opened = stack.size() > depth;
  }
  return true;
}

}  // namespace

bool prepare_lottie_source(tool::bytes json, std::string& out, lottie_source_error& error) {
  if (json.size() == 0) {
    error = {0, "empty document"};
    return false;
  }
  if (int64_t(json.size()) > max_lottie_source_bytes) {
    error = {0, "document too large"};
    return false;
  }
  scanner s(json);
  std::vector<blank_range> blanks;
  if (!s.run(blanks, error)) return false;
  // Ranges arrive out of order because paths wait for the end of their asset:
  // {"p":"x","nm":"a","nm":"b"} yields "a" at 14 before "x" at 5. The copy below needs them
  // ascending; being separate tokens, they do not overlap.
  std::sort(blanks.begin(), blanks.end(), [](const blank_range& a, const blank_range& b) { return a.begin < b.begin; });
  out.clear();
  // A replaced token has at least its two quotes, so the output is no longer than the input and
  // one reservation suffices.
  out.reserve(size_t(json.size()));
  int64_t at = s.start();
  for (const blank_range& r : blanks) {
    out.append(reinterpret_cast<const char*>(json.start) + at, size_t(r.begin - at));
    out.append("\"\"");
    at = r.end;
  }
  out.append(reinterpret_cast<const char*>(json.start) + at, size_t(json.size() - at));
  return true;
}

}  // namespace html::behavior
