#pragma once
// Native code calling into a document's scripts: an expression evaluated in
// a view's document, a global function named by a dotted path, a method of
// an element's script object; arguments and results travel as tool::value.
// Each runs on the thread of the document's script runtime.

#include <cstdint>

#include "tool/string.h"
#include "tool/value.h"

namespace html {
class document;
class element;
class view;
}  // namespace html

namespace vjs {

// Evaluates `expression` under "<eval>"; false when the view shows no
// document with scripts. A script exception leaves its error text in `out`.
bool eval_in_view(html::view* v, tool::value* out, tool::chars expression);
// Calls the function `name` evaluates to (a dotted path) with the global
// object as this; false when the name gave nothing callable.
bool call_global_function(html::view* v, int32_t argc, const tool::value* argv, tool::value* out, tool::chars name);
bool call_document_function(tool::chars name, const tool::value* argv, tool::value* out, html::document* d,
                            int32_t argc);
// Calls the method `name` of the element's script object; false when it has
// none callable or its document runs no scripts.
bool call_element_method(tool::chars name, const tool::value* argv, tool::value* out, html::element* el,
                         int32_t argc);
// The embedding API's call of a script function for an element: the named
// function of its document, or with `method` the element's method.
bool host_call_function(html::element* target, tool::chars name, const tool::value* argv, int32_t argc,
                        tool::value* out, bool method = false);

// The view's global variables: read and written on its document's global
// object; without a document a written value waits in the thread's globals
// for the next realm.
bool get_global_variable(html::view* v, tool::chars name, tool::value& out);
bool set_global_variable(html::view* v, tool::chars name, const tool::value& value);

}  // namespace vjs
