/*
 * Gives tests a view whose answers are fixed or set through a public flag and whose log can be
 * compared as text. The recording overrides pass through record, which formats the line at once,
 * so the log stays readable after an element is gone. A test runs the code under test, then
 * compares calls, or the part of it picked by only.
 */
#pragma once
// A view that records every call the document model makes, in order, as
// "operation(element-debug-name,argument)" lines.

#include <string>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/view.h"

namespace test {

class recording_view : public html::view {
 public:
  static tool::handle<recording_view> create() { return tool::handle<recording_view>(new recording_view()); }

  std::vector<std::string> calls;
  bool scope_open = false;   // defer_update answers false while set
  bool popup_owner = false;

  bool add_to_update(html::element* el, int32_t kind) override {
    record("add_to_update", el, kind);
    return true;
  }
  // A refused request is logged as well, so a test can see the attempt even while scope_open makes
  // the answer false.
  bool defer_update(html::element* el, uint32_t flags) override {
    record("defer_update", el, int32_t(flags));
    return !scope_open;
  }
  bool request_relayout(html::element* el, uint32_t flags) override {
    record("request_relayout", el, int32_t(flags));
    return true;
  }
  // Answers without adding a line, so these queries never show up in calls.
  bool in_update_scope() const override { return scope_open; }
  void refresh_element(html::element* el) override { record("refresh_element", el, 0); }
  // The rectangle is not logged; a test can see that an area was refreshed, but not which one.
  void refresh_element_area(html::element* el, gool::rect) override { record("refresh_element_area", el, 0); }
  void queue_restyle(html::element* el) override { record("queue_restyle", el, 0); }
  void close_if_popup_shown(bool removed, html::element* el) override { record("close_if_popup_shown", el, removed); }
  void on_element_removed(html::element* el) override { record("on_element_removed", el, 0); }
  void element_will_unmount(html::element* el) override { record("element_will_unmount", el, 0); }
  void element_unloaded(html::element* el) override { record("element_unloaded", el, 0); }
  void remove_animation(html::element* el, int32_t which) override { record("remove_animation", el, which); }
  void set_hover_element(html::element* el) override { record("set_hover_element", el, 0); }
  void send_mouse_event(html::element* target, uint32_t code) override {
    record("send_mouse_event", target, int32_t(code));
  }
  html::element* owner_of(html::element*) override { return nullptr; }
  void notify_document_complete(html::element* doc) override { record("notify_document_complete", doc, 0); }

  // The calls of one kind only.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    // This is a prefix match, so "refresh_element" also picks up "refresh_element_area" lines.
    // Ending the prefix with "(" keeps them apart.
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  void clear() { calls.clear(); }

 private:
  void record(const char* op, html::element* el, int32_t arg) {
    std::string name = "null";
    if (el) {
      name.clear();
      // For "Element(p)", 10 characters long, the frame is cut by taking 10 - 9 = 1 character from
      // position 8, which leaves "p". Names of another form are logged whole.
      for (char16_t c : el->debug_name()) name += char(c);
      // Plain elements print without their "Element(...)" frame.
      if (name.rfind("Element(", 0) == 0 && name.back() == ')') name = name.substr(8, name.size() - 9);
    }
    calls.push_back(std::string(op) + "(" + name + "," + std::to_string(arg) + ")");
  }
};

}  // namespace test
