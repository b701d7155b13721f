#pragma once
// The middle layer of the markup parser: raw scanner tokens become
// element-level tokens (start tag with its attributes, end tag, text,
// comment). It adds the end tags that void, raw-text and self-closed
// elements imply, and reads raw text (SCRIPT, STYLE, ...) whole.

#include <cstdint>
#include <vector>

#include "html/dom/attribute_list.h"
#include "tool/array.h"
#include "tool/string.h"

namespace html {

class istream;
class markup_scanner;

class markup_tokenizer {
 public:
  enum token_kind : int { START_TAG = 0, END_TAG = 1, TEXT = 2, COMMENT = 3 };

  // Scanner and stream stay owned by the caller.
  markup_tokenizer(markup_scanner& scanner, istream& in) : scanner_(&scanner), in_(&in) {}

  // The next token; false at the end of input.
  bool next();
  void reset() { resume_ = resume::none; }

  int kind = TEXT;
  int32_t tag = 0;
  attribute_list attributes;
  bool empty = false;      // the start tag ended with "/>"
  int32_t line = 0;        // where the start tag's ">" was read
  tool::wchars text;       // text and comment tokens; valid until next()
  bool start_flag = false; // selection markers met before a tag
  bool end_flag = false;
  int32_t start_offset = 0;  // marker offsets inside a text, or 0x80000000
  int32_t end_offset = 0;

 static constexpr int32_t new_name_quota = 1 << 16;

 private:
  enum class resume { none, end_tag, raw_text };
  bool read_start_tag();
  void add_attribute(tool::chars name, tool::wchars value);
  void finish_attributes();

  markup_scanner* scanner_;
  istream* in_;
  resume resume_ = resume::none;
  tool::string raw_tag_name_;

  // Attributes of the tag being read: duplicates are found through a
  // per-id slot table, so a tag with many attributes stays linear.
  using pending = attribute;
  tool::array<pending> pending_;
  int32_t class_slot_ = -1;
  // Attribute names this markup added: one page may add at most
  // new_name_quota, so that it cannot take the whole table while it lives.
  int32_t names_added_ = 0;
  std::vector<uint32_t> seen_stamp_;
  std::vector<int32_t> seen_slot_;
  std::vector<uint32_t> seen_leased_stamp_;
  std::vector<int32_t> seen_leased_slot_;
  uint32_t stamp_ = 0;
};

}  // namespace html
