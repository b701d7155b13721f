/*
 * Answers what the evaluation of style values asks about one element: variables, colours, font
 * sizes, image records and measured sizes. Answers taken from the element, its ancestors or the
 * document root set read_element_, which marks the result as depending on the element; names and
 * image records come from the document's tables and leave the mark alone. Styles are read through
 * current(), so an element without a computed style gives false or an unset value. view_pixels
 * passes screen and viewport questions on to the view, with fixed defaults when there is none.
 */
#include "html/css/element_context.h"

#include "html/css/css_script_env.h"
#include "html/css/element_measures.h"
#include "html/css/function_values.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html {

namespace {

// The element's computed style, or null before it has one.
style* current(const element* el) {
  style* s = el ? el->current_style.ptr() : nullptr;
  return s && !s->is_null() ? s : nullptr;
}

}  // namespace

// The nearest source wins: variables kept on the element itself, the style being computed, the
// element's current style, then each layout parent in turn, its own variables before its style.
bool element_context::get_css_variable(tool::wchars name, tool::value& out) {
  tool::string n = tool::to_utf8(name);
  int32_t id = attribute_id(n.c_str());
  if (element_->rare().variables.try_get(id, out)) {
    read_element_ = true;
    return true;
  }
  // A hit here leaves read_element_ as it was, since the value comes from the style being
  // computed.
  if (computing_ && computing_->css_variables.try_get(id, out)) return true;
  // Set before the rest of the search, so a failed lookup leaves the mark too.
  read_element_ = true;
  // While a style is being computed, current_style is not the result of that work, so it is passed
  // over.
  const style* s = computing_ ? nullptr : current(element_);
  if (s && s->css_variables.try_get(id, out)) return true;
  // Ancestors are restyled before their descendants.
  for (const element* p = element_->layout_parent(); p; p = p->layout_parent()) {
    if (p->rare().variables.try_get(id, out)) return true;
    s = current(p);
    if (s && s->css_variables.try_get(id, out)) return true;
  }
  return false;
}

bool element_context::current_color(color_value& out) {
  read_element_ = true;
  style* s = current(element_);
  if (!s) return false;
  out = s->character.color;
  return true;
}

// The html:: prefix reaches the free function; without it the name would find this member, which
// takes one argument.
tool::value element_context::eval_style_value(const tool::value& v) { return html::eval_style_value(*this, v); }

tool::string element_context::intern_name(const tool::string& name) {
  document* doc = element_ ? element_->get_document() : nullptr;
  return doc ? doc->narrow_names.intern(name) : name;
}

tool::ustring element_context::intern_wide_name(const tool::ustring& name) {
  document* doc = element_ ? element_->get_document() : nullptr;
  return doc ? doc->wide_names.intern(name) : name;
}

image_rec* element_context::image_record(const tool::string& url) {
  document* doc = element_ ? element_->get_document() : nullptr;
  if (!doc) return nullptr;
  // The table keeps the record; the style's reference holds it from here on.
  return doc->get_image_rec(tool::from_utf8(url.chars()).chars()).record.ptr();
}

image_rec* element_context::path_image_record(tool::wchars path) {
  document* doc = element_ ? element_->get_document() : nullptr;
  return doc ? doc->get_path_image(path).record.ptr() : nullptr;
}

image_rec* element_context::image_map_record(tool::wchars map, tool::wchars cell) {
  document* doc = element_ ? element_->get_document() : nullptr;
  return doc ? doc->image_map_fragment(map, cell).record.ptr() : nullptr;
}

length_spec element_context::font_size(pixels_view*) {
  read_element_ = true;
  style* s = current(element_);
  return s ? s->character.font_size : length_spec();
}

length_spec element_context::root_font_size(pixels_view* view) {
  read_element_ = true;
  document* doc = element_->get_document();
  style* s = current(doc);
  // Before the root has a style, the element's own font size stands in, itself unset when the
  // element has no style either.
  return s ? s->character.font_size : font_size(view);
}

length_spec element_context::declared_height(pixels_view*) {
  read_element_ = true;
  style* s = current(element_);
  return s ? s->box.height : length_spec();
}

uint32_t element_context::flags() const {
  read_element_ = true;
  return element_->flags;
}

bool element_context::has_parent() const {
  read_element_ = true;
  return element_->parent_element() != nullptr;
}

float element_context::parent_zoom() const {
  read_element_ = true;
  style* s = current(element_->parent_element());
  // Gives the unset mark, not 1, when there is no styled parent, so the caller can tell the two
  // apart.
  return s ? s->character.zoom : number_unset;
}

element_layout_metrics element_context::layout_metrics() const {
  read_element_ = true;
  element_layout_metrics m;
  element_measures* measures = installed_element_measures();
  if (!measures || !element_) return m;
  view* v = element_->get_view();
  m.min_content_width = measures->intrinsic_size(v, element_, intrinsic_dimension::min_width);
  m.max_content_width = measures->intrinsic_size(v, element_, intrinsic_dimension::max_width);
  m.height_for_last_width = measures->intrinsic_size(v, element_, intrinsic_dimension::min_height);
  m.laid_out_height = measures->intrinsic_size(v, element_, intrinsic_dimension::max_height);
  gool::size content;
  // On failure the content fields keep their defaults while the intrinsic sizes stay filled.
  if (measures->content_size(v, element_, content)) {
    m.content_width = content.width;
    m.content_height = content.height;
  }
  return m;
}

gool::size element_context::content_dim() {
  read_element_ = true;
  gool::size content;
  element_measures* measures = installed_element_measures();
  if (measures && element_) (void)measures->content_size(element_->get_view(), element_, content);
  return content;
}

float element_context::ch_width(pixels_view*) {
  read_element_ = true;
  element_measures* measures = installed_element_measures();
  if (!measures || !element_) return 0;
  return measures->ch_width(element_->get_view(), element_);
}

int element_context::eval_style_expression(tool::resource* expression, bool horizontal, pixels& converter) {
  read_element_ = true;
  tool::eval::conduit* c = expression ? dynamic_cast<tool::eval::conduit*>(expression) : nullptr;
  if (!c) return 0;
  tool::value v = html::eval_style_expression(element_, c, horizontal, converter);
  // A length result goes out through length_as_int; other kinds go through get_int with 0 as the
  // fallback. A resource that is not a conduit has already given 0 above.
  return v.is_length() ? v.length_as_int() : v.get_int(0);
}

void view_pixels::set_resolution(int dpi_x, int dpi_y) {
  if (view_) view_->set_resolution(dpi_x, dpi_y);
}
// Without a view the getters report 96 dots per inch and default sizes and rectangles, and the
// setters do nothing.
gool::point view_pixels::get_resolution() { return view_ ? view_->get_resolution() : gool::point(96, 96); }
gool::point view_pixels::pixels_per_inch() { return view_ ? view_->pixels_per_inch() : gool::point(96, 96); }
gool::size view_pixels::viewport_size() { return view_ ? view_->viewport_size() : gool::size(); }
void view_pixels::set_viewport_dependent() {
  if (view_) view_->set_viewport_dependent();
}
gool::rect view_pixels::monitor_rect() { return view_ ? view_->monitor_rect() : gool::rect(); }

}  // namespace html
