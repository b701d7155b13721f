#pragma once
// Moving nodes that a parse has just built. Such a subtree was never styled,
// laid out, shown in a view or given state, so re-parenting it need not visit
// its descendants to drop what they never had: the walk over a large pasted
// tree, cold in the cache by then, is what insertion would spend most on.

#include <cstdint>

#include "tool/resource.h"

namespace html {

class node;

// While alive, inserting the listed tops, in the listed order, re-parents
// each top alone. The caller vouches that nothing has touched the subtrees
// since the parse (no script saw them); any node met out of order or not
// listed is moved the usual way. Scopes nest; the innermost one answers.
class fresh_subtrees_scope {
 public:
  fresh_subtrees_scope(const tool::handle<node>* tops, int32_t count);
  ~fresh_subtrees_scope();
  fresh_subtrees_scope(const fresh_subtrees_scope&) = delete;
  fresh_subtrees_scope& operator=(const fresh_subtrees_scope&) = delete;

  // Whether `n` is the next listed element; the scope then moves past it.
  static bool take(const node* n);

 private:
  const tool::handle<node>* tops_;
  int32_t count_;
  int32_t next_ = 0;
  fresh_subtrees_scope* outer_;
};

}  // namespace html
