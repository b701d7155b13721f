#pragma once
// Media variables and the evaluation of media rules: the names of a media
// expression are the view's media variables, its functions are answered by
// the view-level behaviors.

#include <cstdint>

#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class document;
class media_eval_env;
class view;

using media_variables = tool::dictionary<tool::ustring, tool::value>;

// The process-wide defaults, built once; every new view copies them.
const media_variables& media_vars_provider();

// A compiled media expression. The style-expression compiler implements
// it; a failed run answers false and describes the error.
class media_expression : public tool::resource {
 public:
  virtual bool evaluate(media_eval_env& env, tool::value& result, tool::ustring& error) = 0;

 protected:
  ~media_expression() override = default;
};

// A media rule: its expression, the generation it was last evaluated at, its
// result and the enclosing media rule.
class media_rule : public tool::resource {
 public:
  tool::handle<media_expression> expression;
  uint32_t generation = 0;
  bool result = false;
  tool::handle<media_rule> parent;
  tool::string source_url;
  int32_t line = 0;

 protected:
  ~media_rule() override = default;
};

// A function of a media expression offered to the view-level behaviors (a
// script-call record): at most 63 characters of the name are kept.
struct media_var_query {
  static constexpr int32_t max_name = 63;
  uint32_t method_id = 255;
  char name[max_name + 1] = {};
  int32_t argc = 0;
  const tool::value* argv = nullptr;
  tool::value result;
  uint32_t flags = 1;
};

// What names and functions of an expression resolve to.
class media_eval_env : public tool::resource {
 public:
  media_eval_env(view* v, document* d) : view_(v), doc_(d) {}

  // "all" is true; a media variable gives its value; unknown names false.
  tool::value get_prop(tool::wchars name) const;
  // A view-level behavior's answer, else false.
  tool::value call_method(tool::wchars name, int32_t argc, const tool::value* argv) const;

  // Evaluates the rule once per media generation (and its enclosing rules
  // when it is true); answers whether it ran now. A failed run keeps the old
  // result and reports the error to the debug output.
  static bool evaluate_rule(view* v, document* d, media_rule* rule);

 private:
  view* view_;
  document* doc_;
};

}  // namespace html
