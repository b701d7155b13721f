// HTML paste and import of the rich-text editor: markup parsed into a
// detached document, offered to the page ("pastehtml"), its fragment
// picked by the fragment marks and inserted at a position in runs of
// inline and block nodes; images pasted as a data URL; and the clean-up
// of a document just loaded into the editor.

#include <algorithm>
#include <vector>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/block_ops.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/richtext.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/fresh_subtrees.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t evt_paste_image = 141;
constexpr uint32_t evt_paste_html = 143;
constexpr int32_t TAG_TR = 78;
// A caret move one step backward (node::move_caret).
constexpr int32_t move_backward = 3;

element* element_of(const bookmark& bm) {
  node* n = bm.target.ptr();
  if (!n) return nullptr;
  return n->is_element() ? static_cast<element*>(n) : n->parent_element();
}

bool usable(const bookmark& bm) {
  return bm.target && bm.pos != bookmark::unset && bm.target->is_attached() && bm.target->element_or_parent();
}

// The next node in document order below `top`.
node* next_in(node* n, const node* top) {
  if (n->is_element() && !static_cast<element*>(n)->children.is_empty())
    return static_cast<element*>(n)->children[0].ptr();
  while (n && n != top) {
    if (node* s = n->next_sibling()) return s;
    n = n->parent_element();
  }
  return nullptr;
}

bool contains(tool::wchars text, tool::wchars word) {
  for (int32_t i = 0; i + word.length <= text.length; ++i)
    if (tool::wchars(text.start + i, word.length) == word) return true;
  return false;
}

bool is_inline_node(const node* n) {
  if (n->is_text() || n->is_comment()) return true;
  if (!n->is_element()) return false;
  const int32_t dc = tag_display_class(static_cast<const element*>(n)->tag_id());
  return dc == 1 || dc == 3;
}

bool is_block_node(const node* n) {
  if (n->is_blank()) return true;
  if (!n->is_element()) return false;
  const int32_t dc = tag_display_class(static_cast<const element*>(n)->tag_id());
  return dc != 1 && dc != 3;
}

// 0 for tags that hold blocks, 1 for tags that hold inline content only.
int32_t content_code(int32_t tag) { return tag_content_category(tag); }
bool holds_flow(int32_t tag) { return content_code(tag) == 0 || content_code(tag) == 1; }

// Walking up from `e`: the first replaced, block or cell element that holds
// blocks or inline content; null when a list container comes first.
element* holding_block(element* e) {
  for (element* at = e; at; at = at->parent_element()) {
    const int32_t tag = at->tag_id();
    if (is_list_container(tag)) return nullptr;
    const int32_t dc = tag_display_class(tag);
    if ((dc == 1 || dc == 2 || dc == 7) && holds_flow(tag)) return at;
  }
  return nullptr;
}

// Where an inline run goes: the container or the nearest element that
// holds inline content or blocks (a list container met first: none).
element* inline_target(element* from, element* c) {
  for (element* at = from; at; at = at->parent_element()) {
    if (at == c) return at;
    const int32_t tag = at->tag_id();
    if (is_list_container(tag)) break;
    const int32_t dc = tag_display_class(tag);
    if ((dc == 1 || dc == 2 || dc == 7) && holds_flow(tag)) return at;
  }
  tool::check(false, "pbc");
  return nullptr;
}

// Where a block run goes: the container or the nearest element that holds
// blocks; an item gives its list.
element* block_target(element* from, element* c) {
  for (element* at = from; at; at = at->parent_element()) {
    if (at == c) return at;
    if (content_code(at->tag_id()) != 0) continue;
    const int32_t tag = at->tag_id();
    if (tag == TAG_LI || tag == TAG_DT || tag == TAG_DD) {
      tool::check(at->parent_element() && at->parent_element() != c, "pel->parent && pel->parent != until");
      return at->parent_element();
    }
    return at;
  }
  tool::check(false, "pbc");
  return nullptr;
}

// The end of the node's last text, else the node's own end.
bookmark end_inside(node* n) {
  node* at = n;
  while (at->is_element() && !static_cast<element*>(at)->children.is_empty())
    at = static_cast<element*>(at)->children.last().ptr();
  return at->is_text() ? at->end_position() : n->end_position();
}

tool::array<tool::handle<node>> take_children(element* parent, int32_t from, int32_t to) {
  tool::array<tool::handle<node>> out;
  for (int32_t i = from; i <= to && i < parent->children.length(); ++i) out.push(parent->children[i]);
  for (int32_t i = out.length() - 1; i >= 0; --i) (void)out[i]->remove(true, nullptr);
  return out;
}

// The search for a pair of fragment marks, fed comments in document order.
struct mark_search {
  node* start_mark = nullptr;
  node* end_mark = nullptr;
  node* early_end = nullptr;

  // True once a pair is complete.
  bool take(node* n) {
    const tool::wchars text = n->text_chars();
    const bool is_start = contains(text, tool::wchars(u"StartFragment", 13));
    const bool is_end = !is_start && contains(text, tool::wchars(u"EndFragment", 11));
    if (is_start && !end_mark) {
      if (early_end) {
        // Reversed marks: the earlier end mark opens the fragment.
        start_mark = early_end;
        end_mark = n;
        return true;
      }
      start_mark = n;
    } else if (is_end) {
      if (start_mark) {
        end_mark = n;
        return true;
      }
      if (!early_end) early_end = n;
    }
    return false;
  }
};

// Longer lists of marks and bodies are left to the walk over the document.
constexpr int32_t max_listed_nodes = 64;

// The child indexes leading from `top` down to `n`, outermost first; false
// when `n` is not in the tree below `top`.
bool path_below(node* n, const element* top, tool::array<int32_t>& path) {
  path.size(0);
  for (node* at = n; at != top; at = at->parent_element()) {
    element* p = at->parent_element();
    if (!p) return false;
    p->update_child_indexes();
    const int32_t i = at->node_index();
    if (i < 0 || i >= p->children.length() || p->children[i].ptr() != at) return false;
    path.push(i);
  }
  for (int32_t a = 0, b = path.length() - 1; a < b; ++a, --b) std::swap(path[a], path[b]);
  return true;
}

bool is_body(const node* n) { return n->is_element() && static_cast<const element*>(n)->tag_id() == TAG_BODY; }

bool is_mark(const node* n) {
  if (!n->is_comment()) return false;
  const tool::wchars text = n->text_chars();
  return contains(text, tool::wchars(u"StartFragment", 13)) || contains(text, tool::wchars(u"EndFragment", 11));
}

// The marks and BODY elements of the parse's list that are still below
// `doc`, in document order: the nodes of a walk over `doc` that a search
// for them stops at. False without a list or when it holds too many.
bool listed_in_order(element* doc, const tool::array<tool::handle<node>>* placed, std::vector<node*>& out) {
  if (!placed) return false;
  struct listed {
    node* n;
    tool::array<int32_t> path;
  };
  std::vector<listed> found;
  for (const auto& n : *placed) {
    if (!is_body(n.ptr()) && !is_mark(n.ptr())) continue;
    if (int32_t(found.size()) == max_listed_nodes) return false;
    listed l{n.ptr(), {}};
    if (path_below(n.ptr(), doc, l.path)) found.push_back(std::move(l));
  }
  std::sort(found.begin(), found.end(), [](const listed& a, const listed& b) {
    return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end());
  });
  for (const listed& l : found) out.push_back(l.n);
  return true;
}

// The first BODY element below `doc` in document order, else null.
element* first_body(element* doc, const tool::array<tool::handle<node>>* placed) {
  std::vector<node*> listed;
  if (listed_in_order(doc, placed, listed)) {
    for (node* n : listed)
      if (is_body(n)) return static_cast<element*>(n);
    return nullptr;
  }
  for (node* n = doc->children.is_empty() ? nullptr : doc->children[0].ptr(); n; n = next_in(n, doc))
    if (is_body(n)) return static_cast<element*>(n);
  return nullptr;
}

}  // namespace

bool find_fragment(element* doc, bookmark& start, bookmark& end, const tool::array<tool::handle<node>>* placed) {
  mark_search found;
  element* body = nullptr;
  // True once the marks make a pair.
  auto visit = [&](node* n) {
    if (!body && is_body(n)) body = static_cast<element*>(n);
    return n->is_comment() && found.take(n);
  };
  std::vector<node*> listed;
  if (listed_in_order(doc, placed, listed)) {
    for (node* n : listed)
      if (visit(n)) break;
  } else {
    for (node* n = doc->children.is_empty() ? nullptr : doc->children[0].ptr(); n; n = next_in(n, doc))
      if (visit(n)) break;
  }
  if (found.start_mark && found.end_mark) {
    node* after = found.start_mark->next_sibling();
    if (after == found.end_mark) return false;
    node* before = found.end_mark->prev_sibling();
    start = (after ? after : found.start_mark)->first_caret_position();
    end = (before ? before : found.end_mark)->last_caret_position();
    tool::handle<node> s(found.start_mark), e(found.end_mark);
    (void)s->remove(true, nullptr);
    (void)e->remove(true, nullptr);
    return true;
  }
  element* from = body && !body->children.is_empty() ? body : doc;
  if (from->children.is_empty()) return false;
  start = from->children[0]->start_position();
  end = from->children.last()->end_position();
  // An end mark without a start: the start mark stood before the first
  // content, where the parse passes comments over (clipboard markup often
  // opens with it). The fragment runs from the first content to the mark.
  if (node* mark = found.start_mark ? nullptr : found.early_end; mark && mark->is_descendant_of(from, false)) {
    if (node* before = mark->prev_sibling()) {
      start = from->children[0]->first_caret_position();
      end = before->last_caret_position();
      tool::handle<node> hold(mark);
      (void)mark->remove(true, nullptr);
    } else if (mark->parent_element() == from) {
      return false;  // nothing precedes it
    }
  }
  return true;
}

bool richtext_ctl::insert_html(view* v, tool::bytes markup, const bookmark& at, const clipboard::item* item) {
  settle(v);
  return run_action(v, tool::wchars(u"insert html", 11),
                    [&](action& t) { return perform_insert_html(v, t, markup, at, item); });
}

bool richtext_ctl::perform_insert_html(view* v, action& t, tool::bytes markup, bookmark at,
                                       const clipboard::item* item) {
  (void)remove_composition(v);
  const bookmark sel_anchor = anchor, sel_caret = caret;
  const tool::string url = item ? item->source_url : tool::string();
  tool::handle<document> parsed = document::create(tool::from_utf8(url.chars()).chars(), TAG_HTML);
  parse_result result;
  result.collect_anchor_blocks = true;
  {
    istream in(markup, url);
    in.set_code_page(istream::code_page_utf8);
    parse_html_into(result, in, parsed.ptr(), nullptr, nullptr, nullptr, nullptr);
  }
  element* target = at.valid() ? element_of(at) : root;
  tool::handle<element> source(parsed.ptr());
  bool handler_saw_parse = false;
  if (item && target && v) {
    handler_saw_parse = true;
    tool::value data = tool::value::from_map();
    if (url.length()) data.set_item(tool::value::from_string(tool::wchars(u"url", 3)), tool::value::from_string(tool::from_utf8(url.chars())));
    event_behavior evt(target, parsed.ptr(), evt_paste_html, 0);
    evt.set_data(data);
    tool::handle<element> hold(target);
    if (v->send_event(evt)) return true;
    source = evt.source();
  }
  if (!root || !source) return false;
  bookmark frag_start, frag_end;
  // The parse's own list holds the marks and the body unless a handler
  // offered other content.
  const tool::array<tool::handle<node>>* placed = source.ptr() == parsed.ptr() ? &result.comments_and_bodies : nullptr;
  if (!find_fragment(source.ptr(), frag_start, frag_end, placed)) return false;
  // Nodes no handler saw are as the parse made them: inserting them need
  // not visit their subtrees (see fresh_subtrees_scope), and the elements
  // in them that may lack a caret anchor are those the parse listed. The
  // first insertion carries the list for all.
  const bool fresh = !handler_saw_parse && source.ptr() == parsed.ptr();
  const tool::array<tool::handle<element>> none;
  const tool::array<tool::handle<element>>* examined = fresh ? &result.anchor_blocks : nullptr;
  auto insert_parsed = [&](element* parent, int32_t index, const tool::array<tool::handle<node>>& run) {
    fresh_subtrees_scope scope(fresh ? run.begin() : nullptr, fresh ? run.length() : 0);
    (void)insert_nodes(t, parent, index, run.as_slice(), v, this, examined);
    if (examined) examined = &none;
  };

  // The paste position.
  bookmark p;
  const bool has_range = sel_anchor.valid() && sel_caret.valid() && !sel_anchor.equals_exact(sel_caret);
  if (has_range) {
    bookmark s = sel_anchor, e = sel_caret;
    order_positions(s, e);
    if (usable(at)) {
      const int32_t steps = count_steps(e, at);
      if (steps >= 1) {
        p = remove_range(v, this, t, s, e, false);
        (void)advance_by(p, steps);
      } else {
        p = at;
      }
    } else {
      p = remove_range(v, this, t, s, e, false);
    }
  } else {
    p = usable(at) ? at : sel_anchor.valid() ? sel_anchor : sel_caret;
  }
  if (!usable(p)) return false;
  element* c = container_of_node(v, p.target.ptr());

  // Table rows go beside the row at whose start or end the position is.
  if (element* row = element_of(p); row && row->tag_id() == TAG_TR && row->parent_element() &&
                                     (p.at_element_start() || p.at_element_end())) {
    tool::array<tool::handle<node>> rows;
    for (node* n = source->children.is_empty() ? nullptr : source->children[0].ptr(); n; n = next_in(n, source.ptr()))
      if (n->is_element() && static_cast<element*>(n)->tag_id() == TAG_TR) {
        for (element* r = static_cast<element*>(n); r; r = r->next_element_sibling()) rows.push(tool::handle<node>(r));
        break;
      }
    if (!rows.is_empty()) {
      const bool at_end = p.at_element_end() && !p.at_element_start();
      for (int32_t i = rows.length() - 1; i >= 0; --i) (void)rows[i]->remove(true, nullptr);
      tool::handle<element> keep(row);
      element* parent = row->parent_element();
      insert_parsed(parent, row->node_index() + (at_end ? 1 : 0), rows);
      p = at_end ? rows.last()->end_position() : rows[0]->start_position();
      if (v) v->update(false);
      for (int32_t guard = 0; usable(p) && !p.is_caret_stop(v) && guard < 64; ++guard)
        if (!p.target->move_caret(v, p, move_backward)) break;
      (void)select_range(v, p, bookmark());
      return true;
    }
  }

  // The nodes to insert.
  tool::array<tool::handle<node>> nodes;
  element* fs = element_of(frag_start);
  element* fe = element_of(frag_end);
  element* block_s = fs ? holding_block(fs) : nullptr;
  element* block_e = fe ? holding_block(fe) : nullptr;
  if (frag_start.target && frag_end.target && frag_start.target->is_element() && frag_end.target->is_element() &&
      frag_start.at_element_start() && frag_end.at_element_end() && fs->parent_element() &&
      fs->parent_element() == fe->parent_element() && fs->node_index() <= fe->node_index()) {
    nodes = take_children(fs->parent_element(), fs->node_index(), fe->node_index());
  } else if (block_s && block_s == block_e && block_s != source.ptr()) {
    nodes = take_children(block_s, 0, block_s->children.length() - 1);
  } else {
    element* body = first_body(source.ptr(), placed);
    element* from = body ? body : source.ptr();
    nodes = take_children(from, 0, from->children.length() - 1);
  }

  // An empty block at the position gives its place to pasted blocks.
  tool::handle<node> j;
  if (p.target->is_text() && p.target->text_chars().length == 0) {
    j = p.target;
    for (element* at_el = p.target->parent_element(); at_el && at_el != c; at_el = at_el->parent_element()) {
      const int32_t dc = tag_display_class(at_el->tag_id());
      if (dc == 2 || dc == 7) {
        j = at_el;
        break;
      }
    }
  } else if (p.target->is_element() && p.target.ptr() != c && is_empty_of_content(static_cast<element*>(p.target.ptr()))) {
    const int32_t dc = tag_display_class(static_cast<element*>(p.target.ptr())->tag_id());
    if (dc == 2 || dc == 7) j = p.target;
  }

  // After blocks the caret goes to the end of the last one.
  auto insert_at_p = [&](element* until, tool::array<tool::handle<node>>& run, bool blocks) {
    bool split = false;
    bookmark none;
    (void)split_up_to(t, p, until, false, split, none, false, v, this);
    tool::check(p.valid() && p.target->is_element(), "bm.valid() && bm.node->is_element()");
    auto* parent = static_cast<element*>(p.target.ptr());
    const int32_t index = p.linear_pos();
    insert_parsed(parent, index, run);
    p = blocks ? end_inside(run.last().ptr()) : bookmark(parent, index + run.length(), false);
  };
  auto replace_j = [&](tool::array<tool::handle<node>>& run) {
    tool::handle<element> parent(j->parent_element());
    const int32_t index = j->node_index();
    insert_parsed(parent.ptr(), index, run);
    p = end_inside(run.last().ptr());
    (void)delete_node(v, this, t, j.ptr());
    j = nullptr;
  };

  int32_t i = 0;
  while (i < nodes.length()) {
    tool::array<tool::handle<node>> run;
    while (i < nodes.length() && is_inline_node(nodes[i].ptr())) run.push(nodes[i++]);
    if (!run.is_empty()) {
      insert_at_p(inline_target(element_of(p), c), run, false);
      j = nullptr;
      continue;
    }
    while (i < nodes.length() && is_block_node(nodes[i].ptr())) run.push(nodes[i++]);
    if (run.is_empty()) {
      ++i;  // neither kind: dropped
      continue;
    }
    if (j && j->parent_element()) {
      element* jp = j->parent_element();
      node* head = run[0].ptr();
      if (is_list_container(jp->tag_id()) && head->is_element() && is_list_container(static_cast<element*>(head)->tag_id())) {
        auto* list = static_cast<element*>(head);
        tool::array<tool::handle<node>> items = take_children(list, 0, list->children.length() - 1);
        run.remove(0);
        replace_j(items);
        if (run.is_empty()) continue;
      } else {
        replace_j(run);
        continue;
      }
    }
    insert_at_p(block_target(element_of(p), c), run, true);
  }

  if (v) v->update(false);
  settle(v);
  for (int32_t guard = 0; usable(p) && !p.is_caret_stop(v) && guard < 64; ++guard)
    if (!p.target->move_caret(v, p, move_backward)) break;
  (void)select_range(v, p, bookmark());
  return true;
}

bool richtext_ctl::insert_image(view* v, gool::image* image, const bookmark& at) {
  if (!image) return false;
  element* target = at.valid() ? element_of(at) : root;
  if (target && v) {
    tool::handle<element> hold(target);
    event_behavior evt(target, target, evt_paste_image, 0);
    if (v->send_event(evt)) return true;
  }
  if (!root) return false;
  tool::string markup("\xEF\xBB\xBF<html><body><!--StartFragment--><img src='");
  markup.append(image->to_data_url().chars());
  markup.append(tool::chars("' /><!--EndFragment--></body></html>"));
  return insert_html(v, tool::bytes(reinterpret_cast<const uint8_t*>(markup.c_str()), markup.length()), at, nullptr);
}

bool richtext_ctl::insert_clipboard_data(view* v, const clipboard::data& data, const bookmark& at) {
  if (const clipboard::item* html = data.find_html()) {
    const tool::string& bytes = html->narrow;
    return insert_html(v, tool::bytes(reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.length()), at, html);
  }
  if (const clipboard::item* picture = data.find_image(); picture && picture->image)
    return insert_image(v, picture->image.ptr(), at);
  if (const clipboard::item* text = data.find_text()) return insert_text(v, text->text.chars(), at);
  return false;
}

bool richtext_ctl::normalize_document(view* v, element* el) {
  element* d = el ? el->first_element_child() : nullptr;
  if (!d || !d->is_document()) return false;
  element* head = nullptr;
  element* body = nullptr;
  tool::array<tool::handle<node>> moved;
  static const char* const head_only[] = {"style", "link", "meta", "title", "base"};
  int32_t head_tags[5];
  for (int32_t k = 0; k < 5; ++k) head_tags[k] = tag_id(tool::string(head_only[k]), false);
  for (node* n = d->children.is_empty() ? nullptr : d->children[0].ptr(); n; n = next_in(n, d)) {
    if (!n->is_element()) continue;
    auto* e = static_cast<element*>(n);
    if (!head && e->tag_id() == TAG_HEAD) head = e;
    if (!body && e->tag_id() == TAG_BODY) body = e;
  }
  for (node* n = d->children.is_empty() ? nullptr : d->children[0].ptr(); n; n = next_in(n, d)) {
    if (!n->is_element()) continue;
    auto* e = static_cast<element*>(n);
    bool head_tag = false;
    for (int32_t k = 0; k < 5; ++k) head_tag |= head_tags[k] > 0 && e->tag_id() == head_tags[k];
    if (!head_tag || (head && e->is_descendant_of(head, false))) continue;
    moved.push(tool::handle<node>(e));
    if (node* s = e->next_sibling(); s && s->is_blank()) moved.push(tool::handle<node>(s));
  }
  bool stray = false;
  for (const auto& c : d->children)
    if (!c->is_comment() && !c->is_blank() && c.ptr() != head && c.ptr() != body) stray = true;
  if (moved.is_empty() && body && !stray) return false;

  tool::handle<element> keep_head(head), keep_body(body);
  for (int32_t k = moved.length() - 1; k >= 0; --k) (void)moved[k]->remove(true, v);
  if (head) (void)head->remove(true, v);
  if (body) (void)body->remove(true, v);
  tool::array<tool::handle<node>> rest;
  for (const auto& c : d->children) rest.push(c);
  for (int32_t k = rest.length() - 1; k >= 0; --k) (void)rest[k]->remove(true, v);
  if (!moved.is_empty() && !keep_head) keep_head = element::create(TAG_HEAD);
  if (keep_head) {
    d->append_child(keep_head.ptr(), v);
    for (const auto& m : moved) keep_head->append_child(m.ptr(), v);
  }
  if (!keep_body) keep_body = element::create(TAG_BODY);
  d->append_child(keep_body.ptr(), v);
  for (const auto& r : rest) keep_body->append_child(r.ptr(), v);

  // Adjacent texts join.
  for (node* n = d->children.is_empty() ? nullptr : d->children[0].ptr(); n; n = next_in(n, d)) {
    if (!n->is_text()) continue;
    auto* tx = static_cast<html::text*>(n);
    while (node* s = tx->next_sibling()) {
      if (!s->is_text()) break;
      tool::ustring joined(tx->text_chars());
      joined.append(s->text_chars());
      // Out of memory: both texts stay as they are.
      if (!tx->set_text_chars(joined.chars(), v)) break;
      (void)s->remove(true, v);
    }
  }
  return true;
}

}  // namespace html::behavior
