#pragma once
// The nodes of the document tree: the base of elements and documents, and
// the character-data nodes (texts and comments).
//
// A node is freed when both its counted references and its external
// (script) references are gone. Links up the tree are weak.

#include <cstdint>
#include <functional>
#include <new>

#include "gool/geom.h"
#include "html/dom/bookmark.h"
#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;
class document;
class view;

// The part of a node the script layer asks for (interface name "!seo"): it
// hands over the node's script wrapper word, 0 when the node has none.
class script_expando_interface {
 public:
  virtual uint64_t script_wrapper() const = 0;

 protected:
  ~script_expando_interface() = default;
};

// A node's script wrapper: the script engine's value word, holding one
// reference (0: none). The DOM links no script engine: the script host
// installs the one hook that releases a word, on the engine's thread.
class script_slot {
 public:
  using release_hook = void (*)(uint64_t word);
  static void set_release_hook(release_hook hook);

  script_slot() = default;
  script_slot(const script_slot&) = delete;
  script_slot& operator=(const script_slot&) = delete;
  ~script_slot() {
    if (word_) clear();
  }
  uint64_t word() const { return word_; }
  bool is_empty() const { return word_ == 0; }
  // Takes the reference the word carries; the old word is released.
  void set(uint64_t word);
  // Releases the held word (through the hook) and leaves the slot empty.
  void clear();

 private:
  uint64_t word_ = 0;
};

// Answer of the merge operations when the next sibling cannot be merged;
// the tree is left unchanged.
constexpr int32_t merge_failed = int32_t(0x80000000);

class node : public tool::resource, public tool::ext_resource, public script_expando_interface {
 public:
  // Type queries: each class has its own tag; a class is also of the type
  // of each of its bases.
  static const void* type_tag() { return &node_tag; }
  const void* type_id() const override { return &node_tag; }
  bool is_of_type(const void* tag) const override { return tag == &node_tag; }
  // "!seo" gives the script-expando part; other names the resource default.
  bool get_interface(tool::chars name, void** out) override;
  uint64_t script_wrapper() const override { return script_object.word(); }

  enum node_types : int32_t { NODE_UNKNOWN = 0, NODE_ELEMENT = 1, NODE_TEXT = 3, NODE_COMMENT = 8, NODE_DOCUMENT = 9 };
  using visitor = std::function<bool(node*)>;

  // Identity and content.
  virtual int32_t node_type() const { return NODE_UNKNOWN; }
  virtual tool::ustring node_name() const { return tool::ustring(); }
  virtual tool::wchars text_chars() const { return tool::wchars(); }
  // Replaces the characters; false when they are the same.
  virtual bool set_text_chars(tool::wchars chars, view* v);
  virtual tool::ustring debug_name() const { return tool::ustring(); }
  virtual bool has_children() const { return false; }
  // Deep equality: texts by their data, elements by tag, identity key and
  // children.
  virtual bool is_equal_node(const node* other) const;
  bool is_same_node(const node* other) const { return this == other; }
  virtual tool::ustring text_content() const { return tool::ustring(); }
  virtual bool set_text_content(tool::wchars text, view* v) { return set_text_chars(text, v); }
  virtual bool is_text() const { return false; }
  virtual bool is_element() const { return false; }
  virtual bool is_document() const { return false; }
  virtual bool is_blank() const { return false; }
  virtual bool is_comment() const { return false; }
  virtual bool is_document_fragment() const { return false; }
  virtual bool inserts_as_children() const { return false; }
  // A fragment hands its children over (they are detached from it).
  virtual bool take_children(tool::array<tool::handle<node>>& out);

  // Layout answers of any node; elements answer from their used style.
  virtual bool is_visible(view*) const { return false; }
  virtual bool is_inline(view*) const { return false; }
  virtual bool is_inline_block(view*) const { return false; }
  virtual bool is_atomic() const { return false; }
  virtual bool is_br() const { return false; }
  // The node's box in view coordinates; empty when it is not rendered.
  virtual gool::rect box_rect(view* v);
  virtual bool is_display_none(view*) const { return true; }
  virtual bool is_collapsed(view*) const { return false; }

  // Tree.
  virtual view* get_view() const;
  virtual document* get_document() const;
  virtual node* first_child() const { return nullptr; }
  virtual node* last_child() const { return nullptr; }
  virtual node* next_sibling() const;
  virtual node* prev_sibling() const;
  element* parent_element() const;
  element* owner_element_link() const;
  int32_t node_index() const { return index_; }
  // Sets the parent link, clears the owner link and stores the index.
  virtual void set_parent(element* parent, int32_t index);
  // A parent is set and either the index is set or the parent is no document.
  virtual bool is_attached() const;
  virtual node* find_by_uid(int32_t uid) { return uid == uid_ ? this : nullptr; }
  // A copy of the node without parent (and, for texts, without marks).
  virtual tool::handle<node> clone() const = 0;
  // Clears the owner link; when `el` is the parent also the parent link.
  virtual void detach_from(element* el);
  void reset_parent();
  virtual void clear_owner();
  void set_owner(element* el);
  // The parent (the element the node stands in).
  virtual element* element_or_parent() const;
  // The owner when set, else the parent.
  element* layout_parent() const;
  // Walking layout parents (or parents), the first block container or the
  // last element without parent.
  element* nearest_block(bool by_layout) const;
  virtual bool is_descendant_of(const node* ancestor, bool include_self) const;
  // The same along layout parents (owner, else parent).
  bool is_layout_descendant_of(const node* ancestor, bool include_self) const;
  // The document of the layout parent.
  document* layout_document() const;
  // The nearest block by layout when it is a text block, else null.
  element* text_block_container() const;
  virtual tool::ustring get_lang(view* v);
  virtual tool::ustring get_theme(view* v);
  // Takes the node out of its parent; the parent link then points at the
  // parent's document unless `detach` is set.
  virtual bool remove(bool detach, view* v);
  virtual bool visit_children(const visitor&) { return false; }
  virtual void unload(view* v);

  // Positions.
  bookmark position_in_parent(bool after) const;
  virtual bookmark start_position() const = 0;
  virtual bookmark end_position() const = 0;
  virtual bool next_position(bookmark& bm, char16_t* passed) const = 0;
  virtual bool prev_position(bookmark& bm, char16_t* passed) const = 0;
  virtual bool is_start_position(const bookmark& bm) const { return bm.linear_pos() < 1; }
  virtual bool is_end_position(const bookmark& bm) const = 0;
  virtual char16_t char_at(const bookmark&) const { return 0; }
  bookmark first_caret_position() const { return start_position(); }
  bookmark last_caret_position() const { return end_position(); }
  // Whether the node accepts the position; texts ask their text block.
  virtual bool is_position_valid(view*, const bookmark&) const { return false; }
  virtual bool is_caret_stop(view*, const bookmark&) const { return false; }
  virtual int32_t clamp_position(bookmark& bm) const = 0;
  virtual void normalize_position(bookmark& bm) const;
  // Moves a caret position: 2 the next position, 3 the previous one; 0 and
  // 1 forward and backward in visual order (exchanged right to left); 8 and
  // 9 a character step forward and backward (texts). Other directions answer
  // true without moving.
  virtual bool move_caret(view* v, bookmark& bm, int32_t direction) const;

  // Character marks (texts only).
  virtual bool set_char_mark(view* v, int32_t index, mark_set marks);
  virtual mark_set get_char_mark(int32_t index) const;
  bool char_mark_matches(int32_t index, tool::chars name) const;

  // Splitting and merging with the next sibling.
  virtual tool::handle<node> split_at(view* v, int32_t offset, bool force) = 0;
  // The join position, or merge_failed (tree unchanged).
  virtual int32_t merge_with_next(view* v) = 0;

  virtual void append_text(tool::ustring& buffer) const;

  int32_t uid() const { return uid_; }
  int32_t node_flags = 0;
  script_slot script_object;

  // Counted and external references: the node goes when both are gone.
  void final_release() override;
  void ext_final_release() override;

  tool::chars class_name() const override { return tool::chars("html::node"); }

  // Nodes come from the small-block pools: a parse makes hundreds of
  // thousands of them, and a closed document frees them all at once.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

 protected:
  node();
  ~node() override;

 public:
  // Stores the position in the parent's child array (tree code only).
  void set_index(int32_t i) { index_ = i; }

 protected:
  static inline const char node_tag = 0;
  // The work of remove(). `keep` is the caller's hold on the node: when
  // empty it receives the parent's reference, so the node outlives the
  // call without a count operation.
  bool unlink_from_parent(bool detach, view* v, tool::handle<node>& keep);

 private:
  tool::weak_handle<element> parent_;
  tool::weak_handle<element> owner_;
  int32_t index_ = -1;
  int32_t uid_;
};

// The characters of a text node. They live in the node's own pool block,
// in the room it was made with, until they outgrow it; then in a block of
// their own. A parse makes most texts once and never changes them, so a
// text is one block instead of two.
class text_data {
 public:
  text_data() = default;
  text_data(const text_data&) = delete;
  text_data& operator=(const text_data&) = delete;
  ~text_data() { free_block(); }

  int32_t length() const { return length_; }
  int32_t size() const { return length_; }
  bool is_empty() const { return length_ == 0; }
  tool::wchars as_slice() const { return tool::wchars(chars_, length_); }
  const char16_t* begin() const { return chars_; }
  const char16_t* end() const { return chars_ + length_; }
  // 0 outside the characters.
  char16_t operator[](int32_t i) const { return i >= 0 && i < length_ ? chars_[i] : char16_t(0); }
  // Replace, extend, and cut or extend with NULs; false (unchanged) when no
  // memory is left. `chars` may point into the text itself.
  [[nodiscard]] bool assign(tool::wchars chars);
  [[nodiscard]] bool append(tool::wchars chars);
  [[nodiscard]] bool size(int32_t n);

 private:
  friend class text;
  // Room for at least n characters, keeping the first length_.
  bool reserve(int32_t n);
  void free_block();

  char16_t* chars_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  bool own_block_ = false;  // chars_ is a pool block of its own
};

// Character data: the characters of a text, with one mark set per
// character once a mark was set.
class text : public node {
 public:
  static tool::handle<text> create(tool::wchars chars);
  static const void* type_tag() { return &text_tag; }
  const void* type_id() const override { return &text_tag; }
  bool is_of_type(const void* tag) const override { return tag == &text_tag || node::is_of_type(tag); }

  int32_t node_type() const override { return NODE_TEXT; }
  tool::ustring node_name() const override { return tool::ustring(u"#text"); }
  tool::wchars text_chars() const override { return data.as_slice(); }
  bool set_text_chars(tool::wchars chars, view* v) override;
  tool::ustring debug_name() const override { return tool::ustring(u"Text"); }
  tool::ustring text_content() const override { return tool::ustring(data.as_slice()); }
  bool is_text() const override { return true; }
  bool is_visible(view*) const override { return true; }
  bool is_display_none(view*) const override { return false; }
  // Every character is white space (U+00A0 is not); an empty text is blank.
  bool is_blank() const override;
  tool::handle<node> clone() const override;

  bookmark start_position() const override;
  bookmark end_position() const override;
  bool next_position(bookmark& bm, char16_t* passed) const override;
  bool prev_position(bookmark& bm, char16_t* passed) const override;
  bool is_end_position(const bookmark& bm) const override { return bm.linear_pos() >= data.length(); }
  char16_t char_at(const bookmark& bm) const override;
  bool is_position_valid(view* v, const bookmark& bm) const override;
  bool is_caret_stop(view* v, const bookmark& bm) const override { return is_position_valid(v, bm); }
  int32_t clamp_position(bookmark& bm) const override;
  void normalize_position(bookmark& bm) const override;

  bool set_char_mark(view* v, int32_t index, mark_set marks) override;
  mark_set get_char_mark(int32_t index) const override;

  tool::handle<node> split_at(view* v, int32_t offset, bool force) override;
  int32_t merge_with_next(view* v) override;
  void append_text(tool::ustring& buffer) const override { buffer.append(data.as_slice()); }

  text_data data;
  tool::array<mark_set> marks;

  tool::chars class_name() const override { return tool::chars("text"); }

  // A text's pool block holds the node and the room for its first
  // characters: it is freed with the size it was made with.
  static void operator delete(text* t, std::destroying_delete_t);

 protected:
  static inline const char text_tag = 0;
  text() = default;
  ~text() override = default;
  // Pool memory for an object of `object_size` bytes followed by room for
  // `chars`; the object built there takes it over with adopt_room().
  static void* allocate_with_room(size_t object_size, tool::wchars chars);
  void adopt_room(size_t object_size, tool::wchars chars);

 private:
  uint32_t block_bytes_ = 0;  // the pool block's size
  // Drops the layout of the nearest block and asks for re-measuring.
  void text_changed(view* v);
};

class comment : public text {
 public:
  static tool::handle<comment> create(tool::wchars chars);
  static const void* type_tag() { return &comment_tag; }
  const void* type_id() const override { return &comment_tag; }
  bool is_of_type(const void* tag) const override { return tag == &comment_tag || text::is_of_type(tag); }

  int32_t node_type() const override { return NODE_COMMENT; }
  tool::ustring node_name() const override { return tool::ustring(u"#comment"); }
  tool::ustring debug_name() const override { return tool::ustring(u"Comment"); }
  bool is_text() const override { return false; }
  bool is_comment() const override { return true; }
  bool is_blank() const override { return true; }
  bool is_visible(view*) const override { return false; }
  bool is_display_none(view*) const override { return true; }
  gool::rect box_rect(view*) override { return gool::rect(); }
  tool::handle<node> clone() const override;

  tool::chars class_name() const override { return tool::chars("html::comment"); }

 protected:
  static inline const char comment_tag = 0;
  comment() = default;
  ~comment() override = default;
};

}  // namespace html
