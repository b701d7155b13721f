// The "plaintext" editor: the input up to the first NUL is the text set as
// the editor's value (UTF-8; the first byte, when it is 1, 2 or 3, makes the
// first line 23999, 24000 or 24001 characters long); the value read back
// must be its lines joined by CR LF, longer lines cut at 24000 characters.
// Each byte pair after the NUL is one edit at a line and offset: typed text
// with line breaks, Enter, Delete, Backspace, a line removed, undo or redo.
// Undoing every edit must give the text as set, redoing every one the
// final text; no exception may escape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_behaviors.h"
#include "fuzz/fuzz_view_page.h"
#include "html/behavior/behavior.h"
#include "html/behavior/richtext/plaintext.h"
#include "html/css/selector_query.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace {

// Inputs beyond these only repeat the same paths slower.
constexpr size_t max_text = fuzz_fixture::bound(512, 2048);
constexpr size_t max_edits = fuzz_fixture::bound(16, 64);
// Each edit of a line lays the whole line out again: a first line at the
// cut takes fewer.
constexpr size_t max_long_line_edits = fuzz_fixture::bound(4, 64);
constexpr int32_t line_limit = html::behavior::plaintext_ctl::max_line_length;

const char page_markup[] =
    "<div id=e style='behavior: plaintext; white-space: pre; font: 10px monospace; width: 300px; height: 120px'>"
    "</div>";

// The expected value: CR, LF or CR LF end a line, long lines are cut, the
// lines are joined with CR LF and a final break leaves an empty last line.
std::u16string expected_value(const std::u16string& text) {
  std::u16string out, line;
  auto flush = [&] {
    size_t at = 0;
    for (; line.size() - at > size_t(line_limit); at += size_t(line_limit))
      out += line.substr(at, size_t(line_limit)) + u"\r\n";
    out += line.substr(at);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') {
      line += c;
      continue;
    }
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    flush();
    out += u"\r\n";
  }
  flush();
  return out;
}

void fail(const char* what, const std::u16string& got, const std::u16string& expected) {
  const tool::string g = tool::to_utf8(tool::wchars(got.data(), int32_t(got.size())));
  const tool::string e = tool::to_utf8(tool::wchars(expected.data(), int32_t(expected.size())));
  std::fprintf(stderr, "%s gave\n%s\ninstead of\n%s\n", what, g.c_str(), e.c_str());
  std::abort();
}

struct plain_page {
  fuzz_fixture::viewed_page page;
  html::element* el = nullptr;
  html::behavior::plaintext_ctl* ed = nullptr;
  html::view* v = nullptr;

  plain_page() : page((fuzz_fixture::install_behaviors(), reinterpret_cast<const uint8_t*>(page_markup)),
                      sizeof(page_markup) - 1) {
    (void)page.view->process_updates();
    el = html::find_first_element(page.view.ptr(), page.doc.ptr(), false, false, tool::wchars(u"#e", 2));
    if (!el) return;
    for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
      if (auto* p = dynamic_cast<html::behavior::plaintext_ctl*>(b)) ed = p;
    v = page.view.ptr();
    (void)v->set_focus(el, 0, false);
  }
  tool::value call(const char* name, std::initializer_list<tool::value> args) {
    html::method_params params;
    params.id = html::method_params::script_call;
    params.name = tool::string(name);
    for (const tool::value& a : args) params.arguments.push(a);
    (void)ed->on_script_call(v, el, params);
    return params.result;
  }
  std::u16string value() {
    tool::value out;
    (void)ed->get_value(v, el, out);
    const tool::ustring s = out.to_string();
    return std::u16string(s.chars().start, size_t(s.chars().length));
  }
  int32_t lines() { return call("lines", {}).get_int(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plain_page* p = new plain_page();
  if (!p->ed) return 0;
  size_t text_end = 0;
  while (text_end < size && text_end < max_text && data[text_end] != 0) ++text_end;
  std::string bytes(reinterpret_cast<const char*>(data), text_end);
  const bool long_line = !bytes.empty() && bytes[0] >= 1 && bytes[0] <= 3;
  if (long_line) {
    // A first line at the cut and either side of it.
    const size_t length = size_t(line_limit - 2 + bytes[0]);
    bytes = std::string(length, 'x') + bytes.substr(1);
  }
  const tool::ustring wide = tool::from_utf8(tool::chars(bytes.data(), int32_t(bytes.size())));
  const std::u16string text(wide.chars().start, size_t(wide.chars().length));

  html::view* v = p->v;
  (void)p->ed->set_value(v, p->el, tool::value::from_string(wide));
  (void)v->process_updates();
  const std::u16string set = p->value();
  if (set != expected_value(text)) fail("set value", set, expected_value(text));

  const uint8_t* edits = data + std::min(size, text_end + 1);
  const size_t edit_bytes = size - size_t(edits - data);
  for (size_t i = 0; i + 1 < edit_bytes && i / 2 < (long_line ? max_long_line_edits : max_edits); i += 2) {
    const uint8_t op = edits[i], where = edits[i + 1];
    const int32_t lines = std::max(p->lines(), 1);
    const int32_t line = int32_t(where % uint32_t(lines)), offset = int32_t(where >> 4) * 3;
    (void)p->call("selectRange", {tool::value::from_int(line), tool::value::from_int(offset),
                                  tool::value::from_int(line), tool::value::from_int(offset + (op >> 6))});
    switch (op % 8) {
      case 0: (void)p->ed->insert_text(v, tool::wchars(u"ab", 2), html::bookmark()); break;
      case 1: (void)p->ed->insert_text(v, tool::wchars(u"c\r\nd\ne\r", 7), html::bookmark()); break;
      case 2: (void)p->ed->insert_break(v, p->ed->caret, p->ed->anchor); break;
      case 3: (void)p->ed->delete_forward(v); break;
      case 4: (void)p->ed->delete_backward(v); break;
      case 5: (void)p->ed->undo(v); break;
      case 6: (void)p->ed->redo(v); break;
      default: (void)p->ed->insert_text(v, tool::wchars(u"\n", 1), html::bookmark()); break;
    }
    (void)v->process_updates();
  }
  while (p->ed->redo(v)) {
  }
  const std::u16string final_value = p->value();
  while (p->ed->undo(v)) {
  }
  if (p->value() != set) fail("undo all", p->value(), set);
  while (p->ed->redo(v)) {
  }
  if (p->value() != final_value) fail("redo all", p->value(), final_value);
  return 0;
}
