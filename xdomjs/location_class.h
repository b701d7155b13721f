#pragma once
// The web's navigation objects of a document realm: `location` (Location,
// also `document.location`) over the document's URL, and `history`
// (History) with the entries of moves within the one document: fragment
// navigation, pushState and replaceState. Moves between entries post
// "popstate" and, when the fragment changed, "hashchange" to the window.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace html {
class document;
}

namespace vjs {

class context;
class xcontext;

// Defines `location` and `history` on the realm's global object (a
// document realm's only).
void define_navigation_globals(JSContext* ctx);
// The realm's Location object (a new reference), made on first use.
script_value location_object(xcontext& c);
// The document moved to another fragment (a link or a script): a new
// history entry and a posted "hashchange" with the old and new URL.
void record_fragment_navigation(html::document* d, tool::wchars old_url);

}  // namespace vjs
