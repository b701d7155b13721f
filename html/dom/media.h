#pragma once
// Media variables and the evaluation of media conditions: the names of a
// condition are the document's and the view's media variables, its
// functions are answered by the view-level behaviors.

#include <cstdint>

#include "html/values/eval_conduit.h"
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

// Where a document finds media variables of its own (the master style
// document points at a process-wide table). Not owned by the document.
class media_vars_source {
 public:
  virtual const media_variables& media_vars() const = 0;

 protected:
  ~media_vars_source() = default;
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

// What names and functions of a media condition resolve to, for one
// document in one view.
class media_eval_env : public tool::object {
 public:
  media_eval_env(view* v, document* d) : view_(v), doc_(d) {}

  // "all" is true; a variable of the document (its own, then the view's)
  // gives its value; unknown names false. Always answered.
  bool get_prop(tool::wchars name, tool::value& out) override;
  // A view-level behavior's answer, else false. Always answered.
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override;

  // Evaluates a compiled media condition once per media generation of the
  // document (and its enclosing conditions when it is true), keeping the
  // result in the condition; answers whether it ran now. A failed run keeps
  // the old result, takes the new generation and reports the error to the
  // debug output.
  static bool evaluate_rule(view* v, document* d, tool::eval::conduit* rule);

 private:
  view* view_;
  document* doc_;
};

}  // namespace html
