#pragma once
// Media conditions: the one environment their names and functions read and
// the one evaluator, used by @media rules, markup media attributes and the
// view. A compiled condition keeps its result with the document and its
// media generation; an enclosing condition must hold as well.

#include "html/dom/media.h"
#include "html/values/eval_object.h"
#include "tool/slice.h"

namespace tool::eval {
class conduit;
}

namespace html {

class element;
class document;
class view;

// What a media condition's names and functions answer for one document in
// one view: "all" is true; another name is the document's media variable
// (its own, then its view's), else the evaluating view's, else false.
// Functions are answered by the view's behaviors; false without a view or
// an answer.
class media_environment final : public tool::object {
 public:
  media_environment(view* v, document* d) : view_(v), doc_(d) {}
  bool get_prop(tool::wchars name, tool::value& out) override;
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override;

 private:
  // A standard media query rewritten from a media list.
  bool standard_query(tool::wchars text);

  view* view_;
  document* doc_;
};

// The condition's result for `owner` in `v`. Without an owner, or without
// a view when the owner's document has no media variables of its own (the
// master document has), the stored result stands (false for a condition
// never evaluated). A link whose result is current for the document's
// media generation is not run again; each link keeps its result and-ed
// with its enclosing one's. A run that fails is reported and keeps the
// link's previous result.
bool media_eval(element* owner, view* v, tool::eval::conduit* condition);
// The same with the owner's document already known (finding it walks the
// owner's ancestors, which a deep tree must not do once per rule).
bool media_eval(element* owner, document* doc, view* v, tool::eval::conduit* condition);
// Evaluates again whatever the generation; answers whether the stored
// result changed.
bool media_reevaluate(element* owner, view* v, tool::eval::conduit* condition);

// Whether a media attribute's text (of the document at `url`, on `line`)
// holds for `doc` in `v`. Text that does not compile passes and is reported
// on the style channel; a run that fails does not pass. With neither a view
// nor variables of the document's own, every condition passes.
bool media_text_matches(document* doc, view* v, tool::wchars media, tool::chars url, int32_t line);
// A script's media query (matchMedia): as media_text_matches, except that
// text that does not compile matches nothing and is not reported.
bool media_query_matches(document* doc, view* v, tool::wchars media, tool::chars url);

}  // namespace html
