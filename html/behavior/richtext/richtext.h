#pragma once
// The "richtext" behavior: a WYSIWYG editor of HTML. It is the HTML editing
// area plus an undo history of named steps, a modified state tied to the
// last load or save, the editing operations that typing, Enter, Delete and
// Backspace and the "edit:" commands run, and loading and serialising its
// content (its element's children, or a document loaded into it).

#include <cstdint>
#include <functional>

#include "gool/path.h"
#include "html/behavior/edit/htmlarea.h"
#include "html/behavior/richtext/actions.h"
#include "html/dom/media.h"
#include "tool/spell_checker.h"

namespace gool {
class image;
}

namespace html {
class attribute_list;
class request;
namespace clipboard {
struct item;
class data;
}  // namespace clipboard
}  // namespace html

namespace html::behavior {

class richtext_ctl : public htmlarea_ctl, public media_vars_source {
 public:
  // The function an editing step runs; it records into the transaction.
  using editing_fn = std::function<bool(action&)>;

  richtext_ctl();

  tool::string name() const override { return tool::string("richtext"); }
  int32_t control_type() const override { return 20; }
  bool attach(view* v, html::element* el) override;
  void detach(view* v, html::element* el) override;
  bool is_readonly(view*, html::element* el) const override;
  bool is_empty(const html::element* el, bool& answer) const override;
  bool set_value(view* v, html::element* el, const tool::value& value) override;
  bool get_value(view* v, html::element* el, tool::value& out) override;
  bool set_text(view* v, html::element* el, tool::wchars text) override;
  bool get_text(view* v, html::element* el, tool::ustring& out) override;
  bool set_html(view* v, html::element* el, tool::bytes markup) override;
  bool on_data_arrived(view* v, html::element* el, request* rq) override;
  bool on_data_request(view* v, html::element* el, request* rq) override;
  // Script class "richtext": its members run the named calls of the same
  // names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, html::element* el, method_params& params) override;
  bool on_command(view* v, html::element* el, event& evt) override;
  // "contextmenusetup": the menu's table items are enabled only while the
  // editor is editable with the selection in a cell or on cells.
  bool on_behavior_event(view* v, html::element* el, event& evt) override;
  bool on_keydown(view* v, html::element* el, event& evt) override;
  bool on_keypress(view* v, html::element* el, event& evt) override;
  // Input-method text is shown in the document without undo; the final
  // text goes in as one undoable insertion.
  bool on_composition(view* v, html::element* el, event& evt) override;
  bool on_composition_end(view* v, html::element* el, event& evt) override;
  bool set_composition_text(view* v, int32_t cursor, tool::wchars chars);
  // Puts the characters into the position's text without undo; the
  // position on the last of them.
  bookmark insert_composition_chars(view* v, bookmark pos, tool::wchars chars);
  bool select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) override;
  bool remove_composition(view* v) override;
  html::element* root_of() override;
  // The nearest formatting root inside the editing root (a table cell, a
  // float), else the editing root: ranges never cross one.
  html::element* container_of_node(view* v, node* n) override;
  html::element* root_element() override { return root_of(); }

  // The caret: hidden (caret_unset), blink phase off (1) and on (2), or
  // shown steadily (3) while the window owns the focus but the element
  // does not. A focused editable editor blinks it on timer 0 every 500 ms.
  void show_caret(view* v, bool on) override;
  // Timer 0 blinks the caret; timer 6 runs the spell check once.
  bool on_timer(view* v, html::element* el, uint64_t key, int32_t kind) override;
  gool::argb caret_color(view* v) override;
  gool::argb caret_hook(view* v) override { return selection_back_color(v); }
  // A text caret is a filled bar; a caret before or after a selected
  // element is drawn as a marker shape pointing at the element's edge.
  bool draw_caret(view* v, gool::graphics* g, const gool::rect& r) override;
  // Visits the selected elements (each selected cell's) until `fn`
  // answers true; true when it did.
  bool each_selected(view* v, const std::function<bool(element*)>& fn) override;
  // The first (every) closest ancestor inside the editor that matches the
  // selector, for the elements the selection walk reaches.
  html::element* find_matching(view* v, tool::wchars selector);
  bool collect_matching(view* v, tool::wchars selector, tool::array<tool::handle<html::element>>& out);
  // The box of the selection relative to `el`: the caret and the anchor
  // for a caret or a text range, the selected elements' border boxes for
  // an element or cells; false without a selection.
  bool selection_box(view* v, html::element* el, gool::rect& out);
  // Where a drag over the editor would drop (clamped to its node).
  bool set_drop_caret(view* v, const bookmark& pos);
  // Moves the selected range to `to`: the range deleted and the data put
  // there, one "move" step. False (nothing changed) when the drop point
  // does not survive the deletion.
  bool move_selection(view* v, const bookmark& to, const clipboard::data& data);
  // Drops insert the dragged data at the pointer (a move inside the editor
  // takes the dragged range out in the same step); "willacceptdrop" refuses
  // data with items the editor cannot take.
  bool on_exchange(view* v, html::element* el, event& evt) override;

  // The next caret stop inside the editing root, passing the element
  // edges next to text blocks; false (unchanged) when there is none.
  bool move_to_caret_stop(view* v, bookmark& pos, bool forward);
  // The caret steps of "navigate:backward"/"navigate:forward": a range
  // collapses to its start or end unless extended; false when no stop lies
  // that way.
  bool step_caret(view* v, bool forward, bool extend);
  // Focus shows the caret and answers whether input-method composition is
  // allowed; a focus request for an element inside the editor goes to the
  // editor itself.
  bool on_focus(view* v, html::element* el, event& evt) override;
  // After the selection changed from outside: the element laid out and
  // painted again, the selection collapsed at the caret.
  void on_selection_update(view* v, html::element* el);

  // Spelling: checked 400 ms after the last edit (timer 6), when enabled.
  virtual bool spellcheck_enabled(view* v);
  bool schedule_spellcheck(view* v);
  bool run_spellcheck(view* v);

  virtual bool accepts_markup() const { return true; }
  virtual bool is_plain_text() const { return false; }
  virtual bool ime_allowed(html::element* el);
  virtual bool delete_forward(view* v);
  virtual bool delete_backward(view* v);
  // Adds one TEXT line to an empty root (true); otherwise moves an invalid
  // `pos` to the root's first position.
  virtual bool ensure_content(view* v, bookmark& pos);
  virtual bool can_cut(view* v);
  virtual bool cut(view* v);
  virtual bool paste_text(view* v);
  // Text at `at` (over the selection when unset), one "insert text" step.
  virtual bool insert_text(view* v, tool::wchars chars, const bookmark& at);
  virtual bool perform_insert_text(view* v, action& t, bookmark start, bookmark end, tool::wchars chars);
  virtual bool perform_insert_break(view* v, bookmark start, bookmark end);

  // The runner: joins an open script transaction, else records one step
  // named `step_name` when `fn` answers true. An engine exception undoes
  // what the step did and answers false.
  bool run_action(view* v, tool::wchars step_name, const editing_fn& fn);
  bool run_insert_text(view* v, const bookmark& caret_pos, const bookmark& anchor_pos, tool::wchars chars);

  // The undo history.
  void commit_action(view* v, action* step);
  bool undo(view* v);
  bool redo(view* v);
  action* current_action() const { return undo_pos > 0 ? history[undo_pos - 1].ptr() : nullptr; }
  html::behavior::insert_text* current_insert_text() const;
  void trim_history();
  void clear_history();
  bool is_modified() const { return current_action() != saved_marker; }
  bool can_undo() const { return undo_pos > 0; }
  bool can_redo() const { return undo_pos < history.length(); }
  void notify_modified(view* v, bool modified);
  void mark_saved(view* v);

  // Editing operations.
  bookmark delete_range(view* v, const bookmark& start, const bookmark& end, bool backward);
  bookmark perform_delete_range(view* v, action& t, const bookmark& start, const bookmark& end, bool backward);
  bool delete_selection(view* v);
  bookmark delete_char(view* v, const bookmark& at, bool forward);
  bool insert_break(view* v, const bookmark& caret_pos, const bookmark& anchor_pos);
  bool insert_soft_break(view* v, const bookmark& start, const bookmark& end);
  bool split_paragraph(view* v, const bookmark& start, const bookmark& end);
  bool perform_insert_element(view* v, const bookmark& start, const bookmark& end, html::element* el);
  bool perform_pull_element(view* v, html::element* el);

  // Inline formatting spans. At a collapsed caret they go on the pending
  // lists, applied to the next typed text; otherwise each text block's part
  // of the selection is wrapped (or its matching spans unwrapped) in one
  // step, "apply span" or "remove spans".
  bool apply_span(view* v, int32_t tag, const attribute_list& attrs);
  bool remove_spans(view* v, tool::slice<int32_t> tags, const attribute_list& attrs);
  bool perform_apply_span(view* v, action& t, int32_t tag, const attribute_list& attrs);
  bool perform_remove_spans(view* v, action& t, tool::slice<int32_t> tags, const attribute_list& attrs);
  bool add_pending_span(view* v, int32_t tag);
  bool add_pending_removal(view* v, tool::slice<int32_t> tags);
  bool apply_span_range(view* v, action& t, bookmark& start, bookmark& end, int32_t tag, const attribute_list& attrs);
  bool remove_spans_range(view* v, action& t, bookmark& start, bookmark& end, tool::slice<int32_t> tags,
                          const attribute_list& attrs);
  // The first matching span on the selection's way up to its text blocks.
  html::element* find_span(view* v, tool::slice<int32_t> tags, const attribute_list& attrs);
  // 1 when a span of the tags covers the selection, the pending lists
  // taken into account; else 0.
  int32_t span_state(view* v, tool::slice<int32_t> tags, const attribute_list& attrs);
  // The span commands' toggle: removal when a span (or a pending one) is
  // there, else the first tag applied.
  bool toggle_span(view* v, tool::slice<int32_t> tags);

  // Block formatting: lists, block tags, wrapping blocks, indentation and
  // preformatted text. Start and end are put in order first; each changing
  // operation is one step and changes nothing when it finds nothing to do.
  using element_fn = std::function<bool(html::element*, bool& skip_content)>;
  // The elements of a range: the start's element, then every element that
  // begins inside the range, in document order; `fn` answers true to stop.
  void each_in_range(view* v, const bookmark& start, const bookmark& end, const element_fn& fn);
  // The same over the selection (each selected cell of a cell selection).
  void each_selected_element(view* v, const element_fn& fn);
  // The block-level elements of a range: the start's block, the blocks
  // beginning inside the range, the end's block. With `by_owner` the
  // climb goes along layout parents.
  void each_selected_block(view* v, bookmark start, bookmark end, bool by_owner, const element_fn& fn);
  bool apply_list(view* v, bookmark start, bookmark end, int32_t list_tag, const attribute_list& attrs);
  bool remove_list(view* v, bookmark start, bookmark end, int32_t list_tag);
  // Lifts the items among the blocks, then moves the blocks into a list
  // of the tag (a neighbouring one when it has the tag) as its items.
  bool list_blocks(view* v, action& t, tool::array<element*>& blocks, int32_t list_tag, const attribute_list& attrs);
  // 1 when the selection lies in an item of a list of the tag, else 0.
  int32_t list_state(view* v, int32_t list_tag);
  // Gives the selected text blocks the tag; without `execute` only tells
  // whether any would change.
  bool morph_blocks(view* v, bookmark start, bookmark end, int32_t tag, bool execute);
  bool change_block_tags(view* v, action* t, bookmark start, bookmark end, int32_t tag, bool execute);
  bool apply_block(view* v, bookmark start, bookmark end, int32_t tag);
  bool reset_block(view* v, bookmark start, bookmark end, int32_t tag);
  // 1 when an element of the tags holds the selected blocks, 0 when none
  // does, 2 when the blocks lie in different containers.
  int32_t block_wrap_state(view* v, tool::slice<int32_t> tags, const attribute_list& attrs);
  bool can_indent(view* v, bookmark start, bookmark end);
  bool indent(view* v, bookmark start, bookmark end);
  bool can_unindent(view* v, bookmark start, bookmark end);
  bool unindent(view* v, bookmark start, bookmark end);
  bool blocks_share_parent(view* v);
  bool apply_pre(view* v);
  bool remove_pre(view* v);
  bool selection_in_pre(view* v);
  // Sets the selection again after a block operation; a caret whose node
  // left the content goes to the content's start.
  void reselect(view* v);

  // Table editing. Each command is one step ("delete rows", "delete cols",
  // "insert row", "insert column", "merge cells", "split cells") over the
  // multi-cell selection, else the one selected cell; false without either.
  // Rows and columns are deleted whole, and deleting every row or column
  // of a row group deletes its table (the group alone when the table has
  // other groups with rows). The caret goes to the nearest remaining cell.
  bool delete_rows(view* v);
  bool delete_columns(view* v);
  bool insert_row(view* v, bool after);
  bool insert_column(view* v, bool after);
  bool merge_cells(view* v);
  bool split_cells(view* v);
  bool delete_selected_rows(view* v, action& t);
  bool delete_selected_columns(view* v, action& t);
  bool perform_insert_row(view* v, action& t, bool after);
  bool perform_insert_column(view* v, action& t, bool after);
  bool perform_merge_cells(view* v, action& t);
  bool split_selected_cells(view* v, action& t);
  // Gives each slot of the cell's spans but its first a new empty cell and
  // drops the cell's spans.
  void split_cell(view* v, action& t, html::element* cell);
  // Merges the cells of the rectangle (cells reaching out of it split
  // first) into its top-left cell; that cell.
  html::element* merge_rectangle(view* v, action& t, html::element* body, int32_t r0, int32_t r1, int32_t c0,
                                 int32_t c1);
  // Text or a break typed at a table row's edge: a new row before the row
  // (after it at its end) with a copy of each of the row's cells, spans
  // across the line grown; one "insert row" step.
  bool insert_row_at_position(view* v, const bookmark& pos);
  // The cell the selection lies in (or the one cell of a cell selection).
  html::element* selected_cell(view* v);
  bool has_table_selection(view* v);
  // A block of more than one cell, the selection's kind brought up to date.
  bool has_multi_cell_selection(view* v);
  // Some selected cell spans more than one row or column.
  bool can_split_cells(view* v);
  // The grid rectangle the table commands work on, with its row group.
  bool table_rectangle(view* v, html::element*& body, int32_t& r0, int32_t& r1, int32_t& c0, int32_t& c1);

  // Pasting markup: parsed apart, offered to the page as "pastehtml" when
  // it comes with a clipboard item, then its fragment goes in at `at` (the
  // selection when unset) as one "insert html" step.
  bool insert_html(view* v, tool::bytes markup, const bookmark& at, const clipboard::item* item);
  bool perform_insert_html(view* v, action& t, tool::bytes markup, bookmark at, const clipboard::item* item);
  // An image goes in as an IMG with a data URL unless a "pasteimage"
  // handler takes it.
  bool insert_image(view* v, gool::image* image, const bookmark& at);
  // HTML first, then an image, then text.
  virtual bool insert_clipboard_data(view* v, const clipboard::data& data, const bookmark& at);
  // Puts every top-level node of the loaded document into its HEAD or
  // BODY, moves head-only elements into the HEAD and joins adjacent texts;
  // true when anything changed.
  bool normalize_document(view* v, html::element* el);

  // Content: loading a document into the element and writing it out.
  bool load_document(view* v, html::element* el, tool::chars url, tool::chars encoding, tool::bytes markup);
  // The load run as a content change of the element, so that a transition
  // effect the element defines animates from the old content to the new.
  bool load_with_transition(view* v, html::element* el, tool::chars url, tool::bytes markup, tool::chars encoding);
  // The media variables a loaded document sees before the view's.
  const media_variables& media_vars() const override { return media_vars_table; }
  // The content as markup with the anchor's and the caret's offsets in it
  // (-1 when the selection has none).
  tool::ustring content_to_source(int32_t& anchor_offset, int32_t& caret_offset);
  tool::array<uint8_t> content_to_bytes();
  bool source_to_content(view* v, tool::ustring html, tool::chars url, int32_t start, int32_t end);
  html::element* content_root() const;
  // Starts loading `url` (resolved against the element's document) as the
  // content; its data is taken when it arrives.
  bool request_content(view* v, tool::chars url);
  html::element* loaded_document() const;

  media_variables media_vars_table;
  // The script transaction open on this editor, or null.
  tool::handle<range_action> open_transaction;
  tool::handle<html::element> body;
  tool::handle<request> pending_request;
  tool::array<tool::handle<action>> history;
  int32_t undo_pos = 0;
  const action* saved_marker = nullptr;
  // Inline formatting chosen at a collapsed caret for the next typed text:
  // tags to apply, and tag sets to strip.
  tool::array<int32_t> pending_apply;
  tool::array<tool::array<int32_t>> pending_remove;
  // The checker of the content's language, obtained at the first check.
  tool::handle<tool::spell_checker> spell_checker;
  // The caret markers, made when first drawn: a shape in device-independent
  // pixels and the point of it that goes onto the caret's reference point.
  struct caret_marker {
    int32_t ref_x = 0, ref_y = 0;
    tool::handle<gool::path> shape;
  };
  enum : int32_t { marker_element_before, marker_element_after, marker_corner_before, marker_corner_after };
  caret_marker markers[4];

  tool::chars class_name() const override { return tool::chars("html::behavior::richtext_ctl"); }

 protected:
  ~richtext_ctl() override;
  // The script methods and properties; on_script_call turns a native
  // exception raised here into an error text carrying its message.
  bool answer_script_call(view* v, html::element* el, method_params& params);
  // Clears the selection, the children and the history before new content.
  void reset_content(view* v, html::element* el);
  void finish_content(view* v, html::element* el, bool had_focus);
  bool had_focus_inside(view* v, html::element* el) const;
  bool undo_step(view* v, action* step);
  // Brings the content's layout up to date: block tests and caret stops
  // read it, and the last edit may have added blocks not laid out yet.
  void settle(view* v);
  // Puts something at the position left after deleting [start, end).
  using place_fn = std::function<bool(action&, bookmark&)>;
  // An operation that records its own step: deletes the range, lets
  // `place` work at the position, collapses the caret there and records
  // the step; an engine exception undoes it.
  bool run_own_step(view* v, tool::wchars step_name, bookmark start, bookmark end, const place_fn& place);
  // Table helpers: deletes the row group's table (or the group), the
  // caret's new place; deletes grid rows or columns; a caret near a slot.
  bookmark delete_table_of(view* v, action& t, html::element* body);
  void delete_grid_rows(view* v, action& t, html::element* body, int32_t r0, int32_t r1);
  void delete_grid_columns(view* v, action& t, html::element* body, int32_t c0, int32_t c1);
  bool delete_grid_lines(view* v, action& t, bool rows);
  bookmark caret_near_slot(view* v, html::element* body, int32_t row, int32_t column);
  void classify_selection(view* v);
  // Fills a marker with the caret colour, its reference point on (x, y).
  void draw_marker(view* v, gool::graphics* g, int32_t which, int32_t x, int32_t y);
  // "contextmenusetup": the menu opens at the caret, gets the suggestions
  // for a misspelled word there, and its table items are enabled only
  // while the editor is editable with the selection in a cell or on cells.
  void setup_context_menu(view* v, html::element* menu, event& evt);
  void add_suggestions(view* v, html::element* menu);
};

// The part of a parsed document between its fragment marks (either order),
// else its BODY's (or its own) content; the marks are removed. False when
// the marks enclose nothing or there is no content. `placed`, when given,
// is the parse's list of the comments and BODY elements it placed in `doc`
// (parse_result's): the marks and the body are then looked for among them
// instead of in a walk over the whole document.
bool find_fragment(html::element* doc, bookmark& start, bookmark& end,
                   const tool::array<tool::handle<html::node>>* placed = nullptr);

// Registers "richtext".
void register_richtext_behavior();

}  // namespace html::behavior
