#include "html/behavior/frames/frame.h"

#include <cstdio>

#include "html/behavior/named_calls.h"
#include "html/css/document_sheets.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/layout/svg_document.h"
#include "html/view/script_animations.h"
#include "html/view/view_markup_host.h"
#include "tool/engine_options.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// The state bit that keeps a frame's loads from animating.
constexpr uint32_t STATE_NO_LOAD_TRANSITION = 0x10000000;
constexpr char empty_markup[] = "<html><body></body></html>";

tool::bytes empty_document_bytes() {
  return tool::bytes(reinterpret_cast<const uint8_t*>(empty_markup), int32_t(sizeof(empty_markup) - 1));
}

tool::ustring document_url(element* el) {
  document* d = el ? el->get_document() : nullptr;
  return d ? d->url() : tool::ustring();
}

// `url` resolved against the URL of the element's document.
tool::ustring resolve_against(element* el, tool::wchars url) {
  document* d = el ? el->get_document() : nullptr;
  if (!d) return tool::ustring(url);
  return tool::from_utf8(d->resolve_url(tool::to_utf8(url).chars()).chars());
}

bool is_unconsumed(const request* rq) {
  return rq->delivery_state == 0 || rq->delivery_state == 255 || rq->delivery_state == -1;
}

// How many documents enclose the element's own.
int32_t nesting_of(element* el) {
  int32_t depth = 0;
  for (document* d = el ? el->get_document() : nullptr; d; d = d->outer_document()) {
    document* outer = d->outer_document();
    if (outer == d) break;
    ++depth;
  }
  return depth;
}

bool has_behavior_named(element* el, const char* name) {
  for (ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
    if (b->name() == name) return true;
  return false;
}

bool string_or_bytes_utf8(const tool::value& v, tool::array<uint8_t>& out) {
  if (v.is_string()) {
    tool::string s = tool::to_utf8(v.get_string().chars());
    out.assign(tool::bytes(reinterpret_cast<const uint8_t*>(s.c_str()), s.length()));
    return true;
  }
  if (v.is_bytes()) {
    out.assign(v.get_bytes());
    return true;
  }
  return false;
}

// Writes the bytes to a file; true when every byte was written.
bool write_file(tool::wchars path, const tool::array<uint8_t>& data) {
  tool::string narrow = tool::to_utf8(path);
  FILE* f = std::fopen(narrow.c_str(), "wb");
  if (!f) return false;
  const size_t written = std::fwrite(data.begin(), 1, size_t(data.length()), f);
  const bool closed = std::fclose(f) == 0;
  return closed && written == size_t(data.length());
}

// File I/O from script is for local pages of a view that allows it.
// Bit 0 of the script feature mask lets scripts write files; a page that
// came from the network writes none, whatever the mask.
bool may_write_files(element* el) {
  document* d = el ? el->get_document() : nullptr;
  return d && !d->from_network() && (vorlix::script_feature_mask.load() & 0x1) != 0;
}

bool is_true(const tool::value& v) { return v.is_bool() && v.get_int() != 0; }

}  // namespace

element* frame_ctl::find_by_id_or_name(element* root, tool::wchars key, bool frames_only) {
  if (!root) return nullptr;
  static const int32_t name_attr = attribute_id("name");
  static const int32_t id_attr = attribute_id("id");
  tool::array<element*> stack;
  stack.push(root);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (e != root && (!frames_only || e->tag_id() == tag("frame") || e->tag_id() == tag("iframe"))) {
      tool::ustring text;
      if ((e->attributes.try_get(id_attr, text) && text.chars() == key) ||
          (e->attributes.try_get(name_attr, text) && text.chars() == key))
        return e;
    }
    for (int32_t i = e->children.length() - 1; i >= 0; --i) {
      node* n = e->children[i].ptr();
      if (n->is_element()) stack.push(static_cast<element*>(n));
    }
  }
  return nullptr;
}

document* frame_ctl::content_document(element* el) {
  if (!el || el->is_empty()) return nullptr;
  element* first = el->first_element_child();
  return first && first->is_document() ? static_cast<document*>(first) : nullptr;
}

bool frame_ctl::attach(view* v, element* el) {
  attached_to = el;
  if (!el->get_document()) return false;
  if (has_attribute(el, "src") && v) {
    tool::weak_handle<element> target(el);
    tool::handle<frame_ctl> self(this);
    tool::weak_handle<view> owner(v);
    v->post_call([target, self, owner] {
      if (target.ptr() && owner.ptr()) (void)self->load_src(owner.ptr(), target.ptr());
    });
  }
  return true;
}

void frame_ctl::detach(view*, element* el) {
  // A history may keep the documents alive beyond this widget.
  if (document* d = content_document(el); d && d->media_source == this) d->media_source = nullptr;
  current_request_ = nullptr;
}

void frame_ctl::on_attribute_change(view* v, element* el, int32_t attribute) {
  if (attribute == attr("src")) (void)load_src(v, el);
}

bool frame_ctl::load_src(view* v, element* el) {
  if (!el || !v) return false;
  tool::ustring src = attribute_text(el, "src");
  if (src.is_empty()) return true;
  return load_url(v, el, src.chars());
}

bool frame_ctl::load_url(view* v, element* el, tool::wchars url) {
  if (!el || !v) return false;
  tool::ustring full = resolve_against(el, url);
  if (full.is_empty()) return true;
  tool::handle<request> rq = request::create(full.chars(), 0);
  rq->requester = el;
  current_request_ = rq;
  (void)v->request_data_queued(rq.ptr());
  return true;
}

bool frame_ctl::is_focusable(const element* el) const { return !el->state.has_low(STATE_DISABLED); }

bool frame_ctl::set_value(view* v, element* el, const tool::value& val) {
  if (val.is_string()) {
    (void)load_url(v, el, val.get_string().chars());
    return true;
  }
  if (val.is_bytes()) {
    tool::ustring url = document_url(el);
    (void)load_with_transition(v, el, url.chars(), tool::chars("utf-8"), val.get_bytes());
  }
  return true;
}

bool frame_ctl::get_value(view*, element* el, tool::value& out) {
  if (document* d = content_document(el)) out = tool::value::from_string(d->url(), tool::value::string_url);
  return true;
}

void frame_ctl::on_size(view* v, element* el) {
  document* d = content_document(el);
  if (!d) return;
  (void)d->is_large();
  gool::rect box = el->content_box(v, element::space_self);
  (void)d->layout_to_size(v, box.width(), box.height());
}

bool frame_ctl::on_data_request(view* v, element* el, request* rq) {
  if (rq->type == 0 && rq->requester.ptr() == el) {
    current_request_ = rq;
  } else if (document* d = content_document(el); d && rq->requester.ptr() == d && rq->url.chars().starts_with(u"parent:")) {
    tool::wchars rest(rq->url.c_str() + 7, rq->url.length() - 7);
    rq->url = resolve_against(el, rest);
  }
  if (v) v->report_data_requested(el, rq);
  return false;
}

bool frame_ctl::on_data_arrived(view* v, element* el, request* rq) {
  if (rq->type != 0 || rq->requester.ptr() != el || !is_unconsumed(rq)) return false;
  // Every document request of the frame element is the frame's: a stale
  // one is consumed and dropped, so nothing parses it into the element.
  rq->delivery_state = 1;
  if (rq != current_request_.ptr()) return true;
  tool::handle<request> hold(rq);
  current_request_ = nullptr;
  source_request_ = rq;
  tool::ustring url = rq->effective_url();
  (void)load_with_transition(v, el, url.chars(), rq->charset.chars(),
                             tool::bytes(rq->data.begin(), rq->data.length()));
  return true;
}

bool frame_ctl::load_with_transition(view* v, element* el, tool::wchars url, tool::chars encoding,
                                     tool::bytes data) {
  if (!v || !el) return false;
  const int32_t suppression = v->animation_suppression();
  const bool animate = suppression == 0 || suppression == 255 || suppression == -1;
  if (!animate || el->state.has_low(STATE_NO_LOAD_TRANSITION)) return load_document(v, el, url, encoding, data);
  // The transition may run the change later: it keeps its own copies.
  bool result = true;
  tool::handle<frame_ctl> self(this);
  tool::ustring url_copy(url);
  tool::string encoding_copy(encoding);
  tool::array<uint8_t> bytes_copy;
  bytes_copy.assign(data);
  (void)start_effect_transition(v, el, [&result, self, url_copy, encoding_copy, bytes_copy](view* tv, element* te) {
    result = self->load_document(tv, te, url_copy.chars(), encoding_copy.chars(),
                                 tool::bytes(bytes_copy.begin(), bytes_copy.length()));
    return true;
  });
  return result;
}

bool frame_ctl::load_document(view* v, element* el, tool::wchars url, tool::chars encoding, tool::bytes data) {
  if (!v || !el) return false;
  tool::handle<element> hold_el(el);
  tool::handle<document> old = content_document(el);
  element* focus = v->get_focus();
  const bool focus_inside = focus && focus->is_descendant_of(el, true);
  if (old && !v->ask_close(old.ptr(), 2)) return true;
  current_request_ = nullptr;
  update_queue::batch update(v, el, false, false);
  if (old) {
    tool::handle<event_behavior> push(new event_behavior(el, old.ptr(), EVT_HISTORY_PUSH, 0));
    if (v->send_event(*push)) {
      // A history keeps it: only detached.
      if (old->media_source == this) old->media_source = nullptr;
      el->unload_children(nullptr);
      old->reset_parent();
    } else {
      unload_document(v, old.ptr());
    }
    old = nullptr;
  }
  if (data.size() == 0) return true;
  if (nesting_of(el) >= max_nesting) {
    static const char16_t message[] = u"A frame nested too deeply was left empty.\n";
    v->output_debug(0, 2, message, int32_t(sizeof(message) / sizeof(char16_t)) - 1);
    return false;
  }
  tool::string source_name = tool::to_utf8(url);
  istream in(data, source_name, v->is_debug_mode());
  tool::handle<document> doc = markup_is_svg(in) ? tool::handle<document>(svg_document::create(url).ptr())
                                                 : document::create(url, TAG_HTML);
  in.set_charset(encoding.size() ? encoding : tool::chars("utf-8"));
  doc->media_source = this;
  doc->debug_mode = debug_mode_ || is_true(element_param(v, el, tool::chars("debug-mode"))) ? 1 : 0;
  tool::ustring dir = attribute_text(el, "dir");
  if (!dir.is_empty()) (void)doc->attributes.set(attr("dir"), dir.chars());
  doc->attach_view(v);
  el->append_child(doc.ptr(), v);
  if (source_request_) {
    // The document keeps its request, not the frame through the request:
    // frame -> document -> request -> frame would never be freed.
    source_request_->requester = nullptr;
    doc->ensure_rare().holders.push(tool::handle<tool::resource>(source_request_.ptr()));
    source_request_ = nullptr;
  }
  v->notify_new_document(doc.ptr());
  // Parsed inside one update scope, as a view's own document is: the
  // insertions mark the new document once instead of queueing every
  // element they add.
  const bool began = v->begin_update(doc.ptr());
  view_markup_host host(v, doc.ptr());
  parse_result parsed;
  parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, v, &host);
  if (began) v->end_update();
  if (doc->is_empty()) return false;
  apply_content_style(v, el, doc.ptr());
  doc->update_layout(v);
  v->notify_document_ready(doc.ptr(), false);
  (void)v->request_relayout(doc.ptr(), 1);
  (void)doc->ensure_layout(v);
  if (doc->pending_requests == document::unset || doc->pending_requests == 0) v->notify_document_complete(doc.ptr());
  if (focus_inside) (void)v->set_focus(doc.ptr(), 0, false);
  return true;
}

void frame_ctl::apply_content_style(view* v, element* el, document* doc) {
  tool::ustring sheet = content_style_url(el);
  if (sheet.is_empty()) return;
  tool::handle<request> rq = request::create(sheet.chars(), 2);
  rq->requester = doc;
  rq->key = doc->next_sheet_key();
  if (v->request_data(rq.ptr(), true) && !rq->data.is_empty()) on_style_data_arrived(*doc, v, rq.ptr());
}

tool::ustring frame_ctl::content_style_url(element* el) const {
  tool::ustring text = attribute_text(el, "content-style");
  if (text.is_empty()) return text;
  return resolve_against(el, text.chars());
}

void frame_ctl::unload_document(view* v, document* doc) {
  tool::handle<document> hold(doc);
  if (doc->media_source == this) doc->media_source = nullptr;
  (void)v->notify_before_unload(doc);
  const bool began = v->begin_update(doc);
  (void)v->notify_close(doc);
  (void)doc->remove(true, v);
  doc->attach_view(nullptr);
  if (began) v->end_update();
}

element* frame_ctl::navigation_scope(view* v, element* el) {
  for (element* e = el; e; e = e->parent_element())
    if (has_behavior_named(e, "history")) return e;
  for (element* e = el; e; e = e->parent_element())
    if (has_behavior_named(e, "frame")) return e;
  return v ? v->root.ptr() : nullptr;
}

bool frame_ctl::on_navigate(view* v, element* el, event_behavior& evt) {
  tool::value url_value = evt.data.get_item("url");
  tool::value target_value = evt.data.get_item("target");
  tool::ustring url = url_value.is_string() ? url_value.get_string() : tool::ustring();
  tool::ustring target = target_value.is_string() ? target_value.get_string() : tool::ustring();
  if (url.is_empty() || url == u"#") return false;
  document* doc = content_document(el);
  if (url[0] == u'#') {
    tool::wchars fragment(url.c_str() + 1, url.length() - 1);
    if (element* found = find_by_id_or_name(doc, fragment, false)) {
      tool::handle<element> hold(found);
      (void)send_event(v, el, doc, EVT_HISTORY_PUSH, 1);
      if (found->get_view() == v)
        v->queue_update(found, 1, 0);
      else
        (void)send_event(v, el, found, EVT_HISTORY_DROP, 1);
      return true;
    }
  }
  if (!target.is_empty() && target[0] == u'_') return false;
  element* frame = el;
  if (!target.is_empty()) {
    element* scope = navigation_scope(v, el);
    if (element* found = find_by_id_or_name(scope, target.chars(), true)) frame = found;
  }
  if (frame == el && !el->parent_element()) return false;
  tool::handle<request> rq = request::create(url.chars(), 0);
  rq->requester = frame;
  rq->context = tool::value::from_string(evt.target.ptr() ? evt.target->get_id() : tool::ustring());
  (void)v->request_data_queued(rq.ptr());
  return true;
}

bool frame_ctl::on_behavior_event(view* v, element* el, event& evt) {
  auto& be = static_cast<event_behavior&>(evt);
  document* doc = content_document(el);
  if (!doc) return false;
  if (evt.cmd() == EVT_UNLOAD_DOCUMENT && !evt.is_sinking()) {
    unload_document(v, doc);
    return true;
  }
  // Links of the sub-document are this frame's to plan: taken while the
  // event sinks, before the sub-document's own default would plan it.
  if (evt.cmd() == EVT_NAVIGATE && evt.is_sinking()) {
    element* link = be.target.ptr();
    if (!link || link->get_document() != doc) return false;
    return on_navigate(v, el, be);
  }
  return false;
}

bool frame_ctl::exchange_document(view* v, element* el, exchange_params& block) {
  tool::handle<document> current = content_document(el);
  gool::point scroll = current ? current->scroll_offset() : gool::point();
  gool::rect box = el->content_box(v, element::space_self);
  gool::size size(box.width(), box.height());
  element* focus = v->get_focus();
  tool::handle<element> focus_inside(current && focus && focus->is_descendant_of(current.ptr(), true) ? focus : nullptr);
  if (block.doc && block.doc == current) {
    (void)current->scroll_to(v, block.scroll.x, block.scroll.y, 2, 2);
  } else {
    if (current && current->media_source == this) current->media_source = nullptr;
    el->unload_children(nullptr);
    if (current) current->reset_parent();
    if (tool::handle<document> doc = block.doc) {
      doc->reset_parent();
      doc->clear_owner();
      doc->media_source = this;
      el->append_child(doc.ptr(), v);
      if (size != block.size) (void)doc->layout_to_size(v, size.width, size.height);
      (void)doc->scroll_to(v, block.scroll.x, block.scroll.y, 2, 2);
    }
    v->refresh_element(el);
  }
  if (block.focus && block.focus->get_view())
    (void)v->set_focus(block.focus.ptr(), 0, false);
  else
    (void)v->set_focus(block.doc ? static_cast<element*>(block.doc.ptr()) : el, 0, false);
  block.doc = current;
  block.focus = focus_inside;
  block.scroll = scroll;
  block.size = size;
  return true;
}

bool frame_ctl::on_method_call(view* v, element* el, method_params& params) {
  if (params.id != exchange_params::exchange_call || !v) return false;
  return exchange_document(v, el, static_cast<exchange_params&>(params));
}

tool::value frame_ctl::media_vars_map() const {
  tool::value map = tool::value::from_map();
  for (int32_t i = 0; i < media_vars_.size(); ++i) {
    const auto& item = media_vars_.item_at(i);
    map.set_item(tool::value::from_string(item.key), item.val);
  }
  return map;
}

void frame_ctl::set_media_vars(view* v, element* el, const tool::value& map, bool reset, bool notify) {
  if (reset) media_vars_.clear();
  map.visit([this](const tool::value& key, const tool::value& val) {
    media_vars_.set(key.to_string(), val);
    return true;
  });
  if (document* d = content_document(el)) {
    d->raise_media_generation();
    if (notify && v) (void)v->add_to_update(d, 5);
  }
}

tool::array<uint8_t> frame_ctl::save_bytes(element* el) {
  ostream_8 out;
  static const uint8_t bom[] = {0xEF, 0xBB, 0xBF};
  out.data.append(bom, 3);
  emit_children(out, el);
  return std::move(out.data);
}

bool frame_ctl::on_script_call(view* v, element* el, method_params& params) {
  const tool::slice<tool::value> a = params.arguments.as_slice();
  const tool::chars name = params.name.chars();
  const int32_t n = a.size();
  auto result = [&](const tool::value& r) {
    params.result = r;
    return true;
  };
  auto error = [&](const char* text) {
    params.result = tool::value::from_error_message(text);
    return true;
  };
  if (name == tool::chars("loadHtml")) {
    tool::array<uint8_t> bytes;
    if (n < 1 || !string_or_bytes_utf8(a[0], bytes) || !v) return result(tool::value::from_bool(false));
    tool::ustring url = resolve_against(el, n > 1 && a[1].is_string() ? a[1].get_string().chars() : tool::wchars());
    return result(tool::value::from_bool(
        load_with_transition(v, el, url.chars(), tool::chars(), tool::bytes(bytes.begin(), bytes.length()))));
  }
  if (name == tool::chars("loadFile")) {
    if (n < 1 || !a[0].is_string() || !v) return result(tool::value::from_bool(false));
    return result(tool::value::from_bool(load_url(v, el, a[0].get_string().chars())));
  }
  if (name == tool::chars("loadEmpty") || name == tool::chars("clearDocument")) {
    if (!v) return result(tool::value::from_bool(false));
    return result(tool::value::from_bool(
        load_with_transition(v, el, tool::wchars(u"about:blank"), tool::chars("utf-8"), empty_document_bytes())));
  }
  if (name == tool::chars("saveBytes")) {
    tool::array<uint8_t> bytes = save_bytes(el);
    return result(tool::value::from_bytes(tool::bytes(bytes.begin(), bytes.length())));
  }
  if (name == tool::chars("saveFile")) {
    if (n < 1 || !a[0].is_string()) return error("path is not a string");
    if (!may_write_files(el)) return error("file I/O error");
    tool::ustring path = tool::url::file_url_to_path(a[0].get_string().chars());
    if (!write_file(path.chars(), save_bytes(el))) return error("file I/O error");
    return result(tool::value::from_bool(true));
  }
  if (name == tool::chars("saveDocument")) {
    if (n == 0) {
      tool::array<uint8_t> bytes = save_bytes(el);
      return result(tool::value::from_bytes(tool::bytes(bytes.begin(), bytes.length())));
    }
    if (!a[0].is_string()) return error("path is not a string");
    if (!may_write_files(el)) return result(tool::value::from_bool(false));
    tool::ustring path = a[0].get_string();
    if (path.chars().starts_with(u"file://")) path = tool::ustring(tool::wchars(path.c_str() + 7, path.length() - 7));
    return result(tool::value::from_bool(write_file(path.chars(), save_bytes(el))));
  }
  if (name == tool::chars("loadDocument")) {
    if (n == 1 && a[0].is_string()) return result(tool::value::from_bool(load_url(v, el, a[0].get_string().chars())));
    if (n == 1 && a[0].is_bytes()) {
      tool::ustring url = document_url(el);
      return result(tool::value::from_bool(
          v && load_with_transition(v, el, url.chars(), tool::chars("utf-8"), a[0].get_bytes())));
    }
    if (n == 2 && (a[0].is_string() || a[0].is_bytes())) {
      if (!a[1].is_string()) return false;
      tool::array<uint8_t> bytes;
      (void)string_or_bytes_utf8(a[0], bytes);
      tool::ustring url = resolve_against(el, a[1].get_string().chars());
      return result(tool::value::from_bool(
          v && load_with_transition(v, el, url.chars(), tool::chars(), tool::bytes(bytes.begin(), bytes.length()))));
    }
    return error("string or bytes expected");
  }
  if (name == tool::chars("mediaVars")) {
    if (n == 0) return result(media_vars_map());
    if (!is_record(a[0])) return false;
    set_media_vars(v, el, a[0], n > 1 && is_true(a[1]), true);
    return result(tool::value::from_bool(true));
  }
  // The properties: read with no argument, set with one.
  if (name == tool::chars("url")) {
    document* d = content_document(el);
    if (n == 1) {
      if (d && a[0].is_string()) d->set_url(a[0].get_string().chars());
      return result(tool::value());
    }
    return result(tool::value::from_string(d ? d->url() : tool::ustring()));
  }
  if (name == tool::chars("debugMode")) {
    if (n == 1) debug_mode_ = is_true(a[0]);
    return result(tool::value::from_bool(debug_mode_));
  }
  if (name == tool::chars("document")) {
    document* d = content_document(el);
    // The script layer turns the element into its object.
    tool::value out = tool::value::make_null();
    if (d) out.set_object(d, 0);
    return result(out);
  }
  return false;
}

void register_frame_behaviors() { register_one<frame_ctl>("frame"); }

const vom_passport_t* frame_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("loadHtml", 2),
      VX_NAMED_METHOD("loadFile", 1),
      VX_NAMED_METHOD("loadEmpty", 0),
      VX_NAMED_METHOD("saveFile", 1),
      VX_NAMED_METHOD("saveBytes", 0),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_RW_PROPERTY("mediaVars"),
      VX_NAMED_RW_PROPERTY("url"),
      VX_NAMED_RW_PROPERTY("debugMode"),
      VX_NAMED_PROPERTY("document"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("frame"), methods, 5, properties, 4, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
