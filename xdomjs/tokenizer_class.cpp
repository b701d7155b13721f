/*
 * Splits the text under a DOM element into tokens for scripts. A script call goes from the
 * Tokenizer object through its holder to the top level, whose scanner pulls characters from the
 * stream and reports token ends through callbacks that fill that level's range. Levels stacked by
 * push share one stream, so a new language goes on where the stream's cursor stands, and the
 * stream's terminator is the one of the top level. The value, tag and range getters describe the
 * latest token, so nextToken comes first.
 */
#include "xdomjs/tokenizer_class.h"

#include <iterator>
#include <utility>

#include "html/dom/element.h"
#include "html/dom/markup_scanner.h"
#include "html/dom/names.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/source_tokenizer.h"
#include "tool/utf8.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

// ---- the stream ----

char16_t xtok_stream::get_char() {
  // The newline between chunks is made up here: it is returned with the cursor still at 0, so the
  // next call reads chunk[0]. An empty text node gives just this newline, and the next call moves
  // on to another chunk.
  if (cursor >= chunk.length()) {
    // At the end the last chunk stays, so positions still point into it.
    if (at_end) return 0;
    tool::handle<html::node> owner;
    tool::array<char16_t> chars;
    if (!next_chunk(chars, owner)) {
      at_end = true;
      return 0;
    }
    // Saved before chunk and current_node are overwritten, because position() needs them for a
    // token that ended in the earlier text but is reported after this read.
    previous_node_ = current_node;
    previous_length_ = chunk.length();
    chunk = std::move(chars);
    cursor = 0;
    current_node = owner;
    ++line;
    return u'\n';
  }
  // The cursor stays put at the terminator, so repeated reads keep giving U+FFFF until push or pop
  // changes the terminator.
  if (at_terminator()) return 0xFFFF;
  const char16_t c = chunk[cursor++];
  if (c == u'\n') ++line;
  return c;
}

bool xtok_stream::at_terminator() const {
  if (terminator.is_empty() || cursor >= chunk.length()) return false;
  // Only the rest of the current chunk is compared, so a match never spans two text nodes. With
  // chunk "a{}END" and terminator "END" the match comes at cursor 3.
  const tool::wchars rest(chunk.begin() + cursor, chunk.length() - cursor);
  return rest.starts_with(terminator.chars());
}

html::bookmark xtok_stream::position(int offset) const {
  // With cursor 5 and offset -1 the index is 4, inside the current text. Right after a made-up
  // newline the cursor is 0, so the same offset gives -1 and the answer is the previous node at
  // previous_length_.
  const int32_t index = cursor + offset;
  if (index >= 0 && current_node) return html::bookmark(current_node.ptr(), index, false);
  if (previous_node_) return html::bookmark(previous_node_.ptr(), previous_length_, false);
  return html::bookmark(current_node.ptr(), 0, false);
}

element_xtok_stream::element_xtok_stream(html::element* root) : root_(root) {}

namespace {

// Whether `n` still stands under `root` (texts move while scripts run).
bool is_inside(const html::node* n, const html::element* root) {
  for (const html::node* p = n; p; p = p->parent_element())
    if (p == root) return true;
  return false;
}

// The node after `n` in document order, staying under `root`.
html::node* next_in_order(html::node* n, html::element* root) {
  if (html::node* child = n->first_child()) return child;
  // Climbs until an ancestor has a following sibling and stops at root, so siblings of root are
  // not visited. For a root holding an element b with the text x, then a text y: x has no sibling,
  // b has one, and y comes next.
  for (html::node* p = n; p && p != root; p = p->parent_element())
    if (html::node* sibling = p->next_sibling()) return sibling;
  return nullptr;
}

}  // namespace

bool element_xtok_stream::next_chunk(tool::array<char16_t>& chars, tool::handle<html::node>& owner) {
  html::node* n = nullptr;
  // Each call resumes from the live tree, since scripts may change it between tokens. If the last
  // text has left root there is no place to resume from, so n stays null and the stream ends.
  if (!started_) {
    started_ = true;
    n = root_->first_child();
  } else if (walked_ && is_inside(walked_.ptr(), root_.ptr())) {
    n = next_in_order(walked_.ptr(), root_.ptr());
  }
  while (n && !n->is_text()) n = next_in_order(n, root_.ptr());
  walked_ = n;
  if (!n) return false;
  auto* t = static_cast<html::text*>(n);
  chars = tool::array<char16_t>(t->text_chars());
  owner = n;
  // Old colouring goes as the text is tokenized again.
  if (t->marks.length()) {
    (void)t->marks.size(0);
    if (html::element* block = t->text_block_container()) block->drop_layout(t->get_view());
  }
  return true;
}

// ---- levels ----

xtokenizer::xtokenizer(xtok_stream* s, xtokenizer* parent_level)
    : stream(s), parent(parent_level), range(new token_range()) {}

namespace {

script_value kind_string(JSContext* ctx, const char* kind) {
  return checked(string_to_js(ctx, tool::chars::from_cstr(kind)));
}

// The markup level reads the stream through this guard: the terminator's
// U+FFFF reads as the end of the input, which the scanner knows how to stop at.
class island_guard : public tool::instream<char16_t> {
 public:
  explicit island_guard(xtok_stream* s) : stream_(s) {}
  char16_t get_char() override {
    const char16_t c = stream_->get_char();
    return c == 0xFFFF && !stream_->terminator.is_empty() ? 0 : c;
  }

 private:
  xtok_stream* stream_;
};

class xtokenizer_markup : public xtokenizer {
 public:
  xtokenizer_markup(xtok_stream* s, xtokenizer* parent_level)
      : xtokenizer(s, parent_level), guard_(s), scanner_(guard_) {
    // The offsets count from the read cursor, so they must become bookmarks at once; later reads
    // would shift what they mean.
    scanner_.on_token_start = [this](int offset) { set_start(offset); };
    scanner_.on_token_end = [this](int offset) { set_end(offset); };
  }
  int next_code() override { return scanner_.get_token(); }
  tool::ustring token_value() override { return tool::ustring(scanner_.value()); }
  tool::ustring attribute_name() override { return tool::from_utf8(scanner_.attribute_name()); }
  tool::ustring tag_name() override { return tool::from_utf8(scanner_.tag_name()); }
  bool is_markup() const override { return true; }

 private:
  // Declared before scanner_, which is built from it; members are constructed in declaration
  // order.
  island_guard guard_;
  html::markup_scanner scanner_;
};

// Adapts the stream to the code scanner's source.
class stream_source : public tool::source_tokenizer::source {
 public:
  explicit stream_source(xtok_stream* s) : stream_(s) {}
  // Passes U+FFFF on, unlike island_guard, because code levels have a token kind of its own for
  // it, token_ffff, named "island-end".
  char16_t read() override { return stream_->get_char(); }

 private:
  xtok_stream* stream_;
};

class xtokenizer_source : public xtokenizer {
 public:
  xtokenizer_source(xtok_stream* s, xtokenizer* parent_level, bool hyphen_names)
      : xtokenizer(s, parent_level), source_(s), scanner_(source_, hyphen_names) {
    scanner_.set_token_start_callback([this](int offset) { set_start(offset); });
    scanner_.set_token_end_callback([this](int offset) { set_end(offset); });
  }
  int next_code() override { return code_ = scanner_.next_token(); }
  // Strings give their content, numbers, names and operators their
  // characters; the other kinds have no text.
  tool::ustring token_value() override {
    using st = tool::source_tokenizer;
    switch (code_) {
      case st::token_number:
      case st::token_number_unit:
      case st::token_string:
      case st::token_name:
      case st::token_operator: return tool::ustring(scanner_.text());
      default: return tool::ustring();
    }
  }
  bool is_code() const override { return true; }

 private:
  stream_source source_;
  tool::source_tokenizer scanner_;
  int code_ = 0;
};

const char* markup_kind(int code) {
  // Indexed by the scanner's token code, which fixes the order of the names: 1 is "tag-start", 6
  // is "text", 13 is "entity". Codes 10 and 11 have no name and become undefined in next_token.
  static const char* const kinds[] = {nullptr,    "tag-start", "tag-end", "tag-head-end", "tag-empty-end",
                                      "tag-attr", "text",      "comment", "cdata",        "pi",
                                      nullptr,    nullptr,     "doc-type", "entity"};
  if (code == html::markup_scanner::TT_ERROR) return "error";
  return code > 0 && code < int(std::size(kinds)) ? kinds[code] : nullptr;
}

const char* code_kind(int code) {
  using st = tool::source_tokenizer;
  // The default gives a name too, so a code level never answers undefined. The end code 0 is
  // filtered out by next_token beforehand.
  switch (code) {
    case st::token_number: return "number";
    case st::token_number_unit: return "number-unit";
    case st::token_string: return "string";
    case st::token_name: return "name";
    case st::token_comment: return "comment";
    case st::token_operator: return "operator";
    case st::token_open_paren: return "opening-paren";
    case st::token_close_paren: return "closing-paren";
    case st::token_string_cut: return "error";
    case st::token_ffff: return "island-end";
    default: return "unknown";  // a character that starts no token
  }
}

// ---- the script class ----

uint32_t tokenizer_class = 0;
uint32_t token_range_class = 0;
token_range_maker range_maker = nullptr;

// What a Tokenizer object holds: its current level.
class tokenizer_holder : public tool::resource {
 public:
  tool::handle<xtokenizer> top;
};

void finalize_tokenizer(JSRuntime*, script_value o) {
  if (auto* h = static_cast<tokenizer_holder*>(get_opaque(o, tokenizer_class))) h->release();
}
void finalize_token_range(JSRuntime*, script_value o) {
  // The level has its own reference to the range, so a range object and its tokenizer can be
  // collected in either order.
  if (auto* r = static_cast<token_range*>(get_opaque(o, token_range_class))) r->release();
}

tokenizer_holder* holder_of(script_value self) {
  // Null means that self is no Tokenizer or that the class is not registered yet. The callers then
  // answer a plain value, such as false or null, and do not throw.
  return tokenizer_class ? static_cast<tokenizer_holder*>(get_opaque(self, tokenizer_class)) : nullptr;
}

tool::string text_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return tool::string();
  return js_to_string(c.ctx, argv[i]);
}

script_value tokenizer_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    xcontext c(ctx);
    const script_value element_value = arg(argc, argv, 0);
    html::element* el = value_is_undefined(element_value) ? nullptr : js_to_element(ctx, element_value);
    if (!el) throw om::type_error("not a DOM element");
    const token_language language = language_of_type(text_arg(c, argc, argv, 1).chars());
    if (language == token_language::none) throw om::type_error("not supported mime type");
    tool::handle<tokenizer_holder> holder(new tokenizer_holder());
    // The new stream is owned by the level's handle from here on. The null parent marks the bottom
    // level, which pop leaves in place.
    holder->top = make_tokenizer_level(language, new element_xtok_stream(el), nullptr);
    const script_value o = checked(create_host_object(ctx, tokenizer_class, holder.ptr(), new_target));
    // Added only after the object exists: if creation fails, the local handle is the sole owner
    // and frees the holder. On success this reference is the object's, and the finalizer releases
    // it.
    holder->add_ref();
    return o;
  });
}

script_value element_type(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t id = html::tag_id(text_arg(c, argc, argv, 0), false);
  hvalue result = hvalue::adopt(checked(create_array(c.ctx)));
  const int32_t parts[] = {id ? html::tag_display_class(id) : 0, id ? html::tag_content_category(id) : 0,
                           id ? html::tag_content_model(id) : 0};
  for (uint32_t i = 0; i < 3; ++i)
    if (set_property_index(c.ctx, result.get(), i, value_from_int32(parts[i])) < 0) throw exec_exception();
  return result.retained();
}

script_value element_getter(xcontext& c, script_value self) {
  tokenizer_holder* h = holder_of(self);
  // current_node is null until the first chunk is fetched; at the end of the input it still names
  // the last text read.
  if (!h || !h->top->stream->current_node) return value_null;
  return checked(node_to_js(c.ctx, h->top->stream->current_node->element_or_parent()));
}

// Example with "a{}END" ahead and a markup level without a terminator: push("text/css", "END")
// saves the empty terminator in the new level and sets "END" on the stream. The code scanner gets
// a{} and then U+FFFF. After pop the terminator is empty again and the markup level reads END as
// ordinary characters.
script_value push(xcontext& c, script_value self, int argc, script_value* argv) {
  tokenizer_holder* h = holder_of(self);
  if (!h) return value_false;
  const tool::string type = text_arg(c, argc, argv, 0);
  const tool::ustring terminator = tool::from_utf8(text_arg(c, argc, argv, 1).chars());
  const bool markup = type == tool::string("text/html") || type == tool::string("text/svg") ||
                      type == tool::string("text/xml");
  xtokenizer* current = h->top.ptr();
  // Both checks come before the first change, so a refused push leaves level and terminator as
  // they were. They look at the top level only: markup, then code, then markup again is allowed.
  if (markup && current->is_markup()) throw om::type_error("already is a markup tokenizer");
  if (!markup && current->is_code()) throw om::type_error("already is a code tokenizer");
  const token_language language =
      markup ? token_language::markup : (type == tool::string("text/css") ? token_language::css : token_language::code);
  tool::handle<xtokenizer> level = make_tokenizer_level(language, current->stream.ptr(), current);
  level->saved_terminator = current->stream->terminator;
  current->stream->terminator = terminator;
  // The old top stays alive through the new level's parent handle, with its scanner state, so it
  // can go on after pop.
  h->top = level;
  return retain_value(self);
}

script_value pop(xcontext&, script_value self, int, script_value*) {
  tokenizer_holder* h = holder_of(self);
  if (!h) return value_false;
  xtokenizer* current = h->top.ptr();
  if (current->parent) {
    current->stream->terminator = current->saved_terminator;
    // Moved into a local handle first, because the assignment below may destroy current, and with
    // it the handle that kept the parent alive. After that line current must not be used.
    tool::handle<xtokenizer> parent = std::move(current->parent);
    h->top = parent;
  }
  return retain_value(self);
}

script_value next_token(xcontext& c, script_value self, int, script_value*) {
  tokenizer_holder* h = holder_of(self);
  if (!h) return value_undefined;
  return h->top->next_token(c.ctx);
}

script_value string_result(xcontext& c, const tool::ustring& s) { return checked(wstring_to_js(c.ctx, s.chars())); }

script_value token_value(xcontext& c, script_value self) {
  tokenizer_holder* h = holder_of(self);
  return string_result(c, h ? h->top->token_value() : tool::ustring());
}
script_value markup_tag(xcontext& c, script_value self) {
  tokenizer_holder* h = holder_of(self);
  // Code levels do not override tag_name or attribute_name, so there both properties are empty
  // strings.
  return string_result(c, h ? h->top->tag_name() : tool::ustring());
}
script_value markup_attribute_name(xcontext& c, script_value self) {
  tokenizer_holder* h = holder_of(self);
  return string_result(c, h ? h->top->attribute_name() : tool::ustring());
}

script_value token_range_getter(xcontext& c, script_value self) {
  tokenizer_holder* h = holder_of(self);
  if (!h) return value_null;
  // This is the level's own range, not a snapshot: without a maker, an object taken for one token
  // shows the next token's positions once nextToken has run.
  token_range* r = h->top->range.ptr();
  if (range_maker) return checked(range_maker(c.ctx, r));
  const script_value o = checked(create_host_object(c.ctx, token_range_class, r));
  r->add_ref();
  return o;
}

// ---- the tokenizer's own range objects ----

const html::bookmark* range_end(script_value self, int magic) {
  auto* r = token_range_class ? static_cast<token_range*>(get_opaque(self, token_range_class)) : nullptr;
  if (!r) throw om::type_error("Range was deleted");
  return magic ? &r->end : &r->start;
}

script_value range_container(JSContext* ctx, script_value self, int magic) {
  return guarded_call(ctx, [&] { return checked(node_to_js(ctx, range_end(self, magic)->target.ptr())); });
}

// The stored position is cut down to the text's present length: an end at 12 in a text shortened
// to 8 characters reads as 8.
script_value range_offset(JSContext* ctx, script_value self, int magic) {
  return guarded_call(ctx, [&] {
    const html::bookmark* b = range_end(self, magic);
    int32_t pos = b->effective_pos();
    // The text may have shrunk since the token was read.
    if (b->target && pos > b->target->text_chars().size()) pos = b->target->text_chars().size();
    return value_from_int32(pos);
  });
}

constexpr uint8_t enumerable_getter = 1 | 4;  // configurable, enumerable

// The number after the null setter is the magic that range_end receives: 0 picks the start of the
// token, 1 its end.
const function_list_entry token_range_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Range", 1),
    list_entry_getset_magic("startContainer", range_container, nullptr, 0, enumerable_getter),
    list_entry_getset_magic("startOffset", range_offset, nullptr, 0, enumerable_getter),
    list_entry_getset_magic("endContainer", range_container, nullptr, 1, enumerable_getter),
    list_entry_getset_magic("endOffset", range_offset, nullptr, 1, enumerable_getter),
};

const function_list_entry tokenizer_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Tokenizer", 1),
    list_entry_getset("element", getter_entry<element_getter>, nullptr, enumerable_getter),
    list_entry_function("push", native_entry<push>, 2),
    list_entry_function("pop", native_entry<pop>, 0),
    list_entry_function("nextToken", native_entry<next_token>, 0),
    list_entry_getset("tokenRange", getter_entry<token_range_getter>, nullptr, enumerable_getter),
    list_entry_getset("tokenValue", getter_entry<token_value>, nullptr, enumerable_getter),
    list_entry_getset("markupTag", getter_entry<markup_tag>, nullptr, enumerable_getter),
    list_entry_getset("markupAttributeName", getter_entry<markup_attribute_name>, nullptr, enumerable_getter),
    list_entry_getset("markupAttributeValue", getter_entry<token_value>, nullptr, enumerable_getter),
};

const function_list_entry tokenizer_statics[] = {
    list_entry_function("elementType", native_entry<element_type>, 1),
};

}  // namespace

script_value xtokenizer::next_token(JSContext* ctx) {
  const int code = next_code();
  // Null stands for the end only; a markup code without a name gives undefined, so a script can
  // tell the two apart.
  if (code == 0) return value_null;
  const char* kind = is_markup() ? markup_kind(code) : code_kind(code);
  return kind ? kind_string(ctx, kind) : value_undefined;
}

// CSS and other code share one scanner class and differ only in the hyphen_names flag. A language
// of none would also land there, so callers must rule it out first, as the constructor does.
tool::handle<xtokenizer> make_tokenizer_level(token_language language, xtok_stream* s, xtokenizer* parent_level) {
  if (language == token_language::markup) return new xtokenizer_markup(s, parent_level);
  return new xtokenizer_source(s, parent_level, language == token_language::css);
}

void set_token_range_maker(token_range_maker maker) { range_maker = maker; }

token_language language_of_type(tool::chars type) {
  struct row {
    const char* pattern;
    bool exact;
    token_language language;
  };
  static const row rows[] = {
      {"text/htm*", false, token_language::markup}, {"text/svg", true, token_language::markup},
      {"text/xml*", false, token_language::markup}, {"text/*", false, token_language::code},
      {"*/json", false, token_language::code},      {"*script", false, token_language::code},
      {"application/*", false, token_language::code},
  };
  for (const row& r : rows) {
    const tool::chars pattern = tool::chars::from_cstr(r.pattern);
    if (r.exact ? type == pattern : tool::match(type, pattern) == 0) {
      if (r.language == token_language::code && type == tool::chars::from_cstr("text/css")) return token_language::css;
      return r.language;
    }
  }
  return token_language::none;
}

void register_tokenizer_class(xcontext& c) {
  const class_spec range_spec{&token_range_class,  "Token Range", finalize_token_range,
                              token_range_members, int(std::size(token_range_members)),
                              nullptr,             0,
                              nullptr,             0};
  // A failure here is not passed on: the pending exception is taken and released, and the
  // Tokenizer class is still registered afterwards.
  script_value proto = register_host_class(c.ctx, range_spec);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
  const class_spec spec{&tokenizer_class,   "Tokenizer", finalize_tokenizer, tokenizer_members,
                        int(std::size(tokenizer_members)), tokenizer_constructor, 2, tokenizer_statics,
                        int(std::size(tokenizer_statics))};
  proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
