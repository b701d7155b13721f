#pragma once
// The element node: tag, attributes, UI state, children, style and layout
// records. Documents and the block classes derive from it.
//
// Re-typing in place: the layout engine does not change the element's C++
// class. An element keeps a layout class code (plain or one of the layout
// kinds) that `retype` changes; identity, handles, uid and script object
// stay as they are.

#include <cstdint>
#include <functional>
#include <memory>

#include "html/dom/attribute_list.h"
#include "html/dom/holders.h"
#include "html/dom/id_value_list.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "gool/affine_mtx.h"
#include "gool/geom.h"
#include "tool/value.h"

namespace html {

class ctl;
class element;
class iwindow;
class request;
struct method_params;
class style_set_holder;
struct page_range;
class selection_ctx;

// The generated-content record: the pseudo-element elements of an element
// and its content node.
class css_content : public tool::resource {
 public:
  tool::handle<element> before;
  tool::handle<element> after;
  tool::handle<element> marker;
  tool::handle<element> shade;
  tool::handle<node> content;

 protected:
  ~css_content() override;
};

// One declaration made from presentational attributes.
struct attribute_declaration {
  int32_t property = 0;
  tool::value value;
  // The value is the attribute's text (an SVG presentation attribute), to
  // be read with the property's own syntax.
  bool is_text = false;
};
using attribute_declarations = tool::array<attribute_declaration>;

// Per-element values that most elements never set, kept out of the element
// so that every element stays small. An element makes its record on the
// first write (`element::ensure_rare`); readers see a shared empty one.
struct element_rare {
  tool::ustring lang_cache;
  tool::ustring theme_cache;
  tool::weak_handle<element> positioned_ancestor;
  // Where the element last went in its positioned ancestor's list: a hint
  // the list checks before searching (appends keep it exact).
  int32_t positioned_hint = -1;
  tool::weak_handle<element> owner_element;
  tool::handle<tool::resource> runtime_style;
  tool::handle<tool::resource> animations;
  tool::handle<tool::resource> placement;
  tool::handle<tool::resource> event_handlers;
  tool::array<tool::handle<tool::resource>> holders;
  // Custom properties set on the element itself (script).
  id_value_list variables;
  // Style-supplied attribute values (attr() sources) of the current style.
  id_value_list style_attributes;
  // DRAW_FOREGROUND_HOOK, DRAW_OUTLINE_HOOK.
  uint32_t draw_hooks = 0;
  // The runtime size override a script or behavior sets: each side that is
  // set (not layout_data::unset) wins over the style's size.
  int32_t runtime_width = layout_data::unset;
  int32_t runtime_height = layout_data::unset;

  // From the small-block pools: layout and language lookups make records
  // for many elements of a page at once.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
};

// An element's scroll metrics (the view's scrollbars read them).
struct scroll_info {
  gool::point pos;   // the scroll position
  gool::size page;   // the visible part
  gool::rect content;  // the scrollable content
};

// Bits of the element flag word (`element::flags`), every one of them:
// each bit has one meaning, so a new flag takes a bit that is free here.
enum : uint32_t {
  EF_NO_STYLE_SHARING = 0x1,
  EF_STATE_SYNCED = 0x2,
  EF_INHERITED_CACHED = 0x4,
  EF_PARENT_READONLY = 0x8,
  EF_PARENT_DISABLED = 0x10,
  // 0x20 is free.
  EF_DEFERRABLE_LAYOUT = 0x40,  // a scrolling element may defer its layout
  EF_INDEXES_CURRENT = 0x80,
  EF_INDEX_MASK = 0x84,  // cleared by every change of the child array
  EF_WINDOWED = 0x100,   // shown in a window of its own
  EF_SCRIPT_RUN = 0x200,  // a script element whose script ran (or was tried)
  EF_BUTTON_LIKE = 0x400,  // kept by the button family; ends an editor's editable run
  EF_MADE_MARKER = 0x800,  // a ::marker or shade element the engine made, not a style pseudo
  EF_STYLE_DIRTY = 0x1000,
  EF_LAYOUT_VALID = 0x2000,
  EF_HIDDEN_FROM_LAYOUT = 0x4000,  // its host hides it: text layout and painting pass it over
  EF_IMPLIED = 0x8000,  // made by the parser for a missing tag; serialised as its children
  EF_DEFERRED_LAYOUT = 0x10000,
  EF_MANAGED_CHILDREN = 0x20000,  // also marks an engine-made detached root
  EF_SIZE_LISTENER = 0x40000,  // a "sizechange" listener is subscribed
  // Its own bare text is laid out only while it is :expanded (a closed
  // details shows its summary alone); set by its behavior.
  EF_TEXT_WHEN_EXPANDED = 0x80000,
  // Kept with the indexes: none of the children is an element. Trusted
  // only while EF_INDEXES_CURRENT is set.
  EF_NO_ELEMENT_CHILDREN = 0x100000,
  EF_VISUAL_STATE_LISTENER = 0x200000,  // a "visualstatechange" listener is subscribed
  EF_SIZE_NOTIFY_QUEUED = 0x400000,
  EF_LAYOUT_FOR_VIEW = 0x800000,  // the layout record was set up for the current view
  EF_IN_LAYOUT_SETUP = 0x1000000,  // re-entry guard of layout set-up
  EF_RESOLVING_STYLE = 0x2000000,
  EF_UNLOADING = 0x4000000,
  EF_LETTER_SPACING = 0x8000000,  // its style, or a child's, sets letter spacing
  EF_BEHAVIORS_UPDATING = 0x10000000,
  EF_STYLE_ATTRIBUTE_CHANGED = 0x20000000,
  // The view's background and content drawing hooks are asked for it.
  EF_DRAW_BACKGROUND_HOOK = 0x40000000,
  EF_DRAW_CONTENT_HOOK = 0x80000000,
};

// Bits of `element_rare::draw_hooks`: the view's foreground and outline
// drawing hooks are asked for the element.
enum : uint32_t { DRAW_FOREGROUND_HOOK = 0x1, DRAW_OUTLINE_HOOK = 0x2 };

// Bits of `element::restyle_flags`, written by the selector matcher.
enum : uint32_t {
  // A structural test (nth, of-type, only-child, a sibling combinator)
  // matched against the element: child list changes restyle it.
  RF_STRUCTURE_DEPENDENT = 0x1,
  // A sibling combinator tested this element for a later sibling: its
  // changes restyle the later structure-dependent siblings.
  RF_NEXT_SIBLING_DEPENDENT = 0x2,
  // Some child is structure-dependent: child-list changes of this element
  // look through its children for them (else appends would scan every
  // child each time).
  RF_HAS_STRUCTURE_DEPENDENT_CHILD = 0x4,
  // A test of the element's children (has-child-of-type) was made
  // against it: elements below it take no style from below a sibling.
  RF_CONTENT_TESTED = 0x8,
};

class element : public node {
 public:
  // The layout kinds (the `flow` codes that choose the class); plain is an
  // element without layout of its own and answers kind 14 like null_layout.
  enum class layout_class : uint8_t {
    block = 0,
    block_vertical = 1,
    horizontal = 2,
    horizontal_wrap = 3,
    vertical_wrap = 4,
    grid = 5,
    table = 7,
    table_fixed = 8,
    stack = 9,
    text_block = 10,
    table_row = 11,
    table_body = 12,
    columns = 13,
    null_layout = 14,
    image = 15,
    svg = 16,
    svg_element = 17,
    plain = 255,
  };

  static tool::handle<element> create(int32_t tag);
  // An engine-made element (flag 0x20000, child index -2) of the tag; the
  // reserved tags -1 and -2 become 0.
  static tool::handle<element> create_synthetic(int32_t tag);
  static const void* type_tag() { return &element_tag; }
  const void* type_id() const override { return &element_tag; }
  bool is_of_type(const void* t) const override { return t == &element_tag || node::is_of_type(t); }

  // The tag with the reserved ids read as 0.
  int32_t tag_id() const { return effective_name_id(tag); }
  // Changes the layout class in place: the theme cache is emptied and the
  // positioned ancestor cleared; a text block gets a valid layout, other
  // layout classes a block record when they have none.
  void retype(layout_class to);
  layout_class get_layout_class() const { return layout_class_; }
  virtual int32_t layout_kind() const;
  virtual bool is_block() const;
  virtual bool is_text_block() const { return layout_class_ == layout_class::text_block; }
  // A block container: blocks, text blocks and the document.
  virtual bool has_own_layout() const { return is_block() || is_text_block(); }

  // node
  int32_t node_type() const override { return NODE_ELEMENT; }
  tool::ustring node_name() const override;
  // "Element(div#a.x.y)": the tag, the id and each class word.
  tool::ustring debug_name() const override;
  // The same without the "Element(" frame.
  tool::ustring short_debug_name() const;
  bool is_element() const override { return true; }
  bool has_children() const override { return !children.is_empty(); }
  tool::ustring text_content() const override;
  bool set_text_content(tool::wchars text, view* v) override;
  node* first_child() const override { return children.is_empty() ? nullptr : children.first().ptr(); }
  node* last_child() const override { return children.is_empty() ? nullptr : children.last().ptr(); }
  void set_parent(element* parent, int32_t index) override;
  node* find_by_uid(int32_t uid) override;
  element* find_element_by_uid(int32_t uid);
  tool::handle<node> clone() const override { return tool::handle<node>(clone_element(true, true).ptr()); }
  void detach_from(element* el) override;
  void clear_owner() override;
  bool is_descendant_of(const node* ancestor, bool include_self) const override;
  bool remove(bool detach, view* v) override;
  bool visit_children(const visitor& fn) override;
  void unload(view* v) override;
  void append_text(tool::ustring& buffer) const override;
  bookmark start_position() const override { return bookmark(const_cast<element*>(this), 0, false); }
  bookmark end_position() const override;
  bool next_position(bookmark& bm, char16_t* passed) const override;
  bool prev_position(bookmark& bm, char16_t* passed) const override;
  // The end position is (max(child count - 1, 0), after): an empty element
  // has a start and an end.
  bool is_end_position(const bookmark& bm) const override {
    return bm.linear_pos() >= (children.is_empty() ? 1 : children.length());
  }
  int32_t clamp_position(bookmark& bm) const override;
  void normalize_position(bookmark& bm) const override;
  tool::handle<node> split_at(view* v, int32_t offset, bool force) override;
  // Splits at a child position: the children from there on move to a new
  // sibling element inserted after this one. Null when the position is not
  // inside (and not after) the children.
  tool::handle<element> split_at_position(view* v, int32_t index, bool after);
  int32_t merge_with_next(view* v) override;

  // Navigation.
  element* first_element_child();
  element* last_element_child();
  element* element_child_after(const node* child);
  element* element_child_before(const node* child);
  element* next_element_sibling();
  element* prev_element_sibling();
  node* first_significant_child() const;
  node* last_significant_child() const;
  int32_t element_index();
  int32_t element_child_count();
  element* nth_element_child(int32_t n);
  // Brings the node and element indexes of the children up to date.
  void update_child_indexes();
  element* owner_or_parent(view* v);
  // The same walk as is_descendant_of along owner_or_parent links.
  bool is_logical_descendant_of(view* v, const element* ancestor, bool include_self);
  // The element's nodes in painting order: ::before, its `content` text or
  // else its children, ::after, ::marker.
  void nodes_with_generated(tool::array<tool::handle<node>>& out) const;
  node* first_rendered_node() const;
  node* last_rendered_node() const;
  bool visit_rendered_nodes(const visitor& fn) const;
  // Siblings in the layout parent's flow.
  element* next_layout_sibling();
  element* prev_layout_sibling();
  // Table rows override this; other elements ask their parent.
  virtual element* owning_table();
  // A copy for editing: text blocks give an empty copy an empty text child.
  tool::handle<element> clone_for_editing(bool deep, bool with_attributes) const;
  virtual document* outer_document() const;
  element* owner_element() const { return rare().owner_element.ptr(); }
  bool set_owner_element(element* el);

  // Mutation.
  void append_child(node* n, view* v);
  // The same, the child array taking the caller's reference over (no count
  // operation: the parser's and other builders' way).
  void append_child(tool::handle<node>&& n, view* v);
  bool append_nodes(tool::slice<tool::handle<node>> nodes, view* v);
  void insert_child(int32_t index, node* n, view* v);
  bool insert_nodes(int32_t index, tool::slice<tool::handle<node>> nodes, view* v);
  void remove_children(int32_t start, int32_t end, view* v);
  bool remove_child(node* child, bool detach, view* v);
  void unlink_child(node* child);
  void replace_child(node* old_child, node* new_node, view* v);
  void children_changed(view* v, uint32_t relayout_flags, bool notify);
  void unload_children(view* v);
  tool::handle<element> clone_element(bool deep, bool with_attributes) const;
  void copy_children_from(view* v, const element* source);
  // The nodes the element lays out: ::before, the content (or children),
  // ::after; display:contents children are flattened.
  void collect_layout_children(view* v, tool::array<tool::handle<node>>& out);
  void leave_view(view* v, bool removed);

  // Layout state (the layout engine drives these).
  virtual void drop_layout(view* v = nullptr);
  // Painting keeps a cached content layer per element: a repaint of `el`
  // below this element releases it and sets `*dropped` (then the whole
  // window repaints). No cache, nothing to drop, by default.
  virtual void drop_cached_layer(view*, element* /*el*/, bool* /*dropped*/) {}
  // Whether a runtime size override is in force (either side set).
  bool has_runtime_size() const {
    const element_rare& r = rare();
    return r.runtime_width != layout_data::unset || r.runtime_height != layout_data::unset;
  }
  // Sets the runtime size override (layout_data::unset clears a side) and
  // drops the layout of the element and its layout ancestors, so the next
  // layout pass sizes them again; asks the view for a relayout.
  void set_runtime_size(view* v, int32_t width, int32_t height);
  // Marks the layout stale; `force` also when it is already stale. The
  // layout engine overrides these; the bodies here only forward to the view.
  virtual void invalidate_layout(view* v, bool force) {
    (void)force;
    flags &= ~EF_LAYOUT_VALID;
    if (v) v->request_relayout(this, 0);
  }
  // Drops a positioned descendant from this container's list of them (the
  // layout record's).
  virtual void remove_positioned(element* descendant);
  // One step of bringing the scrollbars in line with the style's
  // scrollbar styles; the layout engine's (nothing here).
  virtual void update_scrollbars_step(view* v) { (void)v; }
  // Told after the horizontal or the vertical scrollbar came, went or
  // changed the room for the content and the element was laid out again
  // for it; nothing here.
  virtual void on_hscrollbar_changed(view* v) { (void)v; }
  virtual void on_vscrollbar_changed(view* v) { (void)v; }
  // Asks the view to lay the element out again. A text block is also
  // repainted and restyled; an inline one lies in its layout parent's
  // lines, so the parent is asked first.
  virtual void request_relayout(view* v);
  // Queues an update of `kind` (the view's update kinds).
  void request_update(view* v, int32_t kind) {
    if (v) v->add_to_update(this, kind);
  }
  // Repaints the element's area through the view (the ink and border
  // boxes of its nearest sized block); nothing for a detached element.
  virtual void refresh_area(view* v) {
    if (v && is_attached()) v->refresh_element_area(this, gool::rect());
  }
  // The element whose layout holds this one in its flow.
  // The element whose layout places this one: the view's root for
  // view-owned elements, the document for fixed ones, the positioned
  // ancestor for absolute ones, else the layout parent (inline parents in
  // text blocks passed over, floats in their formatting root).
  virtual element* containing_block(view* v);
  // The sibling whose style `child` may share: by default the previous
  // element sibling.
  virtual element* style_share_candidate(element* child) {
    if (!child || child->parent_element() != this) return nullptr;
    // A table row offers the cell above, which its record knows.
    if (layout_class_ == layout_class::table_row) return layout_record()->style_share_candidate(*this, *child);
    return child->prev_element_sibling();
  }
  // The style the element's own inherits from: the parent's used style,
  // else (no parent) the view's default style, else the null style.
  virtual style* parent_style(view* v);
  // Whether the element shows in the view (displayed, not hidden).
  virtual bool is_visible_in(view*) const { return !used_style.is_null() && used_style->box.is_visible(); }
  // Returns the element and its generated elements to the unresolved
  // state, except while a resolution is in progress.
  void drop_style();
  void register_with_view(view* v);
  // Every element of the subtree that holds a style (every one with
  // `force`) leaves the view: style dropped, hover, focus and capture moved.
  void detach_subtree_from_view(view* v, bool force);
  void on_view_detach(view* v);
  // The element's layout record: the shared empty one until it has its own.
  layout_data* layout_record() const { return layout_ ? layout_.ptr() : layout_data::empty_instance(); }
  void set_layout_record(layout_data* ld) {
    layout_data::geometry_changed();
    layout_ = ld == layout_data::empty_instance() ? nullptr : ld;
  }
  // The same for a record just made, which no one else holds yet: its
  // first reference is taken without a locked add.
  void set_new_layout_record(layout_data* made) {
    layout_data::geometry_changed();
    made->take_first_reference();
    layout_ = tool::handle<layout_data>::adopt(made);
  }
  // The used style; resolved through the installed resolver on the first
  // ask (out of line), the null style while unloading or without one.
  style* used_style_of(view* v) const { return used_style.is_null() ? resolve_used_style(v) : used_style.ptr(); }
  void set_used_style(style* s) {
    layout_data::geometry_changed();
    used_style = s ? s : style::null_style();
  }
  // Whether a style rule tested any of the state bits on this element.
  bool style_depends_on_state(uint32_t low, uint32_t high) const {
    return (state_used_by_styles.low & low) || (state_used_by_styles.high & high);
  }
  // After a change of this element: when sibling selectors tested it, the
  // later siblings whose styles depend on structure are restyled.
  void restyle_dependent_siblings(view* v);
  // After a change of the child list: children (of the first `end` nodes)
  // whose styles depend on their position are restyled.
  void restyle_structure_dependent_children(view* v, int32_t end = INT32_MAX);
  // Marks the element structure-dependent, and its parent as having such a
  // child.
  void mark_structure_dependent();

  // UI state changes with their consequences: exclusive pairs, checked
  // siblings, repaint and restyle, disabled and read-only propagation. The
  // view is reached through its virtual members. Setting answers true at
  // once when a requested bit is already set; both answer false outside a
  // document (the bits change all the same).
  bool set_state(view* v, uint32_t low, uint32_t high = 0);
  bool clear_state(view* v, uint32_t low, uint32_t high = 0);
  // The embedding API's and the script layer's entry: focus becomes a focus
  // move, checked changes are offered to the behaviors up the layout chain.
  bool set_state_via_behaviors(view* v, uint32_t low, uint32_t high = 0);
  bool clear_state_via_behaviors(view* v, uint32_t low, uint32_t high = 0);
  bool set_focus_state(view* v, bool from_keyboard);
  bool clear_focus_state(view* v);
  // The lowest element whose whole logical chain up to the root is enabled;
  // null when the root is disabled.
  static element* first_enabled_in_chain(view* v, element* el);
  // Whether arrow keys stay with this element rather than a scrolling
  // ancestor.
  bool can_take_focus(view* v);

  // State.
  ui_state effective_state();
  void sync_state_from_attributes();
  bool is_editable();
  bool state_readonly() { return effective_state().has_low(STATE_READONLY); }
  int32_t tab_index();
  bool focus_tab_index(view* v);
  bool is_empty();
  static uint32_t pseudo_element_flag(int32_t tag);
  int32_t pseudo_element_tag() const { return pseudo_element_flag(tag_id()) ? tag_id() : 0; }
  // The control type of the element's behavior (0 without one).
  virtual int32_t control_type() const;

  // Behaviors. The chain is the dispatch order; every walk holds the
  // behavior it calls, so a behavior may leave the chain from inside a call.
  // Creates a behavior by name through the view and attaches it; a refused
  // one is detached again (and reported for a visible element).
  void attach_behavior(view* v, tool::chars name);
  // Links at the tail and answers the behavior's attach; an already linked
  // behavior changes nothing (false).
  bool append_behavior(view* v, ctl* behavior);
  // Unlink, then detach: the first behavior of that name that is not kept.
  bool detach_behavior_named(view* v, tool::chars name);
  bool detach_behavior(view* v, ctl* behavior);
  // Empties the chain, then detaches each former member in chain order.
  void detach_all_behaviors(view* v);
  // Names of the attached behaviors in chain order; internal ones (empty,
  // or beginning with a blank) are left out.
  void behavior_names(tool::array<tool::string>& out) const;
  ctl* find_behavior(tool::chars name) const;
  ctl* find_behavior_of_type(int32_t control_type) const;
  // The selection of the nearest editing behavior on the way up, or null.
  selection_ctx* nearest_selection_context() const;
  // The caret rectangle a behavior answers (relative to this element).
  bool behaviors_caret_box(view* v, gool::rect& out);
  bool has_editing_behavior(int32_t argument);
  // Offers a method call along the chain; an unhandled click (id 0) moves
  // the focus to a focusable element. True when a behavior handled it.
  bool call_behavior_method(view* v, method_params& params);
  // Brings the chain in line with a new blank-separated behavior list
  // (empty or "none": no listed behaviors), then tells the view.
  void update_behaviors(view* v, tool::chars old_list, tool::chars new_list);

  // Holders of rarely used per-element values.
  void set_line_no(int32_t line);
  // 0x80000000 when the element has none (made by script).
  int32_t line_no() const;
  void hold_value(const tool::value& v);
  // Moves the last held value out and drops every value holder; false when
  // none is held.
  bool take_held_value(tool::value& out);
  void set_sequential_id(tool::chars id);
  tool::ustring sequential_id() const;
  void set_html_held(tool::resource* r);
  bool html_held(tool::handle<tool::resource>& out) const;
  // The "styleset" attribute ("url#name", "!important" suffix) as the
  // element's own style set.
  void apply_styleset_attribute(document* doc);
  // The element's own style set, replacing an inherited one.
  style_set_holder* set_style_set(tool::chars name, tool::chars url, int32_t value);
  // The element's own style set, else the nearest ancestor's (cached on the
  // element); null when none.
  style_set_holder* style_set();

  // Attributes.
  tool::ustring get_id() const { return attributes.get(ATTR_ID); }
  tool::ustring get_class() const { return attributes.get(ATTR_CLASS); }
  bool has_class(tool::wchars name) const;
  bool has_both_classes(tool::wchars a, tool::wchars b) const { return has_class(a) && has_class(b); }
  tool::ustring get_lang(view* v) override;
  tool::ustring get_theme(view* v) override;
  bool set_attribute(int32_t id, tool::wchars value, view* v);
  bool remove_attribute(int32_t id, view* v);
  bool set_attributes(const attribute_list& list, view* v);
  virtual bool on_attribute_changed(int32_t id, tool::wchars value);
  virtual bool on_attribute_removed(int32_t id, tool::wchars old_value);
  void on_lang_changed(view* v);
  void on_theme_changed(view* v);
  void on_context_changed(view* v);
  // Geometry attributes ("width", "height", "x", "y").
  static bool is_structural_state(int32_t id);
  // Whether style rules depend on the attribute; set when the dependency
  // needs a re-layout.
  virtual bool match_state_selector(int32_t id, bool& relayout) const;
  // Whether generated content here or below reads the attribute through
  // attr() or parent-attr().
  bool content_uses_attribute(int32_t id) const;
  void apply_attribute_styles(attribute_declarations& out, document* doc);
  static tool::ustring eval_attr_function(element* el, const tool::value& v);
  // Settings read from an attribute, else from the value the computed style
  // supplies under the same name, which may be attr(name) or
  // parent-attr(name) (pseudo-elements ask their owner). A missing bool
  // attribute reads as not found; an empty one is true for bool but falls to
  // the style for integer and string. False when neither gives a value.
  bool get_bool_attr_or_style(tool::chars name, bool& out);
  bool get_int_attr_or_style(tool::chars name, int32_t& out);
  bool get_string_attr_or_style(tool::chars name, tool::string& out);
  // The attribute parsed as a value, as text; false when missing or when it
  // parses to nothing.
  bool get_value_string(int32_t id, tool::string& out) const;
  // The own attribute, else a value the current style supplies for it
  // (attr() and parent-attr() evaluated for this element).
  bool get_attribute_with_style(int32_t id, tool::ustring& out);
  static tool::ustring attr_text(element* el, int32_t id);
  // The live-region setting of "aria-live" (its own or style-supplied):
  // 2 "assertive", 1 "polite", 0 anything else or none.
  int32_t accessible_live_setting(view* v);
  element* view_element() const;  // the element's own view's element link
  view* own_view() const { return get_view(); }

  // Class and tag answers. Layout classes override the virtual ones.
  virtual bool is_svg_root() const { return false; }
  virtual bool is_svg_element() const { return false; }
  virtual bool is_table() const {
    return layout_class_ == layout_class::table || layout_class_ == layout_class::table_fixed;
  }
  virtual bool is_table_body() const { return layout_class_ == layout_class::table_body; }
  virtual bool is_table_row() const { return layout_class_ == layout_class::table_row; }
  virtual bool is_anonymous_text_block() const { return false; }
  virtual bool is_horizontal_block() const { return false; }
  bool is_svg() const;
  bool in_svg() const;
  bool is_table_cell() const;
  bool is_document_body() const;
  bool is_br() const override { return tag_id() == TAG_BR; }
  bool is_atomic() const override;
  bool in_text_block() const;
  // Owned by the view rather than placed by its parent (popups).
  bool is_view_owned() const { return state.has_low(STATE_POPUP); }
  int32_t popup_kind() const;

  // Display answers on the used style for the view.
  bool is_out_of_flow(view* v) const;
  bool is_display_none(view* v) const override;
  bool is_collapsed(view* v) const override;
  bool is_visible(view* v) const override;
  bool is_inline(view* v) const override;
  bool is_inline_block(view* v) const override;
  // With its own layout the ink box in view coordinates, else the node's.
  gool::rect box_rect(view* v) override;
  bool is_inline_level(view* v) const;
  bool is_inline_block_in_own_view() const;
  bool is_block_level(view* v) const;
  bool is_block_box(view* v) const;
  bool is_table_row_display(view* v) const;
  bool is_table_display(view* v) const;
  bool is_inline_table(view* v) const;
  bool is_table_cell_display(view* v) const;
  bool is_visible_opaque(view* v) const;
  bool is_rendered(view* v) const;
  bool is_absolute(view* v) const;
  bool is_relative(view* v) const;
  bool is_fixed(view* v) const;
  bool is_positioned(view* v) const;
  bool has_opposite_offsets(view* v) const;
  // 0 none, 1 left, 2 right, sides exchanged right to left.
  int32_t float_side(view* v) const;
  virtual bool is_formatting_root(view* v) const;
  // The test holds for every element up the layout chain; the walk ends
  // with true at `stop` (unread), at a view-owned element or at the top.
  bool is_visible_chain(view* v, const element* stop) const;
  bool is_rendered_chain(view* v, const element* stop) const;
  bool is_visible_opaque_chain(view* v, const element* stop) const;
  element* closest_layout_ancestor(view* v) const;
  bool is_containing_box(view* v) const;
  // The style's float value: 0 none, 1 left, 2 right.
  static int32_t float_code(const style& s);
  // The element this thread paints now; chain tests of opacity stop there.
  static element* painting_element();
  static void set_painting_element(element* el);

  // Coordinates. Points are pixels; every float result saturates to int32.
  gool::point layout_pos() const;
  virtual gool::point pos_in_parent(view* v);
  virtual gool::point view_pos(view* v);
  gool::point pos_in_container(view* v);
  gool::point screen_pos(view* v);
  gool::point pos_relative_to(view* v, element* other);
  gool::point relative_offset(view* v, element* container);
  // Adds the element's placement up to the view to `m`.
  void view_transform(view* v, gool::affine_mtx& m);
  // False, with `p` unchanged, when the transform up to the view cannot be
  // inverted (a scale of 0): nothing of the element can be hit then.
  [[nodiscard]] bool view_to_local(view* v, gool::point& p);
  gool::point local_to_view(view* v, gool::point p);
  // The element's own transform (about its transform origin); false when
  // it has none.
  bool own_transform(view* v, gool::affine_mtx& m) const;
  gool::point transform_point(view* v, gool::point p) const;
  [[nodiscard]] bool untransform_point(view* v, gool::point& p) const;
  gool::rect transform_rect(view* v, const gool::rect& r) const;
  gool::point unscroll_point(gool::point p) const;
  gool::point scroll_offset() const;
  gool::point scroll_origin() const;
  bool has_hscrollbar() const;
  bool has_vscrollbar() const;
  element* float_context_owner(view* v);
  element* offset_parent(view* v);
  // The box against which the element is placed when positioned; with
  // `refresh` the answer is stored and the boxes' lists are brought in line.
  element* find_positioned_ancestor(view* v, bool refresh);
  // Scrolling, the one writer of the stored position. A position (in
  // scroll_offset's terms) goes to the axis's scrollbar when it has one
  // that rules the offset, else to the stored offset; the area is
  // repainted. False without a scrolling layout record.
  bool scroll_to(view* v, int32_t x, int32_t y, int32_t x_mode, int32_t y_mode);
  bool scroll_to_x(view* v, int32_t x, int32_t mode);
  bool scroll_to_y(view* v, int32_t y, int32_t mode);
  // Whether the axis scrolls (a scrollbar, or a scrolling overflow) and the
  // page is smaller than the content there.
  bool can_scroll_x(view* v, const gool::size& page, const gool::rect& content) const;
  bool can_scroll_y(view* v, const gool::size& page, const gool::rect& content) const;
  // Wheel and gesture deltas: the behaviors first, else each non-zero axis
  // scrolls smoothly through the view (at once when the view does not
  // animate). True when something scrolled or a behavior took them.
  bool scroll_by(view* v, float dx, float dy, int32_t mode);
  // Brings a scroll position back into range for a page over the content:
  // flags 1 above the top, 2 below the last position, 4 left of the start,
  // 8 right of the end, offered to the behaviors until one handles them.
  // Returns the flags (0 when in range).
  uint32_t check_scroll_overrun(view* v, gool::point& pos, const gool::size& page, const gool::rect& content);
  // The same for the element's current position, page and content
  // (get_scroll_info); `pos` receives the position, brought into range.
  uint32_t check_scroll_overrun(view* v, gool::point& pos);
  bool overscroll_contained_x(view* v, bool flag) const;
  bool overscroll_contained_y(view* v, bool flag) const;

  // Boxes. Coordinate spaces of content_box: 0 the element itself, 1 the
  // content position, 2 layout_pos, 3 pos_in_parent, 4 view_pos,
  // 5 screen_pos, 6 pos_in_container.
  enum coordinate_space : int32_t {
    space_self = 0, space_content = 1, space_layout = 2, space_parent = 3,
    space_view = 4, space_screen = 5, space_container = 6
  };
  gool::rect content_box(view* v, int32_t space);
  gool::rect padding_box(view* v, int32_t space);
  gool::rect border_box(view* v, int32_t space);
  gool::rect margin_box(view* v, int32_t space);
  gool::rect content_insets() const;
  gool::rect padding_insets() const;
  gool::rect frame_insets() const;
  gool::rect ink_box(view* v);
  gool::rect shadow_box(view* v);
  gool::rect hit_box(view* v);
  gool::rect hit_insets(view* v);
  gool::rect shadow_insets(view* v);
  gool::rect background_box(view* v);
  gool::rect clip_box(view* v);
  gool::rect inner_area_box(view* v);
  int32_t used_width(view* v, int32_t container_width);
  int32_t min_width(view* v, int32_t container_width);
  int32_t max_width(view* v, int32_t container_width);
  int32_t min_height(view* v, int32_t container_height);
  int32_t max_height(view* v, int32_t container_height);
  int32_t declared_width(view* v, bool use_width, int32_t container_width);
  // Intrinsic sizes after the layout is made current; unset reads as 0 and
  // each max-content size is at least its min-content twin.
  int32_t min_content_width(view* v);
  int32_t max_content_width(view* v);
  int32_t min_content_height(view* v);
  int32_t max_content_height(view* v);
  // The width (height) the style asks for, max- and min- limits applied;
  // 0x80000000 (unset) for a share or when nothing is asked. A forced size
  // of the placement record wins.
  int32_t specified_width(view* v, int32_t container_width, int32_t container_height);
  int32_t specified_height(view* v, int32_t container_width, int32_t container_height);
  // The content height used: forced, declared or the content's own.
  int32_t used_height(view* v, int32_t container_width, int32_t container_height);
  // 0 unless `use_height` and the style sets a height; else the used height
  // without a container.
  int32_t declared_height(view* v, bool use_height);
  int32_t outer_extra_width(view* v);
  int32_t outer_extra_height(view* v);
  int32_t inner_extra_width(view* v);
  int32_t inner_extra_height(view* v);

  // Lookups and hit tests.
  element* find_by_id(tool::wchars id, bool include_self, bool skip_detached);
  element* find_by_tag(int32_t tag, bool include_self, bool skip_detached);
  element* find_for_target(tool::wchars text, element* skip);
  element* find_by_id_or_name(tool::wchars text, element* skip, bool with_name);
  // The element under a point given in the element's own space (its
  // content box origin at 0, 0); null when it misses.
  element* element_at(view* v, gool::point p, uint32_t flags);
  // Whether the point (own space) lies in the element's own area.
  bool elements_at(view* v, gool::point p, uint32_t flags);
  bool hit_marker_area(view* v, gool::point p);
  // "p#n.c": the class text as written.
  tool::ustring selector_text() const;

  // Values and text. The value typed from "value" and "as": "string",
  // "integer", "float", "numeric" (exact words), any other word through the
  // variant's parser; text that does not fit stays a string and an empty
  // text is the empty string. False without a "value" attribute.
  bool value_from_attribute(tool::value& out) const;
  // The typed "value", else "key" as a symbol, else (unless `no_text`) the
  // text; false only when nothing applies.
  bool get_value(view* v, tool::value& out, bool no_text);
  // INPUT and OPTION take it as their "value"; others as their text unless
  // `attribute_only` (then false, nothing changed).
  bool set_value(view* v, const tool::value& val, bool attribute_only);
  // The behaviors answer first, then the element itself.
  bool get_value_via_view(view* v, tool::value& out, bool no_text);
  bool set_value_via_view(view* v, const tool::value& val, bool attribute_only);
  tool::ustring get_text_via_behaviors(view* v);
  // Replaces the children with one text node.
  void set_text(view* v, tool::wchars text);
  bool set_text_via_behaviors(view* v, tool::wchars text);
  // Plain text: BR gives "\r\n", an "alt" its text, an atomic element with
  // element children (or none) its "value"; `all` reads every child.
  void append_plain_text(tool::ustring& out, bool all) const;

  // Accessibility. The control type for the view (its style resolved
  // first); names and descriptions come from aria-* attributes, then from
  // labels and the element's own text. False when there is none.
  int32_t control_type_for_view(view* v);
  bool accessible_name(view* v, tool::ustring& out);
  bool accessible_description(view* v, tool::ustring& out);
  bool accessible_value(view* v, tool::ustring& out);
  // Non-blank texts and elements shown in a view (or menus and popups).
  bool accessible_children(tool::array<tool::handle<node>>& out);
  // 1 up, 2 down, 3 left, 4 right, 5 next, 6 previous, 7 first and 8 last
  // child; null when there is none that way.
  node* accessible_navigate(view* v, int32_t direction);
  element* accessible_selection(view* v);

  // Layout state.
  // Makes the layout record current for the view: set up again unless it is
  // valid, measured and set up for this view. Returns the layout kind; 0 at
  // once for an element without layout of its own (in layout set-up).
  int32_t ensure_layout(view* v);
  // The timer that lays a deferred element out, and its period.
  static constexpr uint64_t deferred_layout_timer = 5;
  static constexpr int32_t deferred_layout_delay_ms = 20;
  void set_content_pos(int32_t x, int32_t y);
  void set_content_dim(int32_t width, int32_t height);
  // The content position of a border box (or margin box) placed at (x, y).
  int32_t set_border_box_pos(int32_t x, int32_t y);
  void set_margin_box_pos(int32_t x, int32_t y);
  void set_border_box_dim(int32_t width, int32_t height);
  // Places a table cell at (dx, dy) in its row: collapsed borders count half,
  // rounded toward zero. Other elements shift by (dx, dy). Returns the
  // content y (dy for other elements).
  int32_t place_in_table_row(view* v, int32_t dx, int32_t dy, bool collapsed);
  // The vertical paddings and borders outside the declared height; with
  // collapsed borders the top counts half rounded down, the bottom half
  // rounded up.
  int32_t extra_height_for(view* v, bool collapsed);
  // The content width of a cell whose border box is `width` wide: with
  // collapsed borders the left counts half rounded up, the right half down.
  int32_t content_width_from(view* v, int32_t width, bool collapsed);
  // Records a new content width; a deferrable scrolling element only stores
  // it and lays itself out on a short timer. Returns the content height.
  int32_t set_width(view* v, int32_t width);
  // Lays the element out as a popup for an anchor of the reference size
  // within the screen size (the layout engine's sizing; nothing without one).
  void layout_as_popup(view* v, gool::size reference, gool::size screen);
  // Lays the element out at a content height; returns the content width.
  int32_t set_height(view* v, int32_t height);
  // Ends a deferred layout: lays out again at the current content size,
  // repaints and tells the behaviors (event 149). Always true.
  bool relayout_at_current_size(view* v);
  // Defers the layout of scrolling elements with many children, down to
  // two levels below this one; true when one was marked.
  bool mark_large_scrollables(view* v);
  // Splits the laid-out content into pages `page_height` high, each ended
  // where the boxes and text lines on it ask (page-break-* and whole
  // lines). `out` is emptied first and receives the pages in the element's
  // content coordinates; at most max_pages. Answers the page count.
  static constexpr int32_t max_pages = 1000;
  int32_t paginate(view* v, int32_t page_height, tool::array<page_range>& out);
  // Paints the caret of a selection that holds this element as a whole: a
  // square at the border box's left edge, at its bottom when the caret lies
  // after the element, at its top otherwise, moved by (x, y). Nothing when
  // the element is not the caret's node or the selection is no element.
  void draw_caret(view* v, gool::graphics* g, int32_t x, int32_t y, selection_ctx& selection);
  // Line metrics: the top, bottom and baseline of the first (last) line
  // box in the element's content space, from its text layout or from the
  // first (last) child in line layout that has lines. False when the
  // element scrolls vertically or has no line.
  bool first_line_metrics(view* v, int32_t& top, int32_t& bottom, int32_t& baseline);
  bool last_line_metrics(view* v, int32_t& top, int32_t& bottom, int32_t& baseline);
  // Ascent, descent and height of the element's box as an inline-level box,
  // by its vertical-align value.
  void baseline_metrics(view* v, int32_t& ascent, int32_t& descent, int32_t& height);
  // How far sub (4) and super (5) alignment move the element's baseline,
  // its parents' shifts up to `stop` included; 0 for other alignments.
  int32_t valign_shift(view* v, element* stop);
  // Queues one size notification for the element at a time.
  void notify_size_change(view* v);

  // Caret positions. The position tests hold at the element's own start and
  // end: an atomic element is a valid position there.
  bool is_position_valid(view* v, const bookmark& bm) const override;
  bool is_caret_stop(view* v, const bookmark& bm) const override;
  bool move_caret(view* v, bookmark& bm, int32_t direction) const override;
  using node::first_caret_position;
  using node::last_caret_position;
  // The first (last) caret stop inside the element walking forward from its
  // start (backward from its end); the start (end) when there is none or
  // the element is atomic.
  bookmark first_caret_position(view* v) const;
  bookmark last_caret_position(view* v) const;
  // The first caret stop inside the element from `from` on (from the start
  // when `from` is not inside); the start position when none.
  bookmark next_caret_stop(view* v, const bookmark& from) const;
  // The last caret stop inside the element up to `from` (from the end when
  // `from` is not inside); the end position when none.
  bookmark prev_caret_stop(view* v, const bookmark& from) const;
  // The caret rectangle of a position inside this text block, in its
  // content space (text layout answers); false when none.
  bool caret_rect(view* v, const bookmark& bm, gool::rect& out) const;
  // The caret position under a point given in the element's own space:
  // text blocks answer from their text layout, others pass the point to the
  // block-level element hit below them, else answer their own start (after
  // it when the point lies right of the middle of the hit box).
  bookmark bookmark_at(view* v, gool::point p);
  // Navigation steps of advance_bookmark.
  enum caret_step : int32_t {
    step_line_up = 4, step_line_down = 5,
    step_word_forward = 6, step_word_backward = 7,
    step_char_forward = 8, step_char_backward = 9,
    step_first = 10, step_last = 11,
    step_block_first = 14, step_block_last = 15,
    step_next_stop = 16, step_prev_stop = 17,
    step_next_stop_or_edge = 18, step_prev_stop_or_edge = 19,
  };
  // Moves the bookmark by a navigation step to a caret stop inside the
  // element; false, with `bm` unchanged, when there is none that way.
  virtual bool advance_bookmark(view* v, bookmark& bm, int32_t step);
  // advance_bookmark, keeping the result only when it stays inside `el`.
  static bool advance_within(element* el, view* v, bookmark& bm, int32_t step);

  // Tree helpers. Exchanges the places of two elements (a TR only with a
  // TR, a TD only with a TD). False, changing nothing, for a refused pair,
  // an element and its ancestor or descendant, or a parentless element; an
  // element with itself changes nothing and answers true.
  static bool swap_elements(element* a, element* b, view* v);
  // The number of a list item: the parent's "start" (default 1) less one,
  // plus one per preceding item of the same marker style, or a "value".
  int32_t list_item_number(view* v);
  bool is_paragraph_like() const;
  bool needs_caret_gap(view* v, bool forward);
  // Walks over the children (generated ones included, each once).
  // Language, theme and context changes for every element child.
  void notify_children_lang(view* v);
  void notify_children_theme(view* v);
  void notify_children_context(view* v);
  // Element children still without a style refresh it.
  void restyle_unstyled_children(view* v);
  // Styled, displayed children register with the view and refresh their
  // styles.
  void register_children(view* v);
  // Makes the layout of every descendant current, depth first.
  void ensure_subtree_layout(view* v);
  // Hands the style's script prototype (prototype text or aspect) to the
  // view, then does the same for children that had no style yet. False.
  bool attach_style_prototype(view* v);
  // Every child that is not a document attaches its style's prototype.
  bool attach_children_prototypes(view* v);
  // The element a label stands for: the first match of its "for" selector
  // in the document (under the closest ancestor matching "at" when given);
  // the label itself when there is none.
  element* label_target(view* v);
  // The first child (generated ones included) with that unique id.
  bool child_with_uid(int32_t uid, element*& out) const;

  // Scrolling, images, data arrival and event broadcast.
  // The scrollable area (the content box when the element does not scroll).
  gool::rect content_extent(view* v);
  // From (0, 0) to the larger of the min-content size and the extent.
  gool::rect content_min_box() const;
  // The scroll metrics, the layout made current first; the behaviors may
  // adjust them.
  bool get_scroll_info(view* v, scroll_info& out);
  // Scrolls now when the layout is settled, else after the pending update
  // (a later request of the element replaces an earlier one).
  bool set_scroll_pos(view* v, int32_t x, int32_t y, int32_t mode, int32_t extra);
  // A behavior may scroll the element itself, else the view does.
  bool do_scroll(view* v, int32_t x, int32_t y, int32_t smooth, int32_t extra);
  // The window the view keeps for this (popup) element; null when none.
  iwindow* owned_window(view* v);
  // The nearest element (this one included) with a window of its own and
  // that window; `out` is this element's position in it. Null and `out`
  // unchanged when there is none.
  element* pos_in_window(view* v, gool::point& out, iwindow*& window);
  // Fetches `url` synchronously and parses it as a detached sub-document of
  // this element's document; null when nothing arrived or parsing failed.
  element* load_data(view* v, tool::wchars url, tool::handle<request>& out);
  // An image arrived: repaint when it is the style's background or
  // foreground image, then tell every behavior.
  virtual void on_image_loaded(view* v, gool::image* img);
  // Tells this element and every descendant, in tree order, that `img`
  // arrived (what the document does when one of its images loads).
  void broadcast_image_loaded(view* v, gool::image* img);
  // (URL text, image) for the background and foreground images of this
  // element and then of every descendant, in tree order.
  void for_each_image(view* v, const std::function<void(tool::wchars, gool::image*)>& fn);
  // Requested data arrived: each element from this one up offers it to its
  // behaviors; a plain data request (type 0) nobody consumed and not yet
  // delivered is parsed as markup into the first element that gets it.
  void on_data_arrived(view* v, request* rq);
  // One element's step of on_data_arrived; documents handle their own
  // resources here.
  virtual void data_arrived_step(view* v, request* rq);
  // Calls `fn` for the root first, then each element down to this one.
  void visit_ancestors(const std::function<void(element*)>& fn);
  // Broadcasts an event through the subtree: each element but the target
  // handles it first (its behaviors, then its default; true ends its
  // branch); children, generated ones included, get the event after.
  // Answers true only when this element handled it.
  bool on_event_to_target(view* v, event_behavior& evt);

  // Default handlers per event group: the view's element defaults; the
  // document adds its own.
  virtual bool on_behavior_event_default(view* v, event_behavior& evt);
  virtual bool on_key_default(view* v, event_key& evt);
  virtual bool on_mouse_default(view* v, event_mouse& evt);
  virtual bool on_scroll_default(view* v, event& evt);
  virtual bool on_om_event_default(view* v, event& evt);

  // What scripts read, in device-independent pixels; each makes the layout
  // current first.
  element* metrics_offset_parent(view* v);
  gool::point offset_position(view* v);
  gool::size offset_size(view* v);
  gool::size scroll_size(view* v);
  gool::point client_position(view* v);
  gool::point scroll_position(view* v);
  gool::size client_size(view* v);
  bool set_scroll_position(view* v, gool::point dips);

  int32_t tag = 0;

 private:
  layout_class layout_class_ = layout_class::plain;  // beside the tag: no padding

 public:
  attribute_list attributes;
  ui_state state;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t restyle_flags = 0;
  // The state bits that style rules tested on this element (both words):
  // a change of other bits restyles nothing.
  ui_state state_used_by_styles;
  int32_t element_index_ = 0;
  int32_t flow_index = -1;
  tool::array<tool::handle<node>> children;
  style_ref used_style;
  style_ref current_style;
  style_ref previous_style;
  style_ref shown_style;
  tool::handle<ctl> behaviors;
  tool::handle<css_content> content;
  // The own or the cached inherited style set; the shared empty holder
  // caches "none up the tree".
  tool::handle<style_set_holder> style_set_cache;

  // The rarely set values: the shared empty record until one is written.
  const element_rare& rare() const { return rare_ ? *rare_ : empty_rare_; }
  // The element's own record, made on the first call.
  element_rare& ensure_rare();
  // The own record, or null when none was made (for clearing values).
  element_rare* rare_if_made() const { return rare_.get(); }

  void final_release() override;

  tool::chars class_name() const override { return tool::chars("html::element"); }

  // Elements carry their weak cell in front of them in the same pool block
  // (weak handles to an element are one pointer to it); the block outlives
  // the element while weak handles hold the cell. Every class derived from
  // element keeps element as its first base, at the object's address.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

 protected:
  static inline const char element_tag = 0;
  explicit element(int32_t tag);
  ~element() override;
  bool is_display_contents(view* v, const node* n) const;


 public:
  // Rewrites the node indexes of the children from `from` on.
  void rewrite_indexes(int32_t from);

 private:
  void reparent_self(element* parent, int32_t index);
  tool::handle<element> shallow_copy(bool with_attributes) const;
  void unload_self_enter(view* v);
  void unload_self_exit(view* v);
  void reindex_elements();
  void detach_all_children();
  bool notify_attribute_dependents(int32_t id, view* given, bool removal);
  void drop_own_style();

  // Constant-initialised, so reading it needs no guard and it is ready
  // before any start-up code runs.
  static const element_rare empty_rare_;

  style* resolve_used_style(view* v) const;

  tool::handle<layout_data> layout_;  // empty: the shared empty record
  std::unique_ptr<element_rare> rare_;
};

}  // namespace html
