#include "html/dom/istream.h"

#include <cstring>

#include "tool/charset.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

uint32_t decode_utf8(int32_t, const uint8_t*& p, const uint8_t* end) {
  if (p >= end) return 0;
  uint32_t c = tool::utf8_next_code_point(p, end);
  if (c == 0 && p < end) ++p;  // an embedded 0 byte still ends the input below
  return c;
}

// One 16-bit unit; a high surrogate joins a following low one. A high
// surrogate without one gives U+FFFD and leaves the next unit to be read
// on its own; a single remaining byte ends the input.
uint32_t decode_utf16(int32_t code_page, const uint8_t*& p, const uint8_t* end) {
  bool big = code_page == istream::code_page_utf16be;
  auto unit = [big](const uint8_t* q) -> uint32_t { return big ? (q[0] << 8) | q[1] : q[0] | (q[1] << 8); };
  if (end - p < 2) {
    p = end;
    return 0;
  }
  uint32_t u = unit(p);
  p += 2;
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (end - p < 2) return 0xFFFD;
    uint32_t low = unit(p);
    if (low < 0xDC00 || low > 0xDFFF) return 0xFFFD;
    p += 2;
    return (u - 0xD800) * 1024 + (low - 0xDC00) + 0x10000;
  }
  return u;
}

// A code page of the system converters: up to six bytes converted, the
// first unit kept, and as many bytes consumed as that unit takes when
// converted back. Bytes that do not convert give the first byte as is.
uint32_t decode_code_page(int32_t code_page, const uint8_t*& p, const uint8_t* end) {
  if (p >= end) return 0;
  int32_t n = int32_t(end - p) < 6 ? int32_t(end - p) : 6;
  tool::ustring out;
  if (tool::decode_code_page(out, code_page, tool::bytes(p, n)) && out.length() > 0) {
    char16_t first = out.c_str()[0];
    tool::array<uint8_t> back;
    if (tool::encode_code_page(back, code_page, tool::wchars(&first, 1)) && back.length() > 0) {
      int32_t used = back.length() < n ? back.length() : n;
      p += used;
      return first;
    }
  }
  return *p++;
}

istream::decoder decoder_for(int32_t code_page) {
  switch (code_page) {
    case istream::code_page_ansi:
    case tool::code_page_oem:
    case istream::code_page_utf8:
      return decode_utf8;  // the ANSI code page is UTF-8 on this platform
    case istream::code_page_utf16le:
    case istream::code_page_utf16be:
      return decode_utf16;
    default:
      return decode_code_page;
  }
}

}  // namespace

struct istream::frame {
  std::unique_ptr<frame> next;  // the frame of the enclosing include
  tool::array<uint8_t> data;    // the included bytes being read now
  // The enclosing input.
  int32_t code_page;
  const uint8_t* pos;
  const uint8_t* end;
  tool::string url;
  decoder decode;
  int32_t line;
};

istream::istream(tool::bytes data, tool::string source_name, bool capture)
    : url_(source_name), capture_(capture), outer_url_(source_name) {
  start_ = pos_ = run_end_ = data.start;
  whole_end_ = end_ = data.start + data.size();
  decode_ = decoder_for(code_page_);
  detect_encoding();
}

istream::~istream() {
  // Frames free their successors one by one, not recursively.
  while (includes_) includes_ = std::move(includes_->next);
}

void istream::detect_encoding() {
  int32_t n = int32_t(end_ - pos_);
  if (n >= 3 && pos_[0] == 0xEF && pos_[1] == 0xBB && pos_[2] == 0xBF) {
    pos_ += 3;
    set_code_page(code_page_utf8);
  } else if (n >= 2 && pos_[0] == 0xFF && pos_[1] == 0xFE) {
    pos_ += 2;
    set_code_page(code_page_utf16le);
  } else if (n >= 2 && pos_[0] == 0 && pos_[1] != 0) {
    // Text whose first character has a zero high byte first: big-endian
    // UTF-16 without a byte-order mark.
    set_code_page(code_page_utf16be);
  }
}

void istream::set_code_page(int32_t code_page) {
  run_end_ = pos_;
  code_page_ = code_page;
  decode_ = decoder_for(code_page);
}

void istream::set_charset(tool::chars label) {
  if (code_page_ != code_page_ansi) return;
  int cp = tool::charset_code_page(label);
  if (cp == tool::code_page_utf16le) cp = code_page_utf16le;
  if (cp == tool::code_page_utf16be) cp = code_page_utf16be;
  if (cp != code_page_ansi) set_code_page(cp);
}

bool istream::pop_include() {
  if (!includes_) return false;
  std::unique_ptr<frame> f = std::move(includes_);
  includes_ = std::move(f->next);
  code_page_ = f->code_page;
  pos_ = f->pos;
  run_end_ = pos_;
  end_ = f->end;
  url_ = f->url;
  decode_ = f->decode;
  line_ = f->line;
  --depth_;
  return true;
}

bool istream::push_include(tool::chars document_url, tool::chars url, tool::bytes data) {
  if (depth_ >= max_include_depth) return false;
  bool cyclic = url.equals(document_url) || url_.chars().equals(url);
  for (frame* f = includes_.get(); f && !cyclic; f = f->next.get()) cyclic = f->url.chars().equals(url);
  auto f = std::make_unique<frame>();
  if (cyclic) {
    tool::string text = tool::format("<p style='color:red'>ERROR: cyclic INCLUDE of url %s</p>",
                                     tool::string(url).c_str());
    f->data.append(reinterpret_cast<const uint8_t*>(text.c_str()), text.length());
  } else {
    f->data.append(data.start, data.size());
  }
  f->code_page = code_page_;
  f->pos = pos_;
  f->end = end_;
  f->url = url_;
  f->decode = decode_;
  f->line = line_;
  f->next = std::move(includes_);
  includes_ = std::move(f);
  ++depth_;
  pos_ = includes_->data.begin();
  run_end_ = pos_;
  end_ = pos_ + includes_->data.length();
  url_ = tool::string(url);
  line_ = 1;
  int32_t n = int32_t(end_ - pos_);
  if (n >= 3 && pos_[0] == 0xEF && pos_[1] == 0xBB && pos_[2] == 0xBF) {
    pos_ += 3;
    set_code_page(code_page_utf8);
  } else if (n >= 2 && pos_[0] == 0xFF && pos_[1] == 0xFE) {
    pos_ += 2;
    set_code_page(code_page_utf16le);
  }
  return true;
}

void istream::rewind() {
  while (pop_include()) {
  }
  pos_ = start_;
  end_ = whole_end_;
  url_ = outer_url_;
  line_ = 1;
  pushed_count_ = 0;
  hold_ = false;
  run_end_ = pos_;
  code_page_ = code_page_ansi;
  decode_ = decoder_for(code_page_);
  detect_encoding();
}

char16_t istream::raw_unit() {
  if (pushed_count_ > 0) return pushed_back_[--pushed_count_];
  for (;;) {
    while (pos_ >= end_) {
      if (hold_ || !pop_include()) return 0;
    }
    uint32_t c = decode_(code_page_, pos_, end_);
    if (c == 0) {
      // A 0 character or a cut-off unit ends this input; the enclosing one
      // continues.
      pos_ = end_;
      continue;
    }
    if (c > 0xFFFF) {
      pushed_back_[pushed_count_++] = char16_t(0xDC00 + (c & 0x3FF));
      return char16_t(0xD800 + ((c - 0x10000) >> 10));
    }
    return char16_t(c);
  }
}

char16_t istream::read_unit() {
  // At most two units wait at any time: a low surrogate and a unit read
  // after a CR.
  char16_t c = raw_unit();
  if (c == 13) {
    char16_t next = raw_unit();
    if (next == 10) {
      ++line_;
      return 10;
    }
    if (next) pushed_back_[pushed_count_++] = next;
    return 13;
  }
  if (c == 10) ++line_;
  return c;
}

namespace {

// The end of the run of bytes in [p, end) that decode as themselves and
// need no line-end folding: 1..0x7F except CR. Looks at most `limit` bytes
// ahead, eight at a time while no byte in a word is special.
const uint8_t* ascii_run_end(const uint8_t* p, const uint8_t* end) {
  constexpr int32_t limit = 4096;
  if (end - p > limit) end = p + limit;
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t cr = w ^ (ones * 13);
    // High bits of non-ASCII bytes, of zero bytes and of CR bytes.
    uint64_t special = (w | ((w - ones) & ~w) | ((cr - ones) & ~cr)) & highs;
    if (special) break;
    p += 8;
  }
  while (p < end && uint8_t(*p - 1) < 0x7F && *p != 13) ++p;
  return p;
}

}  // namespace

char16_t istream::next_char() {
  if (pushed_count_ == 0 && pos_ < end_) {
    if (decode_ == decode_utf8) {
      run_end_ = ascii_run_end(pos_, end_);
      if (pos_ < run_end_) return get_char();
    } else if (decode_ == decode_utf16 && end_ - pos_ >= 2) {
      // A whole unit outside the surrogates, other than 0 and CR, is the
      // character itself.
      uint32_t u = code_page_ == code_page_utf16be ? uint32_t(pos_[0] << 8 | pos_[1])
                                                   : uint32_t(pos_[0] | pos_[1] << 8);
      if (u != 0 && u != 13 && (u < 0xD800 || u > 0xDFFF)) {
        pos_ += 2;
        char16_t c = char16_t(u);
        if (c == 10) ++line_;
        if (capture_) capture_buffer_.append(c);
        return c;
      }
    }
  }
  char16_t c = read_unit();
  if (c && capture_) capture_buffer_.append(c);
  return c;
}

}  // namespace html
