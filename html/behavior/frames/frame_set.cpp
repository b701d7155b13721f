#include "html/behavior/frames/frame_set.h"

#include <string>

#include "gool/cursor.h"
#include "html/behavior/named_calls.h"
#include "html/css/element_style.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t EVT_VISUAL_STATE_CHANGED = 17;
constexpr uint32_t EVT_STATE_CHANGED = 149;
constexpr int32_t FLOW_HORIZONTAL = 2;
constexpr int32_t CURSOR_COLUMNS = 7;
constexpr int32_t CURSOR_ROWS = 8;
constexpr uint32_t LEFT_BUTTON = 1;

bool is_separator(element* e) { return e->tag_id() == tag("hr") || e->tag_id() == tag("splitter"); }

void set_size_text(element* pane, bool columns, const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  (void)set_runtime_style_text(*pane, tool::chars(columns ? "width" : "height"),
                               tool::wchars(wide.data(), int32_t(wide.size())));
}

void set_cross_star(element* pane, bool columns) { set_size_text(pane, !columns, "1*"); }

const length_spec* declared_size(view* v, element* pane, bool columns) {
  const style* s = pane->used_style_of(v);
  if (!s) return nullptr;
  return columns ? &s->box.width : &s->box.height;
}

bool is_flexible(view* v, element* pane, bool columns) {
  const length_spec* l = declared_size(v, pane, columns);
  return l && l->unit == LU_FLEX;
}

gool::rect content_in_view(view* v, element* el) { return el->content_box(v, element::space_view); }

int32_t extent_of(view* v, element* el, bool columns) {
  gool::rect r = el->content_box(v, element::space_self);
  return columns ? r.width() : r.height();
}

// Lays the set out again with the sizes its panes now have.
void relayout_set(view* v, element* el) {
  for (element* c = el->first_element_child(); c; c = c->next_element_sibling()) (void)html::restyle(*c, v);
  el->drop_layout(v);
  v->ensure_size(el);
}

// The text of a length value as a style declaration takes it.
std::string length_text(double number, int32_t unit) {
  static const struct {
    int32_t unit;
    const char* suffix;
  } suffixes[] = {{LU_EM, "em"},   {LU_EX, "ex"}, {LU_PERCENT, "%"}, {LU_FLEX, "*"},  {LU_PX, "px"},
                  {LU_IN, "in"},   {LU_CM, "cm"}, {LU_MM, "mm"},     {LU_PT, "pt"},   {LU_PC, "pc"},
                  {LU_DIP, "dip"}, {LU_VW, "vw"}, {LU_VH, "vh"},     {LU_REM, "rem"}, {LU_PPX, "ppx"}};
  for (const auto& s : suffixes)
    if (s.unit == unit) {
      std::string n = std::to_string(number);
      while (n.find('.') != std::string::npos && (n.back() == '0' || n.back() == '.')) {
        const bool dot = n.back() == '.';
        n.pop_back();
        if (dot) break;
      }
      return n + s.suffix;
    }
  return std::string();
}

}  // namespace

bool frame_set_ctl::is_columns(view* v, element* el) {
  const style* s = el->used_style_of(v);
  return s && s->box.flow == FLOW_HORIZONTAL;
}

void frame_set_ctl::panes(view* v, element* el, tool::array<element*>& out) {
  for (element* c = el->first_element_child(); c; c = c->next_element_sibling())
    if (!is_separator(c) && c->is_visible(v)) out.push(c);
}

void frame_set_ctl::apply_sizes(view* v, element* el, tool::wchars list, bool columns) {
  tool::array<element*> all;
  panes(v, el, all);
  int32_t index = 0;
  tool::wchars rest = list;
  while (index < all.length() && rest.size() > 0) {
    int32_t comma = 0;
    while (comma < rest.size() && rest[comma] != u',') ++comma;
    tool::wchars token = tool::wchars(rest.start, comma).trim();
    rest = comma < rest.size() ? tool::wchars(rest.start + comma + 1, rest.size() - comma - 1) : tool::wchars();
    element* pane = all[index++];
    length_spec l;
    if (l.parse(token, bare_number::pixels) && l.unit == LU_PERCENT) {
      // A percentage is a share: its whole percent over 100 ("30%" is 0.3*).
      const int32_t whole = l.value > 0 ? l.value / 1000 : 0;
      set_size_text(pane, columns, length_text(whole / 100.0, LU_FLEX));
    } else {
      set_size_text(pane, columns, tool::to_utf8(token).c_str());
    }
    pane->drop_style();
  }
  // Later panes go back to their own declared sizes.
  for (; index < all.length(); ++index)
    (void)remove_runtime_style_property(*all[index], css_property_id(columns ? "width" : "height", columns ? 5 : 6));
}

bool frame_set_ctl::attach(view* v, element* el) {
  tool::ustring cols = attribute_text(el, "cols");
  if (has_attribute(el, "cols"))
    apply_sizes(v, el, cols.chars(), true);
  else
    apply_sizes(v, el, attribute_text(el, "rows").chars(), false);
  el->drop_layout(v);
  tool::array<element*> all;
  panes(v, el, all);
  for (int32_t i = 0; i < all.length() && i < remembered_widths_.length(); ++i)
    if (!remembered_widths_[i].is_undefined())
      set_size_text(all[i], true, tool::to_utf8(remembered_widths_[i].to_string().chars()).c_str());
  return true;
}

void frame_set_ctl::normalize_sizes(view* v, element* el) {
  const bool columns = is_columns(v, el);
  tool::array<element*> all;
  panes(v, el, all);
  if (all.is_empty()) return;
  int32_t reference = -1, largest = 0;
  for (int32_t i = 0; i < all.length(); ++i) {
    const int32_t e = extent_of(v, all[i], columns);
    if (e > largest) largest = e, reference = i;
  }
  if (reference < 0) reference = all.length() - 1;
  const gool::point dpi = v->get_resolution();
  const int32_t per_inch = columns ? dpi.x : dpi.y;
  for (int32_t i = 0; i < all.length(); ++i) {
    if (i == reference) {
      set_size_text(all[i], columns, "1*");
    } else {
      const int32_t device = extent_of(v, all[i], columns);
      const int32_t css = per_inch > 0 ? int32_t(int64_t(device) * 96 / per_inch) : device;
      set_size_text(all[i], columns, std::to_string(css) + "px");
    }
    set_cross_star(all[i], columns);
    all[i]->request_relayout(v);
  }
  relayout_set(v, el);
}

tool::value frame_set_ctl::state(view* v, element* el) {
  const bool columns = is_columns(v, el);
  tool::array<element*> all;
  panes(v, el, all);
  tool::value out = tool::value::make_array(0);
  for (int32_t i = 0; i < all.length(); ++i) {
    const length_spec* l = declared_size(v, all[i], columns);
    tool::value item;
    if (!l || l->unit == LU_NONE || l->is_auto() || l->unit == LU_WIDTH_PERCENT || l->unit == LU_HEIGHT_PERCENT)
      item = tool::value::from_length(extent_of(v, all[i], columns), tool::value::unit_px);
    else
      item = tool::value::from_length(l->value / 1000.0, l->unit);
    (void)out.set_element(i, item);
  }
  return out;
}

bool frame_set_ctl::set_state(view* v, element* el, const tool::value& lengths) {
  const bool columns = is_columns(v, el);
  tool::array<element*> all;
  panes(v, el, all);
  const tool::value list = list_of(lengths);
  if (!list.is_array() || list.size() != all.length()) return false;
  for (int32_t i = 0; i < all.length(); ++i) {
    // A text such as "150px" or "2*" counts as the length it spells.
    const tool::value& given = list.elements()[i];
    const tool::value item = given.is_string() ? tool::value::parse_number(given.get_string().chars()) : given;
    if (!item.is_length()) continue;
    set_size_text(all[i], columns, length_text(item.length_as_double(), item.units()));
  }
  relayout_set(v, el);
  return true;
}

void frame_set_ctl::fit_to_extent(view* v, element* el) {
  const bool columns = is_columns(v, el);
  const int32_t current = extent_of(v, el, columns);
  if (current < last_extent_) {
    const int32_t minimum = columns ? el->min_content_width(v) : el->min_height(v, current);
    if (minimum > 0 && current < minimum) {
      tool::array<element*> all;
      panes(v, el, all);
      for (element* pane : all) {
        if (is_flexible(v, pane, columns)) continue;
        const int64_t scaled = int64_t(extent_of(v, pane, columns)) * current / minimum;
        set_size_text(pane, columns, std::to_string(scaled) + "ppx");
        pane->request_relayout(v);
      }
      relayout_set(v, el);
    }
  }
  last_extent_ = current;
}

void frame_set_ctl::on_size(view* v, element* el) {
  if (v && el) fit_to_extent(v, el);
}

bool frame_set_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !v) return false;
  auto& be = static_cast<event_behavior&>(evt);
  element* target = be.target.ptr();
  if (evt.cmd() == EVT_VISUAL_STATE_CHANGED && target && target->parent_element() == el) {
    tool::array<element*> all;
    panes(v, el, all);
    if (all.length() == 1) {
      set_size_text(all[0], true, "1*");
      set_size_text(all[0], false, "1*");
      all[0]->drop_style();
      last_extent_ = 100000;
      on_size(v, el);
    } else {
      (void)v->add_to_update(el, 5);
    }
  } else if (evt.cmd() == EVT_CONTENT_CHANGED && target == el) {
    (void)attach(v, el);
  }
  return false;
}

bool frame_set_ctl::drag_step(view* v, element* el, event& evt, int32_t pointer) {
  const bool columns = is_columns(v, el);
  tool::array<element*> all;
  panes(v, el, all);
  auto start_of = [&](element* pane) {
    gool::rect r = content_in_view(v, pane);
    return columns ? r.left : r.top;
  };
  if (evt.cmd() == MOUSE_DOWN) {
    if ((evt.buttons() & LEFT_BUTTON) == 0) return false;
    splitter_ = all.length() - 2;
    for (int32_t i = 0; i + 1 < all.length(); ++i)
      if (pointer < start_of(all[i + 1])) {
        splitter_ = i;
        break;
      }
    drag_origin_ = pointer;
    element* target = evt.target.ptr();
    v->set_capture(target && is_separator(target) ? target : el);
    return false;
  }
  if (evt.cmd() != MOUSE_MOVE || splitter_ == no_drag || splitter_ < 0 || splitter_ >= all.length()) return false;
  int32_t index = splitter_;
  if (is_flexible(v, all[index], columns)) index = index == all.length() - 1 ? index - 1 : index + 1;
  if (index < 0) return false;
  resize_before_ = index <= splitter_;
  element* resized = all[index];
  int32_t delta = pointer - drag_origin_;
  if (!resize_before_) delta = -delta;
  const int32_t own = extent_of(v, el, columns);
  const int32_t minimum = columns ? el->min_content_width(v) : el->min_height(v, own);
  if (delta > 0 && minimum + delta >= own) delta = std::max(0, own - minimum);
  if (delta < 0) {
    const int32_t declared = columns ? resized->declared_width(v, true, own) : 0;
    const int32_t current = extent_of(v, resized, columns);
    if (current + delta < declared) delta = std::min(0, declared - current);
  }
  const int32_t extent = extent_of(v, resized, columns) + delta;
  if (extent < 0 || delta == 0) return false;
  drag_origin_ += resize_before_ ? delta : -delta;
  if (columns) remembered_widths_.size(all.length());
  for (int32_t i = 0; i < all.length(); ++i) {
    element* pane = all[i];
    std::string text;
    if (pane == resized)
      text = std::to_string(extent) + "ppx";
    else if (!is_flexible(v, pane, columns))
      text = std::to_string(extent_of(v, pane, columns)) + "ppx";
    if (!text.empty()) set_size_text(pane, columns, text);
    if (columns) {
      std::u16string wide(text.begin(), text.end());
      remembered_widths_[i] = text.empty() ? tool::value()
                                           : tool::value::from_string(tool::ustring(wide.data(), int32_t(wide.size())));
    }
    pane->request_relayout(v);
  }
  relayout_set(v, el);
  return true;
}

bool frame_set_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !v) return false;
  auto& mouse = static_cast<event_mouse&>(evt);
  element* target = evt.target.ptr();
  const bool on_set = v->element_at(mouse.view_pos) == el;
  const bool on_separator = target && target->parent_element() == el && is_separator(target);
  if (splitter_ == no_drag && !on_set && !on_separator) return false;
  const bool columns = is_columns(v, el);
  const gool::rect box = content_in_view(v, el);
  const bool inside = box.contains(mouse.view_pos);
  auto resize_cursor = [&] { mouse.cursor = gool::cursor::stock(columns ? CURSOR_COLUMNS : CURSOR_ROWS); };
  if (evt.cmd() == MOUSE_UP) {
    if (on_set && inside) resize_cursor();
    v->release_capture(v->get_capture());
    normalize_sizes(v, el);
    splitter_ = no_drag;
    return false;
  }
  if (evt.cmd() == MOUSE_DOWN) normalize_sizes(v, el);
  if ((evt.cmd() == MOUSE_DOWN || evt.buttons() != LEFT_BUTTON) && !inside) return false;
  tool::array<element*> all;
  panes(v, el, all);
  if (all.is_empty()) return false;
  if (all.length() == 1) {
    set_size_text(all[0], true, "1*");
    set_size_text(all[0], false, "1*");
    return false;
  }
  if (on_set && inside) resize_cursor();
  const int32_t pointer = columns ? mouse.view_pos.x : mouse.view_pos.y;
  if (drag_step(v, el, evt, pointer) && evt.cmd() == MOUSE_MOVE) {
    (void)el->ensure_layout(v);
    v->refresh_element(el);
    post_event(v, el, el, EVT_STATE_CHANGED, 0);
  }
  return true;
}

bool frame_set_ctl::on_script_call(view* v, element* el, method_params& params) {
  const tool::chars name = params.name.chars();
  if (name != tool::chars("framesetState") && name != tool::chars("state")) return false;
  if (params.arguments.length() == 0) {
    params.result = state(v, el);
    return true;
  }
  if (params.arguments.length() != 1) return false;
  params.result = tool::value::from_bool(set_state(v, el, params.arguments[0]));
  return true;
}

void register_frame_set_behavior() { register_one<frame_set_ctl>("frame-set"); }

const vom_passport_t* frame_set_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_RW_PROPERTY("state"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("frameset"), nullptr, 0, properties, 1, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
