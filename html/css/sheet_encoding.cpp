#include "html/css/sheet_encoding.h"

#include <cstring>

#include "tool/charset.h"

namespace html {

namespace {

// The label of a leading `@charset "label";`, matched byte for byte as
// the sheet's first bytes; empty when the sheet does not start with one.
tool::chars charset_rule_label(tool::bytes data) {
  static constexpr char prefix[] = "@charset \"";
  constexpr int32_t prefix_length = int32_t(sizeof(prefix) - 1);
  // A label is short; a longer run is no @charset rule.
  constexpr int32_t max_label = 64;
  if (data.size() <= prefix_length || std::memcmp(data.start, prefix, size_t(prefix_length)) != 0) return {};
  const char* label = reinterpret_cast<const char*>(data.start) + prefix_length;
  for (int32_t i = 0; i < max_label && prefix_length + i + 1 < data.size(); ++i)
    if (label[i] == '"') return label[i + 1] == ';' ? tool::chars(label, i) : tool::chars();
  return {};
}

bool is_utf16(int code_page) { return code_page == tool::code_page_utf16le || code_page == tool::code_page_utf16be; }

}  // namespace

tool::ustring decode_sheet_bytes(tool::bytes data, tool::chars header_charset) {
  int code_page = 0;
  const uint8_t* p = data.start;
  const int32_t n = data.size();
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    code_page = tool::code_page_utf8;
    data = tool::bytes(p + 3, n - 3);
  } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    code_page = tool::code_page_utf16be;
    data = tool::bytes(p + 2, n - 2);
  } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    code_page = tool::code_page_utf16le;
    data = tool::bytes(p + 2, n - 2);
  }
  if (!code_page && header_charset.size()) code_page = tool::charset_code_page(header_charset);
  if (!code_page) {
    code_page = tool::charset_code_page(charset_rule_label(data));
    // A sheet that could name UTF-16 in ASCII bytes is not UTF-16.
    if (is_utf16(code_page)) code_page = tool::code_page_utf8;
  }
  if (!code_page) code_page = tool::code_page_utf8;
  tool::ustring out;
  (void)tool::decode_code_page(out, code_page, data);
  return out;
}

}  // namespace html
