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

// Told after a view's media variables changed (its size crossed into new
// values, or the medium changed): the script host answers its media query
// lists. Installed once at start-up; null tells nobody.
using media_change_hook = void (*)(view* v);
void install_media_change_hook(media_change_hook hook);
void tell_media_changed(view* v);

}  // namespace html
