/*
 * Turns import names and script sources into URLs, fetches their bytes through the view and runs
 * them in the context. Imports come in through the runtime's hooks: normalize_module_name settles
 * the name, then load_module or load_module_text fetches that name with load_module_source. Script
 * elements and explicit loads go through normalize_script_url and fetch_once instead, and end in
 * eval_source. Two tables on the context carry state between calls: failed_modules remembers the
 * errors of modules that could not be loaded, and script_table the URLs already requested. Loaders
 * signal failure by a pending exception, so the exception has to be checked before the bytes are
 * judged.
 */
#include "xdomjs/host/modules.h"

#include <cstring>

#include "html/css/media_condition.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"

namespace vjs {

namespace {

// The size test comes first, so memcmp does not read past the end of a slice shorter than the
// prefix.
bool starts_with(tool::chars text, const char* prefix) {
  const int32_t n = int32_t(std::strlen(prefix));
  return text.size() >= n && std::memcmp(text.start, prefix, size_t(n)) == 0;
}

bool contains(tool::chars text, char c) {
  for (char x : text)
    if (x == c) return true;
  return false;
}

// The text up to and including the last "/", or all of it without one.
tool::string directory_of(tool::chars text) {
  for (int32_t i = text.size() - 1; i >= 0; --i)
    if (text.start[i] == '/') return tool::string(text.start, i + 1);
  return tool::string(text.start, text.size());
}

// Empty when the context has no document; module_name_for tests the length before using it as a
// base.
tool::string document_url(xcontext& c) {
  html::document* d = c.get_document();
  return d ? tool::to_utf8(d->url().chars()) : tool::string();
}

// Resolves `name` against `base`, adding ".js" to a path without an
// extension; "data:" and "res:" names pass unchanged.
tool::string resolve_against(tool::chars base, tool::chars name) {
  tool::url u(name);
  if (u.scheme == tool::string("data") || u.scheme == tool::string("res")) return tool::string(name.start, name.size());
  tool::string text = tool::url::resolve(base, name);
  const tool::url resolved(text.chars());
  // The suffix goes at the very end of the text, so it is added only when no query or anchor
  // follows the path. "lib/util" becomes "lib/util.js", while "lib/util?v=2" stays as it is, since
  // ".js" would land in the query.
  if (resolved.extension().length() == 0 && resolved.path.length() > 0 && resolved.query.length() == 0 &&
      resolved.anchor.length() == 0) {
    text += tool::chars(".js");
  }
  return text;
}

}  // namespace

// The URL rule for script elements and explicit loads. Unlike resolve_against it adds no ".js", so
// the source has to be written with its extension.
tool::string normalize_script_url(tool::chars base, tool::chars text) {
  if (starts_with(text, "data:")) return tool::string(text.start, text.size());
  tool::url u(text);
  if (u.is_absolute()) {
    // Text that parses with the scheme "file" but does not begin with "file" is a plain path and
    // has to be converted to a URL first.
    if (u.scheme == tool::string("file") && !starts_with(text, "file"))
      return tool::url::path_to_file_url(text);
    return tool::string(text.start, text.size());
  }
  return tool::url::resolve(base, text);
}

// Asks the script function installed as the thread's resolver, if there is one. False means it
// gave no answer (no resolver, a result that is not a string, or an exception, which is reported
// here), and module_name_for then goes on with its own lookup. `out` is written only on success.
bool xcontext::resolve_module_url(const char* base_name, const char* module_name, tool::string& out) {
  thread_runtime* tr = thread_runtime::current_if_any();
  if (!tr || !is_callable(ctx, tr->module_url_resolver.get())) return false;
  // The resolver gets folders, not files: the document's and the importing module's, each ending
  // in "/" when its URL has one.
  const tool::string doc_dir = directory_of(document_url(*this).chars());
  const tool::string base_dir = directory_of(tool::chars::from_cstr(base_name));
  try {
    hvalue resolver = tr->module_url_resolver;
    hvalue r = call_module_resolver(resolver.get(), tool::chars::from_cstr(module_name), doc_dir.chars(),
                                    base_dir.chars());
    if (!value_is_string(r.get())) return false;
    out = js_to_string(ctx, r.get());
    return true;
  } catch (const exec_exception&) {
    report_exception();
    return false;
  }
}

// Tries the rules in a fixed order: "@" names, aliases of built-ins, bare names (the script
// resolver, then a package folder, then the base), names starting with ".", and last, other paths.
// The order matters, since a later rule would also accept names meant for an earlier one.
tool::string module_name_for(JSContext* ctx, tool::chars base, tool::chars name) {
  if (starts_with(name, "@")) return tool::string(name.start, name.size());
  struct alias {
    const char* from[2];
    const char* to;
  };
  // Both spellings lead to one name: "path" and "node:path" give "@path". load_module does not
  // fetch "@" names; it raises an error for them.
  static const alias aliases[] = {
      {{"path", "node:path"}, "@path"}, {{"process", "node:process"}, "@process"}, {{"url", "node:url"}, "@url"}};
  for (const alias& a : aliases)
    for (const char* from : a.from)
      if (name.equals(tool::chars::from_cstr(from))) return tool::string(a.to);
  xcontext c(ctx);
  context* full = c.full();
  // Code without a file of its own (eval, new Function: "<input>")
  // resolves against the document.
  tool::string document_base;
  // `base` becomes a view into document_base, which is therefore declared outside this block and
  // lives until the function returns. Without a document URL the original base is kept.
  if (!tool::url(base).is_absolute()) {
    document_base = document_url(c);
    if (document_base.length()) base = document_base.chars();
  }
  // A bare name has neither a dot nor a slash, such as "widgets". "widgets/button" and
  // "widgets.js" skip the resolver and the package lookup.
  if (!contains(name, '.') && !contains(name, '/')) {
    tool::string resolved;
    // The resolver takes C strings, and a slice need not end in a zero, so both are copied.
    const tool::string base_text(base.start, base.size());
    const tool::string name_text(name.start, name.size());
    if (c.resolve_module_url(base_text.c_str(), name_text.c_str(), resolved)) return resolved;
    // Packages resolve under the document's "modules/" folder; a context
    // without a document has none to look in.
    const tool::string doc_url = document_url(c);
    if (full && doc_url.length()) {
      tool::string folder("modules/");
      folder += name;
      folder += tool::chars("/");
      tool::string package_path = folder;
      package_path += tool::chars("package.json");
      const tool::string package_url = tool::url::resolve(doc_url.chars(), package_path.chars());
      tool::array<uint8_t> bytes = full->load_module_source(package_url.chars());
      // A package.json that cannot be fetched leaves an error pending. It only means there is no
      // such package, so it is dropped; otherwise the import would go on with a stale exception.
      if (has_exception(ctx)) release_value(ctx, take_exception(ctx));
      if (bytes.length()) {
        const tool::ustring text = tool::from_utf8(tool::bytes(bytes.begin(), bytes.length()));
        // Parse errors are swallowed by the empty callback. A result that is not a map, or one
        // without a string "main", falls back to "index.js" in the package folder.
        const tool::value json = tool::value::parse_json(text.chars(), false, [](void*, const tool::ustring&) {});
        const tool::value main = json.is_map() ? json.get_item(tool::chars("main")) : tool::value();
        tool::string module_path = folder;
        if (main.is_string()) module_path += tool::to_utf8(main.get_string().chars()).chars();
        else module_path += tool::chars("index.js");
        // A "main" of "lib/start" becomes "modules/widgets/lib/start.js"; one ending in ".js" or
        // ".mjs" is kept.
        const tool::string ext = tool::url(module_path.chars()).extension();
        if (!(ext == tool::string("js") || ext == tool::string("mjs"))) module_path += tool::chars(".js");
        return tool::url::resolve(doc_url.chars(), module_path.chars());
      }
    }
    return resolve_against(base, name);
  }
  if (starts_with(name, ".")) return resolve_against(base, name);
  // Names inside a package resolve from the package root.
  const tool::string base_text(base.start, base.size());
  const char* cut = std::strstr(base_text.c_str(), "/modules/");
  if (cut) {
    const tool::string root(base_text.c_str(), int32_t(cut - base_text.c_str()) + 9);
    return resolve_against(root.chars(), name);
  }
  return resolve_against(base, name);
}

// Copies the answer of module_name_for, with its closing zero, into memory from the context's
// allocator, which the runtime takes over. Null when the allocation fails.
char* normalize_module_name(JSContext* ctx, const char* base, const char* name) {
  const tool::string result = module_name_for(ctx, tool::chars::from_cstr(base), tool::chars::from_cstr(name));
  auto* out = static_cast<char*>(ctx_alloc(ctx, size_t(result.length()) + 1));
  if (!out) return nullptr;
  std::memcpy(out, result.c_str(), size_t(result.length()) + 1);
  return out;
}

namespace {

// Keeps the pending error as the module's lasting failure, still pending.
JSModuleDef* fail_module(JSContext* ctx, context* full, const char* name) {
  // Without a full context there is no table to keep the error in; it simply stays pending.
  if (!full) return nullptr;
  // Taking the exception clears it, so it is raised again below. The table and the pending
  // exception then each hold a reference of their own.
  hvalue error = hvalue::adopt(take_exception(ctx));
  full->failed_modules[std::string(name)] = error;
  (void)raise_value(ctx, error.retained());
  return nullptr;
}

// import.meta.url: the URL the module was loaded from (a page's inline
// module: the page's). A failure leaves the property out.
void set_meta_url(JSContext* ctx, JSModuleDef* m, const char* url) {
  // A failure is cleared here, not left pending, because the callers go on to use the module as
  // loaded.
  const script_value text = string_to_js(ctx, tool::chars::from_cstr(url));
  if (value_is_exception(text) || set_import_meta_property(ctx, m, "url", text) < 0)
    release_value(ctx, take_exception(ctx));
}

}  // namespace

// Looks for a remembered failure, fetches the source, compiles it and sets import.meta.url. Every
// null return leaves an exception pending for the importer.
JSModuleDef* load_module(JSContext* ctx, const char* name) {
  if (name[0] == '@') {
    raise_reference_error(ctx, "Unknown built-in module '%s'", name);
    return nullptr;
  }
  xcontext c(ctx);
  context* full = c.full();
  // A module that failed once stays failed for the context's life: it is
  // not fetched again, every later import gets the same error.
  if (full) {
    const auto failed = full->failed_modules.find(std::string(name));
    if (failed != full->failed_modules.end()) {
      (void)raise_value(ctx, failed->second.retained());
      return nullptr;
    }
  }
  tool::array<uint8_t> bytes;
  if (full) bytes = full->load_module_source(tool::chars::from_cstr(name));
  if (has_exception(ctx)) return fail_module(ctx, full, name);
  // Empty bytes without an exception mean there was no full context, no view, or an empty
  // response. An empty source file therefore counts as an unknown module.
  if (!bytes.length()) {
    raise_reference_error(ctx, "Unknown module '%s'", name);
    return fail_module(ctx, full, name);
  }
  // Puts a zero after the source for the compiler. The length passed on leaves it out: 10 bytes of
  // source make an array of 11, and 10 is passed.
  bytes.push(0);
  const script_value m =
      eval_code(ctx, reinterpret_cast<const char*>(bytes.begin()), size_t(bytes.length() - 1), name, 0x21, 1);
  if (value_is_exception(m)) {
    // The compile error goes to the report with its details; importers, now and later, get the
    // general error raised next, which fail_module stores.
    c.report_exception();
    raise_reference_error(ctx, "could not load module '%s'", name);
    return fail_module(ctx, full, name);
  }
  auto* record = static_cast<JSModuleDef*>(value_ptr(m));
  release_value(ctx, m);  // the context's module list keeps the record
  set_meta_url(ctx, record, name);
  return record;
}

// Differs from load_module in two ways: an empty file is a valid result (length 0 and a lone
// closing zero), and a failure is not recorded in failed_modules.
char* load_module_text(JSContext* ctx, const char* name, size_t* length) {
  xcontext c(ctx);
  context* full = c.full();
  tool::array<uint8_t> bytes;
  if (full) bytes = full->load_module_source(tool::chars::from_cstr(name));
  if (has_exception(ctx)) return nullptr;
  if (!full) {
    raise_reference_error(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  // One byte more than the text for the closing zero, which `length` does not count.
  auto* text = static_cast<char*>(ctx_alloc(ctx, size_t(bytes.length()) + 1));
  if (!text) return nullptr;
  if (bytes.length()) std::memcpy(text, bytes.begin(), size_t(bytes.length()));
  text[bytes.length()] = 0;
  *length = size_t(bytes.length());
  return text;
}

namespace {

// Reports the failure of a module that awaited at its top level, as an
// uncaught error of the page.
script_value report_module_failure(JSContext* ctx, script_value, int argc, script_value* argv) {
  // run_page_module installs this as a rejection reaction, so the first argument is the reason the
  // promise was rejected with.
  xcontext(ctx).report_exception(argc > 0 ? argv[0] : value_undefined);
  return value_undefined;
}

// Module code of a page: compiled, then evaluated in the language's order. An
// error is reported when evaluation fails, at once or after a top-level
// await. False when it failed at once.
bool run_page_module(xcontext& c, const script_value global, const tool::string& text, const tool::string& name,
                     int32_t line) {
  JSContext* ctx = c.ctx;
  script_value r = compile_and_run(ctx, global, text.c_str(), size_t(text.length()), name.c_str(), 0x61, -1,
                                   line > 0 ? line : 1);
  // At this point the module is compiled but has not run, so its code finds import.meta.url
  // already set.
  if (!value_is_exception(r)) set_meta_url(ctx, static_cast<JSModuleDef*>(value_ptr(r)), name.c_str());
  if (!value_is_exception(r)) r = run_module(ctx, r, module_result::evaluation_promise);
  if (value_is_exception(r)) {
    c.report_exception();
    return false;
  }
  script_value reason = value_undefined;
  // A fulfilled promise needs nothing more. A rejected one failed at once; a pending one waits at
  // a top-level await and counts as success for the return value.
  const promise_state state = get_promise_state(r, &reason);
  bool ok = true;
  if (state == promise_state::rejected) {
    // The reason is reported right here, so the promise is marked as handled to keep it from also
    // counting as an unhandled rejection.
    mark_promise_handled(ctx, r);
    c.report_exception(reason);
    ok = false;
  } else if (state == promise_state::pending) {
    // Only the rejection slot gets a function, because success needs no action. The second pair
    // stays undefined since no follow-up promise is wanted.
    script_value reactions[2] = {value_undefined, create_native_function(ctx, report_module_failure, "", 1)};
    script_value none[2] = {value_undefined, value_undefined};
    if (value_is_exception(reactions[1]) || perform_promise_then(ctx, r, reactions, none) < 0) {
      c.report_exception();
    }
    release_value(ctx, reactions[1]);
  }
  release_value(ctx, r);
  return ok;
}

}  // namespace

// ---- context operations ----

tool::array<uint8_t> context::load_module_source(tool::chars url) {
  // Answers empty bytes in two cases that callers must tell apart: without a view no exception is
  // raised, while a failed request leaves a reference error pending.
  html::view* v = get_view();
  if (!v) return {};
  tool::handle<html::request> rq = html::request::create(tool::from_utf8(url).chars(), 4);
  if (!v->request_data(rq.ptr(), true) || !rq->succeeded) {
    const tool::string text(url.start, url.size());
    raise_reference_error(ctx, "could not load module filename '%s'", text.c_str());
    return {};
  }
  return std::move(rq->data);
}

namespace {

// Fetches a URL through the view once per context. The bytes, or false when
// the URL was loaded before; `fetched` tells whether bytes came.
bool fetch_once(context& c, const tool::string& url, tool::array<uint8_t>& bytes) {
  // The URL is entered before the request is made, so it is requested once even if the fetch fails
  // or there is no view.
  auto [it, fresh] = c.script_table.try_emplace(std::string(url.c_str()), nullptr);
  if (!fresh) return false;
  tool::handle<script_def> def(new script_def());
  it->second = def;
  html::view* v = c.get_view();
  if (!v) return true;
  def->request = html::request::create(tool::from_utf8(url.chars()).chars(), 4);
  if (v->request_data(def->request.ptr(), true) && def->request->succeeded) bytes = std::move(def->request->data);
  // Once the bytes are moved out the request is let go; the entry itself stays as the mark that
  // the URL was loaded.
  def->request = nullptr;
  return true;
}

}  // namespace

bool context::eval_source(tool::chars source, tool::chars file_name, bool is_module, int32_t line) {
  if (!ctx) return false;
  // The engine calls below take C strings, so both slices are copied to get a closing zero.
  const tool::string text(source.start, source.size());
  const tool::string name(file_name.start, file_name.size());
  const script_value global = get_global_object(ctx);
  if (is_module) {
    const bool ok = run_page_module(*this, global, text, name, line);
    release_value(ctx, global);
    // Asked for on both paths and whether or not the code failed, since a script may queue promise
    // jobs before it throws.
    request_job_run();
    return ok;
  }
  // A line of 0 or less means no known position, and counting then starts at 1.
  const script_value r =
      compile_and_run(ctx, global, text.c_str(), size_t(text.length()), name.c_str(), 0x40, -1, line > 0 ? line : 1);
  release_value(ctx, global);
  request_job_run();
  if (value_is_exception(r)) {
    report_exception();
    return false;
  }
  release_value(ctx, r);
  return true;
}

void context::run_script_element(html::element* el) {
  if (!el || !ctx) return;
  // Set before any check, so an element skipped for its media, its blank text or a failed fetch is
  // marked as run too.
  el->flags |= html::EF_SCRIPT_RUN;
  const tool::ustring src = el->attributes.get(html::attribute_id("src"));
  const tool::ustring type = el->attributes.get(html::attribute_id("type"));
  const bool is_module = type == tool::ustring(u"module");
  html::document* d = get_document();
  const tool::string doc_url = d ? tool::to_utf8(d->url().chars()) : tool::string();
  const tool::ustring media = el->attributes.get(html::attribute_id("media"));
  if (media.length() && !html::media_text_matches(d, get_view(), media.chars(), doc_url.chars(), 0)) return;
  if (src.length() == 0) {
    const tool::ustring text = el->text_content();
    // Characters up to and including the space count as blank, which covers tabs and line breaks;
    // one character above that makes the text worth running.
    bool blank = true;
    for (char16_t ch : text.chars())
      if (ch > u' ') blank = false;
    if (blank) return;
    // Lines count from the document's start, so a debugger's breakpoints and
    // error positions name the document's own lines.
    const int32_t line = el->line_no();
    (void)eval_source(tool::to_utf8(text.chars()).chars(), doc_url.chars(), is_module,
                      line == int32_t(0x80000000) ? 0 : line);
    return;
  }
  const tool::string url = normalize_script_url(doc_url.chars(), tool::to_utf8(src.chars()).chars());
  tool::array<uint8_t> bytes;
  // Nothing runs, and nothing is raised, when the URL is already in the table or no bytes came.
  // Two elements with the same source thus run it once.
  if (!fetch_once(*this, url, bytes) || !bytes.length()) return;
  (void)eval_source(tool::chars(reinterpret_cast<const char*>(bytes.begin()), bytes.length()), url.chars(),
                    is_module, 0);
}

// True when this call fetched the script, even if evaluating it failed, since eval_source reports
// such errors itself. False when the URL was already in the table.
bool context::load_script_once(tool::chars url_text) {
  html::document* d = get_document();
  const tool::string doc_url = d ? tool::to_utf8(d->url().chars()) : tool::string();
  const tool::string url = normalize_script_url(doc_url.chars(), url_text);
  tool::array<uint8_t> bytes;
  if (!fetch_once(*this, url, bytes)) return false;
  if (!bytes.length()) throw om::type_error("script file not found");
  (void)eval_source(tool::chars(reinterpret_cast<const char*>(bytes.begin()), bytes.length()), url.chars(), false,
                    0);
  return true;
}

// The table key is the normalized URL, so different spellings of one address share an entry. The
// import is started only for a new entry; later calls answer the stored value.
hvalue context::import_module_cached(tool::chars url_text) {
  html::document* d = get_document();
  const tool::string doc_url = d ? tool::to_utf8(d->url().chars()) : tool::string();
  const tool::string url = normalize_script_url(doc_url.chars(), url_text);
  auto [it, fresh] = script_table.try_emplace(std::string(url.c_str()), nullptr);
  if (fresh) {
    it->second = new script_def();
    it->second->value = hvalue::adopt(import_module_from_caller(ctx, url.c_str()));
  }
  return it->second->value;
}

}  // namespace vjs
