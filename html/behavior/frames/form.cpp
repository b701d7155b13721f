/*
 * Gathers the named controls under a form element into a map of values, writes such maps back into
 * the controls, and sends them as an HTTP request. Submitting and resetting take two steps: a
 * request method sends an event carrying the values, and the form acts on that event's data when
 * it reaches on_behavior_event(). Collecting also records whether a file control was met and which
 * paths were reported, and submit() relies on both, so values must be collected before they are
 * sent. Filling clears these records, and the next collection builds them again.
 */
#include "html/behavior/frames/form.h"

#include <string_view>

#include "html/behavior/frames/frame.h"
#include "html/behavior/named_calls.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/multipart_writer.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/mm_file.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// These must equal the numbers control_type_for_view() reports, since control_value() and
// fill_value() pick their branches by them.
constexpr int32_t TYPE_BUTTON = 5;
constexpr int32_t TYPE_CHECKBOX = 6;
constexpr int32_t TYPE_RADIO = 7;
constexpr int32_t TYPE_FILE = 24;

// An empty name counts as no name, so collecting looks through such an element to the named ones
// inside it.
bool is_named(element* e) {
  static const int32_t name_attr = attribute_id("name");
  tool::ustring text;
  return e->attributes.try_get(name_attr, text) && !text.is_empty();
}

// The named elements under `scope` that no other named element below
// `scope` encloses, in document order.
void named_children(element* scope, tool::array<element*>& out) {
  // Children are pushed last to first, so the stack hands them back in document order without
  // recursion.
  tool::array<element*> stack;
  for (int32_t i = scope->children.length() - 1; i >= 0; --i)
    if (scope->children[i]->is_element()) stack.push(static_cast<element*>(scope->children[i].ptr()));
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (is_named(e)) {
      out.push(e);
      // Does not descend into a named element: what it encloses belongs to its own value, which
      // control_value() may collect as a nested map.
      continue;
    }
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push(static_cast<element*>(e->children[i].ptr()));
  }
}

// Every element under `scope` whose name attribute is `name`, in document
// order; names compare as text.
void elements_named(element* scope, tool::wchars name, tool::array<element*>& out) {
  // Unlike named_children(), this goes on below a match, so it finds each radio button of a group
  // as well as names inside named containers. The scope itself is left out even if its name
  // matches.
  static const int32_t name_attr = attribute_id("name");
  tool::array<element*> stack;
  stack.push(scope);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    tool::ustring text;
    if (e != scope && e->attributes.try_get(name_attr, text) && text.chars() == name) out.push(e);
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push(static_cast<element*>(e->children[i].ptr()));
  }
}

bool has_named_descendant(element* el) {
  tool::array<element*> found;
  named_children(el, found);
  return !found.is_empty();
}

// Whether a named element lies between `el` (excluded) and `form`.
bool in_named_container(element* el, element* form) {
  // Callers use this to tell a control that belongs directly to the form from one that belongs to
  // a nested record.
  for (element* e = el->parent_element(); e && e != form; e = e->parent_element())
    if (is_named(e)) return true;
  return false;
}

// The first element under `scope` (its own document included) with the role.
element* with_role(element* scope, tool::wchars role) {
  // Searches depth first in document order. The scope itself is not returned, even if it has the
  // role.
  tool::array<element*> stack;
  stack.push(scope);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (e != scope && has_role(e, role)) return e;
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push(static_cast<element*>(e->children[i].ptr()));
  }
  return nullptr;
}

// `files`: the paths file controls reported while collecting; only these
// are read, never a path a "submit" handler put into the data.
void add_multipart_item(multipart_writer& body, tool::wchars name, const tool::value& value,
                        const tool::array<tool::ustring>& files) {
  if (value.is_undefined()) return;
  // The units mark a string as a file path; other values are written as plain text parts.
  if (value.is_string() && value.units() == form_ctl::file_name_units) {
    tool::ustring path = value.get_string();
    bool reported = false;
    for (const tool::ustring& f : files) reported = reported || f == path;
    if (!reported) return;
    tool::mm_file file;
    if (!file.open(path.chars())) return;  // unreadable files are left out
    tool::wchars whole = path.chars();
    int32_t slash = -1;
    for (int32_t i = 0; i < whole.size(); ++i)
      if (whole[i] == u'/' || whole[i] == u'\\') slash = i;
    // Sends the part after the last separator instead of the whole path. For "C:\docs\a.txt", 13
    // characters long, slash is 7, so the name starts at 8 and has 13 - 7 - 1 = 5 characters.
    // Without a separator slash stays -1 and the whole text is the name.
    tool::wchars file_name(whole.start + slash + 1, whole.size() - slash - 1);
    tool::string narrow_name = tool::to_utf8(file_name);
    std::string_view mime = tool::mime_type_of(std::string_view(narrow_name.c_str(), size_t(narrow_name.length())));
    body.file_part(name, file.bytes(), file_name, tool::chars(mime.data(), int32_t(mime.size())));
    return;
  }
  tool::ustring text = value.to_string();
  body.text_part(name, text.chars());
}

}  // namespace

bool form_ctl::attach(view* v, element* el) {
  element_ = el;
  // The values found now are what a later reset restores. With a null submitter no button adds a
  // value.
  initial_values_ = collect_values(v, el, nullptr);
  return true;
}

bool form_ctl::get_value(view* v, element* el, tool::value& out) {
  out = collect_values(v, el, nullptr);
  return true;
}

// Undefined or null puts the initial values back. A record is filled in and also becomes the new
// initial values, so later resets return to it. Other values are refused and change nothing.
bool form_ctl::set_value(view* v, element* el, const tool::value& val) {
  if (val.is_undefined() || val.is_null()) {
    fill_values(v, el, initial_values_);
    return true;
  }
  if (!is_record(val)) return false;
  initial_values_ = val;
  fill_values(v, el, val);
  return true;
}

tool::value form_ctl::control_value(view* v, element* control, element* submitter) {
  const int32_t type = control->control_type_for_view(v);
  tool::value out;
  switch (type) {
    // A button counts only when it is the one that submitted, so of several named buttons just the
    // one pressed appears in the data.
    case TYPE_BUTTON: return control == submitter ? tool::value::from_bool(true) : tool::value();
    case TYPE_FILE:
      // Set even if no file is chosen: the mere presence of a named file control makes the
      // submission multipart.
      needs_multipart_ = true;
      (void)control->get_value_via_view(v, out, true);
      // Remembers the path as one the control itself reported; add_multipart_item() opens no file
      // outside this list.
      if (out.is_string() && out.units() == file_name_units) file_values_.push(out.get_string());
      return out;
    case TYPE_CHECKBOX:
    case TYPE_RADIO: (void)control->get_value_via_view(v, out, true); return out;
    default:
      if (control->get_value_via_view(v, out, true)) return out;
      // An element that gives no value of its own is treated as a container, and its named
      // descendants become a nested map. If it has none, the result is undefined and the caller
      // leaves the name out.
      return collect_values(v, control, submitter);
  }
}

tool::value form_ctl::collect_values(view* v, element* el, element* submitter) {
  if (!el) return tool::value();
  tool::array<element*> named;
  named_children(el, named);
  if (named.is_empty()) return tool::value();
  // Reverse document order with replacing writes: for a name that occurs
  // twice, the element that comes first in the document wins.
  tool::value map = tool::value::from_map();
  tool::handle<element> hold(el);
  for (int32_t i = named.length() - 1; i >= 0; --i) {
    tool::value value = control_value(v, named[i], submitter);
    // An undefined value writes nothing, so it cannot displace another element's value. If the
    // first of two elements named "a" is undefined and the second gives "x", the map keeps "x".
    if (value.is_undefined()) continue;
    map.set_item(tool::value::from_string(attribute_text(named[i], "name")), value);
  }
  return map;
}

void form_ctl::fill_values(view* v, element* el, const tool::value& map) {
  // Cleared before the checks below, so this happens even when there is nothing to fill.
  // control_value() sets both again during the next collection.
  needs_multipart_ = false;
  file_values_.release();
  if (!el || !is_record(map)) return;
  tool::handle<element> hold(el);
  map.visit([&](const tool::value& key, const tool::value& item) {
    fill_value(v, el, el, key, item);
    return true;
  });
}

// Writes one entry to the first element of that name, or to the whole group for radio buttons.
// Names without a match are ignored, and controls that the map does not mention keep their values.
void form_ctl::fill_value(view* v, element* form, element* scope, const tool::value& key, const tool::value& item) {
  tool::ustring name = key.to_string();
  tool::array<element*> matches;
  elements_named(scope, name.chars(), matches);
  if (matches.is_empty()) return;
  element* target = matches[0];
  (void)target->used_style_of(v);
  if (has_named_descendant(target)) {
    // A container is first offered the whole value. If it refuses and the value is a record, the
    // entries are filled inside it: for the key "address" with {city: "Oslo"}, the element named
    // "city" is sought under "address". The container then serves as both form and scope, so the
    // enclosure test stops at it.
    if (!target->set_value_via_view(v, item, false) && is_record(item)) {
      tool::handle<element> hold(target);
      item.visit([&](const tool::value& k, const tool::value& i) {
        fill_value(v, target, target, k, i);
        return true;
      });
    }
    return;
  }
  // A name found only inside another named container belongs to that container's record, so a
  // top-level key must not write to it.
  if (in_named_container(target, form)) return;
  const int32_t type = target->control_type_for_view(v);
  // A button's value just tells whether it submitted, so there is nothing to restore.
  if (type == TYPE_BUTTON) return;
  if (type == TYPE_RADIO) {
    tool::ustring wanted = item.to_string();
    // Visits the whole group, so that buttons whose "value" differs from the wanted text are
    // unchecked. If none matches, the group ends up with nothing checked.
    for (int32_t i = matches.length() - 1; i >= 0; --i) {
      element* radio = matches[i];
      if (attribute_text(radio, "value") == wanted)
        (void)radio->set_state(v, STATE_CHECKED);
      else
        (void)radio->clear_state(v, STATE_CHECKED);
    }
    return;
  }
  (void)target->set_value_via_view(v, item, false);
}

// Sends nothing over the network itself: the form's own EVT_FORM_SUBMIT case calls submit() with
// the event's data. Collecting here also refreshes the file records that submit() reads. The true
// result means the event was sent, not that a request succeeded.
bool form_ctl::request_submit(view* v, element* el, element* submitter) {
  tool::handle<element> hold(el);
  event_behavior evt(el, submitter, EVT_FORM_SUBMIT, 0);
  evt.data = collect_values(v, el, submitter);
  (void)v->send_event(evt);
  return true;
}

bool form_ctl::request_reset(view* v, element* el, element* initiator) {
  tool::handle<element> hold(el);
  event_behavior evt(el, initiator, EVT_FORM_RESET, 0);
  // Carries the values to restore, which the EVT_FORM_RESET case passes to fill_values().
  evt.data = initial_values_;
  (void)v->send_event(evt);
  return true;
}

bool form_ctl::is_http_url(tool::wchars text) {
  tool::url parsed(tool::to_utf8(text).chars());
  // The prefix test accepts "https" along with "http". The host must be present too, so an address
  // without one is refused.
  return !parsed.host.is_empty() && parsed.scheme.chars().starts_with(tool::chars("http"));
}

void form_ctl::submit(view* v, element* el, const tool::value& values) {
  document* doc = el->get_document();
  if (!doc || !v) return;
  tool::ustring action = attribute_text(el, "action");
  // A form without an action submits to its document's own address; otherwise the action is
  // resolved against the document first.
  tool::ustring url = action.is_empty() ? doc->url() : tool::from_utf8(doc->resolve_url(tool::to_utf8(action.chars()).chars()).chars());
  if (!is_http_url(url.chars())) return;
  // The frame the form's document lives in, by default.
  element* target = doc->parent_element();
  tool::ustring target_name = attribute_text(el, "target");
  if (target_name == u"_parent") {
    // Steps out one level, to the element that holds the outer document. If there is none, the
    // target becomes null and the response replaces the view's document, as with "_top".
    document* outer = target ? target->get_document() : nullptr;
    target = outer ? outer->parent_element() : nullptr;
  } else if (target_name == u"_top") {
    target = nullptr;
  } else if (!target_name.is_empty()) {
    // A name that matches no frame leaves the default target in place.
    if (element* frame = frame_ctl::find_frame(v->root.ptr(), target_name.chars())) target = frame;
  }
  const bool post = attribute_text(el, "method") == u"post";
  // Either the enctype or a file control met while collecting is enough.
  const bool multipart = attribute_text(el, "enctype") == u"multipart/form-data" || needs_multipart_;
  tool::handle<request> rq = request::create(url.chars(), 0);
  if (multipart) {
    multipart_writer body(rq.ptr());
    values.visit([&](const tool::value& key, const tool::value& value) {
      tool::ustring name = key.to_string();
      add_multipart_item(body, name.chars(), value, file_values_);
      return true;
    });
    body.finish();
  } else {
    values.visit([&](const tool::value& key, const tool::value& value) {
      if (!value.is_undefined()) rq->form_fields.push(form_field{key.to_string(), value.to_string()});
      return true;
    });
  }
  // Multipart data goes into a request body, so it forces POST even when the method attribute does
  // not ask for it.
  rq->method = tool::string(post || multipart ? "POST" : "GET");
  if (target) {
    rq->requester = target;
  } else {
    // The response becomes the view's document, once the form's own
    // document is no longer running this submission.
    rq->requester = doc;
    // The view may be gone by the time the response arrives. A weak handle does not keep it alive,
    // and it is checked both in the callback and again in the posted call.
    tool::weak_handle<view> owner(v);
    add_request_callback(rq.ptr(), [owner](request* done) {
      view* tv = owner.ptr();
      if (!tv || done->type != 0) return false;
      // Keeps the finished request alive until the posted call has loaded from it.
      tool::handle<request> hold(done);
      tv->post_call([owner, hold] {
        if (view* pv = owner.ptr()) (void)pv->load_from_request(hold.ptr());
      });
      return true;
    });
  }
  (void)v->request_data_queued(rq.ptr());
}

// Escape presses the element with the role "cancel-button", and either Enter key the one with
// "default-button". If the form has no such element, the key is left unhandled.
bool form_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.cmd() != 0 || !v) return false;
  const int32_t key = evt.key_code();
  element* button = nullptr;
  if (key == KEY_ESCAPE)
    button = with_role(el, tool::wchars(u"cancel-button"));
  else if (key == KEY_ENTER || key == KEY_NUMPAD_ENTER)
    button = with_role(el, tool::wchars(u"default-button"));
  if (!button) return false;
  // The click may run handlers that remove the button, so it is held until the call returns.
  tool::handle<element> hold(button);
  method_params click;
  click.id = 0;
  return button->call_behavior_method(v, click);
}

bool form_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !v) return false;
  auto& be = static_cast<event_behavior&>(evt);
  switch (evt.cmd()) {
    case EVT_BUTTON_CLICK: {
      element* clicked = be.target.ptr();
      if (!clicked) return false;
      tool::ustring type = attribute_text(clicked, "type");
      // Buttons of other types are left unhandled here, so their clicks do not submit or reset the
      // form.
      if (type == u"submit") return request_submit(v, el, clicked);
      if (type == u"reset") return request_reset(v, el, clicked);
      return false;
    }
    case EVT_BUTTON_STATE_CHANGED:
    case EVT_EDIT_VALUE_CHANGED:
    case EVT_SELECT_SELECTION_CHANGED:
    case EVT_SELECT_STATE_CHANGED:
    case EVT_FORM_INPUT:
      // Changes in the controls are announced again as one kind of event from the form. Events
      // already aimed at the form are skipped, as the form would otherwise keep answering its own
      // EVT_FORM_INPUT.
      if (be.target.ptr() != el) post_event(v, el, be.target.ptr(), EVT_FORM_INPUT, 0);
      return false;
    case EVT_FORM_SUBMIT:
      // Acts on this form's own event alone; one aimed at another element is left unhandled. The
      // data is taken from the event, so changes a handler made to it are what gets sent.
      if (be.target.ptr() != el) return false;
      submit(v, el, be.data);
      return true;
    case EVT_FORM_RESET:
      if (be.target.ptr() != el) return false;
      // Falls back to the stored initial values when the event brings no data.
      fill_values(v, el, be.data.is_undefined() ? initial_values_ : be.data);
      post_event(v, el, el, EVT_FORM_INPUT, 0);
      return true;
    default: return false;
  }
}

// Handles "submit" and "reset" without arguments. The form itself is passed as the submitter, and
// since no control under it equals the form, no button adds a value. Without a view the call still
// counts as handled, but its result is false.
bool form_ctl::on_script_call(view* v, element* el, method_params& params) {
  if (params.arguments.length() != 0) return false;
  const tool::chars name = params.name.chars();
  if (name == tool::chars("submit")) {
    params.result = tool::value::from_bool(v && request_submit(v, el, el));
    return true;
  }
  if (name == tool::chars("reset")) {
    params.result = tool::value::from_bool(v && request_reset(v, el, el));
    return true;
  }
  return false;
}

void register_form_behavior() { register_one<form_ctl>("form"); }

const vom_passport_t* form_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("submit", 0),
      VX_NAMED_METHOD("reset", 0),
  };
  // The count 2 must match the number of entries in the table above.
  thread_local const vom_passport_t passport{vorlix::name_atom("form"), methods, 2, nullptr, 0, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
