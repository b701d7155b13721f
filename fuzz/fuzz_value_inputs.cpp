// Fuzz target of the number, integer, decimal, date and time inputs: the
// first byte picks a page of them (bounds, steps, locales) and the one to
// edit; the rest is text typed into its caption as characters, with
// control keys for the bytes below 32 (Enter, arrows, Home, End, Delete,
// Backspace, ...), and then pasted into it. The widget's value is read
// back; nothing may crash, hang or raise a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_behaviors.h"
#include "fuzz/fuzz_view_page.h"
#include "html/behavior/behavior.h"
#include "html/css/selector_query.h"
#include "html/dom/clipboard.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace {

// Typing beyond this only repeats the same paths slower: every key may
// restyle and lay out the page again.
constexpr size_t max_input = 64;

const char* const pages[] = {
    "<input type=number><input type=integer><input type=decimal><input type=date><input type=time>",
    ("<input type=number step=0.5 min=-1e3 max=1e3 value=2><input type=integer step=2147483647 value=-2147483648>"
     "<input type=decimal step=1e300 value=1e308><input type=date value=9999-12-31 lang=de-DE>"
     "<input type=time value=23:59:59 lang=ja-JP>"),
    ("<input type=integer min=-5 max=5 step=1><input type=date timezone=+05:00 value=0001-01-01 lang=xx-YY>"
     "<input type=time no-seconds value=00:00><input type=number min=1e-7 max=1e-6 step=1e-9>"),
};

const int32_t control_keys[] = {html::behavior::KEY_ENTER, html::behavior::KEY_ESCAPE, html::behavior::KEY_TAB,
                                html::behavior::KEY_RIGHT, html::behavior::KEY_LEFT,   html::behavior::KEY_DOWN,
                                html::behavior::KEY_UP,    html::behavior::KEY_HOME,   html::behavior::KEY_END,
                                html::behavior::KEY_PAGE_UP, 8 /* backspace */,        261 /* delete */};

// A key event to the target and up its ancestors, as the window sends it.
void key(html::view* v, html::element* target, uint32_t type, int32_t code, int32_t modifiers) {
  html::event_key evt(target, type, code, modifiers);
  bool handled = false;
  for (html::element* el = target; el && !handled; el = el->parent_element()) handled = v->on_key_event(el, evt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  constexpr size_t page_count = sizeof pages / sizeof pages[0];
  const std::string markup = pages[data[0] % page_count];
  fuzz_fixture::install_behaviors();
  fuzz_fixture::viewed_page page(reinterpret_cast<const uint8_t*>(markup.data()), markup.size());
  html::view* v = page.view.ptr();
  (void)v->process_updates();
  const tool::ustring text = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(data + 1), int32_t(size - 1)));
  tool::array<tool::handle<html::element>> inputs;
  html::find_all_elements(v, inputs, page.doc.ptr(), u"input");
  if (!inputs.is_empty()) {
    const tool::handle<html::element>& input = inputs[int32_t(data[0] / page_count % uint32_t(inputs.length()))];
    (void)v->set_focus(input.ptr(), 0, false);
    tool::handle<html::element> target(v->get_focus() ? v->get_focus() : input.ptr());
    for (char16_t c : text.chars()) {
      if (c < 32) {
        const int32_t code = control_keys[c % (sizeof control_keys / sizeof control_keys[0])];
        key(v, target.ptr(), 0, code, c & 16 ? html::MOD_SHIFT : 0);
        key(v, target.ptr(), 1, code, 0);
      } else {
        key(v, target.ptr(), 2, c, 0);
      }
      if (!target->is_attached()) break;  // a step rebuilt the widget
    }
    (void)html::clipboard::put_text(text.chars());
    if (target->is_attached()) key(v, target.ptr(), 0, 'V', html::MOD_CTRL);
    (void)v->process_updates();
    tool::value value;
    (void)input->get_value_via_view(v, value, true);
  }
  page.doc->unload(v);
  return 0;
}
