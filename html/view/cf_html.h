#pragma once
// The "HTML Format" clipboard text: a header of byte offsets, the source
// URL, and the markup between fragment markers, all UTF-8.

#include <cstdint>

#include "html/dom/clipboard_data.h"
#include "tool/string.h"

namespace html {
struct bookmark;
class document;
}  // namespace html

namespace html::clipboard {

// The largest data the 8-digit header fields can describe.
inline constexpr int64_t cf_html_limit = 99999999;

// The header fields; 0 where missing.
struct cf_html_header {
  int64_t start_html = 0, end_html = 0, start_fragment = 0, end_fragment = 0;
  tool::string source_url;
};

// CF_HTML of the markup with its source URL. Markup without
// "<!--StartFragment-->" is wrapped in both markers first. `out` is empty
// when a marker is missing from the result or the data exceeds the header
// fields.
void build_cf_html(tool::string& out, tool::chars markup, tool::chars url);
// Reads the header lines up to StartHTML; true when all four offsets were
// found non-zero. Offsets are as written: the caller clamps them.
bool parse_cf_html_header(tool::chars bytes, cf_html_header& out);
// An html item of the markup in [StartHTML, EndHTML) (both clamped to the
// bytes), or of all bytes when the header names no such range; the source
// URL comes along.
item html_item_from_cf_html(tool::chars bytes);
// The range's markup (with fragment markers) as CF_HTML with the document's
// URL; empty when the range is empty.
tool::string range_to_cf_html(const bookmark& start, const bookmark& end, const document* doc);

}  // namespace html::clipboard
