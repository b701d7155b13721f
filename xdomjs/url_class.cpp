/*
 * Gives scripts a URL class over the parsed record tool::url, and the "@url" module. Objects are
 * made by make_url, which parses the text into an xurl that the script object holds. Getters and
 * setters reach the record through receiver(), which also accepts a plain string and parses it for
 * that one call; the four writable parts share one getter and one setter template driven by a
 * table. register_url_class has to run before objects can be made; until then url_class is 0 and
 * url_to_js raises an error.
 */
#include "xdomjs/url_class.h"

#include <cstdio>
#include <iterator>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/system_info.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

uint32_t url_class = 0;

void finalize_url(JSRuntime*, script_value object) {
  // Pairs with the add_ref in make_url.
  if (auto* u = static_cast<xurl*>(get_opaque(object, url_class))) u->release();
}

tool::string text_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return tool::string();
  return js_to_string(c.ctx, argv[i]);
}

script_value make_url(JSContext* ctx, tool::chars text, script_value new_target) {
  // The parse result is dropped, so a text that does not parse still gives an object. The handle
  // frees the xurl if that object cannot be made.
  tool::handle<xurl> u(new xurl());
  (void)u->record.parse(text);
  // Failure comes back as the exception marker, not as a C++ throw, so callers either return it or
  // wrap it in checked().
  const script_value o = create_host_object(ctx, url_class, u.ptr(), new_target);
  if (!value_is_exception(o)) u->add_ref();  // the object's reference
  return o;
}

// The record behind a receiver: its URL object's, or a string's parsed for
// the call into `temporary`.
tool::url& receiver(xcontext& c, script_value this_value, tool::url& temporary) {
  if (url_class) {
    if (auto* u = static_cast<xurl*>(get_opaque(this_value, url_class))) return u->record;
  }
  if (value_is_string(this_value)) {
    (void)temporary.parse(js_to_string(c.ctx, this_value).chars());
    // The reference points into the caller's local, which must outlive each use of the result. A
    // setter called on a string changes only that local.
    return temporary;
  }
  throw om::type_error("URL was deleted");
}

script_value text_result(xcontext& c, tool::chars text) { return checked(string_to_js(c.ctx, text)); }

// ---- members ----

// A read-only text member: F of the receiver's record.
template <tool::string (*F)(const tool::url&)>
script_value text_member(xcontext& c, script_value self) {
  tool::url t;
  return text_result(c, F(receiver(c, self, t)).chars());
}

// href gives this stored text, which part_setter does not write; toString goes through compose()
// instead.
tool::string source_of(const tool::url& u) { return u.source; }
tool::string composed(const tool::url& u) { return u.compose(); }
tool::string host_of(const tool::url& u) { return u.host; }
tool::string origin_of(const tool::url& u) { return u.origin(); }
tool::string password_of(const tool::url& u) { return u.password; }
tool::string file_name_of(const tool::url& u) { return u.file_name(); }
tool::string dir_of(const tool::url& u) { return u.dir(); }
tool::string extension_of(const tool::url& u) { return u.extension(); }

// The host, with ":" and the port when the scheme has a default port and
// the port differs from it.
tool::string host_and_port(const tool::url& u) {
  tool::string text = u.host;
  // With default port 80, host "example.org" and port 8080 the text is "example.org:8080"; with
  // port 80, or a default port of 0, it stays the bare host.
  if (u.default_port != 0 && u.port != u.default_port) {
    // Room for the colon, the 11 characters of the longest 32-bit int and the closing zero, 13 in
    // all.
    char port[16];
    std::snprintf(port, sizeof port, ":%d", int(u.port));
    text += tool::chars::from_cstr(port);
  }
  return text;
}

script_value to_string(xcontext& c, script_value self, int, script_value*) { return text_member<composed>(c, self); }

script_value port(xcontext& c, script_value self) {
  tool::url t;
  return value_from_int32(receiver(c, self, t).port);
}

// The parts scripts may write: read with their mark ("?" before a query,
// ":" after a scheme), empty without the part; written without it, the
// empty text clearing the part.
struct editable_part {
  tool::string tool::url::*field;
  char mark;
  bool mark_after;
};
// The row index is the template argument P used in url_members: 0 protocol, 1 pathname, 2 search,
// 3 hash. Reordering the rows without changing that table would swap the properties.
constexpr editable_part editable_parts[] = {
    {&tool::url::scheme, ':', true},
    {&tool::url::path, '/', false},
    {&tool::url::query, '?', false},
    {&tool::url::anchor, '#', false},
};

template <int P>
script_value part_getter(xcontext& c, script_value self) {
  const editable_part& part = editable_parts[P];
  tool::url t;
  const tool::string& text = receiver(c, self, t).*part.field;
  if (text.is_empty()) return text_result(c, tool::chars());
  tool::string out;
  // A path that already starts with "/" gets no second one.
  if (!part.mark_after && !(text.chars()[0] == part.mark)) out += part.mark;
  // Query "a=1" reads as "?a=1", scheme "http" as "http:", and both path "a/b" and path "/a/b" as
  // "/a/b".
  out += text.chars();
  if (part.mark_after) out += part.mark;
  return text_result(c, out.chars());
}

template <int P>
script_value part_setter(xcontext& c, script_value self, script_value v) {
  const editable_part& part = editable_parts[P];
  tool::url t;
  tool::string& field = receiver(c, self, t).*part.field;
  const tool::string text = js_to_string(c.ctx, v);
  tool::chars kept = text.chars();
  if (kept.size() && part.mark_after && kept[kept.size() - 1] == part.mark) kept = kept.substr(0, kept.size() - 1);
  else if (kept.size() && !part.mark_after && kept[0] == part.mark) kept = kept.substr(1);
  field = tool::string(kept);
  return value_undefined;
}

// Goes by the file extension alone; without one the answer is the empty string.
script_value guess_mime_type(xcontext& c, script_value self, int, script_value*) {
  tool::url t;
  const tool::string ext = receiver(c, self, t).extension();
  if (ext.is_empty()) return text_result(c, tool::chars());
  const std::string_view type = tool::mime_type_of_extension(std::string_view(ext.c_str(), size_t(ext.length())));
  return text_result(c, tool::chars(type.data(), int32_t(type.size())));
}

const function_list_entry url_members[] = {
    list_entry_getset("href", getter_entry<text_member<source_of>>, nullptr),
    list_entry_function("toString", native_entry<to_string>, 0),
    list_entry_getset("[Symbol.toStringTag]", getter_entry<text_member<composed>>, nullptr),
    list_entry_getset("protocol", getter_entry<part_getter<0>>, setter_entry<part_setter<0>>),
    list_entry_getset("host", getter_entry<text_member<host_and_port>>, nullptr),
    list_entry_getset("hostname", getter_entry<text_member<host_of>>, nullptr),
    list_entry_getset("port", getter_entry<port>, nullptr),
    list_entry_getset("origin", getter_entry<text_member<origin_of>>, nullptr),
    list_entry_getset("password", getter_entry<text_member<password_of>>, nullptr),
    list_entry_getset("pathname", getter_entry<part_getter<1>>, setter_entry<part_setter<1>>),
    list_entry_getset("search", getter_entry<part_getter<2>>, setter_entry<part_setter<2>>),
    list_entry_getset("hash", getter_entry<part_getter<3>>, setter_entry<part_setter<3>>),
    list_entry_getset("filename", getter_entry<text_member<file_name_of>>, nullptr),
    list_entry_getset("dir", getter_entry<text_member<dir_of>>, nullptr),
    list_entry_getset("extension", getter_entry<text_member<extension_of>>, nullptr),
    list_entry_function("guessMimeType", native_entry<guess_mime_type>, 0),
};

// ---- constructor and statics ----

script_value url_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    xcontext c(ctx);
    tool::string text = text_arg(c, argc, argv, 0);
    const tool::string base = text_arg(c, argc, argv, 1);
    // The script passes the text first and the base second, while resolve takes them the other way
    // round. An absent or empty base leaves the text as given.
    if (!base.is_empty()) text = tool::url::resolve(base.chars(), text.chars());
    return make_url(ctx, text.chars(), new_target);
  });
}

tool::ustring path_of_url_text(const tool::string& text) { return tool::url::file_url_to_path(text.chars()); }

script_value from_path(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring path = argc > 0 && !value_is_undefined(argv[0]) ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  // Answers a text, while pathToFileURL in the module answers a URL object for the same path.
  return text_result(c, tool::url::path_to_file_url(path.chars()).chars());
}

script_value to_path(xcontext& c, script_value, int argc, script_value* argv) {
  return checked(wstring_to_js(c.ctx, path_of_url_text(text_arg(c, argc, argv, 0)).chars()));
}

const function_list_entry url_statics[] = {
    list_entry_function("fromPath", native_entry<from_path>, 1),
    list_entry_function("toPath", native_entry<to_path>, 1),
};

// ---- "@url" ----

script_value parse(xcontext& c, script_value, int argc, script_value* argv) {
  // Only the first argument counts; the others are converted and ignored.
  for (int i = 1; i < argc && i < 3; ++i) (void)text_arg(c, argc, argv, i);
  // Comes after the loop, so the conversions, which a script can observe, run in the order 1, 2,
  // 0.
  const tool::string text = text_arg(c, argc, argv, 0);
  return checked(url_to_js(c.ctx, text.chars()));
}

script_value file_url_to_path(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  tool::string text;
  // A URL object gives its stored source directly, without a call to its toString; other values
  // are converted to a string.
  if (auto* u = url_class ? static_cast<xurl*>(get_opaque(v, url_class)) : nullptr) text = u->record.source;
  else text = text_arg(c, argc, argv, 0);
  return checked(wstring_to_js(c.ctx, path_of_url_text(text).chars()));
}

script_value path_to_file_url(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring path = argc > 0 && !value_is_undefined(argv[0]) ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  return checked(url_to_js(c.ctx, tool::url::path_to_file_url(path.chars()).chars()));
}

const function_list_entry url_module_functions[] = {
    list_entry_undefined("URL"),
    list_entry_function("parse", native_entry<parse>, 3),
    list_entry_function("fileURLToPath", native_entry<file_url_to_path>, 1),
    list_entry_function("pathToFileURL", native_entry<path_to_file_url>, 1),
};

int init_url_module(JSContext* ctx, JSModuleDef* m) {
  // Entry 0, "URL", only declares the name, so the assignment starts at entry 1 and covers 4 - 1 =
  // 3 functions. That entry has to stay first, or a function would be skipped in its place.
  if (assign_list_exports(ctx, m, url_module_functions + 1, int(std::size(url_module_functions)) - 1) < 0) return -1;
  // The class itself, through its prototype: a global rebound by a script
  // does not change the export.
  script_value ctor = value_undefined;
  if (url_class && value_is_object(ctx->class_prototypes[url_class])) {
    ctor = get_property_named(ctx, ctx->class_prototypes[url_class], "constructor");
    if (value_is_exception(ctor)) return -1;
  }
  // Without a registered class ctor is still undefined here, so the declared name is assigned in
  // that case too; a failed lookup has already returned -1.
  return assign_module_export(ctx, m, "URL", ctor);
}

}  // namespace

script_value url_to_js(JSContext* ctx, tool::chars text) {
  if (!url_class) return raise_type_error(ctx, "URL was deleted");
  return make_url(ctx, text, value_undefined);
}

void register_url_class(xcontext& c) {
  const class_spec spec{&url_class, "URL", finalize_url, url_members, int(std::size(url_members)),
                        url_constructor, 2, url_statics, int(std::size(url_statics))};
  const script_value proto = register_host_class(c.ctx, spec);
  // A failure is dropped, not reported: the pending exception is taken and released so that it
  // does not surface in later script code.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

void register_url_module(xcontext& c) {
  // The table that init_url_module assigns from also declares the names here, which keeps the two
  // in step when a function is added.
  declare_list_module(c.ctx, "@url", init_url_module, url_module_functions, int(std::size(url_module_functions)),
                      default_export::none);
}

}  // namespace vjs
