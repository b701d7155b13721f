#pragma once
// A document's script realm. A document shown in a script-enabled view gets
// its realm on first need: the set-up of a realm is most of a window's
// creation, and a page without scripts may never need one.

namespace html {
class document;
}

namespace vjs {

class context;

// The document's realm, made now when the document waits for one (never
// after the document unloaded or left its view); null when it has none.
context* script_context_of(html::document* d);
// The realm when it was made already; never makes one.
context* existing_script_context(html::document* d);

}  // namespace vjs
