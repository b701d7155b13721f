#pragma once
// Moves within one document: a followed link or a script that changes only
// the fragment of the document's URL moves there without reloading. The
// script host installs a hook that hears of each move (history entries and
// "hashchange").

#include "tool/string.h"

namespace html {

class document;
class element;
class view;

// The URL of `d` with its fragment replaced by the one `url` names, when
// `url` is "#..." or the document's own URL with a fragment; false for any
// other URL (a load, even of the same URL without a fragment).
bool same_document_url(const document* d, tool::wchars url, tool::ustring& out);

// Moves `d` to the fragment of `url` (a same-document URL): the document's
// URL takes it, `target` (the element it names, may be null) scrolls into
// view, and the hook hears of a changed URL.
void navigate_to_fragment(document* d, view* v, tool::wchars url, element* target);

// Called after a move that changed the URL, with the URL before it.
using fragment_navigation_hook = void (*)(document* d, tool::wchars old_url);
void set_fragment_navigation_hook(fragment_navigation_hook hook);

}  // namespace html
