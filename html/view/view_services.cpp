// Small services of the view that the engine calls often: repainting an
// element's area, media variables, markup insertion, fonts and the ellipsis
// image, composition events and a few helpers of the element tree.

#include <cmath>

#include "gool/application.h"
#include "gool/graphics.h"
#include "gool/path_image.h"
#include "html/css/style_bag.h"
#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/dom/iwindow.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/painting.h"
#include "html/view/view_table.h"
#include "tool/mutex.h"
#include "tool/utf8.h"

namespace html {

namespace {

gool::rect shifted(gool::rect r, gool::point by) { return r.moved(by.x, by.y); }

bool truthy(const tool::value& v) {
  if (v.is_bool() || v.is_int()) return v.get_int() != 0;
  if (v.is_string()) return !v.get_string().is_empty();
  if (v.is_number()) return v.get_double() != 0;
  return false;
}

// Calls fn on each trimmed, non-empty comma-separated name.
template <typename F>
void each_name(tool::wchars list, F fn) {
  int32_t start = 0;
  for (int32_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != u',') continue;
    tool::wchars name = tool::wchars(list.start + start, i - start).trim();
    if (name.size() > 0) fn(name);
    start = i + 1;
  }
}

// The process-wide media variables and the language they carry.
struct global_media {
  tool::mutex lock;
  tool::dictionary<tool::ustring, tool::value> vars;
  tool::ustring language;
  tool::ustring country;
};
global_media& globals() {
  static global_media* g = new global_media();
  return *g;
}

// The element whose own window shows `el`: its nearest popup ancestor (or
// itself), null when the view's window shows it.
element* popup_owner_of(element* el) {
  for (element* e = el; e; e = e->layout_parent())
    if (e->is_view_owned()) return e;
  return nullptr;
}

// Whether the element is visible along its layout chain as last painted:
// read from the styles it has, never resolving one (a refresh comes from
// inside state and style changes). An element without a style was never
// painted.
bool shown_as_painted(const element* el) {
  for (const element* e = el; e; e = e->layout_parent()) {
    if (e->used_style.is_null()) return false;
    if (!e->used_style->box.is_visible() && !e->is_view_owned()) return false;
  }
  return true;
}

constexpr char ellipsis_path[] =
    "m 43.270863,74.083336 h -1.054195 v -1.152381 h 1.054195 z m -2.883535,0 h -1.054196 v -1.152381 h "
    "1.054196 z m -2.883536,0 h -1.054196 v -1.152381 h 1.054196 z";

}  // namespace

// ---- refresh ----

void view::invalidate_area(gool::rect area) {
  gool::rect whole(0, 0, client_width, client_height);
  dirty_rect.unite(area.is_empty() ? whole : area);
}

void view::refresh_element_area(element* el, gool::rect area) {
  if (!el || is_closing() || !shown_as_painted(el)) return;
  if (area.is_empty()) {
    // The paint area: ink and border boxes of the nearest sized block.
    element* box = is_inline_level(el) ? nearest_sized_block(el) : el;
    if (!box) box = el;
    area = box->ink_box(this);
    area.unite(box->border_box(this, element::space_self));
    if (box != el) area = shifted(area, box->pos_relative_to(this, el));
  }
  // The view position of the element below each container on the walk up:
  // a container's own follows from it, so the walk finds every clip in one
  // pass instead of walking up again from each container.
  element* below = el;
  gool::point below_pos = el->view_pos(this);
  area = shifted(area, below_pos);
  bool whole = is_direct2d();
  // Cached content layers of the element and its containers hold the old
  // pixels.
  drop_cached_layer(this, *el, &whole);
  // Clipping containers cut the area down.
  for (element* c = el->containing_block(this), *next = nullptr; c && c != el; c = next) {
    if (!c->is_visible(this)) return;
    const style& s = *c->used_style_of(this);
    // A child in the container's flow stands at its layout position in the
    // container's scrolled content; view-owned, fixed and positioned
    // children are placed otherwise and leave the position unknown above.
    const bool follows = below && !below->is_document() && !below->is_view_owned() &&
                         effective(below->used_style_of(this)->box.position) <= position_relative;
    gool::point pos;
    if (follows) {
      const gool::point at = below->layout_pos(), scrolled = c->scroll_offset();
      pos = gool::point(below_pos.x - at.x + scrolled.x, below_pos.y - at.y + scrolled.y);
    }
    int32_t overflow = std::max(effective(s.box.overflow_x), effective(s.box.overflow_y));
    if (overflow > overflow_visible) {
      const layout_data* ld = c->layout_record();
      if (follows && !c->is_document() && c->has_own_layout())
        area &= gool::rect(pos.x, pos.y, pos.x + ld->content_width, pos.y + ld->content_height);
      else
        area &= c->content_box(this, element::space_view);
    }
    below = follows ? c : nullptr;
    below_pos = pos;
    c->drop_cached_layer(this, el, &whole);
    drop_cached_layer(this, *c, &whole);
    if (c->is_document() || (next = c->containing_block(this)) == c) break;
  }
  if (area.is_empty() && !whole) return;
  if (element* owner = popup_owner_of(el)) {
    tool::handle<iwindow> w = find_popup(owner);
    if (w) {
      // Into the popup window's client space.
      gool::point origin = owner->view_pos(this);
      gool::rect insets = owner->content_insets();
      gool::rect local = shifted(area, gool::point(insets.left - origin.x, insets.top - origin.y));
      w->invalidate(whole ? gool::rect() : local);
      return;
    }
  }
  if (is_window_shown()) invalidate_area(whole ? gool::rect() : area);
}

void view::refresh_now(element* el) {
  updates.run(this);
  element* owner = popup_owner_of(el);
  if (tool::handle<iwindow> w = owner ? find_popup(owner) : tool::handle<iwindow>()) {
    w->paint(gool::rect());
    return;
  }
  update_window();
}

void view::update(bool repaint_now) {
  updates.run(this);
  if (root) ensure_size(root.ptr());
  if (repaint_now) update_window();
}

// ---- media variables ----

void view::reevaluate_media(bool force) {
  if (!root) return;
  // Each raise makes every media condition of the document evaluate again.
  root->raise_media_generation();
  // Unless forced, only a media result that changed lays the root out.
  if (!force) {
    style_bag* bag = document_style_bag(root.ptr());
    if (!bag || !bag->media_changed(this, root.ptr())) return;
  }
  root->invalidate_layout(this, true);
}

void view::set_media_vars(const tool::value& vars, bool clear, bool force) {
  if (clear) media_vars.clear();
  vars.visit([&](const tool::value& key, const tool::value& val) {
    if (!key.is_undefined()) media_vars.set(key.to_string(), val);
    return true;
  });
  reevaluate_media(force);
}

void view::set_media_vars_text(tool::wchars names, bool clear, bool force) {
  if (clear) media_vars.clear();
  each_name(names, [&](tool::wchars name) { media_vars.set(tool::ustring(name), tool::value::from_bool(true)); });
  reevaluate_media(force);
}

bool view::media_test(tool::wchars names) const {
  bool any = false;
  each_name(names, [&](tool::wchars name) {
    tool::value v;
    if (media_vars.get(tool::ustring(name), v) && truthy(v)) any = true;
  });
  return any;
}

void view::set_global_media_vars(const tool::value& vars, bool clear) {
  global_media& g = globals();
  tool::cs_guard guard(g.lock);
  if (clear) g.vars.clear();
  tool::ustring lang, country;
  bool has_lang = false, has_country = false;
  vars.visit([&](const tool::value& key, const tool::value& val) {
    if (key.is_undefined()) return true;
    tool::ustring name = key.to_string();
    g.vars.set(name, val);
    if (name.chars() == tool::wchars(u"lang")) {
      lang = val.to_string();
      has_lang = true;
    } else if (name.chars() == tool::wchars(u"country")) {
      country = val.to_string();
      has_country = true;
    }
    return true;
  });
  if (has_lang && has_country) {
    g.language = lang;
    g.country = country;
  }
}

tool::ustring view::global_language() {
  tool::cs_guard guard(globals().lock);
  return globals().language;
}

tool::ustring view::global_country() {
  tool::cs_guard guard(globals().lock);
  return globals().country;
}

bool view::global_media_var(tool::wchars name, tool::value& out) {
  tool::cs_guard guard(globals().lock);
  return globals().vars.get(tool::ustring(name), out);
}

// ---- markup insertion ----

bool view::insert_html(element* target, int32_t mode, tool::wchars base_url, tool::bytes data) {
  document* doc = target ? target->get_document() : nullptr;
  if (!doc) doc = root.ptr();
  if (!target || !doc) return false;
  tool::string url = tool::to_utf8(base_url.size() ? base_url : doc->url().chars());
  istream in(data, url);
  // Bytes 0, x: 16-bit text, which the stream reads by its own detection;
  // everything else is UTF-8.
  bool sixteen_bit = data.size() >= 2 && data[0] == 0 && data[1] != 0;
  if (!sixteen_bit) in.set_code_page(istream::code_page_utf8);
  current_view_scope scope(this);
  return parse_html_at(this, nullptr, in, target, mode, 0) != nullptr || mode == 0;
}

bool view::insert_html_text(element* target, int32_t mode, tool::wchars text) {
  tool::string utf8 = tool::to_utf8(text);
  tool::bytes data(reinterpret_cast<const uint8_t*>(utf8.chars().start), utf8.length());
  return insert_html(target, mode, tool::wchars(), data);
}

tool::handle<node> view::parse_fragment(tool::bytes data, element* el) {
  document* doc = el ? el->get_document() : nullptr;
  if (!doc) doc = root.ptr();
  tool::handle<document_fragment> frag = document_fragment::create();
  istream in(data, doc ? tool::to_utf8(doc->url().chars()) : tool::string());
  if (!(data.size() >= 2 && data[0] == 0 && data[1] != 0)) in.set_code_page(istream::code_page_utf8);
  (void)parse_html_at(this, nullptr, in, frag.ptr(), 2, 0);
  if (frag->children.length() == 1) {
    tool::handle<node> only = frag->children[0];
    frag->remove_child(only.ptr());
    return only;
  }
  return tool::handle<node>(frag.ptr());
}

// ---- composition ----

bool view::on_composition(int32_t code, tool::wchars text, int32_t selection_start, int32_t selection_end,
                          int32_t cursor) {
  element* target = focus.ptr();
  if (!target) target = root.ptr();
  if (!target) return false;
  event_key evt(target, uint32_t(code + 3), 0, 0);
  evt.composition_text = tool::ustring(text);
  // Editors index the text with the selection: one outside it, reversed or
  // empty is none.
  if (selection_start >= 0 && selection_start < selection_end && selection_end <= text.length) {
    evt.composition_selection_start = selection_start;
    evt.composition_selection_end = selection_end;
  }
  evt.composition_cursor = cursor;
  tool::handle<element> hold(target);
  for (element* el = target; el; el = el->parent_element())
    if (on_key_event(el, evt)) return true;
  return false;
}

// ---- fonts and the ellipsis ----

gool::font_description view::font_request(const style* s) {
  const style* fallback = default_style();
  gool::font_description d;
  tool::ustring family = s && !s->character.font_family.is_empty() ? s->character.font_family
                         : fallback                                 ? fallback->character.font_family
                                                                    : tool::ustring();
  gool::application* app = gool::process_application();
  d.family = app && !family.is_empty() ? app->resolve_font_family(family.chars()) : family;
  const length_spec& size = s && s->character.font_size.is_set() ? s->character.font_size
                            : fallback                            ? fallback->character.font_size
                                                                  : length_spec();
  // Thousandths of a point.
  double milli_points = std::floor(size.points() * 1000 + 0.5);
  // The font scale ("zoom") multiplies the size; infinity leaves it unset.
  if (s && std::isfinite(s->character.zoom) && s->character.zoom > 0)
    milli_points = std::floor(milli_points * s->character.zoom + 0.5);
  int32_t mode = s ? s->character.font_rendering_mode : style_unset;
  double dpi = mode == 2 ? 96 : double(const_cast<view*>(this)->get_resolution().y);
  if (dpi <= 0) dpi = 96;
  d.size = float(milli_points * dpi / 72000);
  d.italic = s && s->character.font_style != style_unset && s->character.font_style != style_inherit &&
             s->character.font_style != 0;
  int32_t weight = s ? s->character.font_weight : style_unset;
  d.weight = weight == style_inherit ? 0 : weight == style_unset ? 400 : weight;
  return d;
}

tool::handle<gool::font> view::get_font(style* s) {
  if (s && s->font_cache) return tool::handle<gool::font>(static_cast<gool::font*>(s->font_cache.ptr()));
  gool::font_description d = font_request(s);
  tool::handle<gool::font> f;
  if (gool::application* app = gool::process_application()) {
    f = app->create_font(d);
    if (!f) f = app->create_font(app->system_font());
  }
  // Without an application (headless tools and tests) the request itself
  // stands for the font: only the back-ends hold a font engine.
  if (!f) f = new gool::font(d);
  if (s) s->font_cache = f;
  return f;
}

tool::handle<gool::image> view::ellipsis_image() {
  if (!ellipsis) {
    static tool::mutex made_lock;
    static gool::image* shared = nullptr;
    tool::cs_guard g(made_lock);
    if (!shared) {
      shared = new gool::path_image(tool::string(ellipsis_path));
      shared->add_ref();  // kept for the process
    }
    ellipsis = shared;
  }
  return ellipsis;
}

// ---- tree helpers ----

void view::uncheck_children(element* parent) {
  if (!parent) return;
  ensure_size(parent);
  tool::array<tool::handle<node>> nodes;
  parent->nodes_with_generated(nodes);
  for (const auto& n : nodes) {
    if (!n || !n->is_element()) continue;
    element* el = static_cast<element*>(n.ptr());
    if (el->state.has_low(STATE_CHECKED)) el->clear_state(this, STATE_CHECKED);
  }
}

void view::close_child_views(view* parent, bool all) {
  tool::array<tool::handle<view>> children;
  {
    tool::cs_guard g(views_lock());
    for (int32_t i = view_table().size() - 1; i >= 0; --i) {
      const tool::handle<view>& v = view_table().value_at(i);
      if (v && v->get_parent_view() == parent && (all || !v->survives_parent)) children.push(v);
    }
  }
  for (const auto& v : children) v->destroy_window();
}

}  // namespace html

namespace html {

uint32_t view::report_graphics_failure() {
  if (callback) return callback->graphics_failure();
  if (tool::handle<view> parent = parent_view.ptr()) return parent->report_graphics_failure();
  return 0;
}

}  // namespace html
