#pragma once
// The style sheets of a document: inline STYLE elements, linked sheets
// (LINK, STYLE with "src"), sheets the view loads and sheets that arrive
// later. Each applies once, by name, with its media condition and its
// language filter.

#include <cstdint>

#include "tool/string.h"

namespace html {

class document;
class element;
class request;
class view;

// Applies the sheet of a STYLE or LINK element: its text, or the sheet its
// "src" / "href" names when it has no content.
void style_source(document& doc, element* el);
// True when the element was handled (applied, or skipped for its
// language); false when nothing was done (no view, styles off, already
// applied, no data).
bool apply_style_element(document& doc, element* el, tool::wchars text);
// A sheet the view loads for the document (key "z"); true when parsed.
bool load_style_sheet(document& doc, tool::wchars url);
// A sheet that arrived later: parsed into the document's bag, then the
// document is laid out and styled again.
void on_style_data_arrived(document& doc, view* v, request* rq);
// The element's style-sheet key, given one when it has none.
tool::string sheet_key_of(document& doc, element* el);

}  // namespace html
