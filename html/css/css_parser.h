#pragma once
// The style-sheet reader: sheets, style attributes and @set texts become
// rules, definitions and named sets of a style bag. It never fails as a
// whole: every error goes to the debug output with the sheet URL and line,
// the offending part is skipped and reading goes on.

#include <cstdint>

#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/values/eval_conduit.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class document;
class element;
class style_bag;
class style_def;
class style_prop_list;
class view;

class css_parser : public css_scanner {
 public:
  // Sections (@media, @supports, @set) and imports nest at most this deep;
  // a deeper one is reported and skipped, so hostile nesting cannot
  // exhaust the stack.
  static constexpr int32_t max_nesting = 64;
  // Imports chained deeper than this are refused (with the URLs being read,
  // this stops import cycles).
  static constexpr int32_t max_import_depth = 16;
  // Sheets imported in all by one outermost read: a chain that imports each
  // sheet twice would otherwise read 2^depth sheets.
  static constexpr int32_t max_imports = 256;

  // Where the statement loop adds what it reads: the key the loop restores
  // after an import, the parser's current key, the next import letter and
  // the bag.
  struct rule_context {
    tool::string saved_key;
    tool::string* key = nullptr;
    char letter = 'B';
    style_bag* bag = nullptr;
  };

  // `owner` (the document as a rule) gives the view, the base URL and the
  // bag; it outlives the parser.
  css_parser(const tool::string& order_key, element* owner, const tool::string& source_url, int32_t first_line,
             const char16_t* text, int32_t length);
  // Over a whole style-set text whose rules go to `bag` (script-side sets).
  css_parser(const tool::string& order_key, const char16_t* text, int32_t length, style_bag* bag,
             const tool::string& source_url);

  // A whole sheet (not nested) or the inside of an @media block (nested),
  // guarded by `condition` when it is not empty. False when the condition
  // does not compile, or is false for a whole sheet (nothing is read).
  bool parse(tool::wchars condition, bool nested, style_bag* bag = nullptr);
  // The statement loop, up to the end or the "}" that closes the block.
  bool read_rules(rule_context& context);
  // Declarations up to "}" (true) or the end / a fatal error (false).
  bool read_declarations(style_prop_list& list);
  // Value tokens up to ";", "}" or the end, consumed; returns the stop.
  int skip_declaration();
  // Declaration tokens, counting braces from `depth`, up to the "}" that
  // closes the block, or the end.
  int skip_block(int32_t depth);
  // Skips the rest of an at-rule the parser does not read ("@charset",
  // "@page"): up to its ";" or past its block, so nothing after it is lost.
  void skip_at_rule();

  // A whole style-set text (no name, no braces): its own bag, or null when
  // a stray "}" ends it.
  tool::handle<style_bag> read_set_text();
  // The whole text as the condition of an @supports rule: false when it does
  // not parse or text follows it; else `holds` tells whether it holds.
  [[nodiscard]] bool eval_supports(bool& holds);

  const tool::string& order_key() const { return key_; }
  element* owner() const { return owner_; }

 private:
  void warn(int32_t line, const char* format, ...);
  void error(int32_t line, const char* format, ...);
  bool enter_nesting(int32_t line);
  void leave_nesting() { --nesting_; }

  // Rule with selectors already parsed: reads "{ ... }" into the bag.
  void read_rule_block(tool::array<tool::handle<style_def>>& selectors, style_bag* bag);
  void apply_mixin(style_prop_list& list);
  bool read_argument(tool::value& out);
  bool read_mixin_arguments(tool::array<tool::string>& parameters, tool::array<tool::value>& names_out,
                            tool::array<tool::value>& values_out, bool& bound);

  // Conditional and structural at-rules.
  void read_media(style_bag* bag);
  void read_supports(rule_context& context);
  void read_import(tool::string& key);
  void import_sheet(const tool::string& key, const tool::string& url, tool::wchars media);
  void read_include();
  bool include_script(const tool::string& url, const tool::string& type);
  tool::handle<style_bag> read_set(style_bag* enclosing);
  bool read_set_block(style_bag* set, int32_t start_line, bool top_level);

  // Definition at-rules.
  void read_const(style_bag* bag);
  void read_mixin(style_bag* bag);
  void read_keyframes(style_bag* bag);
  void read_font_face();
  void read_image_map();

  style_bag* default_bag() const;
  view* owner_view() const;

  element* owner_ = nullptr;
  tool::string key_;
  style_bag* bag_ = nullptr;
  tool::handle<tool::eval::conduit> condition_;
  int32_t nesting_ = 0;
  // The value room of a declaration reader, kept for the next block.
  tool::array<tool::value> spare_values_;
  // Every rule carries the sheet's URL and its order key: copies with
  // their references taken in batches.
  tool::batched_copies<tool::string> url_copies_;
  tool::batched_copies<tool::string> key_copies_;
  // The same for the declaration lists' link to their bag.
  tool::weak_handle<style_bag> bag_link_;
  tool::batched_copies<tool::weak_handle<style_bag>> bag_links_;
  // The rules' selector texts, in blocks the sheet's rules share.
  selector_text_store selector_texts_;
};

// A STYLE element's text or a linked sheet into the owner document's bag:
// line `first_line`, `media` guarding the whole sheet.
void parse_style_sheet(element* owner, const tool::string& order_key, const tool::string& url, tool::wchars text,
                       tool::wchars media, int32_t first_line = 1);
// The owner's bag is cleared, then `text` is read with order key " ".
void load_style_text(element* owner, tool::wchars text, const tool::string& url);
// Declarations of a style attribute (no braces) into `list`.
void parse_style_attribute(style_prop_list* list, document* owner, tool::wchars text);
// A whole style-set text into a new bag without parent (null when a stray
// "}" ends it).
tool::handle<style_bag> parse_style_set_text(tool::wchars text, const tool::string& url);

}  // namespace html
