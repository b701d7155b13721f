#pragma once

#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

struct color_value;
class image_rec;

// What evaluating a declared value needs of its element: CSS variables, the
// colour of the element's current style and the evaluation of nested style
// values. The element's document context implements it; tests use fakes.
class style_value_context {
 public:
  virtual ~style_value_context() = default;
  // The value of a CSS variable (the element's own first, then its style's);
  // false when the variable is not defined.
  [[nodiscard]] virtual bool get_css_variable(tool::wchars name, tool::value& out) = 0;
  // The colour of the element's current style; false when there is no style.
  [[nodiscard]] virtual bool current_color(color_value& out) = 0;
  // A declared value evaluated for the element (expressions, variables).
  virtual tool::value eval_style_value(const tool::value& v) { return v; }
  // The one stored copy of a name the style keeps (a paint reference), from
  // the document's pool; without a document the name itself.
  virtual tool::string intern_name(const tool::string& name) { return name; }
  virtual tool::ustring intern_wide_name(const tool::ustring& name) { return name; }
  // The document's record of an image URL a style names (the document keeps
  // it while a style uses it); null without a document.
  virtual image_rec* image_record(const tool::string&) { return nullptr; }
  // The document's record of a vector image made from path data, and of a
  // cell of a named image map (the empty cell: the whole map); null without
  // a document or, for a map, when no document defines it.
  virtual image_rec* path_image_record(tool::wchars) { return nullptr; }
  virtual image_rec* image_map_record(tool::wchars /*map*/, tool::wchars /*cell*/) { return nullptr; }
};

// The arguments of a function value: its items in order, {key, value}, a
// positional item having an undefined key.
int32_t argument_count(const tool::value& function);
const tool::value& argument(const tool::value& function, int32_t index);
const tool::value& argument_key(const tool::value& function, int32_t index);

}  // namespace html
