/*
 * Turns STYLE and LINK elements, sheets asked for by URL and style data that arrives late into
 * rules parsed for a document. style_source decides whether an element brings text or a URL;
 * apply_style_element then filters by language, builds a name, loads if needed and parses. That
 * path and load_style_sheet share the names kept in the document's style bag: a name already there
 * ends the call, and a new one is added once its text is at hand. on_style_data_arrived makes no
 * such check; it parses what the request carries, then restyles the document.
 */
#include "html/css/document_sheets.h"

#include "html/css/element_style.h"
#include "html/css/sheet_encoding.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

constexpr int32_t tag_style = 82;
constexpr int32_t tag_link = 84;
constexpr int32_t request_style_data = 2;
constexpr int32_t channel_style_sheets = 2;
constexpr int32_t severity_warning = 1;

bool equals_nocase(tool::wchars a, tool::wchars b) {
  if (a.size() != b.size()) return false;
  for (int32_t i = 0; i < a.size(); ++i) {
    char16_t x = a.start[i], y = b.start[i];
    if (x >= 'A' && x <= 'Z') x = char16_t(x + 32);
    if (y >= 'A' && y <= 'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Whether `lang` is one of the ";" / "," separated parts of `list`.
bool language_listed(tool::wchars lang, tool::wchars list) {
  int32_t start = 0;
  // Running one step past the end closes the last part, which has no separator after it. For "en;
  // fr" the parts are 0 to 2 and 3 to 6; trimming moves the second start to 4 and leaves "fr".
  for (int32_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list.start[i] != ';' && list.start[i] != ',') continue;
    int32_t a = start, b = i;
    while (a < b && list.start[a] == ' ') ++a;
    while (b > a && list.start[b - 1] == ' ') --b;
    if (equals_nocase(tool::wchars(list.start + a, b - a), lang)) return true;
    start = i + 1;
  }
  return false;
}

tool::ustring resolve_against(const tool::ustring& base, const tool::ustring& relative) {
  // An empty reference must stay empty: resolved, it could come out as the base URL, and
  // apply_style_element would take an inline sheet for a linked one.
  if (relative.is_empty()) return tool::ustring();
  tool::string r = resolve_url(tool::to_utf8(base.chars()).chars(), tool::to_utf8(relative.chars()).chars());
  return tool::from_utf8(r.chars());
}

// Loads `url` synchronously as style data; empty when nothing arrived.
bool load_sheet_text(document& doc, const tool::ustring& url, tool::chars key, tool::ustring& out) {
  tool::handle<request> rq = request::create(url.chars(), request_style_data);
  rq->key = tool::string(key);
  rq->requester = &doc;
  // A load that brings no bytes counts as failed, and `out` is left as it was.
  if (!load_engine_resource(rq.ptr()) || rq->data.length() == 0) return false;
  out = decode_sheet_bytes(tool::bytes(rq->data.begin(), rq->data.length()), rq->charset.chars());
  return true;
}

}  // namespace

tool::string sheet_key_of(document& doc, element* el) {
  line_no_holder* h = line_no_holder::of(el);
  if (!h) {
    el->set_line_no(0);
    h = line_no_holder::of(el);
  }
  // The key is made on the first request and kept, so later calls for the element return the same
  // one.
  if (h->sheet_id.is_empty()) {
    tool::string key = doc.next_sheet_key();
    h->id_char = char16_t(uint8_t(key.c_str()[0]));
    h->sheet_id = tool::ustring(key.c_str(), key.length());
  }
  return tool::to_utf8(h->sheet_id.chars());
}

void style_source(document& doc, element* el) {
  if (!el || doc.is_detached_root() || !doc.styles_enabled) return;
  if (el->is_empty()) {
    tool::ustring url;
    if (el->tag_id() == tag_style)
      url = el->attributes.get(attribute_id("src"));
    else if (el->tag_id() == tag_link)
      url = el->attributes.get(ATTR_HREF);
    // The URL found here just decides whether to go on: apply_style_element gets no text and reads
    // the attribute itself.
    if (!url.is_empty() && !el->attributes.contains(ATTR_DISABLED))
      (void)apply_style_element(doc, el, tool::wchars());
    return;
  }
  node* first = el->first_child();
  if (first && first->is_text()) {
    tool::ustring text = first->text_content();
    (void)apply_style_element(doc, el, text.chars());
  }
}

bool apply_style_element(document& doc, element* el, tool::wchars text) {
  view* v = doc.get_view();
  if (!v || !doc.styles_enabled || !el) return false;
  const tool::string key = sheet_key_of(doc, el);
  int32_t line = line_no_holder::line_of(el);
  if (line <= 0) line = 1;
  // Given text is the sheet itself: a STYLE element's "src" is then ignored.
  tool::ustring href;
  if (el->tag_id() == tag_link)
    href = el->attributes.get(ATTR_HREF);
  else if (text.size() == 0)
    href = el->attributes.get(attribute_id("src"));
  const tool::ustring url = resolve_against(doc.url(), href);
  const tool::ustring lang = el->get_lang(v);
  const tool::ustring forlang = el->attributes.get(attribute_id("forlang"));
  // Filters only when both languages are known. A skipped sheet counts as handled but its name is
  // not recorded, so a later call tests the language again.
  if (!lang.is_empty() && !forlang.is_empty() && !language_listed(lang.chars(), forlang.chars())) {
    tool::string message = tool::format("style declaration skipped, language %S mismatch %S at (%s(%d))\n",
                                        lang.c_str(), forlang.c_str(), tool::to_utf8(doc.url().chars()).c_str(), line);
    tool::ustring wide(message.c_str(), message.length());
    v->output_debug(channel_style_sheets, severity_warning, wide.c_str(), wide.length());
    return true;
  }
  const tool::ustring media = el->attributes.get(attribute_id("media"));
  style_bag* bag = document_style_bag(&doc);
  if (url.is_empty()) {
    // The key keeps two STYLE elements on one line (or on equal lines of
    // an included file) apart; the same element applied twice stays one.
    const tool::string name =
        tool::format("%s#%d%s", tool::to_utf8(doc.url().chars()).c_str(), line, key.c_str());
    if (bag->has_sheet(name.chars())) return false;
    bag->add_sheet(name.chars(), key.chars());
    (void)parse_style_sheet(&doc, key.chars(), doc.url().chars(), text, media.chars());
  } else {
    // A linked sheet is named by its resolved URL alone, so two elements that point to one URL
    // apply it once.
    const tool::string name = tool::to_utf8(url.chars());
    if (bag->has_sheet(name.chars())) return false;
    tool::ustring loaded;
    // Loading comes before add_sheet, so a failed load leaves the name free for another try.
    if (!load_sheet_text(doc, url, key.chars(), loaded)) return false;
    bag->add_sheet(name.chars(), key.chars());
    (void)parse_style_sheet(&doc, key.chars(), url.chars(), loaded.chars(), media.chars());
  }
  v->add_to_update(&doc, 5);
  return true;
}

bool load_style_sheet(document& doc, tool::wchars url) {
  view* v = doc.get_view();
  if (!v || !doc.styles_enabled) return false;
  style_bag* bag = document_style_bag(&doc);
  const tool::string name = tool::to_utf8(url);
  if (bag->has_sheet(name.chars())) return false;
  tool::ustring text;
  const tool::chars key = tool::chars::from_cstr("z");
  if (!load_sheet_text(doc, tool::ustring(url), key, text)) return false;
  bag->add_sheet(name.chars(), key);
  (void)parse_style_sheet(&doc, key, url, text.chars(), tool::wchars());
  return true;
}

void on_style_data_arrived(document& doc, view* v, request* rq) {
  if (!rq) return;
  // Keeps the request alive to the end, as its key, URL and charset are read after its data has
  // been moved out.
  tool::handle<request> hold(rq);
  if (rq->data.length() == 0) return;
  tool::array<uint8_t> data = std::move(rq->data);
  // Leaves a definite empty array, so a second call with this request returns at the length test.
  rq->data = tool::array<uint8_t>();
  const tool::ustring text = decode_sheet_bytes(tool::bytes(data.begin(), data.length()), rq->charset.chars());
  (void)parse_style_sheet(&doc, rq->key.chars(), rq->url.chars(), text.chars(), tool::wchars());
  doc.invalidate_layout(v, false);
  refresh_style(doc, v);
  if (v) v->ensure_size(&doc);
}

}  // namespace html
