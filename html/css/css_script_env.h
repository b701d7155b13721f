#pragma once
// The host objects a compiled style expression runs against: the calc
// environment of the element being measured and the script view of other
// elements, and the evaluation of an expression for an element.

#include <cstdint>

#include "html/values/eval_conduit.h"
#include "tool/resource.h"
#include "tool/value.h"

namespace html {

class document;
class element;
class pixels;
class view;

// Finds the constants of a document's style set (with its parents'); null
// when the document has none. The style-set side installs it once at
// start-up; before that, style expressions see no constants by name.
using style_constants_finder = tool::eval::const_resolver* (*)(document* doc);
void set_style_constants_finder(style_constants_finder finder);

namespace cssx {

// What every style-script environment knows: the view and the element.
class exec_env {
 public:
  exec_env(view* v, element* el);
  virtual ~exec_env();

  // A named value: a constant of the document's style set, else a media
  // variable of the view; false when none has the name.
  bool get_named_value(tool::wchars name, tool::value& out);

  view* view_;  // borrowed for the evaluation
  tool::handle<element> element_;
};

// The environment and "self" of an expression evaluated for one element:
// its attributes, states, CSS variables, relatives and pixel conversion
// along one axis.
class calc_env final : public exec_env, public tool::object {
 public:
  calc_env(view* v, element* el, bool horizontal, pixels& converter);

  bool get_prop(tool::wchars name, tool::value& out) override;
  bool get_attr(tool::wchars name, tool::value& out) override;
  bool get_state(tool::wchars name, tool::value& out) override;
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override;
  bool to_pixels(const tool::value& length, int32_t& out) override;
  bool truthy() override;

 private:
  ~calc_env() override;
  bool horizontal_;
  pixels& converter_;  // the caller's, alive for the evaluation
};

// The script view of one element. With the element gone every operation
// succeeds without effect.
class element_1 final : public tool::object {
 public:
  static constexpr int32_t element_type_tag = int32_t(0xAFED0001);

  element_1(view* v, element* el);

  bool get_attr(tool::wchars name, tool::value& out) override;
  bool set_attr(tool::wchars name, const tool::value& v) override;
  bool get_style(tool::wchars name, tool::value& out) override;
  bool set_style(tool::wchars name, const tool::value& v) override;
  bool get_state(tool::wchars name, tool::value& out) override;
  bool set_state(tool::wchars name, const tool::value& v) override;
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override;
  void enumerate(item_visitor& visitor) override;
  bool truthy() override;
  int32_t type_tag() override { return element_type_tag; }
  bool get_element(tool::resource*& out) override;

 private:
  ~element_1() override;
  view* view_;  // copied from the environment that made it; may be stale only after the evaluation
  tool::weak_handle<element> element_;
};

}  // namespace cssx

// Runs `expression` for `el` with a calc environment as environment and
// self. A length result is converted by the environment to pixels (ppx);
// anything else gives its integer form. Without a document or view, or
// while the same pair is already being evaluated, the result is undefined;
// an error gives 0 and one line on the debug output.
tool::value eval_style_expression(element* el, tool::eval::conduit* expression, bool horizontal,
                                  pixels& converter);

}  // namespace html
