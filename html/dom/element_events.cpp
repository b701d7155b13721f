// The element operations through which the view scrolls an element and asks
// for its scroll metrics, tells it of arrived images and data, loads a
// sub-document for it and broadcasts events through its subtree; the event
// defaults per group; and the metrics scripts read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gool/image.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/dom/iwindow.h"
#include "html/dom/layout_engine.h"
#include "html/dom/request.h"
#include "html/dom/window_owner.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html {

namespace {

bool is_unset(int32_t v) { return v == layout_data::unset || v == layout_data::unset_zero; }
int32_t or_zero(int32_t v) { return is_unset(v) ? 0 : v; }

void ensure_layout_of(view* v, element& el) {
  if (layout_engine* engine = installed_layout_engine()) engine->ensure_layout(v, el);
}

gool::image* image_of(const image_layer& layer) {
  return layer.image.is_empty() ? nullptr : layer.image.record->image.ptr();
}

const style* style_for(const element& el, view* v) {
  style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

// Pixels to device-independent pixels with the view's resolution.
int32_t to_dips(view* v, int32_t px, bool vertical) {
  if (!v) return px;
  gool::point dpi = v->get_resolution();
  int32_t d = vertical ? dpi.y : dpi.x;
  if (d <= 0 || d == 96) return px;
  return int32_t(std::lround(double(px) * 96.0 / d));
}

int32_t to_pixels(view* v, int32_t dips, bool vertical) {
  if (!v) return dips;
  gool::point dpi = v->get_resolution();
  int32_t d = vertical ? dpi.y : dpi.x;
  if (d <= 0 || d == 96) return dips;
  double px = double(dips) * d / 96.0;
  if (px > INT32_MAX) return INT32_MAX;
  if (px < INT32_MIN) return INT32_MIN;
  return int32_t(std::lround(px));
}

// The element whose sizes get_scroll_info is settling. Laying it out brings
// its scroll bars up to date, which asks for its scroll info again; when the
// layout leaves its intrinsic sizes unset, that inner call must not lay it
// out once more, or the two recurse until the stack runs out.
thread_local const element* settling_scroll_info = nullptr;

}  // namespace

// ---- scrolling ----

gool::rect element::content_extent(view*) {
  const layout_data* ld = layout_record();
  if (ld->scroll.exists) return ld->scroll.extent;
  return gool::rect(0, 0, ld->content_width, ld->content_height);
}

gool::rect element::content_min_box() const {
  // The query reads the layout only; the hook takes the element as its
  // other queries do.
  if (layout_engine* engine = installed_layout_engine(); engine && get_view()) {
    gool::rect own;
    if (engine->content_min_box(get_view(), const_cast<element&>(*this), own)) return own;
  }
  const layout_data* ld = layout_record();
  gool::rect extent = ld->scroll.exists ? ld->scroll.extent : gool::rect(0, 0, ld->content_width, ld->content_height);
  int32_t w = std::max(or_zero(ld->min_content_width), extent.width());
  int32_t h = std::max(or_zero(ld->height_for_last_width), extent.height());
  return gool::rect(0, 0, w, h);
}

bool element::get_scroll_info(view* v, scroll_info& out) {
  tool::handle<element> hold(this);
  ensure_layout_of(v, *this);
  const layout_data* ld = layout_record();
  if ((is_unset(ld->min_content_width) || is_unset(ld->height_for_last_width)) && settling_scroll_info != this)
    if (layout_engine* engine = installed_layout_engine()) {
      const element* outer = settling_scroll_info;
      settling_scroll_info = this;
      engine->set_width(v, *this, ld->content_width);
      engine->set_height(v, *this, layout_record()->content_height);
      settling_scroll_info = outer;
    }
  out.content = content_min_box();
  out.pos = scroll_origin();
  gool::rect extent = content_extent(v);
  out.page = gool::size(std::abs(extent.width()), std::abs(extent.height()));
  const style* s = style_for(*this, v);
  // An axis that cannot scroll reports the content's start as its position.
  bool scrolls_x = s && s->box.is_scrollable_x() && out.content.width() > out.page.width;
  bool scrolls_y = s && s->box.is_scrollable_y() && out.content.height() > out.page.height;
  if (!scrolls_x) out.pos.x = out.content.left;
  if (!scrolls_y) out.pos.y = out.content.top;
  tool::handle<ctl> b = behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    if (b->on_scroll_info(v, this, out)) break;
    b = next;
  }
  return true;
}

bool element::set_scroll_pos(view* v, int32_t x, int32_t y, int32_t mode, int32_t extra) {
  if (!v) return false;
  const layout_data* ld = layout_record();
  bool sized = !is_unset(ld->min_content_width) && !is_unset(ld->max_content_width) &&
               !is_unset(ld->height_for_last_width) && !is_unset(ld->laid_out_height);
  if (sized && !v->waits_for_update(this)) return do_scroll(v, x, y, mode, extra);
  v->defer_scroll(this, x, y, mode, extra);
  return false;
}

bool element::do_scroll(view* v, int32_t x, int32_t y, int32_t smooth, int32_t extra) {
  tool::handle<element> hold(this);
  tool::handle<ctl> b = behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    if (b->on_scroll_to(v, this, x, y, smooth != 0)) return true;
    b = next;
  }
  return v && v->scroll_element_to(this, gool::point(x, y), smooth, true, extra);
}

// ---- windows ----

iwindow* element::owned_window(view* v) { return v ? v->owned_window_of(this) : nullptr; }

element* window_owner(view* v, element& el, bool skip_self) {
  element* top = &el;
  for (element* e = skip_self ? el.layout_parent() : &el; e; e = e->layout_parent()) {
    if (e->owned_window(v)) return e;
    top = e;
  }
  return top;
}

iwindow* enclosing_window(view* v, element& el, bool include_self) {
  for (element* e = include_self ? &el : el.layout_parent(); e; e = e->layout_parent())
    if (iwindow* w = e->owned_window(v)) return w;
  return nullptr;
}

element* element::pos_in_window(view* v, gool::point& out, iwindow*& window) {
  for (element* e = this; e; e = e->parent_element())
    if (iwindow* w = e->owned_window(v)) {
      gool::point own = view_pos(v), base = e->view_pos(v);
      out = gool::point(own.x - base.x, own.y - base.y);
      window = w;
      return e;
    }
  return nullptr;
}

element* element::load_data(view* v, tool::wchars url, tool::handle<request>& out) {
  document* doc = get_document();
  if (!doc || !v) return nullptr;
  tool::handle<request> rq = request::create(url, 0);
  rq->requester = this;
  if (!v->request_data(rq.ptr(), true) || rq->data.is_empty()) return nullptr;
  tool::handle<document> sub = document::create(url);
  istream in(tool::bytes(rq->data.begin(), rq->data.length()), tool::to_utf8(url));
  parse_result parsed;
  parse_html_into(parsed, in, sub.ptr(), nullptr, nullptr, v, nullptr);
  sub->state.add(STATE_SYNTHETIC, 0);
  out = rq;
  v->notify_new_document(sub.ptr());
  doc->adopt_detached_root(sub.ptr());
  return sub.ptr();
}

// ---- images and data ----

void element::on_image_loaded(view* v, gool::image* img) {
  tool::handle<element> hold(this);
  if (img) {
    const style* s = style_for(*this, v);
    if (s && (image_of(s->box.background) == img || image_of(s->box.foreground) == img)) request_update(v, 2);
  }
  tool::handle<ctl> b = behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    b->on_image_loaded(v, this, img);
    b = next;
  }
}

void element::broadcast_image_loaded(view* v, gool::image* img) {
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(this));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    el->on_image_loaded(v, img);
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* n = el->children[i].ptr();
      if (n->is_element()) stack.push(tool::handle<element>(static_cast<element*>(n)));
    }
  }
}

void element::for_each_image(view* v, const std::function<void(tool::wchars, gool::image*)>& fn) {
  // Tree order with an explicit stack: trees may be very deep.
  tool::array<element*> stack;
  stack.push(this);
  while (!stack.is_empty()) {
    element* el = stack.pop();
    if (const style* s = style_for(*el, v))
      for (const image_layer* layer : {&s->box.background, &s->box.foreground})
        if (gool::image* img = image_of(*layer)) {
          tool::ustring url = tool::from_utf8(layer->image.record->url.chars());
          fn(url.chars(), img);
        }
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* n = el->children[i].ptr();
      if (n->is_element()) stack.push(static_cast<element*>(n));
    }
  }
}

void element::data_arrived_step(view* v, request* rq) {
  if (v && v->deliver_data_arrived(this, rq)) return;
  int32_t state = rq->delivery_state;
  // Only plain data becomes markup: image, sheet and cursor bytes never do.
  if (rq->type != 0 || !(state == 0 || state == 255 || state == -1)) return;
  rq->delivery_state = 1;
  tool::string base = tool::to_utf8(rq->url.chars());
  istream in(tool::bytes(rq->data.begin(), rq->data.length()), base);
  (void)parse_html_at(v, nullptr, in, this, 0, 0);
}

void element::on_data_arrived(view* v, request* rq) {
  if (!rq) return;
  tool::handle<request> keep(rq);
  // Up the parent chain as a loop: documents may nest deeply.
  for (tool::handle<element> el(this); el; el = el->parent_element()) el->data_arrived_step(v, rq);
}

void element::visit_ancestors(const std::function<void(element*)>& fn) {
  tool::array<tool::handle<element>> chain;
  for (element* e = this; e; e = e->parent_element()) chain.push(tool::handle<element>(e));
  for (int32_t i = chain.length() - 1; i >= 0; --i) fn(chain[i].ptr());
}

bool element::on_event_to_target(view* v, event_behavior& evt) {
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(this));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    // The element's handling: its behaviors, then its default. The handled
    // bit is cleared for the call, so that each element answers for itself.
    if (evt.target.ptr() != el.ptr() && v) {
      uint32_t before = evt.type & event_handled;
      evt.type &= ~event_handled;
      bool here = v->element_behavior_event(el.ptr(), evt);
      evt.type |= before;
      if (here) {
        evt.type |= event_handled;
        if (el.ptr() == this) return true;
        continue;
      }
    }
    tool::array<tool::handle<node>> nodes;
    el->nodes_with_generated(nodes);
    for (int32_t i = nodes.length() - 1; i >= 0; --i)
      if (nodes[i]->is_element()) stack.push(tool::handle<element>(static_cast<element*>(nodes[i].ptr())));
  }
  return false;
}

// ---- default handlers ----

bool element::on_behavior_event_default(view* v, event_behavior& evt) {
  return v && v->on_behavior_event_default(this, evt);
}
bool element::on_key_default(view* v, event_key& evt) { return v && v->element_key_default(this, evt); }
bool element::on_mouse_default(view* v, event_mouse& evt) { return v && v->element_mouse_default(this, evt); }
bool element::on_scroll_default(view* v, event& evt) { return v && v->element_scroll_default(this, evt); }
bool element::on_om_event_default(view* v, event& evt) { return v && v->on_command_event(this, evt); }

// ---- script metrics ----

element* element::metrics_offset_parent(view* v) {
  ensure_layout_of(v, *this);
  element* p = parent_element();
  for (element* e = p; e; e = e->containing_block(v))
    if (e->is_positioned(v) || e->is_table_cell() || e->is_table_display(v) || e->is_document()) return e;
  return v ? v->get_document() : nullptr;
}

gool::point element::offset_position(view* v) {
  element* parent = metrics_offset_parent(v);
  gool::rect own = border_box(v, space_view);
  gool::point base = parent ? parent->padding_box(v, space_view).origin() : gool::point();
  return gool::point(to_dips(v, own.left - base.x, false), to_dips(v, own.top - base.y, true));
}

gool::size element::offset_size(view* v) {
  ensure_layout_of(v, *this);
  gool::rect own = border_box(v, space_self);
  return gool::size(to_dips(v, std::abs(own.width()), false), to_dips(v, std::abs(own.height()), true));
}

gool::size element::scroll_size(view* v) {
  // The scrollable content, never less than the visible part: a scrolling
  // element's extent is only the part it shows.
  scroll_info info;
  (void)get_scroll_info(v, info);
  const int32_t width = std::max(std::abs(info.content.width()), info.page.width);
  const int32_t height = std::max(std::abs(info.content.height()), info.page.height);
  return gool::size(to_dips(v, width, false), to_dips(v, height, true));
}

gool::point element::client_position(view* v) {
  ensure_layout_of(v, *this);
  const layout_data* ld = layout_record();
  return gool::point(to_dips(v, ld->border[0], false), to_dips(v, ld->border[1], true));
}

gool::point element::scroll_position(view* v) {
  ensure_layout_of(v, *this);
  gool::point p = scroll_offset();
  return gool::point(to_dips(v, p.x, false), to_dips(v, p.y, true));
}

gool::size element::client_size(view* v) {
  scroll_info info;
  (void)get_scroll_info(v, info);
  return gool::size(to_dips(v, info.page.width, false), to_dips(v, info.page.height, true));
}

bool element::set_scroll_position(view* v, gool::point dips) {
  ensure_layout_of(v, *this);
  // Deferred until the layout settles; behaviors may take it, else the
  // view scrolls through scroll_to and raises the scroll events.
  return set_scroll_pos(v, to_pixels(v, dips.x, false), to_pixels(v, dips.y, true), 0, 0);
}

}  // namespace html
