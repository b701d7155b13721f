/*
 * Lets view tests check call order by comparing one list of strings. The logging view and the
 * logging behavior append to a vector the test owns, so posts, view events, element defaults and
 * behavior handlers show up in the order they ran. Both keep the vector by reference, so it must
 * outlive them.
 */
#pragma once
// A test view that logs what its handlers and the element defaults see, over
// real elements named by their ids.

#include <set>
#include <string>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/view/test_view.h"

namespace test_support {

using call_log = std::vector<std::string>;

inline std::string id_of(html::element* el) {
  if (!el) return "null";
  std::string out;
  // Each UTF-16 unit is cut to one char, so log entries match the id only when it is ASCII.
  for (char16_t c : el->get_id()) out += char(c);
  return out;
}

class logging_view : public html::test_view {
 public:
  static tool::handle<logging_view> create(std::string name, call_log& log) {
    return tool::handle<logging_view>(new logging_view(std::move(name), log));
  }

  std::set<std::string> handles_keys;  // ids whose key default answers true
  bool handles_view_events = false;
  int32_t sent = 0;

  bool last_post_unique = false;
  void post_event(const html::event_behavior& evt, bool once) override {
    log_.push_back(name_ + ":post");
    last_post_unique = once;
    html::test_view::post_event(evt, once);
  }
  bool on_view_event(uint32_t group, html::event& evt) override {
    const char* kind = group == html::EVENT_GROUP_KEY ? "key" : group == html::EVENT_GROUP_MOUSE ? "mouse" : "event";
    log_.push_back(name_ + ":" + kind);
    // Sinking passes are logged but not counted, so a test can count behavior events without their
    // sinking pass.
    if (group == html::EVENT_GROUP_BEHAVIOR && !evt.is_sinking()) ++sent;
    return handles_view_events;
  }
  bool element_key_default(html::element* el, html::event_key& evt) override {
    log_.push_back(id_of(el) + (evt.is_sinking() ? ":sink" : ":bubble"));
    return handles_keys.count(id_of(el)) != 0;
  }
  bool element_mouse_default(html::element* el, html::event_mouse& evt) override {
    // The phase comes first here but last in the key entries: a sinking mouse event on "a" logs
    // "sink:a", a sinking key event "a:sink".
    log_.push_back(std::string(evt.is_sinking() ? "sink:" : "bubble:") + id_of(el));
    return false;
  }

 protected:
  logging_view(std::string name, call_log& log) : name_(std::move(name)), log_(log) {}

 private:
  std::string name_;
  call_log& log_;
};

// A view-level behavior that logs the element it was given.
class logging_behavior : public html::ctl {
 public:
  logging_behavior(std::string name, call_log& log, uint32_t mask) : html::ctl(mask), name_(std::move(name)), log_(log) {}
  bool answer = false;
  html::element* last_target = nullptr;
  bool on_key(html::view*, html::element* el, html::event&) override { return note(el, "key"); }
  bool on_mouse(html::view*, html::element* el, html::event&) override { return note(el, "mouse"); }

 private:
  bool note(html::element* el, const char* kind) {
    last_target = el;
    log_.push_back(name_ + ":" + kind);
    return answer;
  }
  std::string name_;
  call_log& log_;
};

// The id is set before the append, so whatever the append sets off already sees the element under
// its name. The parent is dereferenced and must not be null.
inline tool::handle<html::element> make_element(const char16_t* id, html::element* parent, html::view* v) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  el->attributes.set(html::ATTR_ID, tool::wchars(id));
  parent->append_child(el.ptr(), v);
  return el;
}

}  // namespace test_support
