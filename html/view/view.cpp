#include "html/dom/view.h"

#include <chrono>
#include <clocale>
#include <cstdlib>

#include "gool/cursor.h"
#include "html/dom/ctl.h"
#include "html/dom/iwindow.h"
#include "html/dom/style.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_text_layout.h"
#include "html/dom/request.h"
#include "html/dom/event.h"
#include "html/dom/media.h"
#include "html/view/posted_event.h"
#include "html/view/view_table.h"
#include "tool/async_dispatch.h"
#include "tool/cabinet.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"

namespace html {

void install_debug_forwarding();
void install_view_resource_loader();
void install_process_media_source();

namespace {

thread_local view* thread_view = nullptr;

// Most views asked along a chain of parent views.
constexpr int32_t max_view_nesting = 64;

const auto process_start = std::chrono::steady_clock::now();

// "language-country" in lower case from the locale settings, "en-us" when
// they name none.
tool::ustring user_language_tag() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string tag;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v && std::string(v) != "C" && std::string(v) != "POSIX") {
      tag = v;
      break;
    }
  }
  std::string lang = "en", country = "us";
  if (!tag.empty()) {
    size_t cut = tag.find_first_of(".@");
    if (cut != std::string::npos) tag.resize(cut);
  }
  // "C.UTF-8" names the portable locale, not a language.
  if (tag == "C" || tag == "POSIX") tag.clear();
  if (!tag.empty()) {
    size_t sep = tag.find_first_of("_-");
    lang = tag.substr(0, sep);
    country = sep == std::string::npos ? std::string() : tag.substr(sep + 1);
  }
  std::string out = lang + "-" + country;
  tool::ustring u;
  for (char c : out) u += char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return u;
}

}  // namespace

// pump

pump::pump() = default;
pump::~pump() { clear(); }

bool pump::complete_request(request*) { return false; }

void pump::add_request(request* rq) {
  tool::cs_guard g(pump_lock);
  in_flight.push(tool::weak_handle<request>(rq));
}

void pump::for_each(const std::function<void(request*)>& fn) {
  tool::array<tool::handle<request>> live;
  {
    tool::cs_guard g(pump_lock);
    for (const auto& w : in_flight)
      if (request* r = w.ptr()) live.push(tool::handle<request>(r));
  }
  for (const auto& r : live) fn(r.ptr());
}

void pump::clear() {
  // The list is taken first: completing a request runs its requester (a
  // script may start another one meanwhile).
  tool::array<tool::handle<request>> live;
  tool::handle<tool::resource> client;
  {
    tool::cs_guard g(pump_lock);
    for (const auto& w : in_flight)
      if (request* r = w.ptr()) live.push(tool::handle<request>(r));
    in_flight.release();
    open = 0;
    client = std::move(http_client);
  }
  for (const auto& rq : live) {
    if (!rq->done) {
      rq->status = 0;
      rq->done.store(1);
      if (view* owner = rq->owner_view.ptr()) owner->complete_request(rq.ptr());
    }
    // A transport may hold the request a while yet, and a finished one may
    // wait in a queue that is never run: neither keeps anything of the page
    // (script callbacks hold their context).
    rq->owner_view = nullptr;
    rq->callbacks = nullptr;
    rq->progress_callbacks = nullptr;
    // Nor does the transport wait on: a transfer blocked on a silent server
    // would keep the process from ending until it timed out.
    if (client) static_cast<inet_client*>(client.ptr())->cancel(rq.ptr());
  }
}

// view

view::view() : dispatcher(tool::async::dispatch::current()) {
  // The dispatch wakes the views' threads through the window registry.
  static const bool wake_installed = (tool::async::set_wake_handler(&wake_top_view), true);
  (void)wake_installed;
  install_debug_forwarding();
  static const bool loader_installed = (install_view_resource_loader(), install_process_media_source(), true);
  (void)loader_installed;
  media_vars = media_vars_provider();
}

view::~view() {
  // Torn down so that nothing reaches a destroyed member. The document goes
  // first, while everything its teardown calls back into is still here: SVG
  // images unload their own documents as they go, and frames and popups
  // theirs, through the update queue, the timers and the animations
  // (members destroyed before `root` otherwise).
  root = nullptr;
  {
    tool::cs_guard g(lock);
    posted_events.release();
    queued_functors.release();
  }
  // Then what still holds windows and elements, which may go with it, the
  // update queue last.
  tool::array<tool::handle<iwindow>> popups;
  {
    tool::cs_guard g(pump_lock);
    popups = std::move(popup_windows);
  }
  popups.release();
  windowed_children.release();
  document_request = nullptr;
  layers.release();
  highlighted = nullptr;
  deferred_updates.release();
  timers.release();
  animating.release();
  updates.items.clear();
  updates.pending.release();
  updates.working.release();
}

void view::set_document(document* doc) {
  if (root) root->attach_view(nullptr);
  root = doc;
  if (doc) doc->attach_view(this);
}

tool::ustring view::system_language() {
  static tool::ustring made;
  static bool ready = false;
  tool::cs_guard g(pump_lock);
  if (!ready) {
    made = user_language_tag();
    ready = true;
  }
  return made;
}

tool::ustring view::get_language() const {
  if (!language_.is_empty()) return language_;
  return const_cast<view*>(this)->system_language();
}

tool::ustring view::parent_language() {
  view* p = parent_view.ptr();
  return p ? p->parent_language() : tool::ustring();
}

void view::set_input_language(tool::wchars lang) {
  language_ = lang;
  element* to = focus.ptr();
  if (!to) to = root.ptr();
  event_behavior evt(to, to, BEHAVIOR_INPUT_LANG_CHANGED, 0);
  evt.data = tool::value::from_string(language_);
  post_event(evt, true);
}

bool view::is_debug_mode() const {
  // A view without its own setting follows the process default (option 10).
  if (debug_mode == tri_unset) return vorlix::engine_option_value(vorlix::OPTION_DEBUG_MODE) != 0;
  return debug_mode != 0;
}

void view::set_parent_view(view* parent) { parent_view = parent; }

void view::set_capture(element* el) {
  const bool released = !el && capture;
  capture = el;
  capture_strict = 0;
  // The element under the mouse may differ from the one that held it.
  if (released) post_recheck_hover(true);
}

void view::set_capture_strict(element* el) {
  set_capture(el);
  capture_strict = 1;
}

element* view::get_capture() const { return capture.ptr(); }

void view::release_capture(element* el) {
  if (el && capture.ptr() == el) capture = nullptr;
}

void view::set_focus_scope(element* el) {
  release_capture(get_capture());
  if (el && el == static_cast<element*>(root.ptr())) el = nullptr;
  if (el) refresh_element(el);
  focus_scope = el;
  // A focus outside the new scope moves to the scope's first element.
  element* f = focus.ptr();
  if (el && (!f || !f->is_descendant_of(el, true))) (void)focus_navigate(8);
}

element* view::get_focus_scope() const { return focus_scope.ptr(); }
element* view::get_focus() const { return focus.ptr(); }
element* view::get_hover() const { return hover_element.ptr(); }

bool view::request_animation_frame() {
  if (animation_frame_pending) return false;
  animation_frame_pending = 1;
  return true;
}

bool view::animation_tick() {
  animation_frame_pending = 0;
  if (has_animations()) animation_step();
  return animation_frame_pending != 0;
}

void view::attach_behavior(ctl* behavior) {
  if (!behavior) return;
  tool::handle<ctl> b(behavior);
  if (!view_behaviors) {
    view_behaviors = b;
  } else {
    ctl* last = view_behaviors.ptr();
    while (last->next) last = last->next.ptr();
    last->next = b;
  }
  behavior->attach(this, root.ptr());
}

void view::detach_behavior(ctl* behavior) {
  tool::handle<ctl> hold(behavior);
  tool::handle<ctl>* link = &view_behaviors;
  while (*link && link->ptr() != behavior) link = &(*link)->next;
  if (!*link) return;
  *link = behavior->next;
  behavior->next = nullptr;
  behavior->detach(this, root.ptr());
}

bool view::detach_behavior_named(tool::chars name) {
  for (tool::handle<ctl> b = view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->name().equals(name)) {
      detach_behavior(b.ptr());
      return true;
    }
  return false;
}

void view::mount(tool::wchars prefix, tool::cabinet* archive) {
  tool::ustring key(prefix);
  if (key.is_empty() || key[key.length() - 1] != u'/') key += u'/';
  if (archive) archive->name = tool::to_utf8(key.chars());
  mounts.set(key, tool::handle<tool::cabinet>(archive));
}

bool view::serve_mounted(tool::wchars url, tool::array<uint8_t>& out) {
  // Parent views are asked in a loop, at most max_view_nesting of them, so
  // a parent link that loops back cannot hang the load.
  int32_t hops = 0;
  for (view* v = this; v && hops < max_view_nesting; v = v->parent_view.ptr(), ++hops) {
    for (int32_t i = 0; i < v->mounts.size(); ++i) {
      const auto& entry = v->mounts.item_at(i);
      tool::wchars prefix = entry.key.chars();
      if (!url.starts_with(prefix) || !entry.val) continue;
      tool::string name = tool::to_utf8(url.substr(prefix.size()));
      tool::bytes file;
      out.size(0);
      if (entry.val->get(name.chars(), file)) (void)out.assign(file);
      return true;
    }
  }
  return false;
}

style* view::default_style() {
  if (!default_style_cache) {
    tool::handle<style> s = style::make_private();
    s->character.font_family = u"Verdana";
    s->character.font_size.set_number(LU_PT, 10);
    s->character.color = color_value(gool::argb(0, 0, 0, 255));  // opaque black
    if (rtl) s->character.direction = direction_rtl;
    default_style_cache = s;
  }
  return default_style_cache.ptr();
}

void view::set_hwnd(uintptr_t handle) {
  if (handle) {
    hwnd = handle;
    on_hwnd_attached();
  } else {
    on_hwnd_detached();
    hwnd = 0;
  }
}

void view::on_hwnd_attached() {
  if (hwnd) attach_view_to_hwnd(hwnd, this);
}

void view::on_hwnd_detached() {
  if (hwnd) detach_view_from_hwnd(hwnd);
}

namespace {

// The popup windows of the view, newest first, with a reference each.
tool::array<tool::handle<iwindow>> popups_newest_first(view* v) {
  tool::array<tool::handle<iwindow>> out;
  tool::cs_guard g(v->pump_lock);
  for (int32_t i = v->popup_windows.length() - 1; i >= 0; --i)
    if (v->popup_windows[i]) out.push(v->popup_windows[i]);
  return out;
}

}  // namespace

element* view::popup_anchor_of(element* el) {
  if (!el) return nullptr;
  for (const auto& w : popups_newest_first(this))
    if (w->is_window_shown() && w->is_secondary_window() && w->owner_element() == el) return w->anchor();
  return nullptr;
}

element* view::popup_of_anchor(element* el) {
  if (!el) return nullptr;
  for (const auto& w : popups_newest_first(this))
    if (w->is_window_shown() && w->is_popup_window() && w->anchor() == el) return w->owner_element();
  return nullptr;
}

bool view::has_shown_popup(element* el) {
  if (!el || !el->state.has_low(STATE_POPUP)) return false;
  for (const auto& w : popups_newest_first(this))
    if (w->is_window_shown() && w->is_secondary_window() && w->owner_element() == el) return true;
  return false;
}

void view::set_resolution(int dpi_x, int dpi_y) {
  ppi_x = dpi_x;
  ppi_y = dpi_y;
  if (root) root->drop_layout(this);
}

gool::point view::get_resolution() {
  if (ppi_x == int_unset) return gool::_resolution_provider.get_resolution();
  return gool::point(ppi_x, ppi_y);
}

void view::refresh_resolution() {
  ppi_x = ppi_y = int_unset;
  if (root) add_to_update(root.ptr(), 5);
}


int64_t view::tick_count() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - process_start)
      .count();
}

// The document model's hooks that wait for popups, hover and animations.

void view::refresh_element(element* el) { refresh_element_area(el, gool::rect()); }
void view::on_element_removed(element* el) {
  if (capture.ptr() == el) capture = nullptr;
  // A removed airborne element leaves the layers and forgets its record.
  if (element_rare* rare = el ? el->rare_if_made() : nullptr) {
    if (!rare->placement) return;
    for (int32_t i = layers.length() - 1; i >= 0; --i)
      if (layers[i].ptr() == el) layers.remove(i);
    rare->placement = nullptr;
  }
}
void view::element_will_unmount(element*) {}
void view::element_unloaded(element* el) { updates.forget(el); }
void view::set_hover_element(element* el) { hover_element = el; }
element* view::owner_of(element* el) {
  // A shown popup's events go on to the element it was opened for.
  if (!el || !el->state.has_low(STATE_POPUP)) return nullptr;
  tool::handle<iwindow> w = find_popup(el);
  return w ? w->anchor() : nullptr;
}

bool view::request_relayout(element* el, uint32_t flags) {
  if (!el) return false;
  uintptr_t key = reinterpret_cast<uintptr_t>(el);
  tool::cs_guard g(lock);
  int32_t at = content_changes.find_or_add(key, true);
  content_change& c = content_changes.item_at(at).val;
  if (c.el.ptr() != el) c = content_change{tool::weak_handle<element>(el), 0};
  bool had = c.flags != 0;
  c.flags |= flags & 0xF;
  if (had) return true;
  element* current = content_change_root.ptr();
  if (current && el->is_descendant_of(current, true)) return true;
  content_change_root = el;
  if (!current) schedule_updates();
  return true;
}

uint32_t view::take_change_flags(element* el) {
  uintptr_t key = reinterpret_cast<uintptr_t>(el);
  int32_t at = content_changes.index_of(key);
  if (at < 0) return 0;
  content_change& c = content_changes.item_at(at).val;
  const uint32_t flags = c.el.ptr() == el ? c.flags : 0;
  // Emptied in place: a removal shifts the items and rebuilds the index,
  // once per element of a flush over a large subtree. process_posted drops
  // the emptied entries once none holds flags.
  c = content_change{};
  return flags;
}

tool::handle<gool::text_layout> view::create_text_layout(tool::wchars text) {
  tool::handle<element_text_layout> layout(new element_text_layout());
  layout->set_text(text);
  layout->attach(root.ptr());
  return layout.ptr();
}

// current view

// The thread's view also answers the thread's resolution questions (image
// maps pick their source by it).
current_view_scope::current_view_scope(view* v) : previous_(thread_view) { set_current(v); }
current_view_scope::~current_view_scope() { set_current(previous_); }
view* current_view_scope::current() { return thread_view; }
void current_view_scope::set_current(view* v) {
  thread_view = v;
  gool::set_current_resolution_provider(v);
}

}  // namespace html
