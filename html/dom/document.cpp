#include "html/dom/document.h"
#include "html/dom/style_resolution.h"

#include "html/dom/element_walker.h"
#include "html/dom/layout_engine.h"
#include "html/dom/markup_diagnostics.h"
#include "html/dom/media.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/cabinet.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

thread_local uint32_t document::tree_generation_ = 1;

document::document(tool::wchars url, int32_t tag)
    : block_vertical(tag), url_(url), parsed_url_(tool::to_utf8(url).chars()) {}

document::document(const document& source)
    : block_vertical(source.tag_id()),
      url_(source.url_),
      parsed_url_(source.parsed_url_),
      from_network_(source.from_network_),
      view_(source.view_.ptr()),
      entities_(source.entities_) {
  sheet_counter = source.sheet_counter;
  media_source = source.media_source;
  clone_mark = 1;
  attributes = source.attributes;
  for (int32_t i = 0; i < source.children.length(); ++i) {
    tool::handle<node> c = source.children[i]->clone();
    c->set_parent(this, i);
    children.push(c);
  }
  flags &= ~EF_INDEXES_CURRENT;
  state = ui_state(source.state.low & 0x8181, source.state.high & 0x6000006);
  drop_layout(nullptr);
}

tool::handle<document> document::create(tool::wchars url, int32_t tag) {
  return tool::handle<document>(new document(url, tag));
}

tool::handle<node> document::clone() const { return tool::handle<node>(new document(*this)); }

tool::ustring document::debug_name() const {
  tool::ustring out(u"Document(");
  out.append(short_debug_name().chars());
  out.append(u')');
  return out;
}

view* document::get_view() const {
  if (element* p = parent_element()) return p->get_view();
  return view_.ptr();
}

bool document::is_attached() const {
  if (parent_element()) return node_index() != -1;
  return view_.ptr() != nullptr;
}

document* document::outer_document() const {
  element* p = parent_element();
  return p ? p->get_document() : nullptr;
}

void document::attach_view(view* v) {
  view_ = v;
  if (!v) {
    set_script_context(nullptr);
    script_object.clear();
  }
}

void document::set_script_context(context* c) {
  if (c == script_context_.ptr()) return;
  tool::handle<context> old = std::move(script_context_);
  if (old) old->shut_down();
  script_context_ = c;
}

bool document::is_sandboxed() const {
  element* p = parent_element();
  return p && p->attributes.contains(8);
}

void document::set_url(tool::wchars u) {
  url_ = tool::ustring(u);
  parsed_url_ = tool::url(tool::to_utf8(u).chars());
}

bool document::is_large() {
  element* body = body_element();
  return body && body->children.length() > large_body_children;
}

bool document::is_top_document() const { return !parent_element() && view_.ptr(); }

bool document::is_detached_root() const { return !parent_element() && (flags & EF_MANAGED_CHILDREN); }

bool document::is_debug_mode() const {
  for (const document* d = this; d;) {
    if (d->debug_mode) return true;
    element* p = d->parent_element();
    if (!p) {
      view* v = d->get_view();
      return v && v->is_debug_mode();
    }
    d = p->get_document();
  }
  return false;
}

bool document::get_media_var(tool::wchars name, tool::value& out) const {
  tool::ustring key(name);
  if (media_source && media_source->media_vars().get(key, out)) return true;
  if (clone_mark) return false;
  view* v = get_view();
  return v && v->media_vars.get(key, out);
}

int32_t document::nesting_offset() const {
  int32_t sum = 0;
  for (const document* d = this; d; d = d->outer_document()) sum += d->level;
  return sum;
}

namespace {

element* find_or_make_child(document* doc, tool::weak_handle<element>& link, int32_t tag) {
  if (element* el = link.ptr()) return el;
  for (const auto& c : doc->children)
    if (c->is_element() && static_cast<element*>(c.ptr())->tag_id() == tag) {
      link = static_cast<element*>(c.ptr());
      return link.ptr();
    }
  tool::handle<element> made = element::create(tag);
  doc->append_child(made.ptr(), nullptr);
  link = made.ptr();
  return made.ptr();
}

}  // namespace

element* document::body_element() { return find_or_make_child(this, body_, TAG_BODY); }
element* document::head_element() { return find_or_make_child(this, head_, TAG_HEAD); }

bool document::entity_text(tool::ustring& out, tool::chars name) const {
  tool::string key(name.start, name.size());
  tool::ustring found;
  if (entities_.get(key, found)) {
    out = found;
    return true;
  }
  if (element* p = parent_element())
    if (document* d = p->get_document()) return d->entity_text(out, name);
  if (name.equals(tool::chars("platform-cmd-mod", 16))) {
    out = tool::ustring(u"Ctrl");
    return true;
  }
  if (name.equals(tool::chars("platform-shift-mod", 18))) {
    out = tool::ustring(u"Shift");
    return true;
  }
  return false;
}

void document::set_entity(tool::chars name, tool::wchars text_chars) {
  tool::string key(name.start, name.size());
  if (entities_.exists(key)) return;
  if (tool::ustring* slot = entities_.get_ptr(key, true)) *slot = tool::ustring(text_chars);
}

bool document::drop_detached_root(element* el) {
  for (int32_t i = 0; i < detached_roots_.length(); ++i)
    if (detached_roots_[i].ptr() == el) {
      detached_roots_.remove(i);
      return true;
    }
  return false;
}

void document::adopt_detached_root(element* el) {
  if (!el) return;
  detached_roots_.push(tool::handle<element>(el));
  if (!el->parent_element()) {
    el->node::set_parent(this, -2);
    el->set_owner(this);
  } else {
    el->set_index(-2);
  }
}

bool document::cached_entry_valid(const cached_id& entry, tool::wchars id) const {
  element* el = entry.el.ptr();
  if (!el || entry.generation != tree_generation_) return false;
  if (el->get_document() != this || !el->is_descendant_of(this, false)) return false;
  return el->get_id().chars().equals(id);
}

element* document::get_element_by_id(tool::wchars id) {
  if (id.size() == 0) return nullptr;
  tool::ustring key(id);
  if (cached_id* entry = id_cache_.get_ptr(key))
    if (cached_entry_valid(*entry, id)) return entry->el.ptr();
  // Walk in tree order; the first element of each id is the one cached, so
  // duplicate ids answer the first in document order.
  tool::hash_table<tool::ustring, bool> seen(32);
  descendant_element_iterator it(this);
  element* el = nullptr;
  while (it.next(el)) {
    tool::ustring el_id = el->get_id();
    if (el_id.is_empty()) continue;
    bool* first = seen.get_ptr(el_id, true);
    if (first && *first) continue;
    if (first) *first = true;
    if (cached_id* slot = id_cache_.get_ptr(el_id, true)) {
      slot->el = el;
      slot->generation = tree_generation_;
    }
    if (el_id.chars().equals(id)) return el;
  }
  return nullptr;
}

void document::register_id(element* el, tool::wchars id) {
  if (!el || id.size() == 0) return;
  // Another element may hold the id earlier in the tree: let the next
  // lookup walk.
  tree_changed();
}

void document::unregister_id(element* el, tool::wchars id) {
  tool::ustring key(id);
  if (cached_id* entry = id_cache_.get_ptr(key))
    if (entry->el.ptr() == el) entry->el.release();
}

void document::count_pending_request(request* r) {
  if (!r || r->counted_pending) return;
  auto add = [](int32_t& count) { count = (count == unset ? 0 : count) + 1; };
  switch (r->type) {
    case 2: add(pending_sheets); [[fallthrough]];
    case 1:
    case 3:
    case 4: add(pending_requests); r->counted_pending = true; break;
    default: break;
  }
}

// Out of line: the mount table's archive type is complete only here.
document::~document() {
  if (script_context_) script_context_->shut_down();
}

void document::mount(tool::wchars prefix, tool::cabinet* archive) {
  tool::ustring key(prefix);
  if (key.is_empty() || key[key.length() - 1] != u'/') key += u'/';
  if (archive) archive->name = tool::to_utf8(key.chars());
  mounts.set(key, tool::handle<tool::cabinet>(archive));
}

bool document::serve_mounted(tool::wchars url, tool::array<uint8_t>& out) const {
  for (const document* d = this; d; d = d->outer_document()) {
    for (int32_t i = 0; i < d->mounts.size(); ++i) {
      const auto& entry = d->mounts.item_at(i);
      if (!entry.val || !url.starts_with(entry.key.chars())) continue;
      tool::string name = tool::to_utf8(url.substr(entry.key.length()));
      tool::bytes file;
      out.size(0);
      if (entry.val->get(name.chars(), file)) (void)out.assign(file);
      return true;
    }
  }
  return false;
}

tool::string document::resolve_url(tool::chars relative) const {
  if (base_url_.is_empty()) {
    tool::url target(relative);
    if (target.is_absolute()) return target.compose();
    target.combine(parsed_url_);
    return target.compose();
  }
  return tool::url::resolve(tool::to_utf8(base_url_.chars()).chars(), relative);
}

void document::unload(view* v) {
  ready_state = 0;
  while (!detached_roots_.is_empty()) {
    tool::handle<element> root = detached_roots_.pop();
    root->unload(v);
  }
  id_cache_.clear();
  media_source = nullptr;
  set_script_context(nullptr);
  element::unload(v);
  script_object.clear();
}

void document::on_request_complete(request* r) {
  if (!r) return;
  int32_t state = r->delivery_state;
  if (state == 0 || state == 255 || state == -1) {
    tool::handle<request> keep(r);
    switch (r->type) {
      case 1: on_image_arrived(r); break;
      case 2: on_data_arrived(r); break;
      case 3: define_cursor(r); break;
      default: break;
    }
    r->delivery_state = 1;
    // Only a request this document counted counts off: a stray completion
    // must not drive the count below zero.
    if (r->counted_pending) {
      r->counted_pending = false;
      if (r->type == 2 && pending_sheets > 0) --pending_sheets;
      if (pending_requests > 0) --pending_requests;
      if (pending_requests == 0)
        if (view* v = get_view()) v->notify_document_complete(this);
    }
  }
}

void document::drop_layout(view* v) {
  if (v && (flags & EF_LAYOUT_VALID)) v->refresh_element(this);
  if (block_layout_data* data = block_layout()) data->reset();
  element::drop_layout(v);
  drop_style();
}

void document::collect_element_children(tool::array<tool::handle<element>>& out) {
  block::collect_element_children(out);
  for (int32_t i = detached_roots_.length() - 1; i >= 0; --i)
    if (detached_roots_[i]->get_document() != this) detached_roots_.remove(i);
  for (const auto& root : detached_roots_) out.push(root);
}

void document::update_layout(view* v) {
  if (layout_engine* engine = installed_layout_engine()) {
    engine->update_layout(v, *this);
    return;
  }
  // Without the layout engine (the document model alone) block-level
  // children are listed by their tags' display classes.
  block_layout_data* data = block_layout();
  if (!data) return;
  data->reset();
  int32_t i = 0;
  int32_t count = children.length();
  while (i < count) {
    node* c = children[i].ptr();
    bool inline_level = c->is_text() || c->is_comment() ||
                        (c->is_element() && (tag_display_class(static_cast<element*>(c)->tag_id()) == 1 ||
                                             tag_display_class(static_cast<element*>(c)->tag_id()) == 3));
    if (!inline_level) {
      if (c->is_element()) data->append_flow_child(v, this, static_cast<element*>(c));
      ++i;
      continue;
    }
    int32_t end = i;
    bool blank = true;
    while (end < count) {
      node* n = children[end].ptr();
      bool il = n->is_text() || n->is_comment() ||
                (n->is_element() && (tag_display_class(static_cast<element*>(n)->tag_id()) == 1 ||
                                     tag_display_class(static_cast<element*>(n)->tag_id()) == 3));
      if (!il) break;
      if (!n->is_blank()) blank = false;
      ++end;
    }
    if (!blank) {
      // The wrapper lays the run out without taking it from the tree: its
      // children stay children of the document.
      tool::handle<element> wrapper = element::create(TAG_TEXT);
      wrapper->flags |= EF_MANAGED_CHILDREN;
      wrapper->set_index(-2);
      data->append_flow_child(v, this, wrapper.ptr());
    }
    i = end;
  }
  if (count == 0) {
    tool::handle<element> wrapper = element::create(TAG_TEXT);
    wrapper->flags |= EF_MANAGED_CHILDREN;
    data->append_flow_child(v, this, wrapper.ptr());
  }
  data->flags |= layout_data::flow_built;
}

namespace {

// What the document's own flow was last built from: its children and their
// styles, the tree and restyle counters of the time. The flow is built
// again when any of them changed (a change may make other boxes);
// otherwise it is kept, with its anonymous blocks and what they measured.
struct built_flow {
  tool::weak_handle<document> doc;
  uint64_t restyles = 0;
  uint32_t tree = 0;
  tool::array<const void*> parts;  // compared, never followed
};
thread_local built_flow last_flow;

void flow_parts(const document& doc, tool::array<const void*>& out) {
  for (const tool::handle<node>& c : doc.children) {
    out.push(c.ptr());
    out.push(c->is_element() ? static_cast<const element*>(c.ptr())->used_style.ptr() : nullptr);
  }
}

bool flow_is_current(document& doc) {
  if (last_flow.doc.ptr() != &doc || last_flow.restyles != subtree_restyles ||
      last_flow.tree != document::tree_generation() || !(doc.flags & EF_LAYOUT_VALID))
    return false;
  tool::array<const void*> parts;
  flow_parts(doc, parts);
  if (parts.length() != last_flow.parts.length()) return false;
  for (int32_t i = 0; i < parts.length(); ++i)
    if (parts[i] != last_flow.parts[i]) return false;
  return true;
}

void note_flow_built(document& doc) {
  last_flow.doc = &doc;
  last_flow.restyles = subtree_restyles;
  last_flow.tree = document::tree_generation();
  last_flow.parts.size(0);
  flow_parts(doc, last_flow.parts);
}

}  // namespace

bool document::layout_to_size(view* v, int32_t width, int32_t height) {
  layout_engine* engine = installed_layout_engine();
  if (!engine) {
    tool::debug_printf(debug_channel_dom, 2, "no layout engine: html::init_engine() was not called\n");
    return false;
  }
  tool::handle<document> keep(this);
  (void)used_style_of(v);
  if (flow_is_current(*this)) {
    engine->ensure_layout(v, *this);
  } else {
    engine->update_layout(v, *this);
    note_flow_built(*this);
  }
  if (width >= 1 && height >= 1) engine->layout_to_size(v, *this, width, height);
  return true;
}

tool::string document::next_sheet_key() {
  ++sheet_counter;
  if (sheet_counter == 'z') ++sheet_counter;
  if (sheet_counter > initial_sheet_counter && sheet_counter <= '~') {
    const char c = char(sheet_counter);
    return tool::string(&c, 1);
  }
  if (sheet_counter <= initial_sheet_counter) sheet_counter = '~' + 1;  // wrapped: stay in the long form
  return tool::format("\x7F%010d", sheet_counter);
}

}  // namespace html
