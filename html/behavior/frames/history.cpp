#include "html/behavior/frames/history.h"

#include "html/behavior/frames/frame.h"
#include "html/behavior/named_calls.h"
#include "html/dom/document.h"
#include "html/dom/view.h"

namespace html::behavior {

bool history_ctl::attach(view*, element* el) {
  element_ = el;
  return true;
}

void history_ctl::detach(view* v, element*) {
  for (int32_t i = entries_.length() - 1; i >= 0; --i) {
    entry& e = entries_[i];
    if (e.doc && !e.doc->parent_element()) e.doc->unload(v);
    e.doc = nullptr;
    e.frame = nullptr;
    e.focus = nullptr;
  }
  entries_.release();
  position_ = 0;
}

void history_ctl::collect_documents(const std::function<void(document*)>& visitor) const {
  for (int32_t i = entries_.length() - 1; i >= 0; --i)
    if (entries_[i].doc && !entries_[i].doc->parent_element()) visitor(entries_[i].doc.ptr());
}

void history_ctl::push(view* v, element* el, event_behavior& evt) {
  entries_.size(position_);
  entry e;
  e.frame = evt.target;
  element* left = evt.source();
  e.doc = left ? (left->is_document() ? static_cast<document*>(left) : left->get_document()) : nullptr;
  if (e.doc) e.scroll = e.doc->scroll_offset();
  if (e.frame) {
    gool::rect box = e.frame->content_box(v, element::space_self);
    e.size = gool::size(box.width(), box.height());
  }
  element* focus = v->get_focus();
  if (focus && focus->is_descendant_of(el, false)) e.focus = focus;
  entries_.push(e);
  position_ = entries_.length();
  post_event(v, el, el, EVT_HISTORY_STATE_CHANGED, 0);
}

bool history_ctl::drop(view* v, element* el) {
  if (entries_.is_empty()) return false;
  entries_.size(entries_.length() - 1);
  position_ = entries_.length();
  post_event(v, el, el, EVT_HISTORY_STATE_CHANGED, 0);
  return true;
}

bool history_ctl::exchange(view* v, entry& e) {
  if (!e.frame) return false;
  exchange_params block;
  block.doc = e.doc;
  block.focus = e.focus;
  block.scroll = e.scroll;
  block.size = e.size;
  tool::handle<element> frame = e.frame;
  if (!frame->call_behavior_method(v, block)) return false;
  e.doc = block.doc;
  e.focus = block.focus;
  e.scroll = block.scroll;
  e.size = block.size;
  return true;
}

bool history_ctl::back(view* v, element* el) {
  if (!v || !el || position_ <= 0) return false;
  if (!exchange(v, entries_[position_ - 1])) return false;
  --position_;
  post_event(v, el, el, EVT_HISTORY_STATE_CHANGED, 0);
  return true;
}

bool history_ctl::forward(view* v, element* el) {
  if (!v || !el || position_ >= entries_.length()) return false;
  if (!exchange(v, entries_[position_])) return false;
  ++position_;
  post_event(v, el, el, EVT_HISTORY_STATE_CHANGED, 0);
  return true;
}

bool history_ctl::go(view* v, element* el, int32_t n) {
  if (!v || !el) return false;
  // Positions run from 0 (every state ahead) to the count (every state
  // behind), so the newest state stays reachable.
  const int32_t count = entries_.length();
  int64_t target = int64_t(position_) + n;
  if (target < 0) target = 0;
  if (target > count) target = count;
  if (target == position_) return false;
  // One entry at a time, so every entry keeps the state next to it and
  // later steps stay consistent.
  bool moved = false;
  while (position_ > target && back(v, el)) moved = true;
  while (position_ < target && forward(v, el)) moved = true;
  return moved;
}

bool history_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  auto& be = static_cast<event_behavior&>(evt);
  switch (evt.cmd()) {
    case EVT_HISTORY_PUSH: push(v, el, be); return true;
    case EVT_HISTORY_DROP: return drop(v, el);
    case EVT_HISTORY_BACK: (void)back(v, el); return true;
    case EVT_HISTORY_FORWARD: (void)forward(v, el); return true;
    default: return false;
  }
}

bool history_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.cmd() != 0) return false;
  if ((evt.modifiers() & ~MOD_EXTENDED) != MOD_ALT) return false;
  if (evt.key_code() == KEY_RIGHT) {
    post_event(v, el, el, EVT_HISTORY_FORWARD, 0);
    return true;
  }
  if (evt.key_code() == KEY_LEFT) {
    post_event(v, el, el, EVT_HISTORY_BACK, 0);
    return true;
  }
  return false;
}

bool history_ctl::on_script_call(view* v, element* el, method_params& params) {
  const tool::chars name = params.name.chars();
  const tool::array<tool::value>& a = params.arguments;
  const bool live = v && element_.ptr() == el;
  if (name == tool::chars("back") && a.length() == 0) {
    params.result = tool::value::from_bool(live && back(v, el));
    return true;
  }
  if (name == tool::chars("forward") && a.length() == 0) {
    params.result = tool::value::from_bool(live && forward(v, el));
    return true;
  }
  if (name == tool::chars("go") && a.length() == 1) {
    params.result = tool::value::from_bool(live && go(v, el, a[0].get_int(0)));
    return true;
  }
  if (name == tool::chars("length") && a.length() == 0) {
    params.result = tool::value::from_int(live ? length() : 0);
    return true;
  }
  if (name == tool::chars("forwardLength") && a.length() == 0) {
    params.result = tool::value::from_int(live ? forward_length() : 0);
    return true;
  }
  return false;
}

void register_history_behavior() { register_one<history_ctl>("history"); }

const vom_passport_t* history_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("back", 0),
      VX_NAMED_METHOD("forward", 0),
      VX_NAMED_METHOD("go", 1),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("length"),
      VX_NAMED_PROPERTY("forwardLength"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("history"), methods, 3, properties, 2, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
