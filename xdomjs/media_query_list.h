#pragma once
// matchMedia and its MediaQueryList objects: a list answers "matches" from
// the media conditions of the document's view, and its "change" listeners
// run when a resize or a change of medium turns the answer over.

namespace vjs {

class context;

// Defines the global matchMedia in a document realm.
void define_match_media(context& c);
// Installs the view hook that tells a realm's lists of media changes.
void install_media_query_lists();

}  // namespace vjs
