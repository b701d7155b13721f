#pragma once
// Undoable editing actions of the rich-text and plain-text editors.
//
// An atomic action is one reversible change of the document (split a node,
// insert characters, delete a node, ...). The perform functions below make
// the change and record the action into a transaction: one undo step, a
// named list of atomic actions (newest first) with the caret before and
// after the step. An action is linked into its transaction before the
// document changes, so a transaction holds every action whose change may
// have started; a failed consistency check raises tool::exception and the
// operation that opened the transaction undoes it.

#include <cstdint>
#include <string>

#include "html/dom/bookmark.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class attribute_list;
class element;
class node;
class text;
class view;
}  // namespace html

namespace html::behavior {

class editing_ctx;

// A node an action changed: with `deep`, its whole subtree may hold new or
// re-parented elements; otherwise only the element itself (a text node's
// parent element) changed its content.
struct changed_node {
  node* n;
  bool deep;
};

class atomic_action : public tool::resource {
 public:
  // The action recorded just before this one in the same transaction.
  tool::handle<atomic_action> next;

  // Where the change left elements that may now lack a caret anchor.
  virtual void changed(tool::array<changed_node>& out) const = 0;

  virtual void undo(view* v, editing_ctx* ctx) = 0;
  virtual void redo(view* v, editing_ctx* ctx) = 0;
  virtual bool is_insert_text() const { return false; }
  virtual bool is_remove_char_forward() const { return false; }
  virtual bool is_remove_char_backward() const { return false; }

 protected:
  // Frees the older actions of the chain link by link: a step of many
  // thousand actions must not free them by recursion.
  ~atomic_action() override;
};

// One undo step: atomic actions newest first, the caret saved as index
// paths below the editing root, so restoring works after nodes were
// replaced by equal structure and the step keeps no removed node alive for
// its selection.
class action : public tool::resource {
 public:
  action(editing_ctx* ctx, tool::wchars step_name);

  tool::handle<atomic_action> first;
  tool::ustring name;
  tool::array<int32_t> caret_before;
  tool::array<int32_t> caret_after;
  // Reason code of the "input" event sent on commit; -1 derives it from the
  // name.
  int32_t kind = -1;

  virtual void undo(view* v, editing_ctx* ctx);
  virtual void redo(view* v, editing_ctx* ctx);
  virtual void record_after(editing_ctx* ctx);

  bool is_empty() const { return !first; }
  void link(atomic_action* a);

 protected:
  ~action() override = default;
  void undo_actions(view* v, editing_ctx* ctx);
  void redo_actions(view* v, editing_ctx* ctx);
};

// A step that also keeps the anchor; undo and redo restore the range with
// caret and anchor exchanged (the caret lands on the saved anchor).
class range_action : public action {
 public:
  range_action(editing_ctx* ctx, tool::wchars step_name);

  tool::array<int32_t> anchor_before;
  tool::array<int32_t> anchor_after;

  void undo(view* v, editing_ctx* ctx) override;
  void redo(view* v, editing_ctx* ctx) override;
  void record_after(editing_ctx* ctx) override;

 protected:
  ~range_action() override = default;
};

// Positions saved as index paths below `root` and rebuilt from them. A path
// step beyond the children stops before the deepest node that still exists.
tool::array<int32_t> position_path(const bookmark& pos, element* root);
bookmark position_from_path(tool::slice<int32_t> path, element* root);

// Typed characters appended to it while the caret stays behind them.
class insert_text : public atomic_action {
 public:
  int32_t start = 0;
  tool::handle<html::text> text;
  std::u16string chars;

  void undo(view* v, editing_ctx* ctx) override;
  void redo(view* v, editing_ctx* ctx) override;
  bool is_insert_text() const override { return true; }
  void changed(tool::array<changed_node>& out) const override;
  // Appends when `pos` lies right behind this action's characters; false
  // (nothing changed) otherwise. `pos` moves behind the new characters.
  bool extend(view* v, editing_ctx* ctx, action& t, bookmark& pos, tool::wchars chars);

 protected:
  ~insert_text() override = default;
};

// Removal of characters by Delete (forward) or Backspace (backward); a run
// of presses at the same place extends it.
class remove_chars : public atomic_action {
 public:
  explicit remove_chars(bool forward) : forward_(forward) {}
  int32_t start = 0;
  tool::handle<html::text> text;
  std::u16string chars;
  bool nbsp_injected = false;

  void undo(view* v, editing_ctx* ctx) override;
  void redo(view* v, editing_ctx* ctx) override;
  bool is_remove_char_forward() const override { return forward_; }
  bool is_remove_char_backward() const override { return !forward_; }
  void changed(tool::array<changed_node>& out) const override;
  bool can_merge(const html::text* t, int32_t from, int32_t to) const;
  // Removes [from, to) of the text as a continuation; false (unchanged)
  // when the range does not continue this removal.
  bool extend(view* v, editing_ctx* ctx, html::text* t, int32_t from, int32_t to, bookmark& out);

 protected:
  ~remove_chars() override = default;

 private:
  bool forward_;
};

// ---- perform operations ------------------------------------------------------------

// Splits at `offset`; the new node (after the offset) or null, then nothing
// is recorded. Without `at_edges` an offset at either edge splits nothing.
tool::handle<node> split_node(action& t, node* n, int32_t offset, bool at_edges, view* v);
element* wrap_nodes(action& t, element* parent, int32_t start, int32_t end, int32_t tag, const attribute_list& attrs,
                    view* v);
element* wrap_nodes_in(action& t, element* parent, int32_t start, int32_t end, element* wrapper, view* v);
// The moved children's range: first caret position of the first, last of
// the last.
void unwrap_element(action& t, element* el, view* v, bookmark& first, bookmark& last);
bool morph_element(action& t, element* el, int32_t new_tag, view* v, editing_ctx* ctx);
bool set_attribute(action& t, element* el, const char* name, tool::wchars value, view* v);
bool remove_attribute(action& t, element* el, const char* name, view* v);
// Inserts at `pos` and moves it behind the characters.
bool insert_chars(editing_ctx* ctx, view* v, action& t, bookmark& pos, tool::wchars chars);
bool replace_text(view* v, action& t, node* n, tool::wchars chars);
bool insert_node(editing_ctx* ctx, view* v, action& t, element* parent, int32_t index, node* n);
// With `examined`, the caret anchors the step lacks below `nodes` are
// looked for only among the listed elements (the nodes themselves aside):
// a superset of the elements there that may lack one, as a parse lists
// them. The list may hold elements elsewhere, which are skipped.
bool insert_nodes(action& t, element* parent, int32_t index, tool::slice<tool::handle<node>> nodes, view* v,
                  editing_ctx* ctx, const tool::array<tool::handle<element>>* examined = nullptr);
// `end` below 0: to the end of the text. The caret after the deletion.
bookmark delete_text_range(editing_ctx* ctx, view* v, action& t, html::text* tx, int32_t start, int32_t end);
bookmark delete_nodes_range(editing_ctx* ctx, view* v, action& t, element* parent, int32_t start, int32_t end);
bookmark delete_node(view* v, editing_ctx* ctx, action& t, node* n);
// Unset when nothing was removed.
bookmark remove_chars_at(editing_ctx* ctx, view* v, action& t, html::text* tx, int32_t start, int32_t end,
                         bool forward);

// Splits the position's node and its ancestors up to `until` (exclusive);
// the node made at the level right below `until`, or null.
tool::handle<node> split_up_to(action& t, bookmark& pos, node* until, bool after_side, bool& split_happened,
                               bookmark& tracked, bool at_edges, view* v, editing_ctx* ctx);
// Splits `el` itself at `pos`; its second part.
element* split_to_end_of(action& t, bookmark& pos, element* el, bool after_side, bool& split_happened,
                         bookmark& tracked, view* v, editing_ctx* ctx);

// Gives each block below `root` the caret anchor it lacks (see
// html/dom/caret_anchor.h), recorded into `t`; without `t` the texts go in
// unrecorded, for content that starts a history, and the whole content is
// examined. With `t`, only what its actions changed is: a step costs what
// it touched, not the document's size. The root's own first position is
// its content's start: it gets none.
void ensure_caret_anchors(editing_ctx* ctx, view* v, action* t, element* root);

// Every child is a comment, a blank text or a BR.
bool is_empty_of_content(const element* el);
// White-space collapsing of the text's parent style.
bool collapses_white_space(view* v, const node* n);
// Turns runs of spaces, and a space at the edges of the text's container,
// into no-break spaces (and back), as one replace_text action.
void normalize_nbsp(view* v, action& t, html::text* tx);

}  // namespace html::behavior
