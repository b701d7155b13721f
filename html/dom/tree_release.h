#pragma once
// Marks the release of a whole tree on the calling thread.

namespace html {

// While a tree is released, the nodes it frees do not each announce that
// a link went away: the scope announces it once when it opens and once
// when it closes. Parent-link caches asked meanwhile on this thread are
// bypassed, since the nodes they could remember are being freed. Scopes
// nest.
class tree_release_scope {
 public:
  tree_release_scope();
  tree_release_scope(const tree_release_scope&) = delete;
  tree_release_scope& operator=(const tree_release_scope&) = delete;
  ~tree_release_scope();
};

}  // namespace html
