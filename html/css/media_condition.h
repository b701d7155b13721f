#pragma once
// Evaluation of a compiled @media condition for a document and its view.
// The result is cached in the conduit with the document and its media
// generation; an enclosing condition must hold as well.

#include "html/dom/media.h"

namespace tool::eval {
class conduit;
}

namespace html {

class element;
class document;
class view;

// The condition's result for `owner` in `v`. Without an owner, or without
// a view when the owner's document has no media variables of its own (the
// master document has), the stored result stands (false for a condition
// never evaluated). An error is reported and counts as false.
bool media_eval(element* owner, view* v, tool::eval::conduit* condition);
// The same with the owner's document already known (finding it walks the
// owner's ancestors, which a deep tree must not do once per rule).
bool media_eval(element* owner, document* doc, view* v, tool::eval::conduit* condition);
// Evaluates again whatever the generation; answers whether the stored
// result changed.
bool media_reevaluate(element* owner, view* v, tool::eval::conduit* condition);

}  // namespace html
