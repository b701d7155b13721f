/*
 * Loads a markup string into a test view and makes it ready for input, so that a test can find
 * elements by id, aim at them and read back the events they received. The constructor does the
 * whole setup in one go: size, load, pump, and only then the trace. The trace is shared state in
 * the view, which one reader drains and the other only searches. A recording behavior can be hung
 * on an element to log event types and to answer chosen events through a function.
 */
#pragma once
// A laid-out page in a test view for the input tests: elements by id, the
// event trace, and behaviors that answer chosen events.

#include <functional>
#include <string>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "view_helpers.h"

namespace test {

// Widens each byte to one UTF-16 unit without decoding, so it suits ASCII ids only.
inline std::u16string utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct input_page {
  tool::handle<html::test_view> v = html::test_view::create();

  explicit input_page(const std::string& markup, int32_t width = 400, int32_t height = 300) {
    html::init_engine();
    v->client_width = width;
    v->client_height = height;
    // Held in a local because the slice passed to the load is built from its pointer and length.
    const std::u16string url = u"file:///input.htm";
    (void)v->load_pushed(tool::wchars(url.data(), int32_t(url.size())),
                         tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())));
    v->on_size(width, height);
    (void)v->pump();  // the load events go before the input
    // Switched on after the pump, so events drained there stay out of the trace.
    v->trace_events = true;
  }
  // Null while the view has no root.
  html::element* el(const char* id) const {
    const std::u16string w = utf16(id);
    return v->root ? v->root->get_element_by_id(tool::wchars(w.data(), int32_t(w.size()))) : nullptr;
  }
  // The id must exist, since the element is used without a null test. The division is integral:
  // edges at 10 and 61 give 35.
  gool::point centre(const char* id) const {
    const gool::rect r = el(id)->border_box(v.ptr(), html::element::space_view);
    return gool::point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Swaps the trace out, so the next call returns just what came in between.
  std::vector<std::string> take_trace() {
    std::vector<std::string> out;
    out.swap(v->event_trace);
    return out;
  }
  // The trace lines that start with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    // A search by rfind from position 0 can match only at the very start of the line. The trace
    // stays in place, unlike in take_trace.
    for (const auto& l : v->event_trace)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string id_of(html::element* e) const { return test_support::id_of(e); }
};

// A behavior that answers true for the events `answer` accepts and counts
// what it saw.
class answering_behavior : public html::ctl {
 public:
  // When empty, events are still recorded but left unanswered.
  std::function<bool(html::event&)> answer;
  // Event types in order of arrival, with all handler kinds mixed in one list.
  std::vector<uint32_t> seen;
  explicit answering_behavior(uint32_t mask, std::function<bool(html::event&)> fn = nullptr)
      : html::ctl(mask), answer(std::move(fn)) {}
  // Records before asking, so an event that is answered false is in the list too.
  bool note(html::event& evt) {
    seen.push_back(evt.type);
    return answer && answer(evt);
  }
  bool on_mouse(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_key(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_focus(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_exchange(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_behavior_event(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_command(html::view*, html::element*, html::event& evt) override { return note(evt); }
  bool on_scroll(html::view*, html::element*, html::event& evt) override { return note(evt); }
};

inline answering_behavior* attach(html::view* v, html::element* el, uint32_t mask,
                                  std::function<bool(html::event&)> fn = nullptr) {
  // The returned pointer holds no reference of its own; it is good only as long as the element
  // keeps the behavior.
  auto* b = new answering_behavior(mask, std::move(fn));
  (void)el->append_behavior(v, b);
  return b;
}

}  // namespace test
