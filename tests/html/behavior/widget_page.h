#pragma once
// A page in the headless view with the widget factories registered: styled
// by the master sheet, laid out and rendered into a recording surface. The
// view logs every behavior event the widgets raise ("post"/"send", name of
// the command, target and source ids, reason), and the fixture drives
// widgets by handing them the mouse and key events they handle.

#include <string>
#include <vector>

#include "html/behavior/behavior.h"
#include "html/css/selector_query.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "html/view/posted_event.h"
#include "html/view/test_view.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "tests/html/paint/paint_dump_graphics.h"
#include "tool/utf8.h"

namespace widget_test {

inline std::string narrow(tool::wchars text) {
  tool::string s = tool::to_utf8(text);
  return std::string(s.c_str(), size_t(s.length()));
}

// The element's first behavior of class T, or null.
template <class T>
T* behavior_of(html::element* el) {
  for (html::ctl* b = el ? el->behaviors.ptr() : nullptr; b; b = b->next.ptr())
    if (auto* found = dynamic_cast<T*>(b)) return found;
  return nullptr;
}

// Every element from `root` down, parents first.
inline void all_elements(html::element* root, std::vector<html::element*>& out) {
  std::vector<html::element*> stack{root};
  while (!stack.empty()) {
    html::element* e = stack.back();
    stack.pop_back();
    out.push_back(e);
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
      if (html::element* c = e->nth_element_child(i)) stack.push_back(c);
  }
}

inline std::string id_of(html::element* el) { return el ? narrow(el->get_id().chars()) : std::string("-"); }

class logging_view : public html::test_view {
 public:
  static tool::handle<logging_view> create() { return tool::handle<logging_view>(new logging_view()); }

  std::vector<std::string> log;

  // Only what the widgets raise: not the "change" copy a post sends, nor
  // the delivery of posted events and what their handling raises.
  void post_event(const html::event_behavior& evt, bool once) override {
    if (!quiet) note("post", evt);
    ++quiet;
    html::test_view::post_event(evt, once);
    --quiet;
  }
  bool send_event(html::event_behavior& evt) override {
    if (!quiet) note("send", evt);
    return html::test_view::send_event(evt);
  }
  void deliver_posted_event(tool::handle<html::posted_event> evt) override {
    ++quiet;
    html::test_view::deliver_posted_event(evt);
    --quiet;
  }
  int32_t quiet = 0;
  // The log as one line; with `only`, the lines that start with it.
  std::string take(const char* only = "") {
    std::string out;
    for (const std::string& line : log)
      if (line.rfind(only, 0) == 0) out += (out.empty() ? "" : "; ") + line;
    log.clear();
    return out;
  }

 protected:
  logging_view() = default;
  ~logging_view() override = default;

 private:
  void note(const char* how, const html::event_behavior& evt) {
    log.push_back(std::string(how) + " " + std::to_string(evt.cmd()) + " " + id_of(evt.get_target()) + "<" +
                  id_of(evt.source()) + " r" + std::to_string(evt.reason()));
  }
};

struct widget_page {
  installed_behaviors behaviors;  // first made, last gone
  tool::handle<logging_view> view = logging_view::create();
  tool::handle<html::document> doc;
  tool::handle<paint_test::dump_graphics> surface{new paint_test::dump_graphics()};

  // `given`: a view of the caller's own (a derived logging view).
  explicit widget_page(const std::string& markup, int32_t width = 800, int32_t height = 600,
                       tool::handle<logging_view> given = nullptr) {
    if (given) view = given;
    html::init_engine();
    view->surface = surface.ptr();
    view->client_width = width;
    view->client_height = height;
    doc = html::document::create(tool::wchars(u"test://widgets.htm", 18));
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("test://widgets.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    // A window-sized page, so that hit tests find what lies under a point.
    view->client_width = 800;
    view->client_height = 600;
    update();
    view->log.clear();
  }
  ~widget_page() {
    view->surface = nullptr;
    doc->unload(view.ptr());
    view->root = nullptr;
  }

  // Steps due animations, styles, lays out and paints what changed; runs
  // posted events.
  void update() {
    view->pump();
    // A window's frame timer steps its animations before it paints.
    (void)view->animation_tick();
    view->render_document(nullptr, false);
    view->pump();
  }

  html::element* find(const char* selector) {
    tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
    return html::find_first_element(view.ptr(), doc.ptr(), false, false, text.chars());
  }

  // The element's centre in view coordinates.
  gool::point centre(html::element* el) {
    gool::rect r = el->border_box(view.ptr(), 5);
    return gool::point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  // Hands a mouse event to the element's behaviors, sinking then bubbling
  // from `target` up (V4's input layer takes this road later).
  bool mouse(html::element* target, uint32_t cmd, uint32_t buttons = 1, int32_t modifiers = 0) {
    html::set_current_modifiers(modifiers);
    html::event_mouse evt(target, cmd);
    evt.buttons_word = buttons;
    evt.view_pos = centre(target);
    evt.set_extra(0);
    // The pointer is where the event is: hover checks read it.
    view->last_mouse_pos = evt.view_pos;
    const bool handled = view->send_mouse_event(target, evt);
    html::set_current_modifiers(0);
    view->pump();
    return handled;
  }
  // A click: press and release on the element.
  void click(html::element* target) {
    mouse(target, html::MOUSE_DOWN);
    mouse(target, html::MOUSE_UP);
  }
  // A key event to the target and up its ancestors' behaviors.
  bool key(html::element* target, uint32_t cmd, int32_t code, int32_t modifiers = 0) {
    html::event_key evt(target, cmd, code, modifiers);
    bool handled = false;
    tool::handle<html::element> hold(target);
    for (html::element* el = target; el && !handled; el = el->parent_element()) handled = view->on_key_event(el, evt);
    view->pump();
    return handled;
  }
  // keydown then keyup.
  bool press_key(html::element* target, int32_t code, int32_t modifiers = 0) {
    const bool down = key(target, 0, code, modifiers);
    key(target, 1, code, modifiers);
    return down;
  }
  std::string states(html::element* el) {
    std::string out;
    const struct {
      uint32_t bit;
      const char* name;
    } bits[] = {{html::STATE_CHECKED, ":checked"}, {html::STATE_UNCHECKED, ":unchecked"},
                {html::STATE_EMPTY, ":empty"},     {html::STATE_PRESSED, ":pressed"},
                {html::STATE_CURRENT, ":current"}, {html::STATE_EXPANDED, ":expanded"},
                {html::STATE_COLLAPSED, ":collapsed"}, {html::STATE_BUSY, ":busy"},
                {html::STATE_INCOMPLETE, ":incomplete"}, {html::STATE_POPUP, ":popup"},
                {html::STATE_ANCHOR, ":anchor"}};
    for (const auto& b : bits)
      if (el->state.has_low(b.bit)) out += b.name;
    return out;
  }
  std::string value(html::element* el) {
    tool::value v;
    if (!el->get_value_via_view(view.ptr(), v, true)) return "none";
    if (v.is_undefined()) return "undefined";
    if (v.is_null()) return "null";
    if (v.is_string()) return "\"" + narrow(v.get_string().chars()) + "\"";
    return narrow(v.to_json(tool::value::value_notation).chars());
  }
};

}  // namespace widget_test
