#include "html/dom/value_converter.h"

#include "tool/parse_number.h"

namespace html {

namespace {

bool equals_ascii(tool::wchars text, const char* s) {
  int32_t i = 0;
  for (; i < text.size(); ++i)
    if (!s[i] || text.start[i] != char16_t(uint8_t(s[i]))) return false;
  return s[i] == 0;
}

bool parse_whole_int(const tool::ustring& text, tool::value& out) {
  tool::wchars t = text.chars();
  int32_t digits = t.size() && (t.start[0] == '+' || t.start[0] == '-') ? 1 : 0;
  if (digits >= t.size() || t.start[digits] < '0' || t.start[digits] > '9') return false;
  // The sign stays with the number, so the lowest int32 reads too; digits
  // beyond int32 fail instead of wrapping.
  int32_t n = 0;
  if (!tool::parse_int(t, n, 10) || t.size()) return false;
  out = tool::value::from_int(n);
  return true;
}

bool parse_whole_float(const tool::ustring& text, tool::value& out) {
  tool::wchars t = text.chars();
  if (!t.size() || t.start[0] == ' ' || t.start[0] == '\t') return false;
  double d = 0;
  if (!tool::try_parse_double(t, d) || t.size()) return false;
  out = tool::value::from_float(d);
  return true;
}

}  // namespace

value_converter converter_by_name(tool::wchars as) {
  if (equals_ascii(as, "integer")) return value_converter::integer;
  if (equals_ascii(as, "float")) return value_converter::floating;
  if (equals_ascii(as, "numeric")) return value_converter::numeric;
  if (equals_ascii(as, "auto")) return value_converter::automatic;
  return value_converter::string;
}

tool::value convert_text(value_converter kind, const tool::ustring& text) {
  tool::value out;
  switch (kind) {
    case value_converter::integer:
      if (parse_whole_int(text, out)) return out;
      break;
    case value_converter::floating:
      if (parse_whole_float(text, out)) return out;
      break;
    case value_converter::numeric:
      if (parse_whole_int(text, out) || parse_whole_float(text, out)) return out;
      break;
    case value_converter::automatic: return tool::value::parse(text);
    case value_converter::string: break;
  }
  return tool::value::from_string(text);
}

}  // namespace html
