/*
 * Gives a document realm its matchMedia by running a script factory and handing it a native
 * evaluator. The script side owns the lists, their listeners and their last answers; the native
 * side evaluates one query at a time and passes on the news that media may have changed.
 * define_match_media keeps the factory's second function in the context's media_change_handler,
 * and tell_lists later finds that context through the view's document and calls it. The handler
 * then evaluates the watched lists again, so control comes back into evaluate_media while
 * tell_lists is still waiting for its call to return.
 */
#include "xdomjs/media_query_list.h"

#include <cstring>

#include "html/css/media_condition.h"
#include "html/dom/document.h"
#include "html/dom/media.h"
#include "html/dom/view.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

// The lists live in script: the factory takes the native evaluator and
// answers [matchMedia, changed]. Lists with listeners are kept until their
// realm goes, as a browser keeps them; each remembers its last answer so a
// change is told once per crossing. A listener that throws does not keep
// the others from running; the first error is raised afterwards.
constexpr char factory_source[] = R"JS((function (evaluate) {
  "use strict";
  const state = new WeakMap();
  const watched = new Set();
  function MediaQueryList() { throw new TypeError("Illegal constructor"); }
  const proto = MediaQueryList.prototype;
  const own = (list) => {
    const s = state.get(list);
    if (!s) throw new TypeError("Illegal invocation");
    return s;
  };
  const watch = (list, s) => { s.last = evaluate(s.media); watched.add(list); };
  Object.defineProperties(proto, {
    media: { get() { return own(this).media; }, enumerable: true, configurable: true },
    matches: { get() { return evaluate(own(this).media); }, enumerable: true, configurable: true },
    onchange: {
      get() { return own(this).onchange; },
      set(f) { const s = own(this); s.onchange = typeof f === "function" ? f : null; if (s.onchange) watch(this, s); },
      enumerable: true, configurable: true,
    },
  });
  const usable = (l) => typeof l === "function" || (l !== null && typeof l === "object" && typeof l.handleEvent === "function");
  proto.addEventListener = function (type, listener) {
    const s = own(this);
    if (String(type) !== "change" || !usable(listener) || s.listeners.includes(listener)) return;
    s.listeners.push(listener);
    watch(this, s);
  };
  proto.removeEventListener = function (type, listener) {
    const s = own(this);
    if (String(type) !== "change") return;
    const i = s.listeners.indexOf(listener);
    if (i >= 0) s.listeners.splice(i, 1);
  };
  proto.addListener = function (listener) { this.addEventListener("change", listener); };
  proto.removeListener = function (listener) { this.removeEventListener("change", listener); };
  Object.defineProperty(proto, Symbol.toStringTag, { value: "MediaQueryList", configurable: true });
  function matchMedia(query) {
    if (arguments.length < 1) throw new TypeError("matchMedia: 1 argument required");
    const list = Object.create(proto);
    const media = String(query).trim();
    state.set(list, { media, listeners: [], onchange: null, last: evaluate(media) });
    return list;
  }
  function changed() {
    let failure = null, failed = false;
    for (const list of Array.from(watched)) {
      const s = state.get(list);
      const now = evaluate(s.media);
      if (now === s.last) continue;
      s.last = now;
      const event = { type: "change", media: s.media, matches: now, target: list, currentTarget: list };
      const calls = s.listeners.slice();
      if (s.onchange) calls.push(s.onchange);
      for (const l of calls) {
        try {
          if (typeof l === "function") l.call(list, event); else l.handleEvent(event);
        } catch (e) {
          if (!failed) { failed = true; failure = e; }
        }
      }
    }
    if (failed) throw failure;
  }
  return [matchMedia, changed];
}))JS";

// Serves the `matches` getter, the first answer of a new list and the comparison in changed(). A
// missing context, document or query text gives false instead of an exception: matchMedia("  ") is
// trimmed to "" by the script, so its list simply never matches.
script_value evaluate_media(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_false;
  const tool::ustring text = js_to_wstring(c.ctx, arg(argc, argv, 0));
  html::document* d = full->get_document();
  if (!d || text.is_empty()) return value_false;
  const tool::string url = tool::to_utf8(d->url().chars());
  return value_from_bool(html::media_query_matches(d, full->get_view(), text.chars(), url.chars()));
}

// The hook returns nothing, so the error that changed() raises after running the listeners is
// reported here. A view without a document context, or a context whose handler is not callable, is
// passed by.
void tell_lists(html::view* v) {
  context* c = v ? existing_script_context(v->get_document()) : nullptr;
  if (!c || !c->ctx || !is_callable(c->ctx, c->media_change_handler.get())) return;
  // Listeners can run any script during the call; the local copy keeps the function referenced
  // until it returns.
  const hvalue handler = c->media_change_handler;
  const script_value r = call_function(c->ctx, handler.get(), value_undefined, 0, nullptr);
  if (value_is_exception(r)) (void)c->report_exception();
  else release_value(c->ctx, r);
}

}  // namespace

// Each step depends on the one before, and a failure in the first two is reported and leaves the
// realm without matchMedia.
void define_match_media(context& c) {
  JSContext* ctx = c.ctx;
  // The source is one parenthesised function, so evaluating it only yields the factory; nothing in
  // it runs until the call below.
  const hvalue factory = hvalue::adopt(
      eval_code(ctx, factory_source, std::strlen(factory_source), "<matchMedia>", 0, 1));
  if (value_is_exception(factory.get())) {
    (void)c.report_exception();
    return;
  }
  // The call only borrows the evaluator, so our own reference is released afterwards, whether or
  // not the factory failed. The closures it made hold theirs.
  script_value evaluator = create_native_function(ctx, native_entry<evaluate_media>, "evaluate", 1);
  const hvalue pair = hvalue::adopt(call_function(ctx, factory.get(), value_undefined, 1, &evaluator));
  release_value(ctx, evaluator);
  if (value_is_exception(pair.get())) {
    (void)c.report_exception();
    return;
  }
  // The indexes follow the factory's `return [matchMedia, changed]`: 0 becomes the global, 1 stays
  // native and is not visible to page script.
  const hvalue match = hvalue::adopt(get_property_index(ctx, pair.get(), 0));
  c.media_change_handler = hvalue::adopt(get_property_index(ctx, pair.get(), 1));
  (void)define_property_value_named(ctx, ctx->global_object, "matchMedia", match.retained(),
                                    property_writable | property_configurable);
}

// The hook carries no realm; tell_lists works it out from the view it is given.
void install_media_query_lists() { html::install_media_change_hook(tell_lists); }

}  // namespace vjs
