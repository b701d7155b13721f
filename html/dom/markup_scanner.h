#pragma once
// The lowest layer of the markup parser: characters of a stream (the
// document's html::istream, or any character source) become raw tokens (tag starts, attributes, texts, comments, ...). It
// decodes character references and reads the engine's attribute shorthands
// (#id .class !type |type (name)).

#include <cstdint>
#include <functional>
#include <utility>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {
template <typename Char>
class instream;
}

namespace html {

class markup_scanner {
 public:
  enum token : int {
    TT_ERROR = -1,
    TT_EOF = 0,
    TT_TAG_START = 1,
    TT_TAG_END = 2,
    TT_TAG_HEAD_END = 3,   // ">"
    TT_EMPTY_TAG_END = 4,  // "/>"
    TT_ATTRIBUTE = 5,
    TT_TEXT = 6,
    TT_COMMENT = 7,
    TT_CDATA = 8,
    TT_PI = 9,
    TT_WORD = 10,
    TT_SPACE = 11,
    TT_DOCTYPE = 12,
    TT_ENTITY_DECL = 13,
  };
  static constexpr int32_t max_name_length = 255;       // longer tag and attribute names are cut
  static constexpr int32_t max_reference_length = 511;  // characters of one reference name
  static constexpr int32_t max_shorthand_length = 256;  // value of #id .class !type |type (name)
  static constexpr int32_t no_marker = int32_t(0x80000000);
  static constexpr char16_t start_marker_char = 0x86;
  static constexpr char16_t end_marker_char = 0x87;

  // Name to replacement text for references the tables do not know.
  using entity_resolver = std::function<bool(tool::chars name, tool::ustring& out)>;
  // Receives <!ENTITY name "value"> declarations.
  using entity_sink = std::function<void(tool::chars name, tool::wchars value)>;

  // The stream stays owned by the caller.
  explicit markup_scanner(tool::instream<char16_t>& in) : in_(&in) {}

  int get_token();
  // Token position hooks, called with the offset from the stream's read
  // position to the token's edge: the start hook once the token's first
  // character is known (-1: it was read; 0: it is still unread), the end
  // hook when it is complete (-1 when one character was read ahead).
  using position_callback = std::function<void(int offset)>;
  position_callback on_token_start;
  position_callback on_token_end;
  // After a raw-text start tag: reads up to its end tag (any case) and
  // holds the content in value(). False at the end of input (the content
  // is dropped).
  bool read_raw_text(tool::chars tag_name);

  tool::chars tag_name() const { return tool::chars(tag_name_, tag_length_); }
  tool::chars attribute_name() const { return tool::chars(attribute_name_, attribute_length_); }
  tool::wchars value() const { return value_.as_slice(); }

  // The marker flags met since they were last taken (start or end of a
  // selection): U+0086 and U+0087 are never part of the text.
  bool take_start_flag() { return std::exchange(start_seen_, false); }
  bool take_end_flag() { return std::exchange(end_seen_, false); }
  // Offsets of the markers inside the last text, no_marker when none.
  int32_t take_start_offset() { return std::exchange(start_offset_, no_marker); }
  int32_t take_end_offset() { return std::exchange(end_offset_, no_marker); }

  // Back to text scanning with nothing pending (the stream is rewound by
  // its owner).
  void reset();

  bool word_mode = false;
  entity_resolver resolver;
  entity_sink sink;

 private:
  enum class state { text, attribute, paren_name };
  int scan_token();
  // The start hook, when a token start is pending.
  void note_token_start(int offset);
  // The next character; marker characters are noted, not returned.
  char16_t get();
  char16_t get_slow();
  void push_back(char16_t c) { pushed_ = c; }
  int scan_text();
  int scan_tag();
  int scan_attribute();
  int scan_end_tag();
  int scan_until(const char16_t* terminator, int token);
  int scan_entity_declaration();
  bool scan_shorthand(const char* name);
  bool scan_parenthesised(const char* name);
  int scan_value();
  void scan_reference(tool::array<char16_t>& out);
  void note_markers();
  void set_attribute_name(const char* name);

  tool::instream<char16_t>* in_;
  bool start_pending_ = false;
  char16_t pushed_ = 0;
  state state_ = state::text;
  char tag_name_[max_name_length + 1] = {};
  int32_t tag_length_ = 0;
  char attribute_name_[max_name_length + 1] = {};
  int32_t attribute_length_ = 0;
  tool::array<char16_t> value_;
  bool start_seen_ = false;
  bool end_seen_ = false;
  int32_t start_offset_ = no_marker;
  int32_t end_offset_ = no_marker;
};

}  // namespace html
