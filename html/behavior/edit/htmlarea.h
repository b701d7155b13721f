#pragma once
// The HTML editing area: selection and navigation over a whole element
// tree. Alone it is "selectable": read-only content in which the user
// selects text and elements with the mouse and the keyboard, copies,
// selects all and drags the selection out. Navigation keys become the
// "navigate:" commands and come back through on_command.

#include <cstdint>

#include "html/dom/clipboard_data.h"
#include "html/dom/ctl.h"
#include "html/dom/selection_ctx.h"

namespace html {
class node;
class view;
namespace commands {
enum class navigation : int8_t;
}  // namespace commands
}  // namespace html

namespace html::behavior {

// What editing operations reach of an editor: its root, caret and anchor,
// the container of a position, stepping and selecting.
class editing_ctx : public virtual tool::resource {
 public:
  html::element* root = nullptr;  // borrowed: cleared at detach
  int32_t fade_level = 0;
  int32_t mouse_state = 255;

  virtual html::element* root_of() { return root; }
  // The nearest formatting-context container inside the root, else the root.
  virtual html::element* container_of_node(view* v, node* n);
  virtual html::element* container_of(view* v, const bookmark& pos);
  virtual bool select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) = 0;
  // A navigation step of the root (element::advance_within).
  virtual bool advance(view* v, bookmark& pos, int32_t step);
  virtual bookmark caret_position() = 0;
  virtual bookmark anchor_position() = 0;
  // Told after characters of a text or children of an element were added or
  // removed; the editors of this engine track nothing here.
  virtual void on_content_inserted(node*, int32_t /*start*/, int32_t /*count*/) {}
  virtual void on_content_removed(node*, int32_t /*start*/, int32_t /*count*/) {}
  virtual void on_node_hook(node*, html::element*) {}
  virtual void on_element_hook(node*, html::element*) {}

 protected:
  ~editing_ctx() override = default;
};

class htmlarea_ctl : public ctl, public selection_ctx, public editing_ctx {
 public:
  // Steps of the navigation commands (element::caret_step plus the line
  // edges, which the area finds from the caret's line).
  enum : int32_t { STEP_LINE_START = -8, STEP_LINE_END = -9 };

  htmlarea_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_TIMER | HANDLE_BEHAVIOR_EVENT |
                       HANDLE_METHOD_CALL | HANDLE_OBJECT_MODEL | HANDLE_DRAW) {}

  tool::string name() const override { return tool::string("selectable"); }
  int32_t control_type() const override { return 12; }
  bool attach(view* v, html::element* el) override;
  void detach(view* v, html::element* el) override;
  bool is_readonly(view*, html::element*) const override { return true; }
  // The area takes the focus (and so the keys) whatever element carries
  // it, unless it has a "disabled" attribute: a press focuses it.
  bool is_focusable(const html::element* el) const override;
  bool is_atomic(const html::element*) const override { return false; }
  selection_ctx* as_selection_ctx() override { return this; }
  bool on_method_call(view*, html::element*, method_params& params) override { return params.id == 0; }
  bool on_timer(view* v, html::element* el, uint64_t key, int32_t kind) override;
  bool draw_content(view* v, gool::graphics* g, html::element* el, const gool::rect& r, gool::point at) override;
  bool caret_box(view* v, html::element* el, gool::rect& out) override;

  bool on_key(view* v, html::element* el, event& evt) override;
  bool on_mouse(view* v, html::element* el, event& evt) override;
  bool on_focus(view* v, html::element* el, event& evt) override;
  bool on_command(view* v, html::element* el, event& evt) override;
  bool on_behavior_event(view* v, html::element* el, event& evt) override;

  // The selection's colours and caret.
  gool::argb selection_back_color(view* v) override;
  gool::argb selection_back_color_inactive(view* v) override;
  gool::argb selection_text_color(view* v) override;
  gool::argb caret_color(view* v) override;
  bool editable_root_test(node* n) override;
  bool draw_caret(view* v, gool::graphics* g, const gool::rect& r) override;
  bool select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) override;
  html::element* root_element() override { return root; }
  bookmark caret_position() override { return caret; }
  bookmark anchor_position() override { return anchor; }

  virtual bool on_keydown(view* v, html::element* el, event& evt);
  virtual bool on_keypress(view*, html::element*, event&) { return false; }
  virtual bool on_composition(view*, html::element*, event&) { return false; }
  virtual bool on_composition_end(view*, html::element*, event&) { return false; }
  virtual bool select_all(view* v);
  virtual bool can_copy(view* v);
  virtual bool copy(view* v);
  virtual void show_caret(view* v, bool on);
  virtual void refresh_selection(view* v, int32_t margin = 0);
  virtual bool move_by_step(view* v, int32_t step, bool keep_anchor);
  virtual bool caret_into_view(view* v, const bookmark& pos, int32_t mode);
  // caret_into_view for a caret rectangle already measured (view coordinates).
  bool caret_rect_into_view(view* v, const gool::rect& r, int32_t mode);
  virtual bool drag_selection(view* v, html::element* el, event& evt);

  // One navigation step from `pos` inside the root; false (unchanged)
  // when there is none that way.
  bool step_position(view* v, bookmark& pos, int32_t step);
  // The selection as text ("\r\n" line ends) and as HTML (UTF-8).
  tool::ustring selection_as_text(view* v);
  tool::string selection_as_html(view* v);
  // The selection as clipboard or drag payload: its text, then its markup.
  tool::handle<clipboard::data> selection_payload(view* v);

  tool::chars class_name() const override { return tool::chars("html::behavior::htmlarea_ctl"); }

 protected:
  ~htmlarea_ctl() override = default;
  bookmark position_at_point(view* v, gool::point view_point);
  bool run_navigation(view* v, commands::navigation command, bool extend);
  html::element* selection_block(const bookmark& a, const bookmark& b) const;
};

// Registers "selectable".
void register_htmlarea_behavior();

}  // namespace html::behavior
