#include "html/dom/html_emit.h"

#include <algorithm>
#include <cstring>
#include <utility>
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

constexpr int32_t control_type_image = 39;

bool writes_children_only(const element* el) { return (el->flags & (EF_IMPLIED | EF_MANAGED_CHILDREN)) != 0; }

bool same_position(const bookmark& a, const bookmark& b) {
  return a.target && a.target == b.target && a.linear_pos() == b.linear_pos();
}

// Prefetch helpers are always inlined, so that each load is issued where
// the walk reaches it rather than behind a call.
[[gnu::always_inline]] inline void prefetch(const void* p) { __builtin_prefetch(p); }

// ---- attributes -------------------------------------------------------------------

// The one place that knows how an element keeps its attributes: each is
// handed on as {name id, value text}; a null element has none.
template <typename F>
void for_each_attribute(const element* el, F&& f) {
  if (!el) return;
  for (const attribute& a : el->attributes.items) f(a.id, a.value.chars());
}
// False only when the element has no attributes; reads the element alone,
// not its attribute list.
bool may_have_attributes(const element* el) { return el->attributes.items.begin() != nullptr; }
[[gnu::always_inline]] inline void prefetch_attribute_list(const element* el) {
  prefetch(el->attributes.items.begin());
}
[[gnu::always_inline]] inline void prefetch_attribute_values(const element* el) {
  for (const attribute& a : el->attributes.items) prefetch(a.value.begin());
}

// ---- names ------------------------------------------------------------------------

// A name as the writers use it. The UTF-8 writer copies a short name as
// one block of `short_name` bytes (zeros past the name), which is cheaper
// than a copy of the exact length; it reserves that much more room.
constexpr int32_t short_name = 16;
struct cached_name {
  tool::string text;
  char padded[short_name] = {};

  void set(const tool::string& name) {
    text = name;
    std::memset(padded, 0, sizeof padded);
    if (name.length() <= short_name) std::memcpy(padded, name.c_str(), size_t(name.length()));
  }
};

struct tag_info {
  cached_name name;
  int32_t content_model = -1;  // -1: not looked up yet
};

// Tag and attribute names already looked up during one walk: the registries
// hand out copies, the attribute names from behind a lock.
class name_cache {
 public:
  [[gnu::always_inline]] const tag_info& tag(int32_t id) {
    if (uint32_t(id) < tags_.size() && tags_[size_t(id)].content_model >= 0) return tags_[size_t(id)];
    return find_tag(id);
  }
  const cached_name& attribute(int32_t id) {
    if (id < 0 || id >= max_cached_id) {
      scratch_.set(attribute_name(id));
      return scratch_;
    }
    if (id >= attributes_.length()) attributes_.size(id + 1);
    cached_name& name = attributes_[id];
    if (name.text.is_empty()) name.set(attribute_name(id));
    return name;
  }

 private:
  static constexpr int32_t max_cached_id = 4096;
  const tag_info& find_tag(int32_t id) {
    if (id < 0 || id >= max_cached_id) return fill(scratch_tag_, id);
    if (size_t(id) >= tags_.size()) tags_.resize(size_t(id) + 1);
    return fill(tags_[size_t(id)], id);
  }
  static const tag_info& fill(tag_info& t, int32_t id) {
    t.name.set(tag_name(id));
    t.content_model = tag_content_model(id);
    return t;
  }
  std::vector<tag_info> tags_;
  tool::array<cached_name> attributes_;
  cached_name scratch_;
  tag_info scratch_tag_;
};

constexpr int32_t content_model_void = 1;
constexpr int32_t content_model_raw_text = 2;

// ---- tags -------------------------------------------------------------------------

void write_narrow_name(ostream& out, const tool::string& name) { out.write_narrow(name.c_str(), name.length()); }

// "<tag attributes>" ("/>" for void elements) through the stream's members;
// false for void elements. The attributes are those of `el`, none when it
// is null.
bool write_start_tag(ostream& out, const element* el, const tag_info& tag, name_cache* names) {
  out.write_narrow("<", 1);
  write_narrow_name(out, tag.name.text);
  bool saved = out.escape;
  out.escape = true;
  for_each_attribute(el, [&](int32_t id, tool::wchars value) {
    out.write_narrow(" ", 1);
    write_narrow_name(out, names ? names->attribute(id).text : attribute_name(id));
    if (value.size() > 0) {
      out.write_narrow("=\"", 2);
      out.write(value);
      out.write_narrow("\"", 1);
    }
  });
  out.escape = saved;
  bool is_void = tag.content_model == content_model_void;
  out.write(is_void ? "/>" : ">");
  return !is_void;
}

// Start tags below this many bytes are written in one piece.
constexpr int64_t max_tag_in_one_piece = 64 * 1024;

uint8_t* put(uint8_t* o, const char* text, int32_t n) {
  std::memcpy(o, text, size_t(n));
  return o + n;
}

// Writes past the name up to `short_name` bytes, which the caller has room
// for and clears when done (bytes past an array's length stay zero).
uint8_t* put_name(uint8_t* o, const cached_name& name) {
  const int32_t length = name.text.length();
  if (length > short_name) return put(o, name.text.c_str(), length);
  std::memcpy(o, name.padded, short_name);
  return o + length;
}

void commit_names(ostream_8& out, uint8_t* end) {
  std::memset(end, 0, short_name);
  out.commit(end);
}

bool write_start_tag(ostream& out, const element* el, const tag_info& tag, name_cache& names) {
  return write_start_tag(out, el, tag, &names);
}

// The same bytes straight into a UTF-8 stream: the room for the whole tag
// is taken once.
bool write_start_tag(ostream_8& out, const element* el, const tag_info& tag, name_cache& names) {
  int64_t bound = 3 + int64_t(tag.name.text.length()) + short_name;
  for_each_attribute(el, [&](int32_t id, tool::wchars value) {
    bound += 4 + int64_t(names.attribute(id).text.length()) + 6 * int64_t(value.size());
  });
  uint8_t* o = bound <= max_tag_in_one_piece ? out.room(int32_t(bound)) : nullptr;
  if (!o) return write_start_tag(static_cast<ostream&>(out), el, tag, &names);
  *o++ = '<';
  o = put_name(o, tag.name);
  for_each_attribute(el, [&](int32_t id, tool::wchars value) {
    *o++ = ' ';
    o = put_name(o, names.attribute(id));
    if (value.size() > 0) {
      o = put(o, "=\"", 2);
      o = write_escaped_utf8(o, value.start, value.size());
      *o++ = '"';
    }
  });
  bool is_void = tag.content_model == content_model_void;
  o = is_void ? put(o, "/>", 2) : put(o, ">", 1);
  commit_names(out, o);
  return !is_void;
}

void write_end_tag(ostream& out, const tag_info& tag) {
  out.write_narrow("</", 2);
  write_narrow_name(out, tag.name.text);
  out.write_narrow(">", 1);
}

void write_end_tag(ostream_8& out, const tag_info& tag) {
  uint8_t* o = out.room(3 + tag.name.text.length() + short_name);
  if (!o) return;
  o = put(o, "</", 2);
  o = put_name(o, tag.name);
  *o++ = '>';
  commit_names(out, o);
}

// ---- text -------------------------------------------------------------------------

template <typename Stream>
void write_text(Stream& out, tool::wchars text) {
  if (out.escape)
    out.write_escaped(text.start, text.size());
  else
    out.write_wide(text.start, text.size());
}

template <typename Stream>
void write_comment(Stream& out, tool::wchars text) {
  out.write_narrow("<!--", 4);
  out.write_escaped(text.start, text.size());
  out.write_narrow("-->", 3);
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

void emit_comment(ostream& out, const node* c) { write_comment(out, c->text_chars()); }

}  // namespace

bool emit_start_tag(ostream& out, const element* el) {
  tag_info tag;
  tag.name.set(tag_name(el->tag_id()));
  tag.content_model = tag_content_model(el->tag_id());
  return write_start_tag(out, el, tag, nullptr);
}

void emit_end_tag(ostream& out, const element* el) {
  tag_info tag;
  tag.name.set(tag_name(el->tag_id()));
  write_end_tag(out, tag);
}

namespace {

// ---- the walk ---------------------------------------------------------------------

// A large tree is far bigger than the caches and its nodes lie anywhere in
// memory, so a walk that follows the pointers waits on a miss at almost
// every node. The tree is first listed breadth-first: every node of a level
// is known before any is needed, so each is loaded many steps ahead of its
// use, and the list keeps what the writing needs of it. The markup is then
// written depth-first over the list, which again names what to load ahead:
// texts, and the attributes of elements that have them.

// One node of the list. Children of an element are consecutive entries.
struct listed_node {
  const void* p;  // an element, or a text's characters (its node while markers are set)
  int32_t first;  // an element's first child; otherwise one of the kinds below
  int32_t count;  // an element's child count; a text's length
  int32_t tag;    // an element's tag id
  uint32_t bits;  // an element's listed_* bits
};
constexpr uint32_t listed_children_only = 1;    // its own tags are not written
constexpr uint32_t listed_has_attributes = 2;  // it may have attributes
constexpr int32_t kind_text = -1;
constexpr int32_t kind_comment = -2;
constexpr int32_t kind_text_node = -3;  // `p` is the node: markers may fall inside
constexpr int32_t kind_pending = -4;    // not looked at yet
constexpr int32_t kind_comment_node = -5;  // `p` is the node, read when written

bool is_element_entry(const listed_node& e) { return e.first >= 0; }
const element* element_of(const listed_node& e) { return static_cast<const element*>(e.p); }
const element* attributes_of(const listed_node& e) {
  return e.bits & listed_has_attributes ? element_of(e) : nullptr;
}

// Distances, in list entries, between loading a block and using it.
constexpr size_t list_node_distance = 24;      // the node's first line
constexpr size_t list_classify_distance = 16;  // its kind; the lines with its tag and children or its text
constexpr size_t list_block_distance = 8;      // an element's child array
constexpr size_t emit_entry_distance = 64;     // the list itself
constexpr size_t emit_node_distance = 16;      // an element's attribute list; a text's characters
constexpr size_t emit_attributes_distance = 8;
constexpr size_t emit_values_distance = 4;

// What a listed tree will write at least: its text units and elements.
struct listed_size {
  int64_t text_units = 0;
  int64_t elements = 0;
};

// Lists the subtree of `top` breadth-first into `list`. Each entry passes
// through stages some distance ahead of the one being expanded: its node's
// first line is loaded, then its kind read and its other lines loaded, then
// what the list keeps read and an element's child array loaded. With
// `text_nodes`, texts and comments keep their node (range marks may fall
// inside them, and a marker may change the tree), and `held` keeps every
// listed node alive until the walk ends.
listed_size list_tree(const element* top, bool text_nodes, std::vector<listed_node>& list,
                      std::vector<tool::handle<node>>* held) {
  listed_size size;
  list.clear();
  list.push_back(listed_node{top, kind_pending, 0, 0, 0});
  size_t listed = 1, loaded = 0, classified = 0, blocked = 0;
  for (size_t i = 0; i < listed; ++i) {
    for (const size_t stop = std::min(listed, i + list_node_distance + 1); loaded < stop; ++loaded)
      prefetch(list[loaded].p);
    for (const size_t stop = std::min(listed, i + list_classify_distance + 1); classified < stop; ++classified) {
      listed_node& e = list[classified];
      const node* n = static_cast<const node*>(e.p);
      if (n->is_element()) {
        auto* el = static_cast<const element*>(n);
        e.first = 0;
        prefetch(&el->tag);
        prefetch(&el->flags);
        prefetch(&el->children);
      } else {
        e.first = n->is_comment() ? (text_nodes ? kind_comment_node : kind_comment)
                                  : text_nodes ? kind_text_node : kind_text;
        prefetch(&static_cast<const text*>(n)->data);
      }
    }
    for (const size_t stop = std::min(listed, i + list_block_distance + 1); blocked < stop; ++blocked) {
      listed_node& e = list[blocked];
      if (is_element_entry(e)) {
        const element* el = element_of(e);
        e.tag = el->tag_id();
        e.bits = (writes_children_only(el) ? listed_children_only : 0) |
                 (may_have_attributes(el) ? listed_has_attributes : 0);
        prefetch(el->children.begin());
        ++size.elements;
      } else if (e.first != kind_text_node && e.first != kind_comment_node) {
        tool::wchars chars = static_cast<const node*>(e.p)->text_chars();
        e.p = chars.start;
        e.count = chars.size();
        size.text_units += chars.size();
      }
    }
    if (!is_element_entry(list[i])) continue;
    const element* el = element_of(list[i]);
    const int32_t count = el->children.length();
    if (count == 0) continue;
    list[i].first = int32_t(listed);
    list[i].count = count;
    list.resize(listed + size_t(count));
    const tool::handle<node>* kids = el->children.begin();
    listed_node* to = list.data() + listed;
    for (int32_t k = 0; k < count; ++k) to[k] = listed_node{kids[k].ptr(), kind_pending, 0, 0, 0};
    if (held) held->insert(held->end(), kids, kids + count);
    listed += size_t(count);
  }
  return size;
}

// Room in a UTF-8 stream for about what the tree will write, so that the
// output grows once or twice rather than through every size on the way.
void reserve_for(ostream_8& out, const listed_size& size) {
  constexpr int64_t bytes_per_element = 12;  // a short start and end tag
  constexpr int64_t most = int64_t(1) << 30;
  int64_t estimate = size.text_units + bytes_per_element * size.elements;
  if (estimate > most) estimate = most;
  (void)out.room(int32_t(estimate));
}
void reserve_for(ostream&, const listed_size&) {}

// Loads what writing entry j + distance will read, for each distance.
[[gnu::always_inline]] inline void load_ahead(const std::vector<listed_node>& list, size_t j) {
  const size_t total = list.size();
  if (j + emit_entry_distance < total) prefetch(&list[j + emit_entry_distance]);
  if (j + emit_node_distance < total) {
    const listed_node& e = list[j + emit_node_distance];
    if (!is_element_entry(e))
      prefetch(e.p);
    else if (const element* el = attributes_of(e))
      prefetch(&el->attributes);
  }
  if (j + emit_attributes_distance < total) {
    if (const element* el = attributes_of(list[j + emit_attributes_distance])) prefetch_attribute_list(el);
  }
  if (j + emit_values_distance < total) {
    if (const element* el = attributes_of(list[j + emit_values_distance])) prefetch_attribute_values(el);
  }
}

// One open element of the depth-first pass.
struct emit_frame {
  int32_t entry;
  int32_t next_child;  // index among its children
  bool saved_escape;
  bool write_end;  // its end tag (and range end marks) follow its children
};

void mark_element_in_range(ostream& out, const element* el, const emit_range* range, bool at_end) {
  bookmark pos = at_end ? el->end_position() : el->start_position();
  if (same_position(range->start, pos) && range->start_marker) range->start_marker(out);
  if (same_position(range->end, pos) && range->end_marker) range->end_marker(out);
}

inline void mark_element(ostream& out, const element* el, const emit_range* range, bool at_end) {
  if (range) mark_element_in_range(out, el, range, at_end);
}

// The lists of finished walks are kept for the next one on the thread, up to
// this many entries (1.5 MB): listing into fresh memory costs a page fault
// every few hundred nodes, while a thread that once wrote a huge document
// should not hold its list for good.
constexpr size_t max_kept_list = size_t(1) << 16;
thread_local std::vector<listed_node> kept_list;

// Writes the subtree of `top` to `out`, a UTF-8 stream or any other.
template <typename Stream>
void walk(Stream& out, const element* top, const emit_range* range) {
  // A marker may serialise again on this thread: each walk owns its list.
  // A marker may also edit the tree: with a range, the walk holds every
  // listed node, so what it writes is the tree as it was listed.
  std::vector<listed_node> list = std::move(kept_list);
  std::vector<tool::handle<node>> held;
  if (range) held.emplace_back(const_cast<element*>(top));
  reserve_for(out, list_tree(top, range != nullptr, list, range ? &held : nullptr));
  std::vector<emit_frame> stack;
  name_cache names;

  // Writes the element's opening part and pushes its frame; void elements
  // are complete at once.
  auto open = [&](int32_t j) {
    load_ahead(list, size_t(j));
    const listed_node& e = list[size_t(j)];
    mark_element(out, element_of(e), range, false);
    const tag_info& tag = names.tag(e.tag);
    bool tags = !(e.bits & listed_children_only);
    if (tags && !write_start_tag(out, attributes_of(e), tag, names)) {
      mark_element(out, element_of(e), range, true);
      return;
    }
    stack.push_back(emit_frame{j, 0, out.escape, tags});
    out.escape = tag.content_model != content_model_raw_text;
  };

  open(0);
  while (!stack.empty()) {
    emit_frame& f = stack.back();
    const listed_node& parent = list[size_t(f.entry)];
    if (f.next_child >= parent.count) {
      const element* el = element_of(parent);
      const int32_t tag = parent.tag;
      out.escape = f.saved_escape;
      bool end = f.write_end;
      stack.pop_back();
      if (end) write_end_tag(out, names.tag(tag));
      mark_element(out, el, range, true);
      continue;
    }
    const int32_t j = parent.first + f.next_child++;
    const listed_node& e = list[size_t(j)];
    if (is_element_entry(e)) {
      open(j);
      continue;
    }
    load_ahead(list, size_t(j));
    tool::wchars chars(static_cast<const char16_t*>(e.p), e.count);
    if (e.first == kind_text)
      write_text(out, chars);
    else if (e.first == kind_comment)
      write_comment(out, chars);
    else if (e.first == kind_comment_node)
      write_comment(out, static_cast<const node*>(e.p)->text_chars());
    else
      emit_text(out, static_cast<const node*>(e.p), range);
  }
  if (list.capacity() <= max_kept_list && list.capacity() > kept_list.capacity()) kept_list = std::move(list);
}

template <typename Stream>
void emit_node(Stream& out, const node* n, const emit_range* range) {
  if (n->is_element())
    walk(out, static_cast<const element*>(n), range);
  else if (n->is_comment())
    emit_comment(out, n);
  else
    emit_text(out, n, range);
}

}  // namespace

void emit_html(ostream& out, const node* n, const emit_range* range) {
  if (!n) return;
  // The UTF-8 stream is the common one: its writers are called directly.
  if (auto* out8 = dynamic_cast<ostream_8*>(&out))
    emit_node(*out8, n, range);
  else
    emit_node(out, n, range);
}

void emit_children(ostream& out, const element* el, const emit_range* range) {
  if (!el) return;
  bool saved = out.escape;
  out.escape = tag_content_model(el->tag_id()) != content_model_raw_text;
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
