#pragma once
// The text boxes: "textarea" (multi-line), "edit" (single-line) and
// "password" (single-line, shown masked). One implementation: the element
// holds one text node (a textarea adds a trailing "\n" node), positions are
// offsets in that node, and every change goes through insert_chars and
// delete_range, which keep the undo records.

#include <cstdint>

#include "gool/bitmap.h"
#include "html/dom/ctl.h"
#include "html/dom/selection_ctx.h"
#include "tool/array.h"
#include "tool/spell_checker.h"
#include "tool/string.h"

namespace html {
class node;
class view;
}  // namespace html

namespace html::behavior {

// The warning sound of a refused edit (the platform's MessageBeep with 48
// once installed); counted, so tests can see it.
using beep_hook = void (*)(uint32_t type);
void set_beep_hook(beep_hook hook);
void beep(uint32_t type = 48);
int32_t beep_count();

// Paints the element's items with `selection` as the view's current
// selection (null: none), the previous one restored afterwards; false when
// nothing could paint.
bool paint_with_selection(view* v, gool::graphics* g, html::element* el, const gool::rect& clip, gool::point at,
                          selection_ctx* selection);

// The box around a selection from the caret rectangle `first` to `last`
// (view coordinates): their union, as wide as the element's content box
// when they lie on different lines; empty without a caret.
gool::rect selection_area(view* v, html::element* el, const gool::rect& first, const gool::rect& last);
// A selection's drag image: the element painted into a bitmap of `area`
// (view coordinates) while the view draws selected text only. Null when no
// bitmap can be made.
tool::handle<gool::bitmap> selection_drag_image(view* v, html::element* el, const gool::rect& area);

// The element's "text-selection-background-color" or
// "text-selection-color"; the fallback without a style.
enum class selection_color { back, text };
gool::argb style_selection_color(view* v, html::element* el, selection_color which, gool::argb fallback);

// The spell checker of a language, or null (the platform installs its
// own; none by default).
using spell_checker_provider = tool::handle<tool::spell_checker> (*)(const tool::ustring& language);
void set_spell_checker_provider(spell_checker_provider provider);
// The installed provider's checker for the language; null without one.
tool::handle<tool::spell_checker> spell_checker_for_language(const tool::ustring& language);

// The character set of a "filter" attribute: one bit per UTF-16 unit.
class char_filter {
 public:
  // "^" first inverts the set; a "~" right after that is literal; then
  // "a~z" ranges (tested first) and "\x" escapes.
  explicit char_filter(tool::wchars text);
  bool contains(char16_t c) const { return (bits_[c >> 5] >> (c & 31)) & 1u; }

 private:
  void set(char16_t c, bool on);
  uint32_t bits_[65536 / 32] = {};
};

class textarea_ctl : public ctl, public selection_ctx {
 public:
  // One undo record: inserted (kind 0) or deleted (kind 1) text at a
  // character offset; `end` is the caret after the last change it took.
  class e_state : public tool::resource {
   public:
    tool::ustring text;
    int32_t start = 0;
    int32_t end = -1;
    int32_t kind = 0;
    tool::handle<e_state> companion;
    tool::handle<e_state> previous;

   protected:
    ~e_state() override = default;
  };

  // Change reasons of "changing" and "input".
  enum : int32_t { REASON_INSERT = 0, REASON_IME = 1, REASON_DELETE_CHAR = 2, REASON_DELETE_SELECTION = 3, REASON_UNDO = 4 };
  // Navigation steps of move_caret.
  enum : int32_t {
    STEP_BACK = 0, STEP_FORWARD = 1, STEP_FORWARD_LOGICAL = 2, STEP_LINE_UP = 4, STEP_LINE_DOWN = 5,
    STEP_WORD_START = 6, STEP_WORD_END = 7, STEP_LINE_START = 8, STEP_LINE_END = 9, STEP_TEXT_START = 10,
    STEP_TEXT_END = 11,
  };

  html::element* owner = nullptr;  // borrowed: cleared at detach
  int32_t column_x = 0, column_y = 0;
  int32_t mouse_state = 255;
  tool::handle<e_state> undo_top;
  tool::handle<e_state> redo_top;
  bool is_empty_text = false;
  tool::handle<tool::spell_checker> spell_checker;

  textarea_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_TIMER | HANDLE_BEHAVIOR_EVENT |
                       HANDLE_METHOD_CALL | HANDLE_SCRIPT_CALL | HANDLE_EXCHANGE | HANDLE_OBJECT_MODEL |
                       HANDLE_ATTRIBUTE_CHANGE | HANDLE_DRAW) {}

  // ---- the widget base ----
  tool::string name() const override { return tool::string("textarea"); }
  // The script class: "textarea" here, "edit" for edits and password boxes.
  const vom_passport_t* om_describe() const override;
  int32_t control_type() const override { return 11; }
  bool attach(view* v, html::element* el) override;
  void detach(view* v, html::element* el) override;
  bool is_focusable(const html::element* el) const override;
  bool is_atomic(const html::element*) const override { return false; }
  bool intrinsic_width(view* v, html::element* el, int32_t& out) override;
  bool intrinsic_height(view* v, html::element* el, int32_t width, int32_t& out) override;
  bool draw_content(view* v, gool::graphics* g, html::element* el, const gool::rect& r, gool::point at) override;
  bool caret_box(view* v, html::element* el, gool::rect& out) override;
  int32_t edit_kind(html::element* el, int32_t) override;
  selection_ctx* as_selection_ctx() override { return this; }
  bool is_empty(const html::element*, bool& answer) const override {
    answer = is_empty_text;
    return true;
  }
  bool is_readonly(view* v, html::element* el) const override;
  bool is_disabled(view* v, html::element* el) const override;
  bool set_value(view* v, html::element* el, const tool::value& value) override;
  bool get_value(view* v, html::element* el, tool::value& out) override;
  bool value_as_text(view* v, html::element* el, tool::ustring& out) override;
  bool set_text(view* v, html::element* el, tool::wchars text) override;
  bool get_text(view* v, html::element* el, tool::ustring& out) override;
  bool on_timer(view* v, html::element* el, uint64_t key, int32_t kind) override;
  bool on_script_call(view* v, html::element* el, method_params& params) override;
  tool::ustring text_before_caret(int32_t count) const override;
  tool::ustring text_after_caret(int32_t count) const override;
  tool::ustring selected_text() const override;
  bool ime_delete_around(view* v, html::element*, int32_t before, int32_t after) override {
    return delete_around_selection(v, before, after);
  }
  bool ime_mark_composition(view* v, html::element*, int32_t a, int32_t b) override {
    return set_composition_range(v, a, b);
  }
  bool ime_select(view* v, html::element*, int32_t start, int32_t end) override { return select_chars(v, start, end); }
  bool ime_end_composition(view* v, html::element*) override { return end_composition(v); }

  bool on_key(view* v, html::element* el, event& evt) override;
  bool on_mouse(view* v, html::element* el, event& evt) override;
  bool on_focus(view* v, html::element* el, event& evt) override;
  bool on_command(view* v, html::element* el, event& evt) override;
  bool on_exchange(view* v, html::element* el, event& evt) override;
  bool on_behavior_event(view* v, html::element* el, event& evt) override;

  // ---- the selection ----
  bool remove_composition(view* v) override;
  bool end_composition(view* v) override;
  gool::argb selection_back_color(view* v) override;
  gool::argb selection_back_color_inactive(view* v) override;
  gool::argb selection_text_color(view* v) override;
  gool::argb caret_color(view* v) override;
  bool editable_root_test(node* n) override;
  bool draw_caret(view* v, gool::graphics* g, const gool::rect& r) override;
  bool select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) override;
  html::element* root_element() override { return owner; }

  // ---- own operations ----
  virtual bool is_standalone() const { return true; }
  virtual bool is_multiline() const { return true; }
  virtual bool can_copy_text() const { return true; }
  bool ime_allowed(view* v, html::element* el);
  // The first text child; null when there is none.
  node* text_node() const;
  // The characters shown (a password's mask).
  tool::wchars text_chars() const;
  // The editable text; the element's content is first brought to its shape.
  virtual tool::ustring text_buffer(view* v);
  // The editable text without a copy (valid until the next change).
  virtual tool::wchars buffer_chars(view* v);
  virtual void store_buffer(view* v, const tool::ustring& text);
  // Replaces [from, to) of the editable text with `insert`; false (the
  // text unchanged) when there is no room for it.
  virtual bool splice_buffer(view* v, int32_t from, int32_t to, tool::wchars insert);
  virtual void on_text_changed(view* v);
  void update_empty_state(view* v);
  bool is_focused(html::element* el) const;
  int32_t max_length(view* v);
  bool accepts_char(view* v, char16_t c, bool with_beep);
  bool filter_text(view* v, tool::ustring& text);

  bool move_caret(view* v, int32_t step, bool keep_anchor);
  bool insert_chars(view* v, int32_t offset, tool::wchars chars, bool record, int32_t& after);
  // Deletes [start, end) (either order); the start offset after it.
  int32_t delete_range(view* v, int32_t start, int32_t end, bool record);
  bool insert_typed_char(view* v, char16_t c);
  // position < 0: at the caret.
  bool insert_text(view* v, tool::wchars chars, int32_t position, bool replace_selection);
  bool set_composition(view* v, tool::wchars chars, int32_t cursor);
  // Text services: deletes `after` characters after the selection and
  // `before` characters before it (recorded for undo).
  bool delete_around_selection(view* v, int32_t before, int32_t after);
  // Text services: marks the characters [min(a, b), max(a, b)) as the
  // composition, clamped to the text.
  bool set_composition_range(view* v, int32_t a, int32_t b);
  bool delete_selection_or_char(view* v, int32_t direction);
  virtual bool cut(view* v);
  virtual bool can_cut(view* v);
  virtual bool copy(view* v);
  virtual bool can_copy(view* v);
  bool insert_string(view* v, tool::wchars text);
  bool paste(view* v);
  bool can_paste(view* v);
  bool select_all(view* v);
  bool undo(view* v);
  bool can_undo() const { return bool(undo_top); }
  bool redo(view*) { return true; }
  bool can_redo() const { return bool(redo_top); }
  void notify_input(view* v, int32_t reason);
  void filter_through_changing(view* v, int32_t reason, tool::ustring& text);
  bool send_changing(view* v, int32_t reason);
  bool select_chars(view* v, int32_t start, int32_t end);
  virtual bool spellcheck_enabled(view* v);
  void schedule_spellcheck(view* v);
  bool run_spellcheck(view* v);
  bool place_caret(view* v, const bookmark& pos, bool keep_anchor);
  bool place_caret_at(view* v, int32_t offset, bool keep_anchor);
  void show_caret(view* v, bool on);

  // Offsets of the shown text.
  int32_t offset_of(const bookmark& pos) const;
  bookmark position_at(int32_t offset) const;
  int32_t caret_offset() const { return offset_of(caret); }
  int32_t anchor_offset() const { return offset_of(anchor); }
  bool is_collapsed() const { return !caret.valid() || !anchor.valid() || caret_offset() == anchor_offset(); }

  tool::chars class_name() const override { return tool::chars("html::behavior::textarea_ctl"); }

 protected:
  ~textarea_ctl() override = default;
  // Shown offsets and offsets of the editable text differ only for a
  // password with surrogate pairs.
  virtual int32_t buffer_offset(int32_t shown) const { return shown; }
  virtual int32_t shown_offset(int32_t buffer) const { return buffer; }
  bool editable(view* v) { return owner && is_editable(v, owner); }
  void caret_into_view(view* v);
  void revert_record(view* v, e_state& record);
  bool can_merge_record(int32_t kind, int32_t start, int32_t end);
  // Undo groups: two records pushed inside one become one step.
  tool::handle<e_state> open_group() const { return undo_top; }
  void close_group(const tool::handle<e_state>& opened);
  bool normalise_content(view* v);
  // The attach steps the three boxes share: preserved white space (else
  // the message and a refusal), the content's shape, a text block.
  bool attach_text_block(view* v, html::element* el, const char* refusal);
  bool line_step(view* v, bookmark& pos, bool down);
  bool line_edge(view* v, bookmark& pos, bool end);
  // The line edge `found` for a caret at offset `at`, as a caret position.
  bool edge_from(const bookmark& found, int32_t at, bool end, bookmark& pos);
  void drag_selection(view* v);
  // Set when a drag from this element was dropped into it as a move: the
  // drop moved the text already.
  bool moved_by_own_drop = false;
  // Puts one "replacement" item per suggestion for the misspelled word at
  // the caret, then a separator, at the top of the menu.
  void add_suggestions(view* v, html::element* menu);

  int32_t pending_composition_ = 0;
  // The text after a splice point while the splice runs, kept for its room.
  tool::array<char16_t> splice_tail_;
};

class edit_ctl : public textarea_ctl {
 public:
  bool standalone = false;
  tool::string name() const override { return tool::string("edit"); }
  const vom_passport_t* om_describe() const override;
  int32_t control_type() const override { return 2; }
  bool attach(view* v, html::element* el) override;
  bool intrinsic_width(view* v, html::element* el, int32_t& out) override;
  bool intrinsic_height(view* v, html::element* el, int32_t width, int32_t& out) override;
  bool on_mouse(view* v, html::element* el, event& evt) override;
  bool on_focus(view* v, html::element* el, event& evt) override;
  bool on_script_call(view* v, html::element* el, method_params& params) override;
  bool is_standalone() const override { return standalone; }
  bool is_multiline() const override { return false; }
  tool::ustring text_buffer(view* v) override;
  bool spellcheck_enabled(view* v) override;

  tool::chars class_name() const override { return tool::chars("html::behavior::edit_ctl"); }

 protected:
  ~edit_ctl() override = default;
};

class password_ctl : public edit_ctl {
 public:
  tool::ustring password_text;
  tool::string name() const override { return tool::string("password"); }
  int32_t control_type() const override { return 13; }
  bool attach(view* v, html::element* el) override;
  bool get_value(view* v, html::element* el, tool::value& out) override;
  bool value_as_text(view* v, html::element* el, tool::ustring& out) override;
  bool can_copy_text() const override { return false; }
  tool::ustring text_buffer(view* v) override;
  tool::wchars buffer_chars(view* v) override;
  void store_buffer(view* v, const tool::ustring& text) override;
  bool splice_buffer(view* v, int32_t from, int32_t to, tool::wchars insert) override;
  void on_text_changed(view* v) override;
  bool cut(view* v) override;
  bool can_cut(view*) override { return false; }
  bool copy(view* v) override;
  bool can_copy(view*) override { return false; }
  bool spellcheck_enabled(view*) override { return false; }
  // The mask character: the first unit of "password-char", else U+25CF.
  char16_t mask_char(view* v);
  void rebuild_mask(view* v);

  tool::chars class_name() const override { return tool::chars("html::behavior::password_ctl"); }

 protected:
  ~password_ctl() override = default;
  int32_t buffer_offset(int32_t shown) const override;
  int32_t shown_offset(int32_t buffer) const override;
};

// Registers "textarea", then "edit" and "password".
void register_textarea_behavior();

}  // namespace html::behavior
