// Window.selectFile, selectFolder, modal and doEvent: members that block the
// calling script in a nested loop of its UI thread until the user answered.

#include <cmath>
#include <iterator>
#include <string>

#include "gool/application.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "html/dom/window_params.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/modules.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/window/window_members.h"
#include "xdomjs/host/window_class.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/reactor.h"

namespace vjs {

namespace {

// Document that window_modal loads when its argument names neither a "url" nor an "html".
constexpr char message_box_url[] = "vorlix:msgbox.htm";

// A property of an optional parameters object, held (undefined when the
// object or the property is absent).
hvalue param(xcontext& c, script_value object, const char* name) {
  // Thanks to this test callers can pass an argument without checking it: when it is missing or
  // not an object, every parameter takes its default. A getter that throws leaves as
  // exec_exception.
  if (!value_is_object(object)) return hvalue();
  hvalue v = hvalue::adopt(c.get_property_named(object, name));
  if (value_is_exception(v.get())) throw exec_exception();
  return v;
}

// Only an undefined property takes the fallback. An empty string counts as given, which is how
// selectFile can receive an empty filter.
tool::ustring wide_param(xcontext& c, script_value object, const char* name, const char16_t* fallback) {
  const hvalue v = param(c, object, name);
  return v.is_defined() ? js_to_wstring(c.ctx, v.get()) : tool::ustring(fallback);
}

// "file://" and "home://" URLs become local paths; other text stays.
tool::ustring local_path_param(xcontext& c, script_value object) {
  const tool::ustring path = wide_param(c, object, "path", u"");
  return path.is_empty() ? path : tool::url::file_url_to_path(path.chars());
}

script_value file_url_to_js(xcontext& c, const tool::ustring& path) {
  return string_to_js(c.ctx, tool::url::path_to_file_url(path.chars()).chars());
}

// ---- file and folder dialogs ----

script_value window_select_file(xcontext& c, script_value self, int argc, script_value* argv) {
  // All parameters are read before the dialog opens, so a getter that throws ends the call without
  // showing anything.
  xview* v = xview::window_from_value(self);
  const script_value p = arg(argc, argv, 0);
  const tool::ustring filter = wide_param(c, p, "filter", u"All Files (*.*)|*.*");
  const tool::ustring extension = wide_param(c, p, "extension", u"html");
  const tool::ustring path = local_path_param(c, p);
  const hvalue mode_value = param(c, p, "mode");
  const tool::string mode = mode_value.is_defined() ? js_to_string(c.ctx, mode_value.get()) : tool::string("open");
  const tool::ustring caption = wide_param(c, p, "caption", u"Select file:");
  const hvalue multiple = param(c, p, "multiple");
  // An empty filter leaves nothing to choose from.
  if (filter.is_empty()) return value_null;
  // Several files win over saving.
  int32_t kind = 0;
  // {mode: "save", multiple: true} therefore gives kind 1. An unknown mode keeps kind 0, the same
  // as "open".
  if (mode == tool::string("open-multiple") || (multiple.is_defined() && c.value_to_bool(multiple.get()))) kind = 1;
  else if (mode == tool::string("save")) kind = 2;
  const tool::array<tool::ustring> chosen =
      v->file_dialog(kind, caption.chars(), path.chars(), extension.chars(), filter.chars());
  // The shape of the result follows the number of files chosen, not the mode: none gives null, one
  // gives a single URL string even when several were allowed, and two or more give an array.
  if (chosen.length() == 0) return value_null;
  if (chosen.length() == 1) return file_url_to_js(c, chosen[0]);
  const script_value list = create_array(c.ctx);
  if (value_is_exception(list)) throw exec_exception();
  for (int32_t i = 0; i < chosen.length(); ++i)
    if (set_property_index(c.ctx, list, uint32_t(i), file_url_to_js(c, chosen[i])) < 0) {
      // Only the list needs releasing, since set_property_index has taken the URL string over.
      release_value(c.ctx, list);
      throw exec_exception();
    }
  return list;
}

script_value window_select_folder(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const script_value p = arg(argc, argv, 0);
  const tool::ustring caption = wide_param(c, p, "caption", u"Select folder:");
  tool::ustring path = local_path_param(c, p);
  // path goes in as the starting folder and comes back as the chosen one. Without a choice the
  // script gets an empty string here, where selectFile answers null.
  if (!v->folder_dialog(caption.chars(), path)) return string_to_js(c.ctx, tool::chars(""));
  return file_url_to_js(c, path);
}

// ---- modal windows ----

// The dialog's result: its return value taken out of the view (the holder
// is emptied), answered only when the dialog closed with one.
script_value take_modal_result(xview* dialog, bool closed_with_value) {
  // Moving the value out means the view no longer holds it. If the dialog closed without a value,
  // the local holder lets go of it on return; otherwise release() hands the reference to the
  // caller.
  hvalue result = std::move(dialog->return_value);
  return closed_with_value && result.is_defined() ? result.release() : value_undefined;
}

// The window type: a number, 0 for text that is no number, 6 when absent.
int32_t window_type_param(xcontext& c, script_value object) {
  const hvalue v = param(c, object, "type");
  if (!v.is_defined()) return mswin::window_params::DIALOG_WINDOW;
  // An infinite number also gives 0, while a finite one beyond the int32 range is saturated, so
  // 1e12 becomes 2147483647.
  const double d = js_to_double_or_inf(c.ctx, v.get());
  return std::isfinite(d) ? saturate_to_int32(d) : 0;
}

int32_t int_param(xcontext& c, script_value object, const char* name, int32_t fallback) {
  const hvalue v = param(c, object, name);
  return v.is_defined() ? js_to_int(c.ctx, v.get()) : fallback;
}

// Has no fallback of its own: an absent property is converted as undefined, and the converter's
// answer for that stands for a value left open.
int32_t int_or_none_param(xcontext& c, script_value object, const char* name) {
  return js_to_int_or_none(c.ctx, param(c, object, name).get());
}

// Loads `url` synchronously through `v`; false when nothing came.
bool load_document_data(html::view* v, const tool::string& url, mswin::window_params& params) {
  // params is written only after the request succeeded, so a failed load leaves it as it was.
  tool::handle<html::request> rq = html::request::create(tool::from_utf8(url.chars()).chars(), 0);
  if (!v->request_data(rq.ptr(), true) || !rq->succeeded) return false;
  // The address the request reports wins over the one asked for, so the document is known by where
  // its data came from.
  params.url = rq->loaded_url.length() ? rq->loaded_url : url;
  params.pushed_data = rq->data;
  params.pushed = 1;
  return true;
}

// Fills the record of a dialog with its own document ("url" or "html").
void read_document_params(xcontext& c, script_value p, html::view* parent, mswin::window_params& params) {
  // Sources are tried in a fixed order: markup text, then a vnode, then loading the URL. When
  // "url" and "html" are both given nothing is loaded, but the resolved URL still becomes the
  // address of the markup.
  const hvalue url = param(c, p, "url");
  if (url.is_defined() && c.value_to_bool(url.get())) {
    const tool::string text = js_to_string(c.ctx, url.get());
    // window_modal has already returned if there is no document, so this pointer is not null here.
    // The URL is resolved against the calling document, not against the parent window's.
    html::document* d = c.get_document();
    params.url = normalize_script_url(tool::to_utf8(d->url().chars()).chars(), text.chars());
  }
  const hvalue markup = param(c, p, "html");
  if (value_is_string(markup.get())) {
    const tool::string text = js_to_string(c.ctx, markup.get());
    (void)params.pushed_data.append(reinterpret_cast<const uint8_t*>(text.c_str()), text.length());
    params.pushed = 1;
  } else if (markup.is_defined() && is_vnode(c.ctx, markup.get())) {
    // A vnode is passed on as a value in content, so pushed stays unset on this path.
    params.content = js_to_value(c.ctx, markup.get());
  } else if (params.url.length() && !load_document_data(parent, params.url, params)) {
    // Unlike a failed load of the message box, which makes modal return undefined, a missing
    // document of the caller's own is reported to the script as an error.
    throw om::type_error((std::string("file not found: ") + params.url.c_str()).c_str());
  }
  params.caption = wide_param(c, p, "caption", u"");
  params.alignment = int_param(c, p, "alignment", -5);
  params.screen = int_or_none_param(c, p, "screen");
  params.width = int_or_none_param(c, p, "width");
  params.height = int_or_none_param(c, p, "height");
  params.x = int_or_none_param(c, p, "x");
  params.y = int_or_none_param(c, p, "y");
  params.client = c.value_to_bool(param(c, p, "client").get()) ? 1 : 0;
  params.direct = c.value_to_bool(param(c, p, "direct").get()) ? 1 : 0;
  const hvalue given = param(c, p, "parameters");
  if (given.is_defined()) params.parameters = js_to_value(c.ctx, given.get());
}

// Takes one of three paths: an existing window object is shown as it is, an argument with "url" or
// "html" opens a new dialog on that document, and anything else becomes the parameters of a
// message box. All of them end in show_modal and take_modal_result.
script_value window_modal(xcontext& c, script_value self, int argc, script_value* argv) {
  if (!c.get_document()) return value_undefined;
  xview* parent = xview::window_from_value(self);
  if (parent->is_closing()) throw om::type_error("parent window is closing");
  const script_value a = arg(argc, argv, 0);
  // An existing window: shown modal with the document it has.
  if (value_is_object(a) && get_opaque(a, window_class_id())) {
    tool::handle<xview> dialog(xview::window_from_value(a));
    // A value left in the window from earlier would otherwise be taken for the answer of this run.
    dialog->return_value.clear();
    const bool closed_with_value = dialog->show_modal();
    return take_modal_result(dialog.ptr(), closed_with_value);
  }
  mswin::window_params params(mswin::window_params::DIALOG_WINDOW);
  params.window_type = window_type_param(c, a);
  params.apply_kind_styles();
  params.parent_view = tool::handle<html::view>(parent);
  params.debug_mode = parent->is_debug_mode() ? 1 : 0;
  if (context* full = c.full()) params.network_marked = full->network_marked ? 1 : 0;
  // Truthiness decides, not presence, so {url: ""} opens the message box. Both properties are read
  // again in read_document_params, so their getters run twice.
  const bool own_document = value_is_object(a) && (c.value_to_bool(param(c, a, "url").get()) ||
                                                   c.value_to_bool(param(c, a, "html").get()));
  if (own_document) {
    read_document_params(c, a, parent, params);
  } else {
    // The message box: its document is the engine's, the whole argument
    // its parameters.
    if (!load_document_data(parent, tool::string(message_box_url), params)) return value_undefined;
    // The argument need not be an object: modal("Saved") passes the bare string as the parameters,
    // and the window type falls back to the dialog default.
    params.parameters = js_to_value(c.ctx, a);
    params.alignment = -5;
    params.direct = 0;
  }
  gool::application* app = gool::process_application();
  tool::handle<tool::resource> made = app ? app->create_dialog_window(&params) : tool::handle<tool::resource>();
  // The cast gives null when no window was made or when it is not an xview, and the script then
  // gets undefined. The handle keeps the dialog alive through the nested loop until its result has
  // been taken.
  tool::handle<xview> dialog(dynamic_cast<xview*>(made.ptr()));
  if (!dialog) return value_undefined;
  // Sized to its document where the parameters leave the size open, and
  // placed by the alignment.
  html::view::creation_params place;
  place.parent = parent;
  place.x = params.x;
  place.y = params.y;
  place.width = params.width;
  place.height = params.height;
  place.alignment = params.alignment;
  place.screen = params.screen;
  // Placing has to happen before show_modal, which returns only once the dialog has closed.
  dialog->move_window(dialog->initial_window_rect(place), false);
  const bool closed_with_value = dialog->show_modal();
  return take_modal_result(dialog.ptr(), closed_with_value);
}

// ---- one step of the message loop ----

struct loop_mode {
  const char* name;
  int32_t mode;
};
// Names must match exactly, case included.
constexpr loop_mode loop_modes[] = {
    {"wait", 0}, {"noWait", 1}, {"untilQuit", 2}, {"untilMouseUp", 3}, {"I/O", 4},
};

script_value window_do_event(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const tool::string name = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  // A missing or unknown name leaves mode 0, the same as "wait".
  int32_t mode = 0;
  for (const loop_mode& m : loop_modes)
    if (name == tool::string(m.name)) mode = m.mode;
  bool go_on = true;
  // Events handled inside the loop can close this window, so the handle keeps the view alive until
  // the call is over.
  tool::handle<xview> hold(v);
  (void)v->track_modal_loop(mode, go_on);
  // Stays true unless the loop step clears it, so a script can use the result as the condition for
  // calling doEvent again.
  return value_from_bool(go_on);
}

// Each entry declares one parameter, yet the argument may be left out: the functions check argc or
// go through arg(). native_entry adapts their xcontext signature to the engine's.
const function_list_entry dialog_members[] = {
    list_entry_function("selectFile", native_entry<window_select_file>, 1),
    list_entry_function("selectFolder", native_entry<window_select_folder>, 1),
    list_entry_function("modal", native_entry<window_modal>, 1),
    list_entry_function("doEvent", native_entry<window_do_event>, 1),
};

}  // namespace

// Only the first list is filled, as this group has nothing but functions to add.
window_member_group window_dialog_members() { return {dialog_members, {}}; }

}  // namespace vjs
