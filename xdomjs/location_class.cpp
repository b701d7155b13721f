/*
 * Gives scripts the location and history globals of a document. Location holds no data: its
 * getters parse the document's URL on each read, and its setters build a URL and pass it to go_to,
 * which either moves to a fragment or loads. History entries live in a web_realm_state held by the
 * script context, made on first need with the current URL as first entry. pushState and
 * replaceState change entries and the document's URL at once, whereas go, back and forward post
 * their work to the view and announce it with popstate and hashchange events.
 */
#include "xdomjs/location_class.h"

#include <cstdio>
#include <string>
#include <iterator>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/fragment_navigation.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/web_globals.h"
#include "xdomjs/web_realm_state.h"

namespace vjs {

namespace {

// Both ids are passed by address to register_web_class and read by realm_object, so
// define_navigation_globals has to run before either global is read.
uint32_t location_class = 0;
uint32_t history_class = 0;

// Entries beyond this many drop the oldest.
constexpr size_t max_history_entries = 50;

// Cuts off the entries after the current one, appends and makes the new entry current: with 5
// entries and index 2, three stay and the new one gets index 3. A full list of 50 grows to 51,
// loses its first and ends at index 49. Call history_of first, since on an empty list the resize
// would invent a blank entry, and do not pass a url that views into an entry being cut.
void push_entry(web_realm_state& s, tool::wchars url, tool::value state) {
  s.history.resize(s.history_index + 1);
  s.history.push_back({tool::ustring(url), std::move(state)});
  if (s.history.size() > max_history_entries) s.history.erase(s.history.begin());
  s.history_index = s.history.size() - 1;
}

// The realm's history, made with one entry (`url`, the current one) on
// first need.
web_realm_state& history_of(context& c, tool::wchars url) {
  // The url matters only while the list is empty. A caller about to change the document's URL must
  // therefore come here first, or pass the old one, else the starting page is missing from the
  // list.
  web_realm_state& s = web_state_of(c);
  if (s.history.empty()) s.history.push_back({tool::ustring(url), tool::value::make_null()});
  return s;
}

html::document* realm_document(xcontext& c) {
  html::document* d = c.get_document();
  if (!d) throw om::type_error("the document is gone");
  return d;
}

context& realm_context(xcontext& c) {
  context* full = c.full();
  if (!full) throw om::type_error("the document is gone");
  return *full;
}

// Each call returns a fresh copy, so a setter can edit its parts without touching the document.
tool::url parsed(const html::document* d) { return tool::url(tool::to_utf8(d->url().chars()).chars()); }

script_value text(xcontext& c, const tool::string& s) { return checked(string_to_js(c.ctx, s.chars())); }

// Posts a named window event with `data` to the document.
void post_window_event(html::document* d, const char16_t* name, tool::value data) {
  html::view* v = d->get_view();
  if (!v) return;
  html::event_behavior evt(d, tool::wchars::from_cstr(name));
  evt.data = std::move(data);
  v->post_event(evt, false);
}

tool::value hashchange_data(tool::wchars old_url, tool::wchars new_url) {
  tool::value data = tool::value::from_map();
  data.set_item_by_name(tool::chars("oldURL"), tool::value::from_chars(old_url));
  data.set_item_by_name(tool::chars("newURL"), tool::value::from_chars(new_url));
  return data;
}

// ---- Location ----

// Moves the document to `url` (resolved against its own): another fragment
// of it moves without reloading, anything else loads.
void go_to(xcontext& c, tool::wchars url_text) {
  html::document* d = realm_document(c);
  html::view* v = c.get_view();
  tool::ustring same;
  // Tested first because a load would throw away the running page for what is only a move inside
  // it. The call also fills `same` with the full URL that the fragment move needs.
  if (html::same_document_url(d, url_text, same)) {
    html::navigate_to_fragment(d, v, same.chars(), d->plan_navigation(v, same.chars(), tool::wchars()).target);
    return;
  }
  const tool::string resolved = d->resolve_url(tool::to_utf8(url_text).chars());
  (void)d->navigate(v, tool::from_utf8(resolved.chars()).chars(), tool::wchars());
}

tool::string href_of(const tool::url& u) { return u.compose(); }

tool::string origin_of(const tool::url& u) {
  if (u.is_file()) return tool::string("file://");
  return u.origin();
}

tool::string protocol_of(const tool::url& u) {
  tool::string s = u.scheme;
  if (!s.is_empty()) s += ':';
  return s;
}

tool::string port_of(const tool::url& u) {
  // Empty for a port that is unset or the scheme's default: 443 on https gives "", 8443 gives
  // "8443". host_of relies on this to leave out the colon too.
  if (u.port == 0 || u.port == u.default_port) return tool::string();
  char port[16];
  std::snprintf(port, sizeof port, "%d", int(u.port));
  return tool::string(tool::chars::from_cstr(port));
}

tool::string host_of(const tool::url& u) {
  tool::string s = u.host;
  const tool::string port = port_of(u);
  if (!port.is_empty()) {
    s += ':';
    s += port.chars();
  }
  return s;
}

tool::string hostname_of(const tool::url& u) { return u.host; }

tool::string pathname_of(const tool::url& u) {
  // An absolute URL without a path reads as "/", a relative one as empty.
  if (u.path.is_empty()) return tool::string(u.is_absolute() ? "/" : "");
  return u.path;
}

// The query and fragment with their marks; empty for none or an empty one.
tool::string search_of(const tool::url& u) {
  if (u.query.is_empty()) return tool::string();
  tool::string s("?");
  s += u.query.chars();
  return s;
}

tool::string hash_of(const tool::url& u) {
  if (u.anchor.is_empty()) return tool::string();
  tool::string s("#");
  s += u.anchor.chars();
  return s;
}

// The engine's own URL members, which `location` has always had.
tool::string file_name_of(const tool::url& u) { return u.file_name(); }
tool::string dir_of(const tool::url& u) { return u.dir(); }
tool::string extension_of(const tool::url& u) { return u.extension(); }

// Turns a function from URL to text into a getter. The document is looked up on each read, so a
// Location object kept by a script follows later moves, and reading it throws once the document is
// gone.
template <tool::string (*F)(const tool::url&)>
script_value location_part(xcontext& c, script_value) {
  return text(c, F(parsed(realm_document(c))));
}

script_value location_set_href(xcontext& c, script_value, script_value v) {
  go_to(c, js_to_wstring(c.ctx, v).chars());
  return value_undefined;
}

// Writes one part into a copy of the URL and moves there.
template <int P>
script_value location_set_part(xcontext& c, script_value, script_value v) {
  tool::url u = parsed(realm_document(c));
  const tool::string given = js_to_string(c.ctx, v);
  tool::chars part = given.chars();
  switch (P) {
    case 0:  // pathname
      u.path = tool::string(part);
      // A path given without its slash gets one: "a/b" becomes "/a/b". Query and fragment stay as
      // they were, since the whole URL is composed again below.
      if (!u.path.is_empty() && u.path.chars()[0] != '/') {
        tool::string rooted("/");
        rooted += part;
        u.path = rooted;
      }
      break;
    case 1:  // search
      // One leading mark is dropped, so "?q=1" and "q=1" mean the same. `part` is a view into
      // `given`, which has to outlive it.
      if (part.size() && part[0] == '?') part = part.substr(1);
      u.query = tool::string(part);
      break;
    default: {  // hash: the same fragment is no move
      // The mark goes before the comparison because the parsed anchor has none; "#top" on a page
      // already at "top" returns here without a history entry or event. Otherwise just "#" and the
      // fragment go to go_to, which resolves them against the document.
      if (part.size() && part[0] == '#') part = part.substr(1);
      if (u.anchor.chars() == part) return value_undefined;
      tool::ustring fragment(u"#");
      fragment.append(tool::from_utf8(part).chars());
      go_to(c, fragment.chars());
      return value_undefined;
    }
  }
  go_to(c, tool::from_utf8(u.compose().chars()).chars());
  return value_undefined;
}

script_value location_assign(xcontext& c, script_value, int argc, script_value* argv) {
  go_to(c, js_to_wstring(c.ctx, arg(argc, argv, 0)).chars());
  return value_undefined;
}

script_value location_reload(xcontext& c, script_value, int, script_value*) {
  html::document* d = realm_document(c);
  html::view* v = c.get_view();
  if (v) {
    // The load gets its own copy of the text, which stays valid even if loading changes the
    // document's URL.
    const tool::ustring url = d->url();
    (void)v->load_url_into(nullptr, url.chars());
  }
  return value_undefined;
}

script_value location_to_string(xcontext& c, script_value self, int, script_value*) {
  return location_part<href_of>(c, self);
}

script_value location_guess_mime_type(xcontext& c, script_value, int, script_value*) {
  const tool::string ext = parsed(realm_document(c)).extension();
  if (ext.is_empty()) return text(c, tool::string());
  const std::string_view type = tool::mime_type_of_extension(std::string_view(ext.c_str(), size_t(ext.length())));
  return checked(string_to_js(c.ctx, tool::chars(type.data(), int32_t(type.size()))));
}

constexpr uint8_t accessor = property_enumerable | property_configurable;

const function_list_entry location_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Location", property_configurable),
    list_entry_getset("href", getter_entry<location_part<href_of>>, setter_entry<location_set_href>, accessor),
    list_entry_getset("origin", getter_entry<location_part<origin_of>>, nullptr, accessor),
    list_entry_getset("protocol", getter_entry<location_part<protocol_of>>, nullptr, accessor),
    list_entry_getset("host", getter_entry<location_part<host_of>>, nullptr, accessor),
    list_entry_getset("hostname", getter_entry<location_part<hostname_of>>, nullptr, accessor),
    list_entry_getset("port", getter_entry<location_part<port_of>>, nullptr, accessor),
    list_entry_getset("pathname", getter_entry<location_part<pathname_of>>, setter_entry<location_set_part<0>>,
                      accessor),
    list_entry_getset("search", getter_entry<location_part<search_of>>, setter_entry<location_set_part<1>>,
                      accessor),
    list_entry_getset("hash", getter_entry<location_part<hash_of>>, setter_entry<location_set_part<2>>, accessor),
    list_entry_function("assign", native_entry<location_assign>, 1),
    list_entry_function("replace", native_entry<location_assign>, 1),
    list_entry_function("reload", native_entry<location_reload>, 0),
    list_entry_function("toString", native_entry<location_to_string>, 0),
    list_entry_getset("filename", getter_entry<location_part<file_name_of>>, nullptr, accessor),
    list_entry_getset("dir", getter_entry<location_part<dir_of>>, nullptr, accessor),
    list_entry_getset("extension", getter_entry<location_part<extension_of>>, nullptr, accessor),
    list_entry_function("guessMimeType", native_entry<location_guess_mime_type>, 0),
};

// ---- History ----

// The state given to pushState or replaceState, as a plain value (objects,
// arrays and scalars are copied, as a structured clone would).
tool::value state_arg(xcontext& c, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  // No state is stored as null, which is what history.state then reads.
  if (value_is_undefined(v)) return tool::value::make_null();
  return js_to_value(c.ctx, v);
}

// The URL of a pushState or replaceState: the current one when absent,
// else resolved against it, and of the document's origin.
tool::ustring state_url(xcontext& c, html::document* d, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 2);
  if (value_is_undefined(v) || value_is_null(v)) return d->url();
  const tool::string given = js_to_string(c.ctx, v);
  const tool::string base = tool::to_utf8(d->url().chars());
  const tool::string resolved = tool::url::resolve(base.chars(), given.chars());
  // Resolving comes before the origin test, so a relative "b" from "/docs/a" is judged as
  // "/docs/b". File documents are matched by scheme, without comparing origins. The error is
  // raised before the caller has changed anything.
  const tool::url target(resolved.chars()), own(base.chars());
  const bool same_origin = own.is_file() ? target.is_file() : target.origin() == own.origin();
  if (!same_origin) {
    const std::string message = std::string("A history state object with URL '") + resolved.c_str() +
                                "' cannot be created in a document with URL '" + base.c_str() + "'";
    throw_named_error(c, "SecurityError", message.c_str(), 18);
  }
  return tool::from_utf8(resolved.chars());
}

template <bool Push>
script_value history_change_state(xcontext& c, script_value, int argc, script_value* argv) {
  html::document* d = realm_document(c);
  context& full = realm_context(c);
  // All three arguments are converted before the history is fetched. Conversion can throw or run
  // script that itself calls pushState, so doing it first leaves the list whole on failure and has
  // the index below read up to date.
  tool::value state = state_arg(c, argc, argv);
  (void)js_to_string(c.ctx, arg(argc, argv, 1));  // the title, unused as in browsers
  const tool::ustring url = state_url(c, d, argc, argv);
  // Must precede set_url: a list made here takes the document's present URL as its first entry.
  web_realm_state& h = history_of(full, d->url().chars());
  if (Push) {
    push_entry(h, url.chars(), std::move(state));
  } else {
    h.history[h.history_index] = {url, std::move(state)};
  }
  d->set_url(url.chars());
  return value_undefined;
}

// Moves `delta` entries later, after the running task, as browsers do; a
// move out of the list does nothing.
script_value history_go(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  html::document* d = realm_document(c);
  html::view* v = c.get_view();
  int32_t delta = magic;
  // back and forward carry -1 and 1 as magic and ignore arguments. go carries 0 and reads its
  // argument; a missing one, or 0, means reload.
  if (magic == 0) delta = value_is_undefined(arg(argc, argv, 0)) ? 0 : js_to_int(c.ctx, argv[0]);
  if (!v) return value_undefined;
  if (delta == 0) {
    v->post_call([doc = tool::weak_handle<html::document>(d)] {
      html::document* dd = doc.ptr();
      if (html::view* vv = dd ? dd->get_view() : nullptr) (void)vv->load_url_into(nullptr, dd->url().chars());
    });
    return value_undefined;
  }
  // The index is read when the posted call runs, not now, so two back() calls in one task add up:
  // from index 3 to 2, then to 1. The weak handle lets the document go in the meantime, in which
  // case nothing happens.
  v->post_call([doc = tool::weak_handle<html::document>(d), delta] {
    html::document* dd = doc.ptr();
    context* c = dd ? existing_script_context(dd) : nullptr;
    web_realm_state* h = c ? existing_web_state(*c) : nullptr;
    if (!h) return;
    // Signed 64-bit arithmetic keeps the unsigned index from wrapping: index 1 with delta -3 gives
    // -2 and is refused. An empty list refuses every move.
    const int64_t next = int64_t(h->history_index) + delta;
    if (next < 0 || next >= int64_t(h->history.size())) return;
    h->history_index = size_t(next);
    const tool::ustring old_url = dd->url();
    // A copy, so the URL and state used below hold even if the list changes under them.
    const web_realm_state::history_entry e = h->history[h->history_index];
    dd->set_url(e.url.chars());
    tool::value data = tool::value::from_map();
    data.set_item_by_name(tool::chars("state"), e.state);
    post_window_event(dd, u"popstate", std::move(data));
    // popstate is posted for every completed move, hashchange after it only when the URLs match
    // without their fragments and the fragments differ. Going from "/a#x" to "/a#y" posts both,
    // from "/a" to "/b" just popstate.
    const tool::url before(tool::to_utf8(old_url.chars()).chars()), after(tool::to_utf8(e.url.chars()).chars());
    if (before.compose(true) == after.compose(true) && !(before.anchor == after.anchor))
      post_window_event(dd, u"hashchange", hashchange_data(old_url.chars(), e.url.chars()));
  });
  return value_undefined;
}

script_value history_length(xcontext& c, script_value) {
  html::document* d = realm_document(c);
  return value_from_int32(int32_t(history_of(realm_context(c), d->url().chars()).history.size()));
}

script_value history_state(xcontext& c, script_value) {
  html::document* d = realm_document(c);
  web_realm_state& h = history_of(realm_context(c), d->url().chars());
  return value_to_js(c.ctx, h.history[h.history_index].state);
}

const function_list_entry history_members[] = {
    list_entry_string("[Symbol.toStringTag]", "History", property_configurable),
    list_entry_getset("length", getter_entry<history_length>, nullptr, accessor),
    list_entry_getset("state", getter_entry<history_state>, nullptr, accessor),
    list_entry_function("pushState", native_entry<history_change_state<true>>, 3),
    list_entry_function("replaceState", native_entry<history_change_state<false>>, 3),
    list_entry_function_magic("go", native_entry_magic<history_go>, 1, 0),
    list_entry_function_magic("back", native_entry_magic<history_go>, 0, -1),
    list_entry_function_magic("forward", native_entry_magic<history_go>, 0, 1),
};


// The realm's object of a class, kept in `slot` once made.
script_value realm_object(xcontext& c, uint32_t id, hvalue web_realm_state::*slot) {
  // `slot` names the member that keeps the object, so repeated reads in one realm give the same
  // object and script comparisons hold. The slot keeps its own reference and the caller gets
  // another. If creation throws, the slot stays empty and the next read tries again.
  web_realm_state& s = web_state_of(realm_context(c));
  if ((s.*slot).is_empty()) s.*slot = hvalue::adopt(checked(create_host_object(c.ctx, id, nullptr)));
  return retain_value((s.*slot).get());
}

script_value global_location(xcontext& c, script_value) { return location_object(c); }

// Assigning to the global navigates, just as setting href does; the Location object itself is not
// replaced.
script_value global_set_location(xcontext& c, script_value, script_value v) {
  go_to(c, js_to_wstring(c.ctx, v).chars());
  return value_undefined;
}

script_value global_history(xcontext& c, script_value) { return realm_object(c, history_class, &web_realm_state::history_object); }

const function_list_entry navigation_globals[] = {
    list_entry_getset("location", getter_entry<global_location>, setter_entry<global_set_location>,
                      property_configurable),
    list_entry_getset("history", getter_entry<global_history>, nullptr, property_configurable),
};


}  // namespace

web_realm_state* existing_web_state(context& c) {
  // Finds the state by type among the resources the context holds. It creates nothing, so posted
  // work can use it without giving a context a history it never had.
  for (const auto& r : c.held)
    if (auto* s = dynamic_cast<web_realm_state*>(r.ptr())) return s;
  return nullptr;
}

web_realm_state& web_state_of(context& c) {
  if (web_realm_state* s = existing_web_state(c)) return *s;
  auto* s = new web_realm_state();
  // The context's list takes the handle, which keeps the state alive for the references returned
  // here. Later calls find this same object.
  c.held.push(tool::handle<tool::resource>(s));
  return *s;
}

script_value location_object(xcontext& c) { return realm_object(c, location_class, &web_realm_state::location_object); }

void define_navigation_globals(JSContext* ctx) {
  register_web_class(ctx, {&location_class, "Location", nullptr, location_members, int(std::size(location_members)),
                       illegal_constructor, 0, nullptr, 0});
  register_web_class(ctx, {&history_class, "History", nullptr, history_members, int(std::size(history_members)),
                       illegal_constructor, 0, nullptr, 0});
  define_function_list(ctx, ctx->global_object, navigation_globals, int(std::size(navigation_globals)));
}

// To be called after the document has taken its new URL, which is read from it here. `old_url`
// becomes the first entry if there is no history yet, so going back can return to it. Without a
// script context nothing is recorded, but the event is still posted.
void record_fragment_navigation(html::document* d, tool::wchars old_url) {
  if (context* c = existing_script_context(d)) push_entry(history_of(*c, old_url), d->url().chars(), tool::value::make_null());
  post_window_event(d, u"hashchange", hashchange_data(old_url, d->url().chars()));
}

}  // namespace vjs
