#include "html/dom/dom_builder.h"

#include "html/dom/caret_anchor.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/markup_diagnostics.h"
#include "html/dom/mutation_hooks.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "html/dom/istream.h"
#include "tool/utf8.h"

#include <utility>

namespace html {

namespace {

constexpr int32_t TAG_META = 83;
constexpr int32_t TAG_LINK = 84;
constexpr int32_t TAG_STYLE = 82;
constexpr int32_t TAG_SCRIPT = 85;
constexpr int32_t TAG_TR = 78;
constexpr int32_t TAG_DL = 40;
constexpr int32_t TAG_MENU = 42;
constexpr int32_t TAG_INCLUDE = 103;

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_blank(tool::wchars text) {
  for (char16_t c : text)
    if (!is_space(c)) return false;
  return true;
}

bool is_table_part(int32_t tag) {
  return tag == TAG_TABLE || tag == TAG_TBODY || tag == TAG_THEAD || tag == TAG_TFOOT || tag == TAG_TR;
}

int32_t display_class_of(const element* el) { return tag_display_class(el->tag_id()); }

tool::ustring lower_text(tool::wchars text) {
  tool::ustring out(text);
  out.make_unique();
  for (char16_t& c : out.target())
    if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
  return out;
}

bool equals_ignore_case(tool::wchars a, const char* b) {
  int32_t n = 0;
  for (; b[n]; ++n) {
    if (n >= a.size()) return false;
    char16_t c = a.start[n];
    if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
    if (c != char16_t(b[n])) return false;
  }
  return n == a.size();
}

tool::string trim(tool::chars s) {
  int32_t b = 0, e = s.size();
  while (b < e && s.start[b] == ' ') ++b;
  while (e > b && s.start[e - 1] == ' ') --e;
  return tool::string(s.start + b, e - b);
}

}  // namespace

// ---- alias table and helpers -------------------------------------------

alias_table* alias_table::find(const document* doc) {
  if (!doc) return nullptr;
  for (const auto& h : doc->rare().holders)
    if (h && h->class_name().equals(tool::chars("html::alias_table"))) return static_cast<alias_table*>(h.ptr());
  return nullptr;
}

alias_table* alias_table::ensure(document* doc) {
  if (!doc) return nullptr;
  if (alias_table* t = find(doc)) return t;
  tool::handle<tool::resource> h(new alias_table());
  doc->ensure_rare().holders.push(h);
  return static_cast<alias_table*>(h.ptr());
}

bool alias_table::get(tool::chars alias, tool::string& url) const {
  for (const item& i : items_)
    if (i.alias.chars().equals(alias)) {
      url = i.url;
      return true;
    }
  return false;
}

void alias_table::set(tool::chars alias, tool::chars url) {
  for (item& i : items_)
    if (i.alias.chars().equals(alias)) {
      i.url = tool::string(url);
      return;
    }
  items_.push(item{tool::string(alias), tool::string(url)});
}

tool::string alias_table::map_url(tool::chars url) const {
  for (int32_t i = items_.length() - 1; i >= 0; --i) {
    const item& it = items_[i];
    if (it.alias.is_empty() || !url.starts_with(it.alias.chars())) continue;
    tool::string out(it.url);
    out += url.substr(it.alias.length());
    return out;
  }
  return tool::string(url);
}

line_no_holder* line_no_holder::of(const element* el) {
  for (const auto& h : el->rare().holders)
    if (h && h->class_name().equals(tool::chars("html::line_no_holder"))) return static_cast<line_no_holder*>(h.ptr());
  return nullptr;
}

int32_t line_no_holder::line_of(const element* el) {
  line_no_holder* h = of(el);
  return h ? h->line : 0;
}

tool::string resolve_url(tool::chars base, tool::chars relative) {
  if (relative.empty()) return tool::string();
  // A scheme ("name:") makes the URL absolute.
  for (int32_t i = 0; i < relative.size(); ++i) {
    char c = relative.start[i];
    if (c == ':' && i > 0) return tool::string(relative);
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '-' || c == '.';
    if (!scheme_char) break;
  }
  if (base.empty()) return tool::string(relative);
  int32_t authority_end = 0;  // after "scheme://host"
  for (int32_t i = 0; i + 2 < base.size(); ++i)
    if (base.start[i] == ':' && base.start[i + 1] == '/' && base.start[i + 2] == '/') {
      authority_end = i + 3;
      while (authority_end < base.size() && base.start[authority_end] != '/') ++authority_end;
      break;
    }
  tool::string out;
  if (relative.start[0] == '/') {
    out.append(base.start, authority_end);
    out.append(relative);
    return out;
  }
  if (relative.start[0] == '#') {
    // A fragment alone keeps the base's path and query.
    int32_t fragment = 0;
    while (fragment < base.size() && base.start[fragment] != '#') ++fragment;
    out.append(base.start, fragment);
    out.append(relative);
    return out;
  }
  int32_t cut = base.size();
  for (int32_t i = 0; i < base.size(); ++i)
    if (base.start[i] == '?' || base.start[i] == '#') {
      cut = i;
      break;
    }
  int32_t slash = -1;
  for (int32_t i = cut - 1; i >= authority_end; --i)
    if (base.start[i] == '/') {
      slash = i;
      break;
    }
  if (slash >= 0) {
    out.append(base.start, slash + 1);
  } else if (authority_end > 0) {
    out.append(base.start, authority_end);
    out.append('/');
  }
  // Leading "./" and "../" segments step through the base path.
  tool::chars rest = relative;
  for (;;) {
    if (rest.size() >= 2 && rest.start[0] == '.' && rest.start[1] == '/') {
      rest = tool::chars(rest.start + 2, rest.size() - 2);
    } else if (rest.size() >= 3 && rest.start[0] == '.' && rest.start[1] == '.' && rest.start[2] == '/') {
      rest = tool::chars(rest.start + 3, rest.size() - 3);
      int32_t len = out.length();
      int32_t floor = authority_end > 0 ? authority_end + 1 : 0;
      if (len - 1 > floor) {
        int32_t i = len - 2;
        while (i >= floor && out.c_str()[i] != '/') --i;
        out.set_length(i + 1 < floor ? floor : i + 1, true);
      }
    } else {
      break;
    }
  }
  out.append(rest);
  return out;
}

// ---- builder ---------------------------------------------------------------

dom_builder::dom_builder(istream& in, element* root, view* v, markup_host* host)
    : in_(in),
      scanner_(in),
      tokenizer_(scanner_, in),
      root_(root),
      current_(root),
      view_(v),
      host_(host),
      doc_(root ? root->get_document() : nullptr) {
  if (doc_) {
    document* d = doc_;
    scanner_.resolver = [d](tool::chars name, tool::ustring& out) { return d->entity_text(out, name); };
    if (root->is_document())
      scanner_.sink = [d](tool::chars name, tool::wchars value) { d->set_entity(name, value); };
  }
}

dom_builder::~dom_builder() = default;

void dom_builder::warn_not_allowed(int32_t tag) {
  markup_warning(debug_channel_dom, "<%s> element is not allowed at (%s(%d))\n", tag_name(tag).c_str(),
                 in_.url().c_str(), in_.line());
}

void dom_builder::note_placed(node* n) {
  if (n->is_comment() || (n->is_element() && static_cast<element*>(n)->tag_id() == TAG_BODY))
    comments_and_bodies_.push(tool::handle<node>(n));
  if (anchor_blocks_ && n->is_element() && may_lack_caret_anchor(static_cast<element*>(n)->tag_id()))
    anchor_blocks_->push(tool::handle<element>(static_cast<element*>(n)));
}

void dom_builder::place(node* n) {
  note_placed(n);
  if (current_ == root_.ptr() && insert_index_ != append_mode) {
    current_->insert_child(insert_index_, n, view_);
    ++insert_index_;
  } else {
    current_->append_child(n, view_);
  }
}

void dom_builder::push_current(element* el) {
  // The depth is measured on the tree itself (at most the bound in steps),
  // so that every way the current element moves keeps it exact.
  int32_t depth = 0;
  for (element* e = current_; e && e != root_.ptr() && depth < max_nesting_depth; e = e->parent_element()) ++depth;
  if (depth + 1 >= max_nesting_depth) {
    if (!depth_reported_) {
      markup_warning(debug_channel_dom, "<%s> element is nested too deeply at (%s(%d))\n",
                     tag_name(el->tag_id()).c_str(), in_.url().c_str(), in_.line());
      depth_reported_ = true;
    }
    // Placed, but its content goes to the current element; its own end
    // tag must not close an element further up.
    if (!implied_) refused_.push(el->tag_id());
    return;
  }
  current_ = el;
}

element* dom_builder::implied(int32_t tag, bool flagged) {
  // An implied table closes an open paragraph as a written one would, so
  // that its markup parses back to the same tree.
  if (tag == TAG_TABLE) paragraph_check(tag);
  tool::handle<element> el = element::create(tag);
  if (flagged) el->flags |= EF_IMPLIED;
  place(el.ptr());
  implied_ = true;  // no end tag will come for it
  push_current(el.ptr());
  implied_ = false;
  return el.ptr();
}

void dom_builder::reopen() {
  while (!reopen_.is_empty()) {
    tool::handle<element> source = reopen_.pop();
    if (!source) continue;
    tool::handle<element> clone = source->clone_element(false, true);
    place(clone.ptr());
    implied_ = true;
    push_current(clone.ptr());
    implied_ = false;
  }
}

void dom_builder::run(bool first_element, bool& whole_document) {
  whole_document = false;
  if (first_element) {
    while (tokenizer_.next()) {
      int kind = tokenizer_.kind;
      if (kind == markup_tokenizer::END_TAG || kind == markup_tokenizer::COMMENT) continue;
      if (kind == markup_tokenizer::TEXT && is_blank(tokenizer_.text)) continue;
      if (kind == markup_tokenizer::START_TAG && tokenizer_.tag == TAG_INCLUDE) {
        on_include(tokenizer_.attributes, tokenizer_.empty);
        continue;
      }
      bool svg_root = root_->tag_id() == TAG_SVG;
      if (kind == markup_tokenizer::START_TAG &&
          (tokenizer_.tag == TAG_HTML || (svg_root && tokenizer_.tag == TAG_SVG))) {
        root_->attributes = tokenizer_.attributes;
        root_->flags &= ~EF_MANAGED_CHILDREN;
        if (svg_root) in_.set_code_page(istream::code_page_utf8);
        whole_document = true;
        // A self-closed or void first tag yields its end tag next; it
        // closes nothing since the root is never matched.
        break;
      }
      dispatch();
      break;
    }
  }
  while (tokenizer_.next()) dispatch();
}

void dom_builder::dispatch() {
  switch (tokenizer_.kind) {
    case markup_tokenizer::START_TAG:
      on_start(tokenizer_.tag, tokenizer_.attributes, tokenizer_.empty, tokenizer_.start_flag, tokenizer_.end_flag);
      break;
    case markup_tokenizer::END_TAG:
      on_end(tokenizer_.tag, tokenizer_.start_flag, tokenizer_.end_flag);
      break;
    case markup_tokenizer::TEXT:
      on_text(tokenizer_.text, tokenizer_.start_offset, tokenizer_.end_offset);
      break;
    case markup_tokenizer::COMMENT:
      on_comment(tokenizer_.text);
      break;
  }
}

void dom_builder::on_start(int32_t tag, attribute_list& attributes, bool empty, bool start_flag,
                           bool end_flag) {
  if (tag == TAG_INCLUDE) {
    on_include(attributes, empty);
    return;
  }
  int32_t dc = tag_display_class(tag);
  if (!reopen_.is_empty() && (dc == 1 || dc == 3)) {
    reopen();
  } else {
    // Rows always sit in a row group, written or implied, however the table
    // and row were reached: the serialised form omits an implied TBODY, and
    // parsing it back must build the same tree.
    int32_t current_dc = display_class_of(current_);
    if (dc == 5) {
      // A written row group ends an implied one, as "</tbody>" would.
      if (current_dc == 5 && (current_->flags & EF_IMPLIED)) {
        on_end(current_->tag_id(), false, false);
        current_dc = display_class_of(current_);
      }
      if (current_dc != 4) implied(TAG_TABLE, false);
    } else if (dc == 6) {
      end_open(6);
      current_dc = display_class_of(current_);
      if (current_dc != 4 && current_dc != 5) implied(TAG_TABLE, false);
      if (current_dc != 5) implied(TAG_TBODY, true);
    } else if (dc == 7) {
      end_open(7);
      current_dc = display_class_of(current_);
      if (current_dc != 6) {
        if (current_dc != 4 && current_dc != 5) implied(TAG_TABLE, false);
        if (current_dc != 5) implied(TAG_TBODY, true);
        implied(TAG_TR, false);
      }
    }
  }
  tool::handle<element> el = element::create(tag);
  el->attributes = std::move(attributes);
  if (tag == TAG_META && meta_consumed(el.ptr())) return;
  if ((tag == TAG_STYLE || tag == TAG_LINK || tag == TAG_SCRIPT) && host_)
    el->ensure_rare().holders.push(tool::handle<tool::resource>(new line_no_holder(tokenizer_.line)));
  // Placed, the element is held by the tree, as the current element is.
  element* made = el.ptr();
  if (current_ == root_.ptr() && insert_index_ != append_mode) {
    place(made);
  } else {
    if (!may_insert(tag)) return;
    note_placed(made);
    current_->append_child(tool::handle<node>(std::move(el)), view_);
  }
  push_current(made);
  if (start_flag) start_ = made->start_position();
  if (end_flag) end_ = made->start_position();
  (void)empty;  // the tokenizer yields the end tag of a self-closed element next
}

void dom_builder::end_open(int32_t display_class) {
  // The open row (or cell) is the nearest one above the current element
  // that no table part separates from it: "<tr><td>1<tr>" ends the first
  // row instead of nesting a table part inside the cell.
  for (element* e = current_; e && e != root_.ptr(); e = e->parent_element()) {
    int32_t dc = display_class_of(e);
    if (dc == display_class) {
      on_end(e->tag_id(), false, false);
      return;
    }
    if (dc >= 4 && dc < display_class) return;
  }
}

bool dom_builder::may_insert(int32_t tag) {
  auto close_first = [&](std::initializer_list<int32_t> stops, std::initializer_list<int32_t> closes) {
    for (element* e = current_; e && e != root_.ptr(); e = e->parent_element()) {
      int32_t t = e->tag_id();
      for (int32_t s : stops)
        if (t == s) return false;
      for (int32_t c : closes)
        if (t == c) {
          warn_not_allowed(tag);
          on_end(t, false, false);
          return true;
        }
    }
    return false;
  };
  switch (tag) {
    case TAG_HEAD:
      return !close_first({TAG_HTML}, {TAG_HEAD});
    case TAG_BODY:
      return !close_first({TAG_HTML}, {TAG_BODY});
    case TAG_THEAD:
    case TAG_TBODY:
    case TAG_TFOOT:
      return !close_first({TAG_TABLE}, {TAG_THEAD, TAG_TBODY, TAG_TFOOT});
    case TAG_LI:
      close_first({TAG_UL, TAG_OL, TAG_MENU, TAG_DIR}, {TAG_LI});
      break;
    case TAG_DD:
    case TAG_DT:
      close_first({TAG_DL}, {TAG_DD, TAG_DT});
      break;
    case TAG_TD:
    case TAG_TH:
      close_first({TAG_TR}, {TAG_TD, TAG_TH});
      break;
    case TAG_TR:
      close_first({TAG_TABLE, TAG_TBODY, TAG_THEAD, TAG_TFOOT}, {TAG_TR});
      break;
    case TAG_P:
      break;
    default: {
      int32_t dc = tag_display_class(tag);
      if (dc != 2 && dc != 4) return true;
    }
  }
  paragraph_check(tag);
  return true;
}

void dom_builder::paragraph_check(int32_t tag) {
  // From the current element (after any closing above) up to the root:
  // inline, hidden and parse-time tags are passed over; an open P closes.
  for (element* e = current_; e && e != root_.ptr(); e = e->parent_element()) {
    int32_t t = e->tag_id();
    if (t == TAG_P) {
      warn_not_allowed(tag);
      on_end(TAG_P, false, false);
      return;
    }
    int32_t dc = tag_display_class(t);
    if (dc == 3 || dc == 8 || dc == 0) continue;
    return;
  }
}

void dom_builder::on_end(int32_t tag, bool start_flag, bool end_flag) {
  if (tag == TAG_INCLUDE) return;
  if (!refused_.is_empty() && refused_.last() == tag) {
    refused_.pop();
    return;
  }
  if (start_flag) start_ = current_->end_position();
  if (end_flag) end_ = current_->end_position();
  tool::array<tool::handle<element>> passed;
  element* found = nullptr;
  for (element* e = current_; e && e != root_.ptr(); e = e->parent_element()) {
    if (e->tag_id() == tag) {
      found = e;
      break;
    }
    if (tag_display_class(e->tag_id()) == 3) passed.push(tool::handle<element>(e));
  }
  if (found) {
    // Elements refused for depth were children of the element being
    // closed (or of one inside it): their end tags no longer apply.
    refused_.size(0);
    for (const auto& p : passed) note_reopen(p.ptr());
    element* parent = found->parent_element();
    current_ = parent ? parent : root_.ptr();
    element_closed(found);
    return;
  }
  for (int32_t i = reopen_.length() - 1; i >= 0; --i)
    if (reopen_[i] && reopen_[i]->tag_id() == tag) {
      reopen_.remove(i);
      break;
    }
}

void dom_builder::note_reopen(element* el) {
  // Unclosed inline elements would otherwise pile up, one more clone in
  // every later cell or paragraph: the list is bounded, and holds a tag
  // at most a few times.
  if (reopen_.length() >= max_reopen) return;
  int32_t same = 0;
  for (const auto& r : reopen_)
    if (r->tag_id() == el->tag_id() && ++same >= max_reopen_same_tag) return;
  reopen_.push(tool::handle<element>(el));
}

void dom_builder::element_closed(element* el) {
  if (!host_) return;
  int32_t tag = el->tag_id();
  int32_t line = line_no_holder::line_of(el);
  if (tag == TAG_STYLE || (tag == TAG_LINK && el->attributes.get(attribute_id("rel")).chars().equals(u"stylesheet"))) {
    if (doc_) {
      // The sheet key tells the inline sheets apart.
      if (line_no_holder* h = line_no_holder::of(el)) {
        tool::string key = doc_->next_sheet_key();
        h->id_char = char16_t(uint8_t(key.c_str()[0]));
        h->sheet_id = tool::ustring(key.c_str(), key.length());
      }
    }
    host_->style_source(el, line);
  } else if (tag == TAG_SCRIPT) {
    host_->script_closed(el, line);
  }
}

void dom_builder::text_element(tool::wchars chars) {
  tool::handle<element> holder = element::create(TAG_TEXT);
  tool::handle<text> t = text::create(chars);
  holder->append_child(t.ptr(), nullptr);
  place(holder.ptr());
}

void dom_builder::on_text(tool::wchars chars, int32_t start_offset, int32_t end_offset) {
  bool raw = tag_content_model(current_->tag_id()) == 2 && current_ != root_.ptr();
  int32_t current_tag = current_->tag_id();
  bool plain = current_tag == TAG_PLAINTEXT || current_tag == TAG_TERMINAL;
  // Raw text (STYLE, SCRIPT, ...) stays whole and receives no inline
  // clones, so inline sheets and scripts survive mis-nested markup.
  if (!reopen_.is_empty() && !raw && !is_blank(chars)) reopen();
  if (plain && current_ != root_.ptr()) {
    bool first = true;
    int32_t begin = 0, n = chars.size();
    for (int32_t i = 0; i <= n; ++i) {
      if (i < n && chars.start[i] != '\r' && chars.start[i] != '\n') continue;
      tool::wchars line(chars.start + begin, i - begin);
      if (!(first && is_blank(line))) text_element(line);
      first = false;
      if (i < n && chars.start[i] == '\r' && i + 1 < n && chars.start[i + 1] == '\n') ++i;
      begin = i + 1;
    }
    return;
  }
  if (chars.size() >= text_chunk_limit && !raw) {
    int32_t begin = 0, n = chars.size();
    while (begin < n) {
      int32_t end = begin + text_chunk_limit - 1;
      if (end >= n) {
        end = n;
      } else {
        for (int32_t i = end - 1; i > begin; --i)
          if (chars.start[i] == '.') {
            end = i + 1;
            break;
          }
        // Never between the halves of a surrogate pair.
        if (chars.start[end - 1] >= 0xD800 && chars.start[end - 1] <= 0xDBFF) --end;
      }
      text_element(tool::wchars(chars.start + begin, end - begin));
      begin = end;
    }
    return;
  }
  tool::handle<text> t = text::create(chars);
  // Placed, the text is held by the tree.
  text* made = t.ptr();
  if (current_ == root_.ptr() && insert_index_ != append_mode) {
    place(t.ptr());
  } else if (is_table_part(current_tag) && current_ != root_.ptr() && !is_blank(chars)) {
    // Foster parenting: before the outermost table part, in its parent.
    element* part = current_;
    while (part->parent_element() && part->parent_element() != root_.ptr() &&
           is_table_part(part->parent_element()->tag_id()))
      part = part->parent_element();
    element* host = part->parent_element();
    if (host) {
      host->insert_child(part->node_index(), t.ptr(), view_);
      if (host == root_.ptr() && insert_index_ != append_mode) ++insert_index_;
    } else {
      current_->append_child(t.ptr(), view_);
    }
  } else {
    current_->append_child(tool::handle<node>(std::move(t)), view_);
  }
  int32_t len = chars.size();
  if (start_offset != markup_scanner::no_marker) {
    int32_t at = start_offset < len - 1 ? start_offset : len - 1;
    start_ = bookmark(made, at < 0 ? 0 : at, false);
  }
  if (end_offset != markup_scanner::no_marker) {
    if (end_offset >= len)
      end_ = bookmark(made, len - 1 < 0 ? 0 : len - 1, true);
    else
      end_ = bookmark(made, end_offset, false);
  }
}

void dom_builder::on_comment(tool::wchars chars) {
  tool::handle<comment> c = comment::create(chars);
  place(c.ptr());
}

bool dom_builder::meta_consumed(element* el) {
  const attribute_list& a = el->attributes;
  tool::ustring equiv, text;
  if (a.try_get(attribute_id("http-equiv"), equiv) && equals_ignore_case(equiv.chars(), "content-type")) {
    tool::string content = tool::to_utf8(lower_text(a.get(attribute_id("content")).chars()).chars());
    tool::chars c = content.chars();
    tool::string label("system");
    for (int32_t i = 0; i + 8 <= c.size(); ++i)
      if (tool::chars(c.start + i, 8).equals(tool::chars("charset=", 8))) {
        label = trim(tool::chars(c.start + i + 8, c.size() - i - 8));
        break;
      }
    in_.set_charset(label.chars());
    return true;
  }
  if (a.try_get(attribute_id("charset"), text)) {
    tool::string label = trim(tool::to_utf8(lower_text(text.chars()).chars()).chars());
    in_.set_charset(label.chars());
    return true;
  }
  if (a.try_get(attribute_id("alias"), text) && doc_) {
    tool::string base = tool::to_utf8(doc_->url().chars());
    tool::string url = resolve_url(base.chars(), tool::to_utf8(a.get(ATTR_HREF).chars()).chars());
    alias_table::ensure(doc_)->set(tool::to_utf8(text.chars()).chars(), url.chars());
  }
  return false;
}

void dom_builder::on_include(const attribute_list& attributes, bool empty) {
  tool::string url = resolve_url(in_.url().chars(), tool::to_utf8(attributes.get(attribute_id("src")).chars()).chars());
  tool::ustring media = attributes.get(attribute_id("media"));
  tool::string document_url = doc_ ? tool::to_utf8(doc_->url().chars()) : in_.url();
  if (!url.is_empty() && host_ &&
      (media.is_empty() || host_->media_matches(media.chars(), document_url.chars(), tokenizer_.line))) {
    tool::array<uint8_t> data;
    // Past the budget an include keeps its fallback content.
    const bool allowed = includes_loaded_ < max_includes;
    if (allowed) {
      ++includes_loaded_;
    } else if (!includes_reported_) {
      includes_reported_ = true;
      markup_warning(debug_channel_dom, "too many <include> elements at (%s(%d))\n", in_.url().c_str(), in_.line());
    }
    if (allowed && host_->load_include(url.chars(), data) && !data.is_empty()) {
      if (!empty) {
        // The fallback content up to the matching end tag disappears. An
        // unclosed INCLUDE loses the rest of its own input only: the skip
        // stops at that input's end, so the enclosing input (and the
        // includer's URL on the include stack) stays for what follows.
        in_.hold_at_input_end(true);
        int32_t depth = 0;
        bool closed = false;
        while (tokenizer_.next()) {
          if (tokenizer_.kind == markup_tokenizer::START_TAG && tokenizer_.tag == TAG_INCLUDE) ++depth;
          if (tokenizer_.kind == markup_tokenizer::END_TAG && tokenizer_.tag == TAG_INCLUDE && depth-- == 0) {
            closed = true;
            break;
          }
        }
        in_.hold_at_input_end(false);
        if (!closed) {
          // A tag cut off by the end of the input ends with it.
          scanner_.reset();
          tokenizer_.reset();
        }
      }
      tool::string doc_url = doc_ ? tool::to_utf8(doc_->url().chars()) : in_.url();
      if (!in_.push_include(doc_url.chars(), url.chars(), data.as_slice()))
        markup_warning(debug_channel_dom, "<include> nested too deeply at (%s(%d))\n", in_.url().c_str(),
                       in_.line());
      return;
    }
  }
  if (empty) return;
  tool::handle<element> el = element::create(TAG_INCLUDE);
  el->attributes = attributes;
  place(el.ptr());
  push_current(el.ptr());
}

// ---- entry points ------------------------------------------------------------

void parse_html_into(parse_result& out, istream& in, element* root, bookmark* start, bookmark* end, view* v,
                     markup_host* host) {
  out.whole_document = false;
  out.nodes.size(0);
  out.comments_and_bodies.size(0);
  out.anchor_blocks.size(0);
  if (!root) return;
  tool::handle<element> keep(root);
  {
    dom_builder builder(in, root, v, host);
    if (out.collect_anchor_blocks) builder.collect_anchor_blocks(&out.anchor_blocks);
    builder.run(true, out.whole_document);
    if (start && end) {
      *start = builder.start_bookmark();
      *end = builder.end_bookmark();
    }
    out.comments_and_bodies = std::move(builder.comments_and_bodies());
  }
  if (out.whole_document) {
    out.nodes.push(tool::handle<node>(root));
  } else {
    for (const auto& c : root->children) out.nodes.push(c);
  }
  if (v) v->add_to_update(root, UPDATE_REMEASURE);
  if (host) host->document_parsed(root);
}

element* parse_html_at(view* v, markup_host* host, istream& in, element* el, int32_t mode, int32_t index) {
  if (!el) return nullptr;
  tool::handle<element> keep(el);
  bool whole = false;
  element* receiver = el;
  uint32_t relayout = 1;
  element* result = nullptr;
  // One change for observers, as a script's markup assignment is one.
  mutation_batch batch(mode <= 2 ? el : el->parent_element());
  auto build = [&](element* into, int32_t at) {
    dom_builder builder(in, into, v, host);
    builder.set_insertion_index(at);
    builder.run(false, whole);
  };
  switch (mode) {
    case 0:
      el->unload_children(v);
      el->remove_children(0, el->children.length(), v);
      build(el, dom_builder::append_mode);
      relayout = 3;
      break;
    case 1:
      build(el, index == dom_builder::append_mode ? 0 : index);
      result = el->first_element_child();
      break;
    case 2:
      build(el, dom_builder::append_mode);
      result = el->last_element_child();
      break;
    case 3:
    case 4:
    case 5: {
      element* parent = el->parent_element();
      if (!parent) return nullptr;
      tool::handle<element> keep_parent(parent);
      receiver = parent;
      build(parent, el->node_index() + (mode == 5 ? 1 : 0));
      result = mode == 5 ? el->next_element_sibling() : el->prev_element_sibling();
      if (mode == 3) {
        el->remove(true, v);
        relayout = 3;
      }
      break;
    }
    default:
      return nullptr;
  }
  if (v) {
    v->request_relayout(receiver, relayout);
    v->add_to_update(receiver, UPDATE_REMEASURE);
  }
  return result;
}

bool markup_is_svg(istream& in) {
  markup_scanner scanner(in);
  bool result = false;
  for (;;) {
    int t = scanner.get_token();
    if (t == markup_scanner::TT_TEXT || t == markup_scanner::TT_COMMENT || t == markup_scanner::TT_PI ||
        t == markup_scanner::TT_SPACE)
      continue;
    if (t == markup_scanner::TT_TAG_START) {
      result = tag_id(scanner.tag_name().start, scanner.tag_name().size()) == TAG_SVG;
    } else if (t == markup_scanner::TT_DOCTYPE) {
      tool::ustring doctype(scanner.value());
      result = tool::match(doctype.chars(), tool::wchars(u"*svg *")) >= 0;
    }
    break;
  }
  in.rewind();
  return result;
}

}  // namespace html
