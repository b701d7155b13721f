#pragma once
// The top layer of the markup parser: element-level tokens become DOM
// nodes under a root element. Malformed markup is repaired by a small set
// of rules (implied table parts, auto-closed paragraphs and list items,
// re-opened inline elements, foster-parented table text) and reported on
// the debug-output channel. Parsing never fails.

#include <cstdint>

#include "html/dom/bookmark.h"
#include "html/dom/markup_scanner.h"
#include "html/dom/markup_tokenizer.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace tool {
class object;
}

namespace html {

class element;
class document;
class istream;
class node;
class view;

// What the parser asks of the loading side of a view: synchronous loads
// for INCLUDE, media tests and the registration of style sources. Without
// a host nothing is loaded or registered.
class markup_host {
 public:
  virtual ~markup_host() = default;
  // Loads `url` at once; false (data untouched) when it cannot.
  virtual bool load_include(tool::chars url, tool::array<uint8_t>& data) = 0;
  // Whether a media attribute's condition (of the document at `url`, on
  // `line`) holds. Hosts of the style library answer through its media
  // evaluator; without one every condition passes.
  virtual bool media_matches(tool::wchars /*media*/, tool::chars /*url*/, int32_t /*line*/) { return true; }
  // A STYLE element, or a LINK with rel="stylesheet", has been closed.
  virtual void style_source(element* /*el*/, int32_t /*line*/) {}
  // A SCRIPT element has been closed; `line` is where its start tag ended.
  virtual void script_closed(element* /*el*/, int32_t /*line*/) {}
  // The whole stream has been parsed into `root`.
  virtual void document_parsed(element* /*root*/) {}
};

struct parse_result {
  // The first element was HTML (or SVG into an SVG root): `nodes` holds
  // the root alone; otherwise the root's children.
  bool whole_document = false;
  tool::array<tool::handle<node>> nodes;
  // Every comment and BODY element the parse placed, in the order placed
  // (not necessarily the document order; one may have left the tree
  // since): what a search for fragment marks and the body looks for.
  tool::array<tool::handle<node>> comments_and_bodies;
  // Set before the parse to have `anchor_blocks` filled: every element the
  // parse placed whose tag may lack a caret anchor (see caret_anchor.h),
  // in the order placed. An editor pasting the nodes examines these instead
  // of walking the pasted trees.
  bool collect_anchor_blocks = false;
  tool::array<tool::handle<element>> anchor_blocks;
};

// Parses the whole stream into `root`. The bookmarks receive the positions
// of the selection markers when both are given.
void parse_html_into(parse_result& out, istream& in, element* root, bookmark* start, bookmark* end, view* v,
                     markup_host* host);

// Parses markup next to or inside `el` (modes 0-5: replace the content,
// insert at `index`, append, replace the element, before it, after it).
// Returns the element the mode names, or null.
element* parse_html_at(view* v, markup_host* host, istream& in, element* el, int32_t mode, int32_t index);

// Whether the markup's first tag is SVG (or its doctype names svg); the
// stream is rewound afterwards.
bool markup_is_svg(istream& in);

// The document's META alias dictionary (alias text to URL), created on
// demand.
class alias_table : public tool::resource {
 public:
  static alias_table* ensure(document* doc);
  static alias_table* find(const document* doc);
  bool get(tool::chars alias, tool::string& url) const;
  void set(tool::chars alias, tool::chars url);
  // `url` with its prefix replaced by the alias's URL (the last added alias
  // that prefixes it), else unchanged.
  tool::string map_url(tool::chars url) const;
  int32_t size() const { return items_.length(); }

  tool::chars class_name() const override { return tool::chars("html::alias_table"); }

 private:
  struct item {
    tool::string alias;
    tool::string url;
  };
  tool::array<item> items_;
};

// Resolves a possibly relative URL against a base URL.
tool::string resolve_url(tool::chars base, tool::chars relative);

class dom_builder {
 public:
  static constexpr int32_t append_mode = int32_t(0x80000000);
  // Elements nested deeper than this below the root are still created but
  // no longer receive content of their own: hostile markup cannot build a
  // tree that exhausts the stack of the recursive tree operations.
  static constexpr int32_t max_nesting_depth = 512;
  static constexpr int32_t text_chunk_limit = 32768;
  // Bounds of the re-open list: its length, and copies of one tag in it.
  static constexpr int32_t max_reopen = 16;
  static constexpr int32_t max_reopen_same_tag = 3;
  // INCLUDE elements one parse loads at most. The cycle check stops a part
  // including itself, but parts that each include another twice still
  // load an exponential number of copies within the depth bound.
  static constexpr int32_t max_includes = 256;

  dom_builder(istream& in, element* root, view* v, markup_host* host);
  ~dom_builder();

  // Parses the remaining stream. With `first_element`, the leading HTML
  // (or SVG) start tag merges into the root.
  void run(bool first_element, bool& whole_document);

  void set_insertion_index(int32_t index) { insert_index_ = index; }
  const bookmark& start_bookmark() const { return start_; }
  const bookmark& end_bookmark() const { return end_; }
  // The comments and BODY elements placed so far, in the order placed.
  tool::array<tool::handle<node>>& comments_and_bodies() { return comments_and_bodies_; }
  // Lists into `out` the elements placed from now on that may lack a caret
  // anchor; null stops.
  void collect_anchor_blocks(tool::array<tool::handle<element>>* out) { anchor_blocks_ = out; }

 private:
  void dispatch();
  // The new element takes `attributes` over (the list is left empty).
  void on_start(int32_t tag, attribute_list& attributes, bool empty, bool start_flag, bool end_flag);
  void on_end(int32_t tag, bool start_flag, bool end_flag);
  void on_text(tool::wchars chars, int32_t start_offset, int32_t end_offset);
  void on_comment(tool::wchars chars);
  void on_include(const attribute_list& attributes, bool empty);
  bool meta_consumed(element* el);
  bool may_insert(int32_t tag);
  void end_open(int32_t display_class);
  void paragraph_check(int32_t tag);
  void warn_not_allowed(int32_t tag);
  void reopen();
  void note_reopen(element* el);
  void place(node* n);
  // Lists a comment or BODY element placed in the tree, and an element
  // that may lack a caret anchor when asked to.
  void note_placed(node* n);
  void push_current(element* el);
  element* implied(int32_t tag, bool flagged);
  void text_element(tool::wchars chars);
  void element_closed(element* el);

  istream& in_;
  markup_scanner scanner_;
  markup_tokenizer tokenizer_;
  tool::handle<element> root_;
  element* current_;
  tool::array<tool::handle<element>> reopen_;
  view* view_;
  markup_host* host_;
  document* doc_;
  int32_t insert_index_ = append_mode;
  bookmark start_;
  bookmark end_;
  bool depth_reported_ = false;
  int32_t includes_loaded_ = 0;
  bool includes_reported_ = false;
  bool implied_ = false;
  tool::array<int32_t> refused_;  // tags placed too deep to become current
  tool::array<tool::handle<node>> comments_and_bodies_;
  tool::array<tool::handle<element>>* anchor_blocks_ = nullptr;
};

}  // namespace html
