// The popup window's own operations: the non-client hit test that the
// owner's handlers answer, user moves and resizes, and the hit-area and
// attachment vocabularies.

#include "html/view/popup.h"

#include <string>

#include "html/css/element_style.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "tool/engine_api.h"
#include "tool/om_asset.h"

namespace html {

// What a popup's element script sees as its window. Holds its popup by a
// plain pointer that the popup clears when it goes.
class popup_script_object final : public vorlix::om::asset_base {
 public:
  popup* target = nullptr;

  const vom_passport_t* om_describe() const override {
    // Atoms belong to the calling thread's script runtime.
    thread_local const vom_method_def_t methods[] = {
        {0, vorlix::name_atom("performMove"), 0, &perform_move},
        {0, vorlix::name_atom("performSize"), 1, &perform_size},
    };
    thread_local const vom_passport_t passport{vorlix::name_atom("window"), methods, 2, nullptr, 0,
                                               nullptr,                     nullptr, nullptr};
    return &passport;
  }

 private:
  static popup* target_of(vom_asset_t* self) {
    return static_cast<popup_script_object*>(asset_base::from_record(self))->target;
  }
  // Method arguments and results are the engine's values in the records.
  static int32_t perform_move(vom_asset_t* self, uint32_t, const vorlix_value*, vorlix_value* result) {
    tool::handle<popup> p(target_of(self));
    *reinterpret_cast<tool::value*>(result) = tool::value::from_bool(p && p->perform_move());
    return 1;
  }
  static int32_t perform_size(vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
    tool::handle<popup> p(target_of(self));
    const tool::value* edge = argc ? reinterpret_cast<const tool::value*>(argv) : nullptr;
    // Anything but a number is no edge.
    const int32_t code = edge && edge->is_number() ? edge->get_int() : int32_t(0x80000000);
    *reinterpret_cast<tool::value*>(result) = tool::value::from_bool(p && p->perform_size(code));
    return 1;
  }
};

popup::~popup() {
  if (!script_object_) return;
  script_object_->target = nullptr;
  script_object_->release();
}

vom_asset_t* popup::script_object() {
  if (!script_object_) {
    script_object_ = new popup_script_object();
    script_object_->add_ref();
    script_object_->target = this;
  }
  return script_object_;
}

namespace {

struct hit_word {
  const char16_t* word;
  int32_t code;
};
constexpr hit_word hit_words[] = {
    {u"transparent", HIT_TRANSPARENT}, {u"nowhere", HIT_NOWHERE},     {u"client", HIT_CLIENT},
    {u"caption", HIT_CAPTION},         {u"sysmenu", HIT_SYSMENU},     {u"minbutton", HIT_MINBUTTON},
    {u"maxbutton", HIT_MAXBUTTON},     {u"left", HIT_LEFT},           {u"right", HIT_RIGHT},
    {u"top", HIT_TOP},                 {u"topleft", HIT_TOPLEFT},     {u"topright", HIT_TOPRIGHT},
    {u"bottom", HIT_BOTTOM},           {u"bottomleft", HIT_BOTTOMLEFT}, {u"bottomright", HIT_BOTTOMRIGHT},
    {u"auto", HIT_AUTO},               {u"close", HIT_CLOSE},
};

struct attachment_word {
  int32_t value;
  const char16_t* word;
};
constexpr attachment_word attachment_words[] = {
    {1, u"top-left"},     {2, u"top-center"},    {3, u"top-right"},   {4, u"right-top"},
    {5, u"right-middle"}, {6, u"right-bottom"},  {9, u"bottom-left"}, {8, u"bottom-center"},
    {7, u"bottom-right"}, {12, u"left-top"},     {11, u"left-middle"}, {10, u"left-bottom"},
};

// The owner's window rectangle less its insets: the border box placed.
gool::rect owner_box(const popup& w, element* owner, view* v) {
  gool::rect r = w.get_window_rect();
  gool::rect bb = owner->border_box(v, element::space_self);
  gool::rect ink = owner->ink_box(v);
  return gool::rect(r.left + (bb.left - ink.left), r.top + (bb.top - ink.top), r.right - (ink.right - bb.right),
                    r.bottom - (ink.bottom - bb.bottom));
}

}  // namespace

int32_t hit_area_code(tool::wchars keyword) {
  for (const auto& w : hit_words)
    if (keyword == tool::wchars(w.word)) return w.code;
  return HIT_NOWHERE;
}

int32_t hit_area_of(const tool::value& v) {
  if (v.is_int()) return v.get_int();
  if (v.is_string()) return hit_area_code(v.get_string().chars());
  return HIT_NOWHERE;
}

tool::ustring popup_attachment_text(int32_t value) {
  if (value == int32_t(0x80000000u)) return tool::ustring();
  if (value == int32_t(0x80000001u)) return tool::ustring(u"inherit");
  for (const auto& w : attachment_words)
    if (w.value == value) return tool::ustring(w.word);
  return tool::ustring(u"{unknown}");
}

int32_t popup::hit_test(view* v, gool::point p) {
  element* el = owner.ptr();
  if (!el || !v) return HIT_NOWHERE;
  tool::handle<element> hold(el);
  // The inner area: the client less the owner's insets (outlines and
  // shadows outside its border box).
  gool::rect bb = el->border_box(v, element::space_self), ink = el->ink_box(v);
  gool::rect insets(bb.left - ink.left, bb.top - ink.top, ink.right - bb.right, ink.bottom - bb.bottom);
  size client = client_size();
  gool::rect inner(0, 0, client.width - insets.left - insets.right, client.height - insets.top - insets.bottom);
  gool::point at(p.x - insets.left, p.y - insets.top);
  // The point in the owner's own space (its border box starts the inner area).
  gool::point local(at.x + bb.left, at.y + bb.top);
  element* target = el->element_at(v, local, 0);
  if (!target) target = el;
  event_mouse evt(target, 0xFFE);
  evt.pos = local;
  evt.view_pos = at;
  bool handled = v->element_mouse_default(el, evt);
  if (!handled || evt.data.is_undefined()) return HIT_NOWHERE;
  int32_t code = hit_area_of(evt.data);
  if (code == HIT_AUTO) {
    bool left = at.x < inner.left, right = at.x >= inner.right;
    if (at.y < inner.top) {
      code = left ? HIT_TOPLEFT : right ? HIT_TOPRIGHT : HIT_TOP;
    } else if (at.y >= inner.bottom) {
      code = left ? HIT_BOTTOMLEFT : right ? HIT_BOTTOMRIGHT : HIT_BOTTOM;
    } else {
      code = left ? HIT_LEFT : right ? HIT_RIGHT : HIT_CLIENT;
    }
  }
  hit_code = code;
  return code;
}

void popup::on_replacement_start() { set_replacement(true, u"replacementstart"); }

void popup::on_replacement_end() { set_replacement(false, u"replacementend"); }

// Marks the user's move or resize as running or over and posts `name` to
// the owner, with "move" for the caption and "size" for the edges.
void popup::set_replacement(bool running, const char16_t* name) {
  element* el = owner.ptr();
  if (!el) return;
  in_replacement = running;
  view* v = el->get_view();
  if (!v) return;
  event_behavior evt(el, tool::wchars(name, int32_t(std::char_traits<char16_t>::length(name))));
  evt.data = tool::value::from_string(tool::ustring(hit_code == HIT_CAPTION ? u"move" : u"size"));
  v->post_event(evt, true);
}

void popup::on_moved() {
  element* el = owner.ptr();
  view* v = el ? el->get_view() : nullptr;
  airborn_ctx* rec = airborn_ctx::of(el);
  // Programmatic moves (outside a user move) raise nothing.
  if (!in_replacement || !v || !rec) return;
  tool::handle<element> hold(el);
  gool::rect r = owner_box(*this, el, v);
  rec->x = r.left;
  rec->y = r.top;
  gool::point cursor = v->get_cursor_pos();
  element* parent_el = el->parent_element();
  gool::point origin = parent_el ? parent_el->view_pos(v) : gool::point();
  double cx = cursor.x - origin.x, cy = cursor.y - origin.y;
  if (v->device_pixel_coords) {
    gool::point dpi = v->get_resolution();
    if (dpi.x > 0) cx = cx * 96 / dpi.x;
    if (dpi.y > 0) cy = cy * 96 / dpi.y;
  }
  event_behavior evt(el, tool::wchars(u"move"));
  tool::value data = tool::value::from_map();
  data.set_member(tool::value::from_string(tool::ustring(u"cursorClientX")),
                  tool::value::from_length(cx, tool::value::unit_px));
  data.set_member(tool::value::from_string(tool::ustring(u"cursorClientY")),
                  tool::value::from_length(cy, tool::value::unit_px));
  evt.data = data;
  (void)v->send_event(evt);
}

void popup::on_sized() {
  element* el = owner.ptr();
  view* v = el ? el->get_view() : nullptr;
  airborn_ctx* rec = airborn_ctx::of(el);
  if (!in_replacement || !v || !rec) return;
  tool::handle<element> hold(el);
  gool::rect r = owner_box(*this, el, v);
  rec->x = r.left;
  rec->y = r.top;
  rec->width = r.width() < 0 ? 0 : r.width();
  rec->height = r.height() < 0 ? 0 : r.height();
  // The size sticks as the owner's runtime style (device pixels), and the
  // owner is laid out at it.
  const runtime_style_pair sizes[] = {
      {css_property_find(tool::chars::from_cstr("width")), tool::value::from_length(rec->width, tool::value::unit_ppx)},
      {css_property_find(tool::chars::from_cstr("height")), tool::value::from_length(rec->height, tool::value::unit_ppx)},
  };
  (void)set_runtime_style_values(*el, tool::slice<runtime_style_pair>(sizes, 2));
  el->layout_as_popup(v, gool::size(), v->monitor_rect().size());
  v->refresh_element(el);
}

}  // namespace html
