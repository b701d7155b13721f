#pragma once
// The "Tokenizer" script class: splits the text of an element into markup or
// code tokens for syntax colouring, with a DOM range over each token and
// language switches ("push"/"pop") that end at a terminator string.

#include <cstdint>

#include "html/dom/istream.h"
#include "html/dom/node.h"
#include "html/dom/selection_ctx.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "xdomjs/range_class.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class element;
}

namespace vjs {

class xcontext;

// The characters the tokenizers read: chunk by chunk (one text node each),
// a newline before every chunk, and U+FFFF, unread, while the rest of the
// chunk begins with the terminator. It holds the nodes it reads, so a text
// changed or removed meanwhile is never read after it is freed.
class xtok_stream : public tool::resource, public tool::instream<char16_t> {
 public:
  char16_t get_char() override;
  // The next chunk's characters and node; false at the end.
  virtual bool next_chunk(tool::array<char16_t>& chars, tool::handle<html::node>& owner) = 0;
  // The position `offset` characters from the read cursor: in the current
  // text, or at the end of the previous one when it falls before this one.
  html::bookmark position(int offset) const;
  bool at_terminator() const;

  tool::string name;
  int32_t line = 1;
  tool::array<char16_t> chunk;
  int32_t cursor = 0;
  tool::handle<html::node> current_node;
  tool::ustring terminator;
  bool at_end = false;

 private:
  tool::handle<html::node> previous_node_;
  int32_t previous_length_ = 0;
};

// The stream over one element's texts in document order.
class element_xtok_stream : public xtok_stream {
 public:
  explicit element_xtok_stream(html::element* root);
  bool next_chunk(tool::array<char16_t>& chars, tool::handle<html::node>& owner) override;

 private:
  tool::handle<html::element> root_;
  tool::handle<html::node> walked_;
  bool started_ = false;
};

// The positions of the current token, shared with the Range objects made
// from it.
class token_range : public range_record {};

// The kind of tokenizer a MIME type selects.
enum class token_language { none, markup, code, css };

// One level of tokenizing over the shared stream.
class xtokenizer : public tool::resource {
 public:
  xtokenizer(xtok_stream* s, xtokenizer* parent_level);
  // The code of the next token: the markup scanner's or the code
  // scanner's (0 at the end of the text).
  virtual int next_code() = 0;
  // The kind string of the next token (null at the end of the text).
  script_value next_token(JSContext* ctx);
  virtual tool::ustring token_value() = 0;
  virtual tool::ustring attribute_name() { return tool::ustring(); }
  virtual tool::ustring tag_name() { return tool::ustring(); }
  virtual bool is_markup() const { return false; }
  virtual bool is_code() const { return false; }

  tool::handle<xtok_stream> stream;
  tool::handle<xtokenizer> parent;
  tool::handle<token_range> range;
  tool::ustring saved_terminator;

 protected:
  void set_start(int offset) { range->start = stream->position(offset); }
  void set_end(int offset) { range->end = stream->position(offset); }
};

// A new level over `s` reading `language` (not none) above `parent_level`.
tool::handle<xtokenizer> make_tokenizer_level(token_language language, xtok_stream* s, xtokenizer* parent_level);

// A script value over a token range (the Range class installs its maker);
// without a maker the tokenizer answers its own small live range object.
using token_range_maker = script_value (*)(JSContext* ctx, token_range* r);
void set_token_range_maker(token_range_maker maker);

token_language language_of_type(tool::chars type);

void register_tokenizer_class(xcontext& c);

}  // namespace vjs
