/*
 * Builds and reads clipboard HTML whose text header gives byte offsets into the same buffer.
 * Writing happens in a fixed order: open_document puts down a header with zeroed fields, the
 * caller appends markup and markers, and close_document measures the result and overwrites the
 * zeros. build_cf_html does this for ready markup and range_to_cf_html for a document range.
 * Reading parses the header leniently and clamps its offsets before cutting out the markup.
 */
#include "html/view/cf_html.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "tool/utf8.h"

namespace html::clipboard {

namespace {

// Each field is a fixed eight digits, so filling one in never shifts the bytes behind it. The
// positions follow from the text: "Version:1.0" with its line end takes 13 bytes and "StartHTML:"
// 10 more, so the first digits begin at 23. Any change to this text must change the four positions
// too.
constexpr std::string_view header_template =
    "Version:1.0\r\nStartHTML:00000000\r\nEndHTML:00000000\r\nStartFragment:00000000\r\nEndFragment:00000000\r\n";
static_assert(header_template.size() == 97);
constexpr std::string_view start_marker = "<!--StartFragment-->";
constexpr std::string_view end_marker = "<!--EndFragment-->";
// Where each field's eight digits begin in the header.
constexpr size_t start_html_at = 23, end_html_at = 41, start_fragment_at = 65, end_fragment_at = 87;

// Writes exactly eight digits from the right, padded with zeros: 109 becomes "00000109". Higher
// digits would be dropped, so the caller checks the limit first.
void write_digits(uint8_t* at, int64_t value) {
  for (int i = 7; i >= 0; --i) {
    at[i] = uint8_t('0' + value % 10);
    value /= 10;
  }
}

// Returns an offset from the start of the data, not from `from`, or -1 when absent. `from` must
// not exceed `length`, or the unsigned view length would wrap.
int64_t find(const uint8_t* data, int64_t length, int64_t from, std::string_view what) {
  std::string_view hay(reinterpret_cast<const char*>(data) + from, size_t(length - from));
  size_t at = hay.find(what);
  return at == std::string_view::npos ? -1 : from + int64_t(at);
}

void append(tool::array<uint8_t>& out, std::string_view s) {
  out.append(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

// Writes the header and source line; returns StartHTML.
int64_t open_document(tool::array<uint8_t>& out, tool::chars url) {
  append(out, header_template);
  append(out, "SourceUrl:");
  out.append(reinterpret_cast<const uint8_t*>(url.start), url.size());
  append(out, "\r\n");
  const int64_t start_html = out.length();
  append(out, "<html>");
  return start_html;
}

// Closes the document and fills in the four fields; empties the data when
// a marker is missing or it is too large for the fields.
void close_document(tool::array<uint8_t>& out, int64_t start_html) {
  append(out, "</html>");
  // Taken after the closing tag, so EndHTML is also the end of the data.
  const int64_t length = out.length();
  const int64_t start_fragment = find(out.begin(), length, start_html, start_marker);
  const int64_t end_fragment = start_fragment < 0 ? -1 : find(out.begin(), length, start_html, end_marker);
  if (end_fragment < 0 || length > cf_html_limit) {
    (void)out.size(0);
    return;
  }
  // The pointer is fetched after the last append, since growing the array may move its bytes.
  uint8_t* head = out.begin();
  write_digits(head + start_html_at, start_html);
  write_digits(head + end_html_at, length);
  write_digits(head + start_fragment_at, start_fragment);
  write_digits(head + end_fragment_at, end_fragment);
}

tool::string to_string(const tool::array<uint8_t>& bytes) {
  return tool::string(reinterpret_cast<const char*>(bytes.begin()), bytes.length());
}

// Folds ASCII capitals in `name` only; `lower` must already be in lower case.
bool same_name(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// Stops at the first non-digit, so "00000129" gives 129 and a value starting with a space gives 0,
// which callers treat as missing. The early stop also keeps a long run of digits from overflowing.
int64_t decimal(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > cf_html_limit * 10) break;  // far past any real offset: stop growing
  }
  return value;
}

}  // namespace

void build_cf_html(tool::string& out, tool::chars markup, tool::chars url) {
  // The fixed text around markup and URL comes to 160 bytes at most, so the 400 spare bytes cover
  // it.
  tool::array<uint8_t> bytes;
  (void)bytes.reserve(markup.size() + url.size() + 400);
  const int64_t start_html = open_document(bytes, url);
  std::string_view html(markup.start, size_t(markup.size()));
  // Only the start marker is looked for. Markup that has it but lacks the end marker is not
  // wrapped, and close_document then empties the result.
  const bool marked = html.find(start_marker) != std::string_view::npos;
  if (!marked) append(bytes, start_marker);
  append(bytes, html);
  if (!marked) append(bytes, end_marker);
  close_document(bytes, start_html);
  out = to_string(bytes);
}

bool parse_cf_html_header(tool::chars bytes, cf_html_header& out) {
  out = cf_html_header();
  const char* data = bytes.start;
  const int64_t length = bytes.size();
  int64_t at = 0;
  while (at < length) {
    // Once StartHTML is known, parsing ends there, so markup containing colons is not taken for
    // header fields.
    if (out.start_html && at >= out.start_html) break;
    if (uint8_t(data[at]) < '!') {
      if (!data[at]) break;
      ++at;
      continue;
    }
    // The name ends at the first colon, and the value runs to the next control character, so the
    // colons inside a URL stay in the value.
    int64_t colon = at;
    while (colon < length && data[colon] != ':' && uint8_t(data[colon]) >= ' ') ++colon;
    // The byte at `at` is neither blank nor a colon here, so `colon` has moved at least one byte
    // and the loop still advances.
    if (colon >= length || data[colon] != ':') {
      at = colon;  // no name here: go on after the line
      continue;
    }
    int64_t end = colon + 1;
    while (end < length && uint8_t(data[end]) >= ' ') ++end;
    std::string_view name(data + at, size_t(colon - at));
    std::string_view value(data + colon + 1, size_t(end - colon - 1));
    if (same_name(name, "starthtml")) out.start_html = decimal(value);
    else if (same_name(name, "endhtml")) out.end_html = decimal(value);
    else if (same_name(name, "startfragment")) out.start_fragment = decimal(value);
    else if (same_name(name, "endfragment")) out.end_fragment = decimal(value);
    else if (same_name(name, "sourceurl")) out.source_url = tool::string(value.data(), int32_t(value.size()));
    at = end;
  }
  return out.start_html && out.end_html && out.start_fragment && out.end_fragment;
}

item html_item_from_cf_html(tool::chars bytes) {
  cf_html_header header;
  (void)parse_cf_html_header(bytes, header);
  // Offsets come from outside: keep them inside the data.
  const int64_t length = bytes.size();
  // With 500 bytes, StartHTML 109 and EndHTML 9000, the range becomes 109 to 500. Missing fields
  // are 0, so a header without either gives an empty range and the item takes all the bytes.
  const int64_t from = std::min(header.start_html, length), to = std::min(header.end_html, length);
  item it;
  it.kind = ITEM_HTML;
  it.type_name = tool::string("html");
  it.source_url = header.source_url;
  if (from < to)
    it.narrow = tool::string(bytes.start + from, int32_t(to - from));
  else
    it.narrow = tool::string(bytes);
  return it;
}

tool::string range_to_cf_html(const bookmark& start, const bookmark& end, const document* doc) {
  // The header is opened in the stream's own buffer, so the range's markup lands right behind it
  // and the offsets count from the buffer's first byte.
  ostream_8 out;
  const tool::string url = doc ? tool::to_utf8(doc->url().chars()) : tool::string();
  const int64_t start_html = open_document(out.data, url.chars());
  const int32_t before = out.data.length();
  // The markers are written for the document only; without one the range
  // is wrapped here.
  if (!doc) append(out.data, start_marker);
  write_range_fragment(out, start, end, doc);
  if (out.data.length() == before) return tool::string();
  if (!doc) append(out.data, end_marker);
  close_document(out.data, start_html);
  return to_string(out.data);
}

}  // namespace html::clipboard
