#include "html/dom/html_emit.h"

#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

constexpr uint32_t EF_IMPLIED = 0x8000;
constexpr int32_t control_type_image = 39;

bool writes_children_only(const element* el) { return (el->flags & (EF_IMPLIED | EF_MANAGED_CHILDREN)) != 0; }

bool same_position(const bookmark& a, const bookmark& b) {
  return a.target && a.target == b.target && a.linear_pos() == b.linear_pos();
}

void write_narrow_name(ostream& out, const tool::string& name) { out.write_narrow(name.c_str(), name.length()); }

// Tag and attribute names already looked up during one walk: the registries
// hand out copies, the attribute names from behind a lock.
class name_cache {
 public:
  const tool::string& tag(int32_t id) { return lookup(tags_, id, tag_name); }
  const tool::string& attribute(int32_t id) { return lookup(attributes_, id, attribute_name); }

 private:
  static constexpr int32_t max_cached_id = 4096;
  const tool::string& lookup(tool::array<tool::string>& cache, int32_t id, tool::string (*find)(int32_t)) {
    if (id < 0 || id >= max_cached_id) {
      scratch_ = find(id);
      return scratch_;
    }
    if (id >= cache.length()) cache.size(id + 1);
    tool::string& name = cache[id];
    if (name.is_empty()) name = find(id);
    return name;
  }
  tool::array<tool::string> tags_;
  tool::array<tool::string> attributes_;
  tool::string scratch_;
};

bool write_start_tag(ostream& out, const element* el, name_cache* names) {
  out.write("<");
  write_narrow_name(out, names ? names->tag(el->tag_id()) : tag_name(el->tag_id()));
  bool saved = out.escape;
  out.escape = true;
  for (const attribute& a : el->attributes.items) {
    out.write(" ");
    write_narrow_name(out, names ? names->attribute(a.id) : attribute_name(a.id));
    if (a.value.length() > 0) {
      out.write("=\"");
      out.write(a.value.chars());
      out.write("\"");
    }
  }
  out.escape = saved;
  bool is_void = tag_content_model(el->tag_id()) == 1;
  out.write(is_void ? "/>" : ">");
  return !is_void;
}

void write_end_tag(ostream& out, const element* el, name_cache* names) {
  out.write("</");
  write_narrow_name(out, names ? names->tag(el->tag_id()) : tag_name(el->tag_id()));
  out.write(">");
}

void emit_text(ostream& out, const node* t, const emit_range* range) {
  tool::wchars data = t->text_chars();
  bool in_start = range && range->start.target.ptr() == t;
  bool in_end = range && range->end.target.ptr() == t;
  if (!in_start && !in_end) {
    out.write(data);
    return;
  }
  // Before-position i marks before character i, after-position i after it.
  auto marks_at = [&](int32_t boundary) {
    if (in_start && range->start.linear_pos() == boundary && range->start_marker) range->start_marker(out);
    if (in_end && range->end.linear_pos() == boundary && range->end_marker) range->end_marker(out);
  };
  for (int32_t i = 0; i < data.size(); ++i) {
    marks_at(i);
    out.write(data.start[i]);
  }
  marks_at(data.size());
}

void emit_comment(ostream& out, const node* c) {
  bool saved = out.escape;
  out.write("<!--");
  out.escape = true;
  out.write(c->text_chars());
  out.escape = saved;
  out.write("-->");
}

}  // namespace

bool emit_start_tag(ostream& out, const element* el) { return write_start_tag(out, el, nullptr); }

void emit_end_tag(ostream& out, const element* el) { write_end_tag(out, el, nullptr); }

namespace {

// One open element of the explicit-stack walk.
struct emit_frame {
  const element* el;
  int32_t next_child;
  bool saved_escape;
  bool write_end;  // its end tag (and range end marks) follow its children
};

void mark_element(ostream& out, const element* el, const emit_range* range, bool at_end) {
  if (!range) return;
  bookmark pos = at_end ? el->end_position() : el->start_position();
  if (same_position(range->start, pos) && range->start_marker) range->start_marker(out);
  if (same_position(range->end, pos) && range->end_marker) range->end_marker(out);
}

// A large tree is far bigger than the caches, and the nodes, their child
// arrays, attribute lists and texts are separate blocks: the walk loads them
// in stages ahead of the child being written. A node comes first
// (`prefetch_distance` children ahead); once it is in cache, the blocks it
// owns (`owned_distance` ahead); once those are, an element's first
// children (`grandchild_distance` ahead).
constexpr int32_t prefetch_distance = 8;
constexpr int32_t owned_distance = 4;
constexpr int32_t grandchild_distance = 2;
constexpr int32_t prefetched_grandchildren = 2;

void prefetch_owned(const node* n) {
  if (n->is_element()) {
    auto* el = static_cast<const element*>(n);
    __builtin_prefetch(el->children.begin());
    __builtin_prefetch(el->attributes.items.begin());
  } else {
    __builtin_prefetch(n->text_chars().start);
  }
}

void prefetch_first_children(const node* n) {
  if (!n->is_element()) return;
  auto* el = static_cast<const element*>(n);
  const tool::handle<node>* kids = el->children.begin();
  int32_t count = el->children.length();
  for (int32_t i = 0; i < count && i < prefetched_grandchildren; ++i) __builtin_prefetch(kids[i].ptr());
}

void prefetch_blocks(const element* el) {
  __builtin_prefetch(el->children.begin());
  __builtin_prefetch(el->attributes.items.begin());
  const tool::handle<node>* kids = el->children.begin();
  int32_t n = el->children.length();
  for (int32_t i = 0; i < n && i < prefetch_distance; ++i) __builtin_prefetch(kids[i].ptr());
}

// Writes the element's opening part and pushes its frame; void elements
// are complete at once.
void open_element(ostream& out, const element* el, const emit_range* range, std::vector<emit_frame>& stack,
                  bool with_tags, name_cache& names) {
  prefetch_blocks(el);
  mark_element(out, el, range, false);
  bool tags = with_tags && !writes_children_only(el);
  if (tags && !write_start_tag(out, el, &names)) {
    mark_element(out, el, range, true);
    return;
  }
  emit_frame f{el, 0, out.escape, tags};
  out.escape = tag_content_model(el->tag_id()) != 2;
  stack.push_back(f);
}

void walk(ostream& out, const element* top, const emit_range* range, bool with_tags) {
  std::vector<emit_frame> stack;
  name_cache names;
  open_element(out, top, range, stack, with_tags, names);
  while (!stack.empty()) {
    emit_frame& f = stack.back();
    if (f.next_child >= f.el->children.length()) {
      const element* el = f.el;
      out.escape = f.saved_escape;
      bool end = f.write_end;
      stack.pop_back();
      if (end) write_end_tag(out, el, &names);
      mark_element(out, el, range, true);
      continue;
    }
    const tool::handle<node>* kids = f.el->children.begin();
    const int32_t count = f.el->children.length();
    if (f.next_child + prefetch_distance < count) __builtin_prefetch(kids[f.next_child + prefetch_distance].ptr());
    if (f.next_child + owned_distance < count) prefetch_owned(kids[f.next_child + owned_distance].ptr());
    if (f.next_child + grandchild_distance < count)
      prefetch_first_children(kids[f.next_child + grandchild_distance].ptr());
    const node* c = kids[f.next_child++].ptr();
    if (c->is_element())
      open_element(out, static_cast<const element*>(c), range, stack, true, names);
    else if (c->is_comment())
      emit_comment(out, c);
    else
      emit_text(out, c, range);
  }
}

}  // namespace

void emit_html(ostream& out, const node* n, const emit_range* range) {
  if (!n) return;
  if (n->is_element())
    walk(out, static_cast<const element*>(n), range, true);
  else if (n->is_comment())
    emit_comment(out, n);
  else
    emit_text(out, n, range);
}

void emit_children(ostream& out, const element* el, const emit_range* range) {
  if (!el) return;
  bool saved = out.escape;
  out.escape = tag_content_model(el->tag_id()) != 2;
  for (const auto& c : el->children) emit_html(out, c.ptr(), range);
  out.escape = saved;
}

// ---- ranges -------------------------------------------------------------------

namespace {

// A boundary point: before child `offset` of an element, or before
// character `offset` of a text.
struct boundary {
  const node* n = nullptr;
  int32_t offset = 0;
};

boundary to_boundary(const bookmark& bm) { return boundary{bm.target.ptr(), bm.linear_pos()}; }

const node* common_ancestor(const node* a, const node* b) {
  std::vector<const node*> chain;
  for (const node* n = a; n; n = n->parent_element()) chain.push_back(n);
  for (const node* n = b; n; n = n->parent_element())
    for (const node* c : chain)
      if (c == n) return n;
  return nullptr;
}

// Events of a walk over a subtree in document order, delivered only while
// the walk is between the two boundaries.
class range_walker {
 public:
  virtual ~range_walker() = default;
  virtual void enter(const element* el) = 0;
  virtual void leave(const element* el) = 0;
  virtual void character(const node* owner, char16_t c) = 0;
  virtual void comment_edge(bool start) = 0;

  void run(const node* top, boundary start, boundary end) {
    start_ = start;
    end_ = end;
    inside_ = false;
    done_ = false;
    struct frame {
      const node* n;
      int32_t next;
    };
    std::vector<frame> stack;
    stack.push_back(frame{top, 0});
    while (!stack.empty() && !done_) {
      frame& f = stack.back();
      const node* n = f.n;
      int32_t i = f.next;
      at(n, i);
      if (done_) break;
      if (n->is_element()) {
        auto* el = static_cast<const element*>(n);
        if (i >= el->children.length()) {
          stack.pop_back();
          if (!stack.empty() && inside_) leave(el);
          continue;
        }
        ++f.next;
        const node* c = el->children[i].ptr();
        if (c->is_element() && inside_) enter(static_cast<const element*>(c));
        stack.push_back(frame{c, 0});
      } else {
        tool::wchars data = n->text_chars();
        if (i == 0 && n->is_comment() && inside_) comment_edge(true);
        if (i >= data.size()) {
          if (n->is_comment() && inside_) comment_edge(false);
          stack.pop_back();
          continue;
        }
        ++f.next;
        if (inside_) character(n, data.start[i]);
      }
    }
  }

 private:
  void at(const node* n, int32_t i) {
    if (!inside_ && n == start_.n && i == start_.offset) inside_ = true;
    if (inside_ && n == end_.n && i == end_.offset) {
      inside_ = false;
      done_ = true;
    }
  }
  boundary start_, end_;
  bool inside_ = false;
  bool done_ = false;
};

class fragment_writer : public range_walker {
 public:
  explicit fragment_writer(ostream& o) : out(o) {}
  void enter(const element* el) override {
    open.push_back(el);
    if (writes_children_only(el)) return;
    if (!emit_start_tag(out, el)) open.pop_back();  // void: complete
  }
  void leave(const element* el) override {
    if (!open.empty() && open.back() == el) {
      open.pop_back();
      if (!writes_children_only(el)) emit_end_tag(out, el);
    }
  }
  void character(const node*, char16_t c) override { out.write(c); }
  void comment_edge(bool start) override { out.write(start ? "<!--" : "-->"); }
  ostream& out;
  std::vector<const element*> open;  // start tags written and not yet closed
};

}  // namespace

void write_range_fragment(ostream& out, const bookmark& start, const bookmark& end, const document* doc) {
  if (!start.target || !end.target) return;
  const node* ca = common_ancestor(start.target.ptr(), end.target.ptr());
  if (!ca) return;
  boundary b_start = to_boundary(start), b_end = to_boundary(end);
  if (!ca->is_element()) {
    if (doc) out.write("<!--StartFragment-->");
    tool::wchars data = ca->text_chars();
    for (int32_t i = b_start.offset; i < b_end.offset && i < data.size(); ++i) out.write(data.start[i]);
    if (doc) out.write("<!--EndFragment-->");
    return;
  }
  auto* ancestor = static_cast<const element*>(ca);
  bool ancestor_tag = doc && ca->is_descendant_of(doc, true) && !writes_children_only(ancestor) &&
                      tag_content_model(ancestor->tag_id()) != 1;
  if (ancestor_tag) emit_start_tag(out, ancestor);
  fragment_writer w(out);
  bool at_ancestor_start = b_start.n == ca && b_start.offset == 0;
  if (!at_ancestor_start) {
    std::vector<const element*> chain;
    const node* from = start.target.ptr();
    if (!from->is_element()) from = from->parent_element();
    // An atomic element at the start is written whole: its ancestors stay
    // unopened.
    else if (static_cast<const element*>(from)->is_atomic()) from = ca;
    for (const node* n = from; n && n != ca; n = n->parent_element()) chain.push_back(static_cast<const element*>(n));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) w.enter(*it);
  }
  if (doc) out.write("<!--StartFragment-->");
  w.run(ca, b_start, b_end);
  // The marker goes after the closing tags when the range ends at the end
  // of a text or of an element, before them otherwise.
  const node* en = end.target.ptr();
  bool at_end = en->is_element() ? b_end.offset >= static_cast<const element*>(en)->children.length() &&
                                       !static_cast<const element*>(en)->is_atomic()
                                 : b_end.offset >= en->text_chars().size();
  if (doc && !at_end) out.write("<!--EndFragment-->");
  while (!w.open.empty()) {
    const element* el = w.open.back();
    w.open.pop_back();
    if (!writes_children_only(el)) emit_end_tag(out, el);
  }
  if (doc && at_end) out.write("<!--EndFragment-->");
  if (ancestor_tag) emit_end_tag(out, ancestor);
}

void write_cells_fragment(tool::slice<tool::handle<element>> cells, ostream& out) {
  out.write("<table>");
  out.write("<!--StartFragment-->");
  bool row_open = false;
  int32_t previous_row = -1;
  for (const auto& cell : cells) {
    if (!cell) continue;
    const element* row = cell->parent_element();
    int32_t row_index = row ? row->node_index() : -1;
    if (!row_open || row_index != previous_row) {
      if (row_open) out.write("</tr>");
      out.write("<tr>");
      row_open = true;
      previous_row = row_index;
    }
    emit_html(out, cell.ptr(), nullptr);
  }
  if (row_open) out.write("</tr>");
  out.write("<!--EndFragment-->");
  out.write("</table>");
}

// ---- plain text -------------------------------------------------------------------

namespace {

bool keeps_white_space(const element* el) {
  for (const element* e = el; e; e = e->parent_element()) {
    int32_t t = e->tag_id();
    if (t == TAG_PRE || t == TAG_PLAINTEXT || t == TAG_TERMINAL || tag_content_model(t) == 2) return true;
  }
  return false;
}

// The element's own answer for the view; an element that resolves to no
// style (outside any view and sheet) falls back to its tag's class.
bool is_block_level(view* v, const element* el) {
  const style* s = el->used_style_of(v);
  if (s && !s->is_null()) return el->is_block_level(v);
  int32_t dc = tag_display_class(el->tag_id());
  return dc == 2 || dc == 4 || dc == 5 || dc == 6;
}

int32_t control_type_of(view* v, const element* el) {
  return v ? const_cast<element*>(el)->control_type_for_view(v) : el->control_type();
}

bool is_white(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class text_writer : public range_walker {
 public:
  text_writer(view* vw, ostream& o) : v(vw), out(o) {}
  void enter(const element* el) override {
    if (el->tag_id() == TAG_BR) {
      flush();
      out.write(u"\r\n");
      after_space = true;
    } else if (control_type_of(v, el) == control_type_image) {
      tool::ustring alt = el->attributes.get(attribute_id("alt"));
      for (char16_t c : alt.chars()) put(el, c);
    }
  }
  void leave(const element* el) override {
    if (is_block_level(v, el)) pending_break = true;
  }
  void character(const node* owner, char16_t c) override { put(owner->parent_element(), c); }
  void comment_edge(bool) override {}

  void put(const element* context, char16_t c) {
    bool collapse = !context || !keeps_white_space(context);
    if (collapse && is_white(c)) {
      if (!after_space) {
        flush();
        out.write(c);
        after_space = true;
      }
      return;
    }
    flush();
    after_space = false;
    if (c == '\n')
      out.write(u"\r\n");
    else
      out.write(c);
  }
  void flush() {
    if (!pending_break) return;
    pending_break = false;
    out.write(u"\r\n");
  }
  view* v;
  ostream& out;
  bool after_space = false;
  bool pending_break = false;
};

}  // namespace

void write_range_text(view* v, ostream& out, const bookmark& start, const bookmark& end) {
  if (!start.target || !end.target) return;
  const node* ca = common_ancestor(start.target.ptr(), end.target.ptr());
  if (!ca) return;
  bool saved = out.escape;
  out.escape = false;
  text_writer w(v, out);
  w.run(ca, to_boundary(start), to_boundary(end));
  w.flush();
  out.escape = saved;
}

void write_cells_text(tool::slice<tool::handle<element>> cells, view* v, ostream& out) {
  for (const auto& cell : cells) {
    if (!cell) continue;
    write_range_text(v, out, bookmark(cell.ptr(), 0, false), bookmark(cell.ptr(), cell->children.length(), false));
  }
}

}  // namespace html
