// The document life cycle of a view: loading a new document (which first
// closes the current one under the close protocol), the notifications it
// raises, and shutting the view down.

#include "html/css/document_sheets.h"
#include "html/css/media_condition.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/dom/iwindow.h"
#include "html/dom/media.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/layout/svg_document.h"
#include "html/view/posted_event.h"
#include "html/view/view_markup_host.h"
#include "html/view/view_table.h"
#include "tool/utf8.h"

namespace html {

bool view_markup_host::load_include(tool::chars url, tool::array<uint8_t>& data) {
  tool::string target = doc_->resolve_url(url);
  tool::handle<request> rq = request::create(tool::from_utf8(target.chars()).chars(), 5);
  rq->requester = doc_;
  if (!view_->request_data(rq.ptr(), true) || !rq->succeeded) return false;
  data = std::move(rq->data);
  return true;
}

bool view_markup_host::media_matches(tool::wchars media, tool::chars url, int32_t line) {
  return media_text_matches(doc_, view_, media, url, line);
}

void view_markup_host::style_source(element* el, int32_t) { html::style_source(*doc_, el); }

void view_markup_host::document_parsed(element* root) { view_->notify_document_parsed(root); }

namespace {

tool::ustring document_url_of(element* el) {
  document* d = el ? el->get_document() : nullptr;
  return d ? d->url() : tool::ustring();
}

// Loads the URL as the view's new document on behalf of `requester` (null:
// the host asks).
bool load_as_document(view* v, tool::wchars url, node* requester) {
  tool::handle<request> rq = request::create(url, 0);
  rq->requester = requester;
  if (!v->request_data(rq.ptr(), false) || rq->data.is_empty()) return false;
  return v->load_from_request(rq.ptr());
}

}  // namespace

bool view::load_url(tool::wchars url) { return load_as_document(this, url, nullptr); }

bool view::load_url_into(element* frame, tool::wchars url) {
  // A document is nobody's frame.
  if (url.size() == 0 || (frame && frame->is_document())) return false;
  if (frame) {
    // A document request of the frame element: its frame widget takes it as
    // its current load and builds the sub-document when the data arrives.
    tool::handle<request> rq = request::create(url, 0);
    rq->requester = frame;
    post_call([this, rq] { (void)request_data_queued(rq.ptr()); });
    return true;
  }
  // The navigating document asks: the loader applies its rules, and the new
  // document inherits its network origin.
  post_call([this, target = tool::ustring(url), from = tool::handle<document>(root)] {
    (void)load_as_document(this, target.chars(), from.ptr());
  });
  return true;
}

bool view::load_pushed(tool::wchars url, tool::bytes data) {
  if (url.size() == 0 && data.size() == 0) return false;
  tool::handle<request> rq = request::create(url, 0);
  rq->loaded_url = tool::string("-push-");
  rq->data.assign(data);
  rq->status = 200;
  rq->succeeded = true;
  bool loaded = load_from_request(rq.ptr());
  (void)on_request_done(rq.ptr());
  return loaded;
}

bool view::load_from_request(request* rq) {
  if (!rq) return false;
  rq->owner_view = this;
  if (rq->data.is_empty()) return true;
  document_request = rq;
  // Pushed data keeps the requested URL as the document's.
  tool::ustring url = rq->loaded_url == "-push-" ? rq->url : rq->effective_url();
  tool::handle<request> hold(rq);
  istream in(tool::bytes(rq->data.begin(), rq->data.length()), tool::to_utf8(url.chars()), is_debug_mode());
  (void)load_document(in);
  return true;
}

bool view::load_document(istream& in) {
  int32_t saved_suspended = layout_suspended;
  layout_suspended = 1;
  current_view_scope scope(this);
  tool::handle<view> hold(this);
  tool::handle<document> old_root = root;
  bool loaded = false;
  if (close_document(false) && closing != 1) {
    uses_view_units = 0;
    tool::ustring url = tool::from_utf8(in.url().chars());
    tool::handle<document> doc = markup_is_svg(in) ? tool::handle<document>(svg_document::create(url.chars()).ptr())
                                                   : document::create(url.chars(), TAG_HTML);
    doc->debug_mode = is_debug_mode() ? 1 : 0;
    if (document_request) {
      // A page that a network page opened counts as from the network.
      if (node* n = document_request->requester.ptr()) {
        if (document* from = n->get_document(); from && from->from_network()) doc->mark_from_network();
        document_request->requester = nullptr;
      }
      doc->ensure_rare().holders.push(tool::handle<tool::resource>(document_request.ptr()));
      document_request = nullptr;
    }
    set_document(doc.ptr());

    notify_new_document(doc.ptr());
    bool began = begin_update(doc.ptr());
    view_markup_host host(this, doc.ptr());
    parse_result parsed;
    parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, this, &host);
    update_caption_and_icon(doc.ptr());
    layout_document();
    notify_document_ready(doc.ptr(), bool(old_root));
    event_behavior change(nullptr, nullptr, BEHAVIOR_CONTENT_CHANGED, old_root ? 3 : 1);
    post_event(change, false);
    if (doc->pending_requests == document::unset || doc->pending_requests == 0) notify_document_complete(doc.ptr());
    invalidate();
    apply_window_state_attr(doc.ptr());
    if (began) end_update();
    loaded = true;
  }
  document_request = nullptr;
  layout_suspended = saved_suspended;
  return loaded;
}

bool view::close_document(bool forced) {
  if (!root) return true;
  process_posted(false);
  if (!forced && !ask_close(root.ptr(), 2)) return false;
  if (!root) return true;  // a handler closed it meanwhile
  (void)notify_before_unload(root.ptr());
  pump::clear();
  if (!forced) {
    tool::cs_guard g(pump_lock);
    open = 1;
  }
  finish_all_animations();
  stop_all_timers();
  process_posted(false);
  {
    tool::cs_guard g(lock);
    posted_events.release();
    queued_functors.release();
  }
  focus = nullptr;
  hover_element = nullptr;
  pressed_element = nullptr;
  capture = nullptr;
  focus_scope = nullptr;
  default_button = nullptr;
  drag_element = nullptr;

  tool::handle<document> doc = root;
  if (!doc) return true;
  bool began = begin_update(doc.ptr());
  (void)doc->clear_state(this, STATE_READY);
  (void)notify_close(doc.ptr());
  event_behavior closed(tool::wchars(u"close"));
  (void)send_event(closed);
  doc->unload(this);
  set_document(nullptr);
  if (began) end_update();
  return true;
}

bool view::ask_close(element* el, int32_t reason) {
  event_behavior evt(el, el, BEHAVIOR_DOCUMENT_CLOSE_REQUEST, reason);
  evt.data = get_return_value();
  (void)send_event(evt);
  return (evt.type & event_cancelled) == 0;
}

namespace {

// Sends the event to the element, and once more with the frame element as
// source when the element is a nested document's root.
bool notify_with_owner(view* v, element* el, uint32_t code) {
  if (!el) return false;
  element* owner = v->owner_of(el);
  event_behavior evt(el, el, code, 0);
  if (owner) {
    (void)v->send_event(evt);
    event_behavior again(el, owner, code, 0);
    (void)v->send_event(again);
  } else {
    evt.data = v->get_return_value();
    (void)v->send_event(evt);
  }
  return true;
}

}  // namespace

bool view::notify_before_unload(element* el) { return notify_with_owner(this, el, BEHAVIOR_DOCUMENT_BEFORE_UNLOAD); }

bool view::notify_close(element* el) { return notify_with_owner(this, el, BEHAVIOR_DOCUMENT_CLOSE); }

void view::notify_new_document(element* el) {
  event_behavior evt(el, el, BEHAVIOR_DOCUMENT_CREATED, 0);
  evt.data = tool::value::from_string(document_url_of(el));
  (void)send_event(evt);
}

void view::notify_document_ready(element* el, bool replaced) {
  if (!el) return;
  (void)el->set_state(this, STATE_READY);
  event_behavior evt(el, el, BEHAVIOR_DOCUMENT_READY, replaced ? 1 : 0);
  evt.data = tool::value::from_string(document_url_of(el));
  post_event(evt, false);
}

void view::notify_document_parsed(element* el) {
  if (!el) return;
  // FIXME: the element's cached style text is dropped here once elements
  // keep one.
  event_behavior evt(el, el, BEHAVIOR_DOCUMENT_PARSED, 0);
  evt.data = tool::value::from_string(document_url_of(el));
  (void)send_event(evt);
}

void view::notify_document_complete(element* el) {
  if (!el) return;
  tool::value url = tool::value::from_string(document_url_of(el));
  event_behavior complete(el, el, BEHAVIOR_DOCUMENT_COMPLETE, 1);
  complete.data = url;
  post_event(complete, false);
  event_behavior load(el, el, BEHAVIOR_LOAD, 1);
  load.data = url;
  post_event(load, false);
}

void view::layout_document() {
  if (!root) return;
  // The document is laid out to the viewport (only made current while the
  // view has no area yet).
  gool::size area = viewport_size();
  root->layout_to_size(this, area.width, area.height);
  ensure_size(root.ptr());
}

void view::destroy_window() { shutdown(); }


void view::shutdown() {
  closing = 1;
  // Hot keys are system-wide: they go with the window.
  release_hot_keys();
  // Child views, newest first: they close with this one unless they
  // survive their parent.
  tool::array<tool::handle<view>> children;
  {
    tool::cs_guard g(views_lock());
    view_table_type& table = view_table();
    for (int32_t i = table.size() - 1; i >= 0; --i) {
      view* v = table.value_at(i).ptr();
      if (v && v != this && v->get_parent_view() == this && (close_all_children || !v->survives_parent))
        children.push(tool::handle<view>(v));
    }
  }
  for (auto& child : children) child->destroy_window();
  pump::clear();
  while (view_behaviors) detach_behavior(view_behaviors.ptr());
  int32_t saved_suspended = layout_suspended;
  layout_suspended = 1;
  tool::array<tool::handle<iwindow>> popups;
  {
    tool::cs_guard g(pump_lock);
    popups = popup_windows;
  }
  for (int32_t i = popups.length() - 1; i >= 0; --i)
    if (popups[i] && popups[i]->get_window_type() == iwindow::TYPE_1) popups[i]->destroy_window();
  tool::handle<view> hold(this);
  tool::handle<document> hold_root = root;
  (void)close_document(true);
  updates.items.clear();
  updates.pending.release();
  {
    tool::cs_guard g(lock);
    posted_events.release();
    queued_functors.release();
  }
  timers.release();
  {
    tool::cs_guard g(pump_lock);
    popup_windows.release();
  }
  default_style_cache = nullptr;
  animating.release();
  callback = nullptr;
  focus = nullptr;
  hover_element = nullptr;
  pressed_element = nullptr;
  drag_element = nullptr;
  capture = nullptr;
  focus_scope = nullptr;
  default_button = nullptr;
  restyle_root = nullptr;
  content_change_root = nullptr;
  highlighted = nullptr;
  media_vars.clear();
  layout_suspended = saved_suspended;
}

}  // namespace html
