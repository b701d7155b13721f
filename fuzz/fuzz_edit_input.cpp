// Text box and masked edit input: the first line is a "filter" for a
// textarea and an "edit", the second a mask; the rest is typed into all
// three, then pasted, so filters, masks and typed or pasted text from
// outside meet the editors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_behaviors.h"
#include "fuzz/fuzz_view_page.h"
#include "html/behavior/behavior.h"
#include "html/behavior/edit/masked_edit.h"
#include "html/behavior/edit/textarea.h"
#include "html/css/selector_query.h"
#include "html/dom/clipboard.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace {

// Inputs beyond this only repeat the same paths slower.
constexpr size_t max_input = fuzz_fixture::bound(128, 4096);

// Makes text fit for a single-quoted attribute value: only the quote would end it early, while a
// double quote, '>' or line break passes through unchanged. For example, a'b&c becomes
// a&#39;b&amp;c.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') out += "&#39;";
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// Gives a borrowed pointer, or null when nothing matches. The selector must be zero-terminated,
// since its length is counted here.
html::element* find(fuzz_fixture::viewed_page& page, const char16_t* selector) {
  return html::find_first_element(page.view.ptr(), page.doc.ptr(), false, false,
                                  tool::wchars(selector, int32_t(std::char_traits<char16_t>::length(selector))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\n');
  const size_t second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
  const std::string filter = input.substr(0, first);
  // With no second line break, the count is a huge number that substr cuts at the end of the
  // input, so the mask takes all that is left. For "ab\n##\nxy", first is 2 and second is 5,
  // giving the mask "##" and the rest "xy".
  const std::string mask = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string rest = second == std::string::npos ? "" : input.substr(second + 1);
  const std::string markup = "<textarea id=t filter='" + escaped(filter) + "'></textarea><input id=e type=text filter='" +
                             escaped(filter) + "'><input id=m type=masked mask='" + escaped(mask) + "'>";
  fuzz_fixture::install_behaviors();
  fuzz_fixture::viewed_page page(reinterpret_cast<const uint8_t*>(markup.data()), markup.size());
  (void)page.view->process_updates();
  const tool::ustring text = tool::from_utf8(tool::chars(rest.data(), int32_t(rest.size())));
  const char16_t* ids[] = {u"#t", u"#e", u"#m"};
  for (const char16_t* id : ids) {
    html::element* el = find(page, id);
    if (!el) continue;
    // Keeps the element alive through the handlers below, even if one of them takes it out of the
    // page.
    tool::handle<html::element> hold(el);
    for (char16_t c : text.chars()) {
      // Characters below 32 are sent as 256 plus their value with a first argument of 0, so a tab
      // (9) goes out as 265; others keep their own value, with 2.
      tool::handle<html::event_key> key(new html::event_key(el, c < 32 ? 0 : 2, c < 32 ? 256 + c : c, 0));
      for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr()) (void)b->on_key(page.view.ptr(), el, *key);
    }
    (void)html::clipboard::put_text(text.chars());
    // The cast looks only at the first behavior in the chain and gives null when there is none.
    // Selecting all comes before the cut so that the cut has a range to work on.
    if (auto* box = dynamic_cast<html::behavior::textarea_ctl*>(el->behaviors.ptr())) {
      (void)box->paste(page.view.ptr());
      (void)box->undo(page.view.ptr());
      (void)box->select_all(page.view.ptr());
      (void)box->cut(page.view.ptr());
    }
    if (auto* masked = dynamic_cast<html::behavior::masked_edit_ctl*>(el->behaviors.ptr())) {
      (void)masked->paste(page.view.ptr());
      tool::value value;
      (void)masked->get_value(page.view.ptr(), el, value);
      for (int32_t key : {264, 265, 268, 269}) (void)masked->spin(page.view.ptr(), key, false, false);
    }
  }
  (void)page.view->process_updates();
  page.doc->unload(page.view.ptr());
  return 0;
}
