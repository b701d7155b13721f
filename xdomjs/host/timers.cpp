/*
 * Gives script its timer and animation-frame functions. A timer is started on the view for the
 * document, under a fresh id, with the script function and its extra arguments attached; script
 * gets the id as a bigint and hands it back to clear the timer. Frame requests of a context share
 * one animator: a request adds to its pending list, and a step moves that list to `running` and
 * calls the functions. A function requested during a frame therefore waits for the next one.
 */
#include "xdomjs/host/timers.h"

#include <iterator>
#include <string>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "html/view/view_timers.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/object.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/web_globals.h"

namespace vjs {

namespace {

// The 64-bit word of a value: a frame request's id is its function's.
int64_t value_word(script_value v) { return int64_t(uint64_t(v.high) << 32 | v.low); }

script_value start_script_timer(xcontext& c, script_value fn, int32_t delay, int32_t kind, const char* name,
                                int argc = 0, script_value* argv = nullptr) {
  html::document* d = c.get_document();
  html::view* v = c.get_view();
  // Tested before the function is, so without a document or view even a wrong argument gives 0
  // instead of a type error.
  if (!d || !v) return value_from_int32(0);
  if (!is_callable(c.ctx, fn)) throw om::type_error((std::string(name) + ": not a function").c_str());
  // The id is new to the document: no running timer needs stopping first.
  const uint64_t id = c.next_unique_id();
  auto* callback = new timer_callback(fn);
  // Owns the callback from here on, so it is freed if a later step throws.
  tool::handle<tool::resource> held(callback);
  // Arguments from the third on belong to the callback: setTimeout(f, 10, "a") keeps "a". The
  // defaults used by post() keep none.
  for (int i = 2; i < argc; ++i) callback->arguments.push(hvalue(argv[i]));
  html::start_new_timer(*v, d, delay, id, kind).attachment = held;
  return create_bigint_from_int64(c.ctx, int64_t(id));
}

script_value set_timeout(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t ms = argc > 1 ? js_to_int(c.ctx, argv[1]) : 0;
  // Missing, zero and negative delays become min_timeout_ms; a positive delay is passed on
  // unchanged.
  return start_script_timer(c, arg(argc, argv, 0), ms <= 0 ? min_timeout_ms : ms, TIMER_SCRIPT_ONCE, "setTimeout",
                            argc, argv);
}

script_value set_interval(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t ms = argc > 1 ? js_to_int(c.ctx, argv[1]) : 0;
  // Unlike a timeout, any delay below min_interval_ms is raised to it, positive ones included.
  return start_script_timer(c, arg(argc, argv, 0), ms < min_interval_ms ? min_interval_ms : ms, TIMER_SCRIPT_REPEAT,
                            "setInterval", argc, argv);
}

script_value post_call(xcontext& c, script_value, int argc, script_value* argv) {
  return start_script_timer(c, arg(argc, argv, 0), min_timeout_ms, TIMER_SCRIPT_ONCE, "post");
}

script_value clear_timer(xcontext& c, int argc, script_value* argv, int32_t kind) {
  const script_value id_value = arg(argc, argv, 0);
  // Anything but a number is refused before conversion, so clearing an undefined id just answers
  // false. For a numeric id the answer is true whether or not such a timer was running.
  if (!is_numeric(id_value)) return value_false;
  const uint64_t id = uint64_t(js_to_int64(c.ctx, id_value));
  html::document* d = c.get_document();
  html::view* v = c.get_view();
  if (!d || !v) return value_false;
  // An interval cleared from its own callback is the view's current timer at that moment; the flag
  // records this in addition to the stop below.
  if (kind == TIMER_SCRIPT_REPEAT)
    if (auto* xv = dynamic_cast<xview*>(v))
      if (xv->current_timer && xv->current_timer->key == id && xv->current_timer->kind == kind)
        xv->current_timer_cleared = true;
  v->stop_timer(d, id, kind);
  return value_true;
}

script_value clear_timeout(xcontext& c, script_value, int argc, script_value* argv) {
  return clear_timer(c, argc, argv, TIMER_SCRIPT_ONCE);
}

script_value clear_interval(xcontext& c, script_value, int argc, script_value* argv) {
  return clear_timer(c, argc, argv, TIMER_SCRIPT_REPEAT);
}

script_value request_animation_frame(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value fn = arg(argc, argv, 0);
  if (!is_callable(c.ctx, fn)) throw om::type_error("requestAnimationFrame: not a function");
  context* full = c.full();
  html::document* d = c.get_document();
  html::view* v = c.get_view();
  // Frames come from a view's animation clock: without one nothing is due.
  if (!full || !d || !v) return value_from_int32(0);
  // The id is derived from the function, so a second request for the same function before the
  // frame gives the same id and a single call.
  const int64_t id = value_word(fn);
  auto* animator = dynamic_cast<script_frame_animator*>(full->frame_animator.ptr());
  if (!animator) {
    tool::handle<script_frame_animator> fresh(new script_frame_animator());
    // Queued before the animation starts, because a step that finds nothing pending returns 0
    // without calling anything.
    fresh->pending.push(hvalue(fn));
    full->frame_animator = fresh.ptr();
    (void)v->start_animation(d, fresh.ptr());
  } else {
    bool present = false;
    for (const hvalue& h : animator->pending)
      if (value_word(h.get()) == id) present = true;
    if (!present) animator->pending.push(hvalue(fn));
  }
  return create_bigint_from_int64(c.ctx, id);
}

script_value cancel_animation_frame(xcontext& c, script_value, int argc, script_value* argv) {
  const int64_t id = argc > 0 ? js_to_int64(c.ctx, argv[0]) : 0;
  context* full = c.full();
  auto* animator = full ? dynamic_cast<script_frame_animator*>(full->frame_animator.ptr()) : nullptr;
  if (!animator) return value_false;
  // During a frame a function may be in both lists. Its request for the next frame is found first
  // and cancelled, and the running entry stays.
  for (int32_t i = 0; i < animator->pending.length(); ++i)
    if (value_word(animator->pending[i].get()) == id) {
      (void)animator->pending.remove(i);
      return value_true;
    }
  // A callback of the running frame cancelled by an earlier one never runs.
  for (hvalue& h : animator->running)
    if (!h.is_empty() && value_word(h.get()) == id) {
      // Emptied in place rather than removed, because step() is walking the list by index and
      // skips empty entries.
      h.clear();
      return value_true;
    }
  return value_false;
}

const function_list_entry timer_globals[] = {
    list_entry_function("setTimeout", native_entry<set_timeout>, 2),
    list_entry_function("post", native_entry<post_call>, 1),
    list_entry_function("clearTimeout", native_entry<clear_timeout>, 1),
    list_entry_function("setInterval", native_entry<set_interval>, 2),
    list_entry_function("clearInterval", native_entry<clear_interval>, 1),
    list_entry_function("requestAnimationFrame", native_entry<request_animation_frame>, 1),
    list_entry_function("cancelAnimationFrame", native_entry<cancel_animation_frame>, 1),
};

context* context_of_element(html::element* el) {
  html::document* d = el ? el->get_document() : nullptr;
  return script_context_of(d);
}

}  // namespace

int32_t script_frame_animator::step(html::view*, html::element* el, uint32_t) {
  if (pending.is_empty()) return 0;
  // A callback may lead to finish(), which drops the context's reference to this animator; the
  // handle keeps it alive until the step returns.
  tool::handle<script_frame_animator> hold(this);
  // Moving the list away leaves `pending` free for requests made by the callbacks, so they cannot
  // lengthen the loop below.
  running = std::move(pending);
  context* c = context_of_element(el);
  JSContext* ctx = c ? c->ctx : nullptr;
  // Every callback of the frame gets the frame's time, on the clock of
  // performance.now(), as browsers give it.
  const double frame_time = performance_now_ms();
  // Without a script context the requests taken above are dropped uncalled.
  for (int32_t i = 0; ctx && i < running.length(); ++i) {
    // A counted copy: the callback may cancel itself or end the animation, either of which clears
    // the entry while it runs.
    const hvalue fn = running[i];
    if (fn.is_empty()) continue;  // cancelled by an earlier callback
    script_value argv[1] = {double_to_js(frame_time)};
    // An exception ends just the callback that threw it; the remaining ones still get their call.
    try {
      (void)c->call(fn.get(), ctx->global_object, 1, argv);
    } catch (const exec_exception&) {
      (void)c->report_exception();
    }
    if (!c->ctx) break;  // a callback closed the document
  }
  running.release();
  return 8;
}

void script_frame_animator::finish(html::view* v, html::element* el) {
  // Clearing the context's field below may drop the last other reference, and the base class still
  // has to finish with this object.
  tool::handle<script_frame_animator> hold(this);
  pending.release();
  running.release();
  // The field is reset only while it names this animator, so a newer one is left in place. After
  // the reset, the next request creates a fresh animator.
  if (context* c = context_of_element(el))
    if (c->frame_animator.ptr() == static_cast<tool::resource*>(this)) c->frame_animator = nullptr;
  html::animation::finish(v, el);
}

void define_timer_globals(JSContext* ctx) {
  define_function_list(ctx, ctx->global_object, timer_globals, int(std::size(timer_globals)));
}

}  // namespace vjs
