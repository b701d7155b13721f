/*
 * Gives scripts the Request and Response classes and the global fetch, wrappers of one
 * reference-counted engine record, html::request. A Request and the Response to it are separate
 * script objects on the same record, so a change made through one shows through the other. For a
 * fetch, record_for finds or makes the record, apply_init fills it, the view loads it, and settle
 * wraps it as a Response and calls the promise function in the realm that asked. Wrapping,
 * unwrapping and finalizing share the class ids set at registration, so both classes must be
 * registered before scripts use any of this.
 */
#include "xdomjs/fetch_classes.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "html/dom/multipart_writer.h"
#include "tool/charset.h"
#include "tool/mm_file.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/js_bytes.h"

namespace vjs {

namespace {

// Zero until the class is registered; js_to_request tests for that before it compares ids.
uint32_t request_class = 0;
uint32_t response_class = 0;

// Kinds and their context and destination names.
struct kind_names {
  const char* context;
  const char* destination;
};
// Indexed by the record's type, so the order of the rows matters: moving one changes what context
// and destination report.
const kind_names kinds[] = {
    {"html", "document"}, {"image", "image"}, {"style", "style"}, {"cursor", "cursor"},
    {"script", "script"}, {"data", "data"},   {"font", "font"},   {"audio", "audio"},
};
// Type 5 gives "data" for both names; -1 or 8 lies outside the eight rows and gives "unknown" with
// an empty destination.
kind_names names_of(int32_t kind) {
  return kind >= 0 && kind < int32_t(std::size(kinds)) ? kinds[kind] : kind_names{"unknown", ""};
}

// Drops the one reference that wrap took for this object. The record itself lives on while another
// wrapper, a handle or the engine still holds it.
void finalize_record(JSRuntime*, script_value object, uint32_t class_id) {
  if (void* opaque = get_opaque(object, class_id)) static_cast<html::request*>(opaque)->release();
}
// A finalizer is handed only the runtime and the object, so each class needs its own function to
// supply the id under which its record is stored.
void finalize_request(JSRuntime* rt, script_value object) { finalize_record(rt, object, request_class); }
void finalize_response(JSRuntime* rt, script_value object) { finalize_record(rt, object, response_class); }

// Throws for a value of another class as well as for a record whose magic no longer matches. Both
// classes store the same C++ type, so the class id is what keeps a Response method from accepting
// a Request. The pointer returned is borrowed: a caller that may run script or callbacks must hold
// a handle.
html::request* record_of(script_value v, uint32_t class_id, const char* deleted) {
  auto* rq = static_cast<html::request*>(get_opaque(v, class_id));
  if (!rq || rq->magic != html::request::valid_magic) throw om::type_error(deleted);
  return rq;
}
html::request* this_request(script_value v) { return record_of(v, request_class, "Request was deleted"); }
html::request* this_response(script_value v) { return record_of(v, response_class, "Response was deleted"); }

// The reference is taken before the object exists because the finalizer will release it. When
// creation fails no object owns that reference, so it is given back here. Each call makes a new
// script object, even for a record that already has one.
script_value wrap(JSContext* ctx, html::request* rq, uint32_t class_id, script_value new_target = value_undefined) {
  rq->add_ref();
  const script_value o = create_host_object(ctx, class_id, rq, new_target);
  if (value_is_exception(o)) rq->release();
  return o;
}

// Turns the engine's exception marker into a C++ exception, so that handles and guards up the
// stack unwind; a normal value passes through with its ownership unchanged.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// A request header or response header dictionary as a new plain object.
script_value headers_object(JSContext* ctx, const tool::dictionary<tool::string, tool::string, 11>& headers) {
  // A fresh copy on each call: a script that edits the returned object does not change the
  // record's headers.
  const script_value o = checked(create_plain_object(ctx));
  for (const auto& it : headers.items()) {
    const script_value text = string_to_js(ctx, it.val.chars());
    // A negative result means a script error is pending. The half-filled object has no other owner
    // yet, so it is released before the throw.
    if (set_property_named(ctx, o, it.key.c_str(), text) < 0) {
      release_value(ctx, o);
      throw exec_exception();
    }
  }
  return o;
}

// Calls each own enumerable string-keyed property of `object` with its
// name (UTF-8) and value.
template <typename F>
void for_each_property(JSContext* ctx, script_value object, F&& fn) {
  // The caller must have checked that the value is an object. The names are listed once up front,
  // so a property that a getter adds during the walk is not visited.
  property_enum* names = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &names, &count, value_object(object), keys_string | keys_enumerable_only) < 0)
    throw exec_exception();
  // Frees the name list on each way out, including a throw from a getter, from the text conversion
  // or from fn.
  struct names_guard {
    JSContext* ctx;
    property_enum* names;
    uint32_t count;
    ~names_guard() { free_property_enum(ctx, names, count); }
  } guard{ctx, names, count};
  for (uint32_t i = 0; i < count; ++i) {
    // The value is released at the end of each round. A callback that keeps it needs its own
    // reference, as apply_init takes with hvalue(v).
    hvalue value = hvalue::adopt(checked(get_property(ctx, object, names[i].name)));
    const hvalue key = hvalue::adopt(atom_to_value(ctx, names[i].name, atom_to_value_mode::force_string));
    fn(js_to_string(ctx, key.get()), value.get());
  }
}

// Null until set_file_path_reader stores a reader. Until then no value counts as a File, and a
// form body goes to form_fields instead of multipart.
std::atomic<file_path_reader> file_reader{nullptr};

bool file_path_of(script_value v, tool::ustring& path) {
  file_path_reader reader = file_reader.load();
  return reader && value_is_object(v) && reader(v, path);
}

// One part per field in key order: a File gives a file part (left out when
// the file cannot be opened), undefined no part, anything else its text.
void write_multipart(JSContext* ctx, html::request* rq, const tool::array<std::pair<tool::string, hvalue>>& fields) {
  html::multipart_writer writer(rq);
  for (const auto& [key, v] : fields) {
    const tool::ustring name = tool::from_utf8(key.chars());
    tool::ustring path;
    if (file_path_of(v.get(), path)) {
      tool::mm_file file;
      if (!file.open(path.chars())) continue;
      const tool::wchars whole = path.chars();
      // Walks back to just after the last slash of either kind. For "C:/a/b.txt" it goes from 10
      // down to 5, giving the file name "b.txt". A path with no slash stops at 0 and is used
      // whole.
      int32_t slash = whole.size();
      while (slash > 0 && whole[slash - 1] != u'/' && whole[slash - 1] != u'\\') --slash;
      const tool::wchars file_name = whole.substr(slash);
      // Searched in the file name and not in the whole path, so a dot in a folder name is not
      // taken for an extension: "b.txt" gives "txt", and "a.d/readme" gives an empty extension.
      const int32_t dot = file_name.last_index_of(u'.');
      const tool::string extension = dot >= 0 ? tool::to_utf8(file_name.substr(dot + 1)) : tool::string();
      const std::string_view mime = tool::mime_type_of_extension(std::string_view(extension.c_str(), size_t(extension.length())));
      writer.file_part(name.chars(), file.bytes(), file_name, tool::chars(mime.data(), int32_t(mime.size())));
    } else if (!value_is_undefined(v.get())) {
      writer.text_part(name.chars(), js_to_wstring(ctx, v.get()).chars());
    }
  }
  writer.finish();
}


// ASCII only: 'a' (97) becomes 'A' (65), and bytes of a multi-byte UTF-8 character stay as they
// are.
tool::string upper(tool::string s) {
  tool::string out;
  for (char ch : s) out += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
  return out;
}

// Applies init's options to the record, in their order.
void apply_init(xcontext& c, html::request* rq, script_value init) {
  // Without an init object the record stays as it is, so fetch(request) sends the method, headers
  // and body that the Request already carries.
  if (!value_is_object(init)) return;
  JSContext* ctx = c.ctx;
  hvalue method = hvalue::adopt(checked(get_property_named(ctx, init, "method")));
  // An init object that names no method sets GET, also on a record that came from an existing
  // Request with another method.
  rq->method = value_is_undefined(method.get()) ? tool::string("GET") : upper(js_to_string(ctx, method.get()));
  hvalue headers = hvalue::adopt(checked(get_property_named(ctx, init, "headers")));
  if (!value_is_undefined(headers.get()) && !value_is_null(headers.get()) && !value_is_object(headers.get()))
    throw om::type_error("not an object");
  // Cleared even when init has no headers: the record ends up with exactly those init lists, not a
  // merge with earlier ones.
  rq->request_headers.clear();
  if (value_is_object(headers.get()))
    for_each_property(ctx, headers.get(), [&](const tool::string& name, script_value v) {
      (void)rq->request_headers.set(name, js_to_string(ctx, v));
    });
  hvalue mode = hvalue::adopt(checked(get_property_named(ctx, init, "mode")));
  hvalue cache = hvalue::adopt(checked(get_property_named(ctx, init, "cache")));
  // Only these two words set the flag. Any other cache value leaves it as it was and does not
  // clear it.
  if (value_is_string(cache.get())) {
    const tool::string text = js_to_string(ctx, cache.get());
    if (text == "no-cache" || text == "reload") rq->no_cache = 1;
  }
  hvalue body = hvalue::adopt(checked(get_property_named(ctx, init, "body")));
  const script_value b = body.get();
  // Undefined means no body. A null or a number is not let through here and ends in the type error
  // below.
  if (value_is_undefined(b)) return;
  if (value_is_string(b)) {
    const tool::string text = js_to_string(ctx, b);
    (void)rq->data.append(reinterpret_cast<const uint8_t*>(text.c_str()), text.length());
    return;
  }
  if (!value_is_object(b)) throw om::type_error("unsupported request body type");
  // Must come before the field walk, because a byte buffer is an object too and would otherwise be
  // read as a set of form fields.
  if (is_bytes_value(b)) {
    (void)rq->data.append(js_bytes_view(ctx, b));
    return;
  }
  // Form fields; a File value among them makes the body multipart.
  tool::array<std::pair<tool::string, hvalue>> fields;
  // The fields are gathered before any is written, because a File in the last one changes the
  // format of the whole body. Gathering also means each getter on the body runs once.
  bool has_file = false;
  tool::ustring path;
  for_each_property(ctx, b, [&](const tool::string& name, script_value v) {
    has_file = has_file || file_path_of(v, path);
    (void)fields.push({name, hvalue(v)});
  });
  if (has_file) {
    write_multipart(ctx, rq, fields);
    return;
  }
  // An undefined field is left out, as in the multipart form; null is kept and sent as its text.
  for (const auto& [name, v] : fields)
    if (!value_is_undefined(v.get())) rq->form_fields.push({tool::from_utf8(name.chars()), js_to_wstring(ctx, v.get())});
}

// A new record for a URL string resolved against the document, or the
// record of a Request; null for anything else.
tool::handle<html::request> record_for(xcontext& c, script_value input) {
  if (value_is_string(input)) {
    const tool::string text = js_to_string(c.ctx, input);
    tool::string url = text;
    // With no document, or one whose base URL is empty, the text is used as the URL unresolved.
    if (html::document* d = c.get_document()) {
      const tool::string base = tool::to_utf8(d->base_url().chars());
      if (!base.is_empty()) url = tool::url::resolve(base.chars(), text.chars());
    }
    return html::request::create(tool::from_utf8(url.chars()).chars(), 5);
  }
  // Returns the same record, not a copy. A Request made from another Request shares its state, and
  // options applied to one show in both.
  if (auto* rq = static_cast<html::request*>(get_opaque(input, request_class)))
    if (rq->magic == html::request::valid_magic) return tool::handle<html::request>(rq);
  return nullptr;
}

// ---- Request ----

script_value request_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] {
    tool::handle<html::request> rq = record_for(c, arg(argc, argv, 0));
    if (!rq) throw om::type_error("wrong input");
    apply_init(c, rq.ptr(), arg(argc, argv, 1));
    // new_target is passed on so that the object is made for the constructor script actually
    // called. The local handle then lets go, leaving the wrapper's own reference.
    return wrap(ctx, rq.ptr(), request_class, new_target);
  });
}

script_value request_tag(xcontext& c, script_value self) {
  const std::string text = std::string("Request(") + this_request(self)->url_utf8().c_str() + ")";
  return string_to_js(c.ctx, tool::chars(text.c_str(), int32_t(text.size())));
}
// The script property is the inverse of the stored flag: cache reads true unless no_cache is 1,
// and setting it to false stores 1.
script_value request_cache(xcontext&, script_value self) { return value_from_bool(this_request(self)->no_cache != 1); }
script_value request_set_cache(xcontext& c, script_value self, script_value v) {
  this_request(self)->no_cache = c.value_to_bool(v) ? 0 : 1;
  return value_undefined;
}
script_value request_context(xcontext& c, script_value self) {
  return string_to_js(c.ctx, tool::chars::from_cstr(names_of(this_request(self)->type).context));
}
script_value request_destination(xcontext& c, script_value self) {
  return string_to_js(c.ctx, tool::chars::from_cstr(names_of(this_request(self)->type).destination));
}
script_value request_headers(xcontext& c, script_value self) {
  return headers_object(c.ctx, this_request(self)->request_headers);
}
script_value request_method(xcontext& c, script_value self) {
  return string_to_js(c.ctx, this_request(self)->method.chars());
}
script_value request_url(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_request(self)->url.chars());
}

script_value request_abort(xcontext& c, script_value self, int, script_value*) {
  html::request* rq = this_request(self);
  // Keeps the record alive through abort, whose callbacks may drop other references, until the
  // result is wrapped. The result is a new Request object on the same record, so it does not
  // compare equal to the one the method was called on.
  tool::handle<html::request> hold(rq);
  rq->abort();
  return wrap(c.ctx, rq, request_class);
}

// Runs `fn` with `argv` in the realm of `owner` unless it closed; a script
// error goes to the view's debug output.
void call_in_realm(context* owner, const hvalue& fn, int argc, script_value* argv) {
  // The callback may come long after the call that set it up. The handle keeps the context object
  // alive, but its ctx is null once the realm has closed, and then nothing is called.
  if (!owner || !owner->ctx) return;
  try {
    (void)owner->call(fn.get(), value_undefined, argc, argv);
  } catch (const exec_exception&) {
    (void)owner->report_exception();
  }
  // Tested again because the script just called may itself have closed the realm.
  if (owner->ctx) owner->request_job_run();
}

// Returns false and registers nothing when the argument is not callable. Otherwise the callback
// holds its own references to the function and the context, since it outlives this call.
script_value request_progress(xcontext& c, script_value self, int argc, script_value* argv) {
  html::request* rq = this_request(self);
  const script_value fn = arg(argc, argv, 0);
  if (!is_callable(c.ctx, fn)) return value_false;
  hvalue held(fn);
  tool::handle<context> owner(c.full());
  rq->add_progress_callback(
      [held, owner](html::request*, int32_t received, int32_t expected) {
        script_value args[2] = {value_from_int32(received), value_from_int32(expected)};
        call_in_realm(owner.ptr(), held, 2, args);
      },
      false);
  return value_true;
}

// Missing, null, non-number and NaN arguments give the fallback; a fraction is cut toward zero.
// With fallback 200, undefined gives 200 and 404.9 gives 404.
int32_t int_or(xcontext& c, int argc, script_value* argv, int i, int32_t fallback) {
  int32_t out = fallback;
  const script_value v = arg(argc, argv, i);
  if (value_is_undefined(v) || value_is_null(v)) return fallback;
  if (c.get_int_if_int(v, out)) return out;
  float f = 0;
  if (c.get_float_if_number(v, f) && f == f) return int32_t(f);
  return fallback;
}

script_value request_fulfill(xcontext& c, script_value self, int argc, script_value* argv) {
  html::request* rq = this_request(self);
  tool::handle<html::request> hold(rq);
  // Data and type are replaced before succeed is called, so that whatever it notifies already sees
  // the new content. A second argument that is not a string empties the type, which mimeType later
  // fills from the URL.
  rq->data = js_to_bytes(c.ctx, arg(argc, argv, 0));
  const script_value mime = arg(argc, argv, 1);
  rq->mime_type = value_is_string(mime) ? js_to_string(c.ctx, mime) : tool::string();
  rq->succeed(int_or(c, argc, argv, 2, 200));
  return wrap(c.ctx, rq, request_class);
}

script_value request_reject(xcontext& c, script_value self, int argc, script_value* argv) {
  html::request* rq = this_request(self);
  tool::handle<html::request> hold(rq);
  // Status 403 is used when the script gives none. As in abort, the handle above covers callbacks
  // that may drop the record while it is being failed.
  rq->fail(int_or(c, argc, argv, 0, 403));
  return wrap(c.ctx, rq, request_class);
}

const function_list_entry request_members[] = {
    list_entry_getset("[Symbol.toStringTag]", getter_entry<request_tag>, nullptr, 1),
    list_entry_getset("cache", getter_entry<request_cache>, setter_entry<request_set_cache>, 1),
    list_entry_getset("context", getter_entry<request_context>, nullptr, 1),
    list_entry_getset("destination", getter_entry<request_destination>, nullptr, 1),
    list_entry_getset("headers", getter_entry<request_headers>, nullptr, 1),
    list_entry_getset("method", getter_entry<request_method>, nullptr, 1),
    list_entry_getset("url", getter_entry<request_url>, nullptr, 1),
    list_entry_function("abort", native_entry<request_abort>, 0),
    list_entry_function("progress", native_entry<request_progress>, 1),
    list_entry_function("fulfill", native_entry<request_fulfill>, 3),
    list_entry_function("reject", native_entry<request_reject>, 1),
};

// ---- Response ----

// Scripts cannot make responses: the constructor raises and makes nothing
// (failing without a pending error would hand a catch no value at all).
script_value response_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "Response cannot be constructed");
}

script_value response_tag(xcontext& c, script_value self) {
  const std::string text =
      std::string("Response(") + tool::to_utf8(this_response(self)->effective_url().chars()).c_str() + ")";
  return string_to_js(c.ctx, tool::chars(text.c_str(), int32_t(text.size())));
}
// Wraps the shared record as a new Request each time, so two reads of the property give two
// different objects.
script_value response_request(xcontext& c, script_value self) {
  return wrap(c.ctx, this_response(self), request_class);
}
script_value response_headers(xcontext& c, script_value self) {
  return headers_object(c.ctx, this_response(self)->response_headers);
}
script_value response_url(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_response(self)->effective_url().chars());
}
script_value response_ok(xcontext&, script_value self) { return value_from_bool(this_response(self)->succeeded); }
script_value response_aborted(xcontext&, script_value self) {
  html::request* rq = this_response(self);
  // Needs the stored status to be 0 itself. fetch writes that 0 when there is no view, or when the
  // view refuses a request that has no status yet.
  return value_from_bool(!rq->succeeded && rq->status == 0);
}
script_value response_redirected(xcontext&, script_value self) {
  html::request* rq = this_response(self);
  // A plain text comparison of the two URLs: any difference between the requested and the
  // effective one counts as a redirect.
  return value_from_bool(!(rq->effective_url() == rq->url));
}
script_value response_status(xcontext&, script_value self) {
  html::request* rq = this_response(self);
  // Scripts see 0 in place of the internal marker for a status that was never set.
  return value_from_int32(rq->status == html::request::unset ? 0 : rq->status);
}
script_value response_mime_type(xcontext& c, script_value self) {
  html::request* rq = this_response(self);
  // When the record has no type, one is worked out from the URL and stored in the record, so later
  // reads skip the work and other wrappers of the record see it too.
  if (rq->mime_type.is_empty()) {
    const tool::string url = tool::to_utf8(rq->effective_url().chars());
    tool::chars path = url.chars();
    // Cuts at '#' first, then at '?', so "a/b.png?x#y" becomes "a/b.png?x" and then "a/b.png".
    // Otherwise the query would be taken for part of the file name.
    for (char stop : {'#', '?'})
      if (int32_t at = path.index_of(stop); at >= 0) path = path.substr(0, at);
    const std::string_view type = tool::mime_type_of(std::string_view(path.start, size_t(path.size())));
    rq->mime_type = tool::string(tool::chars(type.data(), int32_t(type.size())));
  }
  return string_to_js(c.ctx, rq->mime_type.chars());
}
script_value response_array_buffer(xcontext& c, script_value self, int, script_value*) {
  html::request* rq = this_response(self);
  // Copies the bytes, so a script that writes into the buffer leaves the record's data alone.
  return create_array_buffer_copy(c.ctx, rq->data.begin(), size_t(rq->data.length()));
}
script_value response_null(xcontext&, script_value self, int, script_value*) {
  (void)this_response(self);
  return value_null;
}
script_value response_json(xcontext& c, script_value self, int, script_value*) {
  html::request* rq = this_response(self);
  const std::string text(rq->data.begin(), rq->data.end());  // zero-terminated copy
  // The effective URL goes along as the name of the parsed text. The parsed value is returned
  // directly, not through a promise.
  const tool::string name = tool::to_utf8(rq->effective_url().chars());
  return json_parse_text(c.ctx, text.c_str(), text.size(), name.c_str());
}
script_value response_text(xcontext& c, script_value self, int, script_value*) {
  html::request* rq = this_response(self);
  tool::ustring out;
  const tool::bytes data = rq->data.as_slice();
  // Falls back to UTF-8 when the record names no charset or the named one cannot be decoded. The
  // assignment replaces anything a failed decode left in out.
  if (rq->charset.is_empty() || !tool::decode_charset(out, rq->charset.chars(), data))
    out = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(data.start), data.size()));
  return wstring_to_js(c.ctx, out.chars());
}

const function_list_entry response_members[] = {
    list_entry_getset("[Symbol.toStringTag]", getter_entry<response_tag>, nullptr, 1),
    list_entry_getset("request", getter_entry<response_request>, nullptr, 1),
    list_entry_getset("headers", getter_entry<response_headers>, nullptr, 1),
    list_entry_getset("url", getter_entry<response_url>, nullptr, 1),
    list_entry_getset("ok", getter_entry<response_ok>, nullptr, 1),
    list_entry_getset("aborted", getter_entry<response_aborted>, nullptr, 1),
    list_entry_getset("redirected", getter_entry<response_redirected>, nullptr, 1),
    list_entry_getset("status", getter_entry<response_status>, nullptr, 1),
    list_entry_getset("mimeType", getter_entry<response_mime_type>, nullptr, 1),
    list_entry_function("arrayBuffer", native_entry<response_array_buffer>, 0),
    list_entry_function("blob", native_entry<response_null>, 0),
    list_entry_function("formData", native_entry<response_null>, 0),
    list_entry_function("json", native_entry<response_json>, 0),
    list_entry_function("text", native_entry<response_text>, 0),
};

// ---- fetch ----

// Settles the promise with a Response for the record: resolved for ok or
// a status from 100 to 599, rejected otherwise.
void settle(context* owner, const hvalue& resolve, const hvalue& reject, html::request* rq) {
  // Checked before wrapping, since making the Response needs a live ctx.
  if (!owner || !owner->ctx) return;
  // An HTTP error still counts as an answer: 404 resolves the promise, with ok left to tell the
  // difference, while status 0 without success rejects it.
  const bool answered = rq->succeeded || (rq->status >= 100 && rq->status <= 599);
  hvalue response = hvalue::adopt(wrap(owner->ctx, rq, response_class));
  // With no Response to pass on, neither promise function is called; the script error is reported
  // instead.
  if (value_is_exception(response.get())) {
    response.clear();
    (void)owner->report_exception();
    return;
  }
  script_value argv[1] = {response.get()};
  call_in_realm(owner, answered ? resolve : reject, 1, argv);
}

script_value fetch(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value input = arg(argc, argv, 0);
  const script_value init = arg(argc, argv, 1);
  // Rejects other values before any work. The null test after record_for catches the remaining
  // case, a Request whose record is no longer valid.
  if (!value_is_string(input) && !get_opaque(input, request_class)) throw om::type_error("url or request expected");
  tool::handle<html::request> rq = record_for(c, input);
  if (!rq) throw om::type_error("url or request expected");
  apply_init(c, rq.ptr(), init);
  html::view* v = c.get_view();
  // Set on both the sync and the promise path, before the view is asked to load. It is null when
  // the context has no document.
  rq->requester = c.get_document();
  if (value_is_object(init)) {
    // With a true sync option the call returns a Response itself, or false when there is no view
    // or the view refuses. No promise is made on this path.
    hvalue sync = hvalue::adopt(checked(get_property_named(c.ctx, init, "sync")));
    if (c.value_to_bool(sync.get())) {
      if (!v || !v->request_data(rq.ptr(), true)) return value_false;
      return wrap(c.ctx, rq.ptr(), response_class);
    }
  }
  script_value functions[2];
  const script_value promise = checked(create_promise(c.ctx, functions));
  // create_promise fills the array with the resolve function first and the reject function second.
  // Adopting them releases both on each way out of here.
  hvalue resolve = hvalue::adopt(functions[0]);
  hvalue reject = hvalue::adopt(functions[1]);
  tool::handle<context> owner(c.full());
  // Without a view, or when the view does not start it, nothing would
  // ever settle the promise: it is rejected at once.
  if (!v) {
    rq->status = 0;
    settle(owner.ptr(), resolve, reject, rq.ptr());
    return promise;
  }
  // Registered before the request starts, so that an answer arriving during request_data is not
  // missed. The lambda holds the context and both functions, because this call has returned by the
  // time a later answer comes.
  html::add_request_callback(rq.ptr(), [owner, resolve, reject](html::request* r) {
    settle(owner.ptr(), resolve, reject, r);
    return true;
  });
  if (!v->request_data(rq.ptr(), false)) {
    // Only an unset status becomes 0. One that the view did set is kept, and in the range 100 to
    // 599 it still resolves the promise.
    if (rq->status == html::request::unset) rq->status = 0;
    // Drops the callback just added, and any other on the record, so that settle runs here and not
    // a second time through the lambda.
    rq->callbacks = nullptr;
    settle(owner.ptr(), resolve, reject, rq.ptr());
  }
  return promise;
}

}  // namespace

script_value new_request_object(JSContext* ctx, html::request* rq) { return wrap(ctx, rq, request_class); }

// Null for anything that is not a Request object, but a Request whose record is gone throws
// "Request was deleted". Callers must be ready for both. The pointer is borrowed.
html::request* js_to_request(script_value v) {
  if (!request_class || !value_is_object(v)) return nullptr;
  void* opaque = nullptr;
  if (get_opaque_any(v, &opaque) != request_class) return nullptr;
  return this_request(v);
}
script_value new_response_object(JSContext* ctx, html::request* rq) { return wrap(ctx, rq, response_class); }

void set_file_path_reader(file_path_reader reader) { file_reader.store(reader); }

void register_request_class(xcontext& c) {
  const script_value proto =
      register_host_class(c.ctx, {&request_class, "Request", finalize_request, request_members,
                                  int(std::size(request_members)), request_constructor, 2, nullptr, 0});
  // A failed registration is not passed on: the pending script error is taken and released, so the
  // set-up that follows does not run into it.
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  // The prototype comes back with a reference owned here, and nothing below needs it.
  release_value(c.ctx, proto);
}

// The function may be defined before the classes are registered but must not be called before
// then: it recognises a Request and wraps its Response by their class ids.
void define_fetch_global(JSContext* ctx) {
  static const function_list_entry globals[] = {list_entry_function("fetch", native_entry<fetch>, 2)};
  define_function_list(ctx, ctx->global_object, globals, 1);
}

void register_response_class(xcontext& c) {
  const script_value proto =
      register_host_class(c.ctx, {&response_class, "Response", finalize_response, response_members,
                                  int(std::size(response_members)), response_constructor, 2, nullptr, 0});
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
